"""lv2apply on WAV files against the library's processing of the same samples.

Usage: apply_check.py <work directory> <vexa_lv2_reference> <plugin URI>

For each design: lv2apply filters a stereo 48 kHz float WAV (white noise on the left, a 100 Hz
and an 8 kHz tone on the right) with the design's control values; its output must equal the
library's processing of the file (vexa_lv2_reference, the state-variable structure) within 1e-6,
and look as the filter should: the response measured from the noise (output over input power,
averaged over Hann-windowed frames) at the frequencies the design promises, and the tones' peak.
"""
import subprocess
import sys
from pathlib import Path

import numpy as np
import soundfile

RATE = 48000
FRAMES = 2 * RATE



def butterworth_db(hz, cutoff, order):
    """The bilinear Butterworth low pass's level at hz, prewarped to cutoff (closed form)."""
    ratio = np.tan(np.pi * hz / RATE) / np.tan(np.pi * cutoff / RATE)
    return -10 * np.log10(1 + ratio ** (2 * order))


# name, lv2apply controls, reference family and type (FamilyType, FilterType values) and set,
# the range (dB) the measured response must lie in at given frequencies (the design's promises,
# or its closed form within the measurement's 0.3 dB), and the peak of the tones' channel after
# a settling time.
CASES = [
    ("Butterworth low pass, order 4, 1 kHz",
     {"family": 2, "type": 0, "order": 4, "frequency": 1000},
     (2, 0, {"Order": 4, "Frequency": 1000}),
     [(hz, butterworth_db(hz, 1000, 4) - 0.3, butterworth_db(hz, 1000, 4) + 0.3)
      for hz in (200, 1000, 8000)], 0.25),
    ("elliptic low pass, order 8, 1 kHz, ripple 0.5 dB, stop band 60 dB",
     {"family": 5, "type": 0, "order": 8, "frequency": 1000, "ripple": 0.5, "stop": 60},
     (5, 0, {"Order": 8, "Frequency": 1000, "RippleDb": 0.5, "StopDb": 60}),
     [(300, -0.8, 0.3), (4000, -300, -59.5), (12000, -300, -59.5)], 0.25),
    ("RBJ peaking, 1 kHz, Q 2, +12 dB",
     {"family": 0, "type": 8, "frequency": 1000, "q": 2, "gain": 12},
     None,  # the set is filled below: the cookbook's width for Q 2
     [(100, -0.3, 0.3), (1000, 11.7, 12.3), (15000, -0.3, 0.3)], None),
    ("Chebyshev I band pass, order 3, 3 kHz, Q 2, ripple 1 dB",
     {"family": 3, "type": 2, "order": 3, "frequency": 3000, "q": 2, "ripple": 1},
     (3, 2, {"Order": 3, "Frequency": 3000, "BandwidthHz": 1500, "RippleDb": 1}),
     [(3000, -1.3, 0.3), (300, -300, -60)], None),
]


def cookbook_width(q, hz):
    """The peaking filter's width in octaves for Q at hz (the cookbook's relation)."""
    w0 = 2 * np.pi * hz / RATE
    return 2 / np.log(2) * np.arcsinh(0.5 / q) * np.sin(w0) / w0


def measured_db(x, y, hz, size=4096):
    """Output over input power at hz (Hann-windowed frames, half overlapping), in dB."""
    window = np.hanning(size)
    starts = range(RATE // 2, len(x) - size, size // 2)  # after the start's transient
    px = sum(np.abs(np.fft.rfft(window * x[s:s + size])) ** 2 for s in starts)
    py = sum(np.abs(np.fft.rfft(window * y[s:s + size])) ** 2 for s in starts)
    k = int(round(hz * size / RATE))
    band = slice(k - 2, k + 3)
    return 10 * np.log10(py[band].sum() / px[band].sum())


def main():
    work, reference, uri = Path(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = np.random.default_rng(27)
    t = np.arange(FRAMES) / RATE
    left = rng.uniform(-0.5, 0.5, FRAMES).astype(np.float32)
    right = (0.25 * np.sin(2 * np.pi * 100 * t) + 0.25 * np.sin(2 * np.pi * 8000 * t))
    right = right.astype(np.float32)
    source = work / "in.wav"
    soundfile.write(source, np.stack([left, right], axis=1), RATE, subtype="FLOAT")
    np.concatenate([left, right]).tofile(work / "in.raw")
    failures = []
    for i, (name, controls, design, levels, peak) in enumerate(CASES):
        if design is None:
            design = (0, 8, {"Frequency": 1000, "Gain": 12, "Bandwidth": cookbook_width(2, 1000)})
        out = work / f"out{i}.wav"
        command = ["lv2apply", "-i", str(source), "-o", str(out)]
        for symbol, value in controls.items():
            command += ["-c", symbol, str(value)]
        subprocess.run(command + [uri], check=True)
        got, got_rate = soundfile.read(out, dtype="float32")
        family, ftype, params = design
        subprocess.run([reference, str(work / "in.raw"), str(work / f"ref{i}.raw"), str(family),
                        str(ftype), f"SampleRate={RATE}"] +
                       [f"{k}={v!r}" for k, v in params.items()], check=True)
        expected = np.fromfile(work / f"ref{i}.raw", dtype=np.float32).reshape(2, FRAMES).T
        problems = []
        if got_rate != RATE or got.shape != expected.shape:
            problems.append(f"output of {got.shape} at {got_rate} Hz")
        else:
            error = np.max(np.abs(got.astype(np.float64) - expected))
            print(f"  {name}: at most {error:.3g} from the library's output")
            if not error <= 1e-6:
                problems.append(f"differs from the library's by {error:.3g}")
            for hz, low, high in levels:
                level = measured_db(left, got[:, 0].astype(np.float64), hz)
                print(f"  {name}: {level:7.2f} dB at {hz} Hz (expected {low:.2f} to {high:.2f})")
                if not low <= level <= high:
                    problems.append(f"{level:.2f} dB at {hz} Hz, expected {low:.2f} to {high:.2f}")
            if peak is not None:
                settled = np.max(np.abs(got[RATE // 2:, 1]))
                print(f"  {name}: the tones' peak {settled:.4f} (the 100 Hz tone's {peak})")
                if not abs(settled - peak) <= 0.02:
                    problems.append(f"peak {settled:.4f}, expected {peak}")
        print(("ok   " if not problems else "FAIL ") + name)
        failures += [f"{name}: {p}" for p in problems]
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
