#!/usr/bin/python3
"""Writes scipy_bessel.tsv: the magnitude of scipy.signal's digital Bessel low and high passes
with norm="mag" (the -3.01 dB point on the cutoff), orders 1 to 25, cutoffs up to 0.46 of the
sample rate: the reference for the factory's Bessel low and high passes.

Run with the Debian interpreter and its python3-scipy: /usr/bin/python3 scipy_bessel.py > scipy_bessel.tsv
"""
import math

import numpy as np
import scipy
import scipy.signal as sig

FS = 48000.0
CUTOFFS = (0.0005, 0.01, 0.1, 0.25, 0.375, 0.46)  # of the sample rate
POINTS = (0.0002, 0.004, 0.05, 0.2, 0.3, 0.45, 0.4999)  # of the sample rate, and the cutoff


def magnitude_db(z, p, k, f_norm):
    # In logarithms, so that deep stop-band values neither underflow nor lose digits.
    x = np.exp(2j * math.pi * f_norm)
    db = 20 * math.log10(abs(k))
    db += sum(20 * math.log10(abs(x - zi)) for zi in z)
    db -= sum(20 * math.log10(abs(x - pi)) for pi in p)
    return db


def main():
    print("# scipy %s, numpy %s: scipy.signal.bessel(order, fc, btype, norm='mag', output='zpk',"
          % (scipy.__version__, np.__version__))
    print("# fs=fs): |H| in dB at f_norm = f / fs (the cutoff itself among them, where it is")
    print("# -3.0103 dB). Columns: type, order, fs, fc (Hz), f_norm, mag_db.")
    print("type\torder\tfs\tfc\tf_norm\tmag_db")
    for btype in ("lowpass", "highpass"):
        for order in range(1, 26):
            for c in CUTOFFS:
                fc = c * FS
                z, p, k = sig.bessel(order, fc, btype, norm="mag", output="zpk", fs=FS)
                for f_norm in sorted(POINTS + (c,)):
                    print("%s\t%d\t%r\t%r\t%r\t%.17g" % (btype, order, FS, fc, f_norm,
                                                        magnitude_db(z, p, k, f_norm)))


main()
