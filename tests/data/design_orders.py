#!/usr/bin/python3
"""Writes design_orders.tsv: the lowest orders scipy's order functions give for a table of
requirements (run with Debian's python3-scipy: /usr/bin/python3 design_orders.py)."""
import sys

import scipy
from scipy import signal

# type, sample rate, pass edges, stop edges, pass dB, stop dB (band edges as pairs)
CASES = [
    ("lowpass", 48000, (1000,), (1200,), 1.0, 60.0),
    ("lowpass", 48000, (1000,), (2000,), 3.0, 40.0),
    ("lowpass", 48000, (8000,), (10000,), 0.5, 80.0),
    ("lowpass", 44100, (15000,), (18000,), 0.1, 50.0),
    ("lowpass", 1000, (10,), (40,), 0.01, 30.0),
    ("lowpass", 96000, (20000,), (40000,), 2.0, 100.0),
    ("lowpass", 8000, (300,), (3000,), 1.0, 20.0),
    ("highpass", 48000, (1200,), (1000,), 1.0, 60.0),
    ("highpass", 44100, (100,), (50,), 0.5, 45.0),
    ("highpass", 1000, (400,), (300,), 0.1, 70.0),
    ("highpass", 96000, (30000,), (25000,), 3.0, 35.0),
    ("highpass", 8000, (1000,), (200,), 1.0, 90.0),
    ("bandpass", 48000, (1000, 2000), (800, 2500), 1.0, 60.0),
    ("bandpass", 48000, (5000, 6000), (4000, 8000), 0.5, 40.0),
    ("bandpass", 44100, (300, 3400), (100, 6000), 0.1, 50.0),
    ("bandpass", 1000, (100, 150), (80, 200), 2.0, 30.0),
    ("bandpass", 96000, (20000, 30000), (15000, 40000), 1.0, 80.0),
    ("bandpass", 8000, (100, 3000), (50, 3500), 1.0, 25.0),
    ("bandstop", 48000, (1000, 2500), (1200, 2000), 1.0, 60.0),
    ("bandstop", 48000, (4000, 8000), (5000, 6000), 0.5, 40.0),
    ("bandstop", 44100, (50, 70), (58, 62), 0.1, 30.0),
    ("bandstop", 1000, (80, 200), (100, 150), 2.0, 50.0),
    ("bandstop", 96000, (15000, 40000), (20000, 30000), 1.0, 80.0),
    ("bandstop", 8000, (500, 3500), (1000, 1100), 3.0, 20.0),
]

ORDERS = [("butterworth", signal.buttord), ("chebyshev1", signal.cheb1ord),
          ("chebyshev2", signal.cheb2ord), ("elliptic", signal.ellipord)]


def edge(values):
    return values[0] if len(values) == 1 else list(values)


def main():
    out = sys.stdout
    out.write("# Lowest orders of scipy %s's buttord, cheb1ord, cheb2ord and ellipord (digital,\n"
              "# fs given) for a table of requirements. Edges in Hz (p1, s1 are 0 for low and\n"
              "# high passes), losses in dB. Made by design_orders.py.\n" % scipy.__version__)
    out.write("\t".join(["type", "fs", "p0", "p1", "s0", "s1", "pass_db", "stop_db"] +
                        [name for name, _ in ORDERS]) + "\n")
    for kind, fs, wp, ws, gpass, gstop in CASES:
        orders = [str(f(edge(wp), edge(ws), gpass, gstop, fs=fs)[0]) for _, f in ORDERS]
        pad = lambda e: [repr(float(x)) for x in e] + ([] if len(e) == 2 else ["0"])
        cells = [kind, repr(float(fs))] + pad(wp) + pad(ws) + [repr(gpass), repr(gstop)]
        out.write("\t".join(cells + orders) + "\n")


main()
