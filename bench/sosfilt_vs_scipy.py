"""vexa.sosfilt against scipy.signal.sosfilt on the same sections and signal: 1 and 8 channels,
1 to 25 sections. Prints seconds per call (best of several) and scipy's time over vexa's.
Run with the environment of scripts/python-env: scripts/python-bench."""

import argparse
import timeit

import numpy as np
import scipy
from scipy import signal

import vexa


def best_seconds(call, repeat):
    number = max(1, int(0.05 / min(timeit.repeat(call, number=1, repeat=3))))
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--frames", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    print(f"vexa {vexa.__version__}, scipy {scipy.__version__}, {args.frames} frames")
    print("channels sections   vexa (ms)  scipy (ms)  scipy/vexa")
    for channels in (1, 8):
        x = rng.standard_normal((channels, args.frames))
        if channels == 1:
            x = x[0]
        for sections in (1, 2, 4, 8, 12, 16, 25):
            sos = signal.butter(2 * sections, 0.1, output="sos")
            assert np.allclose(vexa.sosfilt(sos, x), signal.sosfilt(sos, x), rtol=1e-9,
                               atol=1e-12)
            ours = best_seconds(lambda: vexa.sosfilt(sos, x), args.repeat)
            theirs = best_seconds(lambda: signal.sosfilt(sos, x), args.repeat)
            print(f"{channels:8d} {sections:8d} {ours * 1e3:11.3f} {theirs * 1e3:11.3f} "
                  f"{theirs / ours:11.2f}")


if __name__ == "__main__":
    main()
