"""Draws docs/modulation-elliptic.png: white noise through an 8th-order elliptic low pass
(ripple 0.5 dB, stop band 60 dB, 48 kHz) whose frequency follows a sine in octaves between
250 Hz and 4 kHz, half a cycle a second, every frame; the spectrogram of the output with the
LFO drawn over it. Run by scripts/modulation-figure."""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import vexa  # noqa: E402

FS = 48000.0
SECONDS = 4.0


def main(path):
    frames = int(SECONDS * FS)
    t = np.arange(frames) / FS
    lfo = 250.0 * 16.0 ** (0.5 - 0.5 * np.cos(2 * np.pi * 0.5 * t))
    f = vexa.design("elliptic", "lowpass", order=8, frequency=250.0, ripple_db=0.5,
                    stop_db=60.0, sample_rate=FS, structure="svf")
    x = np.random.default_rng(27).uniform(-1, 1, frames)
    y = f.process(x, frequency=lfo)

    fig, ax = plt.subplots(figsize=(9, 4.5), constrained_layout=True)
    # Power spectra of Hann windows of 2048 frames, overlapping by half.
    _, _, _, image = ax.specgram(y, NFFT=2048, Fs=FS, noverlap=1024, window=np.hanning(2048),
                                 scale="dB", mode="magnitude", vmin=-120, vmax=-20,
                                 cmap="magma")
    ax.plot(t, lfo, color="cyan", linewidth=1.0, linestyle="--", label="Frequency (the LFO)")
    ax.set_yscale("log")
    ax.set_ylim(50, FS / 2)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("frequency (Hz)")
    ax.legend(loc="upper right")
    ax.set_xlim(0, SECONDS)
    ax.set_title("White noise through an 8th-order elliptic low pass, its frequency moved every "
                 f"frame: peak {np.abs(y).max():.2f}")
    fig.colorbar(image, ax=ax, label="level (dB, Hann window)")
    fig.savefig(path, dpi=100)


if __name__ == "__main__":
    main(sys.argv[1])
