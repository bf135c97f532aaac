"""Writes the values the web module's tests compare with, from the Python module (the native
library) in the same run: for each design of cases.json its sections, its response (magnitude in
dB, unwrapped phase, group delay) at fixed frequencies and a test signal filtered in float64 and
float32; for each refused set the library's message; the Python module's refusal of parameters a
design does not read; states after the signal and the output that follows; the offset's default.

usage: python reference.py CASES OUTPUT
"""

import json
import re
import sys

import numpy as np
import vexa
import vexa.quillon


def snake(name):
    return re.sub(r"[A-Z]", lambda m: "_" + m.group(0).lower(), name)


def parameters(case):
    return {snake(k): v for k, v in case.items() if k not in ("family", "type")}


def numbers(values):
    """A list for JSON, which has no NaN or infinity: null stands for them."""
    return [None if not np.isfinite(v) else float(v) for v in np.asarray(values, dtype=np.float64).ravel()]


def reference(case, signal):
    f = vexa.design(case["family"], case["type"], **parameters(case))
    frequencies = np.geomspace(f.sample_rate * 1e-4, f.sample_rate * 0.49, 64)
    h = f.response(frequencies)
    y64 = f.process(signal)
    f.reset()
    y32 = f.process(signal.astype(np.float32))
    return {
        "design": case,
        "sections": numbers(f.sections.ravel()),
        "frequencies": numbers(frequencies),
        "magnitudeDb": numbers((20 * np.log10(np.abs(h)))),
        "phase": numbers(np.unwrap(np.angle(h))),
        "groupDelay": numbers(f.group_delay(frequencies)),
        "processed64": numbers(y64),
        "processed32": numbers(y32.astype(np.float64)),
    }


def structure(name, signal):
    """A Butterworth low pass in one structure, its cutoff ramped from 1 kHz to 4 kHz mid-signal."""
    design = {"family": "butterworth", "type": "lowpass", "sampleRate": 48000.0, "order": 4,
              "frequency": 1000.0, "structure": name}
    split, ramp = 100, 120
    f = vexa.design("butterworth", "lowpass", sample_rate=48000.0, order=4, frequency=1000.0,
                    structure=name)
    first = f.process(signal[:split])
    f.redesign(ramp=ramp, frequency=4000.0)
    rest = f.process(signal[split:])
    return {"design": design, "split": split, "changes": {"frequency": 4000.0}, "rampFrames": ramp,
            "rampFramesLeft": f.ramp_frames_left, "processed": numbers(np.concatenate([first, rest])),
            "sections": numbers(f.sections.ravel())}


def refusal(case):
    try:
        vexa.design(case["family"], case["type"], **parameters(case))
    except (ValueError, RuntimeError) as refused:
        return {"design": case, "message": str(refused)}
    raise AssertionError(f"not refused: {case}")


def unread(case):
    """The Python module's refusal of a parameter the design does not read."""
    try:
        vexa.design(case["family"], case["type"], **parameters(case))
    except TypeError as refused:
        return {"design": case, "message": str(refused)}
    raise AssertionError(f"not refused: {case}")


def state(case, signal):
    """The state after the test signal, as Filter.state gives it, and the output of more signal
    from there."""
    f = vexa.design(case["family"], case["type"], **parameters(case))
    x = np.stack([signal * (1 - 1.5 * c) for c in range(f.channels)])  # channel c: 1 - 1.5 c times
    f.process(x)
    after = f.state
    return {"design": case, "state": numbers(after.ravel()), "shape": list(after.shape),
            "continued": numbers(f.process(x[:, :50]))}


def fixed_point(sections):
    """The words of sections, or the library's refusal."""
    try:
        return {"sections": sections, "words": vexa.quillon.to_fixed_point(np.array(sections))}
    except ValueError as refused:
        return {"sections": sections, "message": str(refused)}


def main():
    cases = json.load(open(sys.argv[1]))
    signal = np.random.default_rng(22).standard_normal(300)
    out = {
        "signal": signal.tolist(),
        "designs": [reference(c, signal) for c in cases["designs"]],
        "refusals": [refusal(c) for c in cases["refusals"]],
        "structures": [structure(name, signal) for name in ("df2", "tdf2", "svf")],
        "fixedPoint": [fixed_point(s) for s in cases["fixedPoint"]],
        "unread": [unread(c) for c in cases["unread"]],
        "states": [state(c, signal) for c in cases["states"]],
        "denormalOffsetDefault": vexa.design("butterworth", "lowpass").denormal_offset,
    }
    with open(sys.argv[2], "w") as f:
        json.dump(out, f, allow_nan=False)


if __name__ == "__main__":
    main()
