#!/usr/bin/python3
"""Writes scipy_zpk.tsv: scipy.signal's zpk of Butterworth, Chebyshev I and II and elliptic low
and high passes, the reference for the poles, zeros and gain a filter handle reports.

Run with the Debian interpreter and its python3-scipy: /usr/bin/python3 scipy_zpk.py > scipy_zpk.tsv

The elliptic family here is parameterised by its pass-band ripple and a rolloff: the stop band
starts at xi = 5 exp(rolloff - 1) + 1 times the pass edge (modulus k = 1/xi), and the stop-band
attenuation follows from the degree equation. scipy's ellip takes that attenuation (rs); it is
computed here with complete elliptic integrals and theta series.
"""
import math

import numpy as np
import scipy
import scipy.signal as sig
from scipy.special import ellipk


def theta2(q):
    return 2 * sum(q ** ((n + 0.5) ** 2) for n in range(40))


def theta3(q):
    return 1 + 2 * sum(q ** (n * n) for n in range(1, 40))


def elliptic_stop_db(order, ripple_db, rolloff):
    xi = 5 * math.exp(rolloff - 1) + 1
    m = 1 / xi**2
    q = math.exp(-math.pi * ellipk(1 - m) / ellipk(m))
    k1 = (theta2(q**order) / theta3(q**order)) ** 2
    eps2 = 10 ** (ripple_db / 10) - 1
    return 10 * math.log10(1 + eps2 / k1**2)


DESIGNS = [  # order, fs, freq, ripple_db, stop_db, rolloff
    (1, 48000, 1000, 0.5, 40, 0),
    (2, 44100, 5000, 1, 48, 1),
    (3, 48000, 12000, 0.1, 60, -1),
    (4, 96000, 2000, 3, 30, 2),
    (5, 22050, 3000, 1, 80, 0),
    (8, 48000, 7000, 0.5, 50, 0.5),
]


def main():
    print("# scipy %s, numpy %s: scipy.signal butter, cheby1, cheby2, ellip with output='zpk'"
          % (scipy.__version__, np.__version__))
    print("# and fs in Hz. Columns: family, type, order, fs, freq (Hz: cutoff, ripple edge, stop")
    print("# edge for chebyshev2, pass edge for elliptic), ripple_db, stop_db, rolloff, kind")
    print("# (pole, zero or gain), re, im. Every root of a conjugate pair is listed; compare as sets.")
    print("family\ttype\torder\tfs\tfreq\tripple_db\tstop_db\trolloff\tkind\tre\tim")
    for family in ("butterworth", "chebyshev1", "chebyshev2", "elliptic"):
        for btype, name in (("lowpass", "lowpass"), ("highpass", "highpass")):
            for order, fs, freq, ripple, stop, rolloff in DESIGNS:
                if family == "butterworth":
                    z, p, k = sig.butter(order, freq, btype, output="zpk", fs=fs)
                elif family == "chebyshev1":
                    z, p, k = sig.cheby1(order, ripple, freq, btype, output="zpk", fs=fs)
                elif family == "chebyshev2":
                    z, p, k = sig.cheby2(order, stop, freq, btype, output="zpk", fs=fs)
                else:
                    rs = elliptic_stop_db(order, ripple, rolloff)
                    z, p, k = sig.ellip(order, ripple, rs, freq, btype, output="zpk", fs=fs)
                head = "%s\t%s\t%d\t%d\t%d\t%r\t%r\t%r" % (family, name, order, fs, freq,
                                                          ripple, stop, rolloff)
                for kind, roots in (("pole", p), ("zero", z)):
                    for r in roots:
                        print("%s\t%s\t%.17g\t%.17g" % (head, kind, r.real, r.imag))
                print("%s\tgain\t%.17g\t0" % (head, k))


main()
