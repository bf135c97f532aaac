#!/usr/bin/python3
"""Writes scipy_bessel.tsv: the magnitude of scipy.signal's digital Bessel filters for each of its
normalisations (norm="mag": the -3.01 dB point on the cutoff or band edges; "phase"; "delay"):
low and high passes of orders 1 to 25 with cutoffs up to 0.46 of the sample rate, band passes
and band stops of a few orders and bands: the reference for the factory's Bessel designs and
their Norm.

Run with the Debian interpreter and its python3-scipy: /usr/bin/python3 scipy_bessel.py > scipy_bessel.tsv
"""
import math

import numpy as np
import scipy
import scipy.signal as sig

FS = 48000.0
NORMS = ("mag", "phase", "delay")
CUTOFFS = {"mag": (0.0005, 0.01, 0.1, 0.25, 0.375, 0.46),  # of the sample rate
           "phase": (0.001, 0.1, 0.3, 0.46), "delay": (0.001, 0.1, 0.3, 0.46)}
POINTS = (0.0002, 0.004, 0.05, 0.2, 0.3, 0.45, 0.4999)  # of the sample rate, and the cutoff
BAND_ORDERS = (1, 2, 3, 5, 8, 13, 25)
BANDS = ((1000.0, 200.0), (12000.0, 20000.0), (20000.0, 4000.0))  # centre, width (Hz)
BAND_POINTS = (0.001, 0.01, 0.1, 0.2, 0.3, 0.4, 0.49)


def magnitude_db(z, p, k, f_norm):
    # In logarithms, so that deep stop-band values neither underflow nor lose digits.
    x = np.exp(2j * math.pi * f_norm)
    db = 20 * math.log10(abs(k))
    db += sum(20 * math.log10(abs(x - zi)) for zi in z)
    db -= sum(20 * math.log10(abs(x - pi)) for pi in p)
    return db


def row(norm, btype, order, fc, bw, f_norm, zpk):
    print("%s\t%s\t%d\t%r\t%r\t%r\t%r\t%.17g" % (norm, btype, order, FS, fc, bw, f_norm,
                                                 magnitude_db(*zpk, f_norm)))


def main():
    print("# scipy %s, numpy %s: scipy.signal.bessel(order, Wn, btype, norm=norm, output='zpk',"
          % (scipy.__version__, np.__version__))
    print("# fs=fs): |H| in dB at f_norm = f / fs (the cutoff or the band edges among them, where")
    print("# norm 'mag' is -3.0103 dB). Wn is fc (low and high pass) or fc -+ bw / 2 (band pass")
    print("# and band stop). Columns: norm, type, order, fs, fc (Hz), bw (Hz, 0 for low and high")
    print("# pass), f_norm, mag_db.")
    print("norm\ttype\torder\tfs\tfc\tbw\tf_norm\tmag_db")
    for norm in NORMS:
        for btype in ("lowpass", "highpass"):
            for order in range(1, 26):
                for c in CUTOFFS[norm]:
                    fc = c * FS
                    zpk = sig.bessel(order, fc, btype, norm=norm, output="zpk", fs=FS)
                    for f_norm in sorted(POINTS + (c,)):
                        row(norm, btype, order, fc, 0.0, f_norm, zpk)
        for btype in ("bandpass", "bandstop"):
            for order in BAND_ORDERS:
                for fc, bw in BANDS:
                    edges = (fc - bw / 2, fc + bw / 2)
                    zpk = sig.bessel(order, edges, btype, norm=norm, output="zpk", fs=FS)
                    for f_norm in sorted(BAND_POINTS + (edges[0] / FS, edges[1] / FS)):
                        row(norm, btype, order, fc, bw, f_norm, zpk)


main()
