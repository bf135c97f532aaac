#!/usr/bin/python3
"""Writes forward_backward.tsv: scipy's sosfiltfilt (padtype "odd") and sosfilt from the steady
state (sosfilt_zi times a value) for a few scipy-designed section lists and input lengths (run
with Debian's python3-scipy: /usr/bin/python3 forward_backward.py > forward_backward.tsv)."""
import sys

import numpy as np
import scipy
from scipy import signal

SECTIONS = {
    "butter4_lp": signal.butter(4, 0.1, output="sos"),
    "cheby1_5_bp": signal.cheby1(5, 1.0, [0.2, 0.4], btype="bandpass", output="sos"),
    "ellip6_hp": signal.ellip(6, 0.5, 60.0, 0.3, btype="highpass", output="sos"),
    "cheby2_3_lp": signal.cheby2(3, 40.0, 0.25, output="sos"),  # one first-order section
    "bessel2_lp": signal.bessel(2, 0.2, output="sos"),
    "butter7_bs": signal.butter(7, [0.05, 0.3], btype="bandstop", output="sos"),
}

# (sections, length, padlen or None for the default)
CASES = [(name, n, None) for name in SECTIONS for n in (None, 100, 1001, 10000)]
CASES += [("butter4_lp", 50, 0), ("butter4_lp", 200, 49), ("ellip6_hp", 300, 7),
          ("cheby2_3_lp", 11, 10), ("butter7_bs", 2000, 500)]

STEADY = [("butter4_lp", 1.0), ("cheby1_5_bp", -2.5), ("ellip6_hp", 3.0), ("cheby2_3_lp", 0.75),
          ("bessel2_lp", 1e3), ("butter7_bs", -1.0)]


def test_signal(n):
    """The same formula in the test: a low and a high sine and an exactly computed sawtooth."""
    i = np.arange(n, dtype=np.float64)
    saw = ((np.arange(n, dtype=np.int64) * 7919) % 101 - 50) / 50.0
    return np.sin(0.05 * i) + 0.3 * np.cos(0.31 * i + 0.2) + 0.1 * saw


def default_pad(sos):
    ntaps = 2 * len(sos) + 1
    ntaps -= min((sos[:, 2] == 0).sum(), (sos[:, 5] == 0).sum())
    return 3 * ntaps


def picked(n):
    """Every sample of short signals; the ends and an even spread of long ones."""
    if n <= 400:
        return range(n)
    return sorted(set(range(60)) | set(range(n - 60, n)) | set(range(0, n, n // 97)))


def main():
    out = sys.stdout
    out.write("# scipy %s (numpy %s) sosfiltfilt with padtype 'odd' (kind filtfilt) and\n"
              "# sosfilt(sos, x, zi=sosfilt_zi(sos) * value) (kind steady) of\n"
              "# x[i] = sin(0.05 i) + 0.3 cos(0.31 i + 0.2) + 0.1 (((i * 7919) mod 101) - 50) / 50\n"
              "# on the named section lists (rows of kind section: b0 b1 b2 a0 a1 a2 in y), each\n"
              "# output row one sample index. pad is the pad length used (-1: the default),\n"
              "# value the steady state's input. Made by forward_backward.py.\n"
              % (scipy.__version__, np.__version__))
    out.write("kind\tname\tlength\tpad\tvalue\tindex\ty\n")
    for name, sos in SECTIONS.items():
        for k, row in enumerate(sos):
            out.write("section\t%s\t0\t0\t0\t%d\t%s\n" % (name, k, " ".join("%.17g" % c for c in row)))
    for name, n, padlen in CASES:
        sos = SECTIONS[name]
        if n is None:
            n = default_pad(sos) + 1  # just above the pad length
        y = signal.sosfiltfilt(sos, test_signal(n), padtype="odd", padlen=padlen)
        for i in picked(n):
            out.write("filtfilt\t%s\t%d\t%d\t0\t%d\t%.17g\n"
                      % (name, n, -1 if padlen is None else padlen, i, y[i]))
    for name, value in STEADY:
        sos = SECTIONS[name]
        y, _ = signal.sosfilt(sos, test_signal(300), zi=signal.sosfilt_zi(sos) * value)
        for i in range(300):
            out.write("steady\t%s\t300\t0\t%.17g\t%d\t%.17g\n" % (name, value, i, y[i]))


main()
