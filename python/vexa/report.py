"""What `vexa design` and `vexa fit` print about a filter: its sections, poles and zeros, -3 dB
points and edge gains, as text, JSON or CSV."""

import csv
import io
import json
import math

import numpy as np

HALF_POWER_DB = 10.0 * math.log10(2.0)


def _magnitude_db(f, hz):
    return 20.0 * np.log10(np.maximum(np.abs(f.response(hz)), 1e-300))


def half_power_points(f, grid_size=8192, bisections=60):
    """Frequencies (Hz) where the magnitude crosses 3.01 dB below its peak, found on a grid
    (linear plus logarithmic, so low corners are seen) and refined by bisection."""
    nyquist = 0.5 * f.sample_rate
    grid = np.union1d(np.linspace(0.0, nyquist, grid_size),
                      np.geomspace(nyquist * 1e-6, nyquist, grid_size // 4))
    level = _magnitude_db(f, grid)
    threshold = level.max() - HALF_POWER_DB
    above = level >= threshold
    points = []
    for i in np.flatnonzero(above[:-1] != above[1:]):
        lo, hi = grid[i], grid[i + 1]
        lo_above = above[i]
        for _ in range(bisections):
            mid = 0.5 * (lo + hi)
            if (_magnitude_db(f, mid) >= threshold) == lo_above:
                lo = mid
            else:
                hi = mid
        points.append(0.5 * (lo + hi))
    return points


def summary(f):
    """Everything the report shows, as plain Python values."""
    zeros, poles, gain = f.zpk
    edge = np.abs(f.response([0.0, 0.5 * f.sample_rate]))
    return {
        "family": f.family,
        "filter_type": f.filter_type,
        "sample_rate": f.sample_rate,
        "parameters": f.parameters,
        "sections": f.sections.tolist(),
        "zeros": [[z.real, z.imag] for z in zeros],
        "poles": [[p.real, p.imag] for p in poles],
        "gain": gain,
        "half_power_hz": half_power_points(f),
        "dc_gain": float(edge[0]),
        "nyquist_gain": float(edge[1]),
    }


def _db(gain):
    return f"{20.0 * math.log10(gain):.6g} dB" if gain > 0 else "-inf dB"


def _complex(pair):
    re, im = pair
    return f"{re!r} {'+' if im >= 0 else '-'} {abs(im)!r}j"


def as_text(s):
    parameters = " ".join(f"{k}={v}" for k, v in s["parameters"].items())
    lines = [f"{s['family']} {s['filter_type']}: {parameters}",
             "sections (b0 b1 b2 a0 a1 a2):"]
    lines += ["  " + " ".join(repr(c) for c in row) for row in s["sections"]]
    lines.append("zeros:")
    lines += ["  " + _complex(z) for z in s["zeros"]]
    lines.append("poles:")
    lines += ["  " + _complex(p) for p in s["poles"]]
    lines.append(f"gain: {s['gain']!r}")
    points = ", ".join(f"{hz:.6g}" for hz in s["half_power_hz"]) or "none"
    lines.append(f"-3 dB points (Hz): {points}")
    lines.append(f"gain at DC: {s['dc_gain']!r} ({_db(s['dc_gain'])}), "
                 f"at fs/2: {s['nyquist_gain']!r} ({_db(s['nyquist_gain'])})")
    return "\n".join(lines) + "\n"


def as_json(s):
    return json.dumps(s, indent=2) + "\n"


def as_csv(s):
    """The sections only, one row each, under a header."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["b0", "b1", "b2", "a0", "a1", "a2"])
    writer.writerows([[repr(c) for c in row] for row in s["sections"]])
    return out.getvalue()


FORMATS = {"text": as_text, "json": as_json, "csv": as_csv}
