"""vexa.sosfilt against scipy.signal.sosfilt on the same sections and signal, in one run:
whole signals (1 and 8 channels, 1 to 25 sections, from a zero state), then scipy's
block-streaming idiom (each block from the previous block's zf: 1 and 2 channels, 8 sections,
16 to 4096 frames). Prints seconds per call (best of several) and the ratio of the two.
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


def whole_signals(rng, frames, repeat):
    print(f"whole signals, {frames} frames")
    print("channels sections   vexa (ms)  scipy (ms)  scipy/vexa")
    for channels in (1, 8):
        x = rng.standard_normal((channels, frames))
        if channels == 1:
            x = x[0]
        for sections in (1, 2, 4, 8, 12, 16, 25):
            sos = signal.butter(2 * sections, 0.1, output="sos")
            assert np.allclose(vexa.sosfilt(sos, x), signal.sosfilt(sos, x), rtol=1e-9,
                               atol=1e-12)
            ours = best_seconds(lambda: vexa.sosfilt(sos, x), repeat)
            theirs = best_seconds(lambda: signal.sosfilt(sos, x), repeat)
            print(f"{channels:8d} {sections:8d} {ours * 1e3:11.3f} {theirs * 1e3:11.3f} "
                  f"{theirs / ours:11.2f}")


def blocks(rng, repeat):
    """One block with zi, as a stream calls it; x (channels, frames) along the last axis."""
    sos = signal.butter(16, 0.1, output="sos")
    print("\nblocks with zi, 8 sections (the state carried as scipy's zi)")
    print("channels   frames   vexa (us)  scipy (us)  vexa/scipy")
    for channels in (1, 2):
        for frames in (16, 64, 256, 1024, 4096):
            x = rng.standard_normal((channels, frames))
            if channels == 1:
                x = x[0]
            zi = signal.sosfilt_zi(sos).reshape((8,) + (1,) * (x.ndim - 1) + (2,)) * \
                x[..., :1]
            for got, want in zip(vexa.sosfilt(sos, x, zi=zi), signal.sosfilt(sos, x, zi=zi)):
                assert np.array_equal(got, want)
            ours = best_seconds(lambda: vexa.sosfilt(sos, x, zi=zi), repeat)
            theirs = best_seconds(lambda: signal.sosfilt(sos, x, zi=zi), repeat)
            print(f"{channels:8d} {frames:8d} {ours * 1e6:11.2f} {theirs * 1e6:11.2f} "
                  f"{ours / theirs:11.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--frames", type=int, default=100_000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--blocks-only", action="store_true")
    args = parser.parse_args()
    rng = np.random.default_rng(0)
    print(f"vexa {vexa.__version__}, scipy {scipy.__version__}")
    if not args.blocks_only:
        whole_signals(rng, args.frames, args.repeat)
    blocks(rng, args.repeat)


if __name__ == "__main__":
    main()
