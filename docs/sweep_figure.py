"""Draws docs/structures-sweep.png: the spectrograms of the demo's sweep (a 440 Hz tone at 0.5
through a 4th-order Butterworth low pass whose cutoff rises from 200 Hz to 8 kHz and falls back,
redesigned every 64 frames with a 64-frame ramp) through the Direct Form II and the
state-variable structure. Run by scripts/structures-figure."""

import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import vexa  # noqa: E402

FS = 48000.0
FRAMES, BLOCK = 24576, 64


def sweep(structure):
    f = vexa.design("butterworth", "lowpass", order=4, frequency=200.0, sample_rate=FS,
                    structure=structure)
    x = 0.5 * np.sin(2 * np.pi * 440.0 * np.arange(FRAMES) / FS)
    for at in range(0, FRAMES, BLOCK):
        phase = (at + BLOCK) / (FRAMES / 2)
        f.redesign(ramp=BLOCK, frequency=200.0 * 40.0 ** (phase if phase <= 1 else 2 - phase))
        x[at:at + BLOCK] = f.process(x[at:at + BLOCK])
    return x


def main(path):
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.2), sharey=True, constrained_layout=True)
    for ax, (structure, title) in zip(axes, [("df2", "DirectFormII"),
                                             ("svf", "StateVariable")]):
        y = sweep(structure)
        # Magnitude spectra of Hann windows of 1024 frames, overlapping by three quarters.
        _, _, _, image = ax.specgram(y, NFFT=1024, Fs=FS, noverlap=768, window=np.hanning(1024),
                                     scale="dB", mode="magnitude", vmin=-160, vmax=0,
                                     cmap="magma")
        ax.set_title(f"{title}: peak {np.abs(y).max():.3f}")
        ax.set_xlabel("time (s)")
    axes[0].set_ylabel("frequency (Hz)")
    fig.colorbar(image, ax=axes, label="level (dB, Hann window)")
    fig.suptitle("440 Hz at 0.5 through a Butterworth low pass swept 200 Hz - 8 kHz - 200 Hz, "
                 "64-frame ramps")
    fig.savefig(path, dpi=100)


if __name__ == "__main__":
    main(sys.argv[1])
