"""One figure of a filter: magnitude (dB), phase, group delay and the pole-zero map."""

import numpy as np

FORMATS = {".png": "png", ".svg": "svg"}


def figure(f, points=2048):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    nyquist = 0.5 * f.sample_rate
    hz = np.geomspace(nyquist * 1e-4, nyquist, points)
    h = f.response(hz)
    fig, axes = plt.subplots(2, 2, figsize=(10, 7), layout="constrained")
    title = f"{f.family} {f.filter_type}" if f.family else "sections"
    fig.suptitle(f"{title}, {len(f.sections)} section(s), fs = {f.sample_rate:g} Hz")

    magnitude, phase, delay, plane = axes.flat
    magnitude.semilogx(hz, 20.0 * np.log10(np.maximum(np.abs(h), 1e-15)))
    magnitude.set(xlabel="frequency (Hz)", ylabel="magnitude (dB)", title="Magnitude")
    phase.semilogx(hz, np.degrees(np.unwrap(np.angle(h))))
    phase.set(xlabel="frequency (Hz)", ylabel="phase (degrees)", title="Phase")
    delay.semilogx(hz, f.group_delay(hz))
    delay.set(xlabel="frequency (Hz)", ylabel="group delay (samples)", title="Group delay")
    for ax in (magnitude, phase, delay):
        ax.grid(True, which="both", alpha=0.3)

    zeros, poles, _ = f.zpk
    circle = np.exp(1j * np.linspace(0.0, 2.0 * np.pi, 512))
    plane.plot(circle.real, circle.imag, color="0.6", linewidth=0.8)
    plane.scatter(zeros.real, zeros.imag, marker="o", facecolors="none", edgecolors="C0",
                  label="zeros")
    plane.scatter(poles.real, poles.imag, marker="x", color="C3", label="poles")
    plane.set(xlabel="real", ylabel="imaginary", title="Poles and zeros", aspect="equal")
    plane.grid(True, alpha=0.3)
    plane.legend(loc="best")
    return fig


def save(f, path, file_format):
    import matplotlib.pyplot as plt

    fig = figure(f)
    try:
        fig.savefig(path, format=file_format)
    finally:
        plt.close(fig)
