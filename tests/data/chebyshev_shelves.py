#!/usr/bin/python3
"""Rewrites the Chebyshev II shelf rows of digital_response.tsv whose StopDb was not below
|Gain| (rows 73, 76 and 79 to 83): the construction limits such a depth to |Gain|, where it
degenerates (row 76, +6.8 dB asked, gave +18.1 dB at DC), and the factory now refuses them. Each
row keeps its order, sample rate, frequencies and gain and takes StopDb = |Gain| / 2; its values
are recomputed here at 40 digits from the shelf prototype (the Chebyshev I shelf construction
with StopDb as its ripple depth) evaluated on the prewarped analog axis, which the bilinear and
band transforms map exactly:
  low shelf   s = j tan(w / 2) / tan(pi f / fs)
  high shelf  s = -j tan(pi f / fs) / tan(w / 2)
  band shelf  s = j b (a - cos w) / sin w, edges l, u = 2 pi (f -+ bw / 2) / fs,
              a = cos((u + l) / 2) / cos((u - l) / 2), b = 1 / tan((u - l) / 2)
each normalised to 1 where s is infinite. Run with Debian's python3-mpmath:
  /usr/bin/python3 chebyshev_shelves.py --check    (the valid rows, reproduced)
  /usr/bin/python3 chebyshev_shelves.py < digital_response.tsv > new.tsv
"""
import sys

import mpmath as mp

mp.mp.dps = 40
REWRITTEN = {"73", "76", "79", "80", "81", "82", "83"}


def prototype(order, gain_db, depth_db):
    """Poles and zeros of the analog shelf (gain at DC relative to infinity) and its flat case."""
    g = -mp.mpf(gain_db)
    r = min(mp.mpf(depth_db), abs(g))
    if g < 0:
        r = -r
    G = mp.power(10, g / 20)
    Gb = mp.power(10, (g - r) / 20)
    eps = mp.sqrt((G * G - Gb * Gb) / (Gb * Gb - 1))
    s = mp.sqrt(1 / (eps * eps) + 1)
    u = mp.log(mp.power(s * Gb + G / eps, mp.mpf(1) / order))
    v = mp.log(mp.power(1 / eps + s, mp.mpf(1) / order))
    poles, zeros = [], []
    for j in range(order // 2):
        a = (2 * j + 1) * mp.pi / (2 * order)
        for sign in (1, -1):
            poles.append(mp.mpc(-mp.sin(a) * mp.sinh(u), sign * mp.cos(a) * mp.cosh(u)))
            zeros.append(mp.mpc(-mp.sin(a) * mp.sinh(v), sign * mp.cos(a) * mp.cosh(v)))
    if order % 2:
        poles.append(-mp.sinh(u))
        zeros.append(-mp.sinh(v))
    return poles, zeros


def response(row, f_norm):
    kind, order = row["type"], int(row["order"])
    fs, f, bw = mp.mpf(row["fs"]), mp.mpf(row["freq"]), mp.mpf(row["bw"])
    poles, zeros = prototype(order, row["gain_db"], row["stop_db"])
    w = 2 * mp.pi * mp.mpf(f_norm)
    # Where s is infinite (DC of a high shelf, DC and half the sample rate of a band shelf,
    # half the sample rate of a low shelf) the shelf is normalised to 1.
    if (kind == "highshelf" and w == 0) or (kind == "bandshelf" and w in (0, mp.pi)) or \
            (kind == "lowshelf" and w == mp.pi):
        return mp.mpc(1)
    if kind == "lowshelf":
        s = 1j * mp.tan(w / 2) / mp.tan(mp.pi * f / fs)
    elif kind == "highshelf":
        s = -1j * mp.tan(mp.pi * f / fs) / mp.tan(w / 2)
    else:
        lo, hi = 2 * mp.pi * (f - bw / 2) / fs, 2 * mp.pi * (f + bw / 2) / fs
        a = mp.cos((hi + lo) / 2) / mp.cos((hi - lo) / 2)
        b = 1 / mp.tan((hi - lo) / 2)
        s = 1j * b * (a - mp.cos(w)) / mp.sin(w)
    h = mp.mpc(1)
    for p, z in zip(poles, zeros):
        h *= (s - z) / (s - p)
    return h


def fmt(x):
    return "%.17g" % float(x)


def main():
    check = "--check" in sys.argv
    lines = open(__file__.replace("chebyshev_shelves.py", "digital_response.tsv")).read() \
        .splitlines() if check else sys.stdin.read().splitlines()
    header = None
    worst = 0
    out = []
    for line in lines:
        if line.startswith("#") or header is None:
            if not line.startswith("#"):
                header = line.split("\t")
            out.append(line)
            continue
        row = dict(zip(header, line.split("\t")))
        shelf = row["family"] == "chebyshev2" and row["type"].endswith("shelf")
        if not shelf or (check and row["id"] in REWRITTEN):
            out.append(line)
            continue
        if check:
            h = response(row, row["f_norm"])
            want = mp.mpf(10) ** (mp.mpf(row["mag_db"]) / 20) * mp.expj(mp.mpf(row["phase"]))
            worst = max(worst, abs(h - want) / abs(want))
            continue
        if row["id"] in REWRITTEN:
            row["stop_db"] = fmt(abs(mp.mpf(row["gain_db"])) / 2)
            h = response(row, row["f_norm"])
            row["mag_db"] = fmt(20 * mp.log10(abs(h)))
            row["phase"] = fmt(mp.arg(h))
        out.append("\t".join(row[k] for k in header))
    if check:
        print("largest relative difference on the valid Chebyshev II shelf rows: %s" % fmt(worst))
    else:
        print("\n".join(out))


main()
