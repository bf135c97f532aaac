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


def quantization_figure(f, quantised, points=2048):
    """The design f against the filter its words make (quantised, a Filter of the same sample
    rate): both magnitudes, and both pole sets on the unit circle and close up."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    from matplotlib.ticker import MaxNLocator

    nyquist = 0.5 * f.sample_rate
    hz = np.geomspace(nyquist * 1e-5, nyquist, points)
    fig, (magnitude, plane, close) = plt.subplots(1, 3, figsize=(15, 4.8), layout="constrained")
    title = f"{f.family} {f.filter_type}" if f.family else "sections"
    fig.suptitle(f"{title} and its fixed-point words, {len(f.sections)} section(s), "
                 f"fs = {f.sample_rate:g} Hz")
    top = -np.inf
    for g, label, style in ((f, "design", "-"), (quantised, "words", "--")):
        db = 20.0 * np.log10(np.maximum(np.abs(g.response(hz)), 1e-15))
        magnitude.semilogx(hz, db, style, label=label)
        top = max(top, db.max())
    magnitude.set_ylim(top - 160, top + 10)  # words of zero would pull the axis to -300 dB
    magnitude.set(xlabel="frequency (Hz)", ylabel="magnitude (dB)", title="Magnitude")
    magnitude.grid(True, which="both", alpha=0.3)
    magnitude.legend(loc="best")

    ideal, held = f.zpk[1], quantised.zpk[1]
    circle = np.exp(1j * np.linspace(0.0, 2.0 * np.pi, 4096))
    for ax in (plane, close):
        ax.plot(circle.real, circle.imag, color="0.6", linewidth=0.8)
        ax.scatter(ideal.real, ideal.imag, marker="x", color="C0", label="design poles")
        ax.scatter(held.real, held.imag, marker="+", color="C3", s=80, label="poles of the words")
        ax.grid(True, alpha=0.3)
    plane.set(xlabel="real", ylabel="imaginary", title="Poles", aspect="equal")
    plane.legend(loc="best")
    both = np.concatenate([ideal, held])
    if both.size:
        span = max(np.ptp(both.real), np.ptp(both.imag), 1e-6)
        centre = 0.5 * (both.real.min() + both.real.max()), 0.5 * (both.imag.min() + both.imag.max())
        close.set_xlim(centre[0] - 0.6 * span, centre[0] + 0.6 * span)
        close.set_ylim(centre[1] - 0.6 * span, centre[1] + 0.6 * span)
        close.xaxis.set_major_locator(MaxNLocator(3))
        close.yaxis.set_major_locator(MaxNLocator(5))
    close.set(xlabel="real", ylabel="imaginary", title="Poles, close up", aspect="equal")
    return fig


def save_quantization(f, quantised, path, file_format):
    import matplotlib.pyplot as plt

    fig = quantization_figure(f, quantised)
    try:
        fig.savefig(path, format=file_format)
    finally:
        plt.close(fig)
