"""The command line, run as a subprocess."""

import contextlib
import csv
import io
import json
import os
import pty
import re
import resource
import signal
import stat
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import matplotlib.image
import numpy as np
import pytest
import soundfile
from scipy import signal as scipy_signal

import vexa
from conftest import DATA, read_tsv, run_cli

DESIGN = ["butterworth", "lowpass", "--order", 4, "--frequency", 1000, "--sample-rate", 48000]


def test_help_runs_for_every_verb():
    script = Path(sys.executable).parent / "vexa"  # the command pip installed beside python
    if not script.exists():
        pytest.skip("the module is not installed with its command")
    done = subprocess.run([script, "--help"], capture_output=True, text=True)
    assert done.returncode == 0 and "design" in done.stdout and "export" in done.stdout
    for verb in ("design", "fit", "filter", "export", "quantize"):
        status, out, _ = run_cli(verb, "--help")
        assert status == 0 and "usage: vexa " + verb in out
    status, out, _ = run_cli("--version")
    assert status == 0 and vexa.__version__ in out


def test_design_reports_in_text_json_and_csv():
    f = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0, sample_rate=48000.0)

    status, out, _ = run_cli("design", *DESIGN, "--format", "json")
    assert status == 0
    report = json.loads(out)
    assert np.array(report["sections"]).tobytes() == f.sections.tobytes()
    poles = np.array([complex(*p) for p in report["poles"]])
    assert np.sort_complex(poles).tobytes() == np.sort_complex(f.zpk[1]).tobytes()
    assert report["half_power_hz"] == pytest.approx([1000.0], rel=1e-9)
    assert report["dc_gain"] == pytest.approx(1.0, rel=1e-12)
    assert report["nyquist_gain"] == pytest.approx(0.0, abs=1e-12)
    assert report["parameters"] == dict(order=4, frequency=1000.0, sample_rate=48000.0)

    status, out, _ = run_cli("design", *DESIGN)
    assert status == 0
    lines = out.splitlines()
    start = lines.index("sections (b0 b1 b2 a0 a1 a2):") + 1
    rows = [[float(v) for v in line.split()] for line in lines[start:start + 2]]
    assert np.array(rows).tobytes() == f.sections.tobytes()
    assert lines[start + 2] == "zeros:"
    point = next(line for line in lines if line.startswith("-3 dB points (Hz): "))
    assert float(point.split(": ")[1]) == pytest.approx(1000.0, rel=1e-5)
    assert "gain at DC: " in out and "(-inf dB)" in out

    status, out, _ = run_cli("design", *DESIGN, "--format", "csv")
    assert status == 0
    table = list(csv.reader(io.StringIO(out)))
    assert table[0] == ["b0", "b1", "b2", "a0", "a1", "a2"]
    assert np.array(table[1:], dtype=float).tobytes() == f.sections.tobytes()


def test_predicted_rounding_noise_above_minus_120_db_is_a_note(tmp_path):
    """A design good only to -101.8 dB of full scale runs with one note on stderr, also when a
    sweep redesigns it for every block; a design above -60 dB is refused with exit status 2."""
    chebyshev = ["chebyshev1", "lowpass", "--order", 50, "--ripple-db", 0.5]
    status, _, err = run_cli("design", *chebyshev, "--frequency", 6000, "--sample-rate", 48000)
    assert status == 0
    assert err.count("vexa design: the chebyshev1 lowpass design's rounding noise in double "
                     "precision is predicted at -101.8 dB of full scale (above -120 dB)") == 1
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    soundfile.write(source, np.zeros(4800), 48000, subtype="FLOAT")
    status, _, err = run_cli("filter", source, target, *chebyshev, "--structure", "svf",
                             "--sweep", "frequency=6000:5000")
    assert status == 0 and target.exists()
    assert err.count("rounding noise in double precision is predicted at") == 1
    status, _, err = run_cli("design", "elliptic", "lowpass", "--order", 26, "--frequency", 4000,
                             "--sample-rate", 48000, "--ripple-db", 0.5, "--rolloff", -8.1)
    assert status == 2 and "above -60 dB, output wrong by more than 0.1%" in err


def test_band_pass_has_two_half_power_points():
    status, out, _ = run_cli("design", "chebyshev1", "bandpass", "--order", 3, "--frequency",
                             4000, "--bandwidth-hz", 1000, "--ripple-db", 3.0103, "--sample-rate",
                             48000, "--format", "json")
    assert status == 0
    low, high = json.loads(out)["half_power_hz"]
    assert low < 3500.0 < 4500.0 < high  # a 3.01 dB ripple puts the -3 dB points at the edges
    assert (low, high) == pytest.approx((3500.0, 4500.0), rel=1e-3)


def test_bessel_norm_and_notch_q_reach_the_design():
    for args, expected in [
            (["bessel", "lowpass", "--order", 4, "--frequency", 1000, "--norm", "phase"],
             vexa.design("bessel", "lowpass", order=4, frequency=1000.0, norm="phase",
                         sample_rate=48000.0)),
            (["notch", "bandstop", "--frequency", 50, "--q", 30],
             vexa.design("notch", "bandstop", frequency=50.0, q=30.0, sample_rate=48000.0))]:
        status, out, _ = run_cli("design", *args, "--sample-rate", 48000, "--format", "json")
        assert status == 0
        assert np.array(json.loads(out)["sections"]).tobytes() == expected.sections.tobytes()
    status, _, err = run_cli("design", "bessel", "lowpass", "--norm", "magnitude")
    assert status == 2 and "invalid choice: 'magnitude'" in err
    status, _, err = run_cli("design", "butterworth", "lowpass", "--norm", "phase")
    assert status == 2 and "does not read norm" in err


def test_fit_prints_the_lowest_order_design():
    status, out, _ = run_cli("fit", "elliptic", "lowpass", "--sample-rate", 48000, "--pass",
                             1000, "--stop", 1200, "--pass-db", 1, "--stop-db", 60, "--format",
                             "json")
    assert status == 0
    expected = vexa.design_for("elliptic", "lowpass", sample_rate=48000.0, pass_hz=1000.0,
                               stop_hz=1200.0, pass_db=1.0, stop_db=60.0)
    assert json.loads(out)["parameters"]["order"] == expected["order"]


@pytest.mark.parametrize("suffix", [".png", ".svg"])
def test_plot_writes_a_readable_figure(tmp_path, suffix):
    path = tmp_path / ("response" + suffix)
    status, _, _ = run_cli("design", *DESIGN, "--plot", path)
    assert status == 0
    if suffix == ".png":
        image = matplotlib.image.imread(path)
        assert image.ndim == 3 and image.shape[0] > 300 and image.std() > 0
    else:
        assert ElementTree.parse(path).getroot().tag.endswith("svg")
    assert list(tmp_path.iterdir()) == [path]  # no temporary file left


def _audio_file(path, subtype, rng, channels=2, frames=20000):
    t = np.arange(frames) / 48000.0
    tone = 0.5 * np.sin(2 * np.pi * 440.0 * t)
    x = np.stack([tone] + [0.3 * rng.standard_normal(frames) for _ in range(channels - 1)], axis=1)
    soundfile.write(path, np.clip(x, -0.99, 0.99), 48000, subtype=subtype)
    return soundfile.read(path, dtype="float64", always_2d=True)[0]


# More frames than one block of the command, so blocks carry the state over.
@pytest.mark.parametrize("name, subtype, channels",
                         [("in.wav", "PCM_16", 2), ("in.wav", "FLOAT", 2),
                          ("in.flac", "PCM_24", 3), ("in.aiff", "PCM_16", 1)])
def test_filter_equals_process_after_the_formats_rounding(tmp_path, rng, name, subtype, channels):
    source, target = tmp_path / name, tmp_path / ("out" + Path(name).suffix)
    x = _audio_file(source, subtype, rng, channels, frames=150000)
    parameters = ["rbj", "lowshelf", "--frequency", 300, "--gain", 12, "--slope", 1]
    status, _, err = run_cli("filter", source, target, *parameters)
    assert status == 0, err
    out, rate = soundfile.read(target, dtype="float64", always_2d=True)
    info, source_info = soundfile.info(target), soundfile.info(source)
    assert (rate, info.channels, info.format, info.subtype) == \
        (48000, channels, source_info.format, subtype)

    def expected(y):
        """y as the file format stores it: as float32, or rounded to nearest and saturated at
        full scale."""
        if subtype == "FLOAT":
            return y.astype(np.float32).astype(np.float64)
        full_scale = 2.0 ** {"PCM_16": 15, "PCM_24": 23}[subtype]
        q = np.clip(np.rint(y * full_scale), -full_scale, full_scale - 1) + 0.0  # no -0
        return q / full_scale

    f = vexa.design("rbj", "lowshelf", channels=channels, frequency=300.0, gain=12.0, slope=1.0,
                    sample_rate=48000.0)
    y = f.process(x.T).T
    assert np.abs(y).max() > 1.0  # beyond full scale: clipped, never wrapped, in PCM
    assert out.tobytes() == expected(y).tobytes()

    status, _, _ = run_cli("filter", source, target, "butterworth", "highpass", "--order", 2,
                           "--frequency", 100, "--zero-phase")
    assert status == 0
    g = vexa.design("butterworth", "highpass", order=2, frequency=100.0, sample_rate=48000.0)
    z = np.stack([vexa.filtfilt(g, x[:, c]) for c in range(channels)], axis=1)
    assert soundfile.read(target, always_2d=True)[0].tobytes() == expected(z).tobytes()


# (OUT's name, its sample format, bits): the input has the same, which OUT keeps.
@pytest.mark.parametrize("name, subtype, bits", [
    ("out.wav", "PCM_U8", 8), ("out.wav", "PCM_16", 16), ("out.wav", "PCM_24", 24),
    ("out.wav", "PCM_32", 32), ("out.aiff", "PCM_S8", 8), ("out.aiff", "PCM_16", 16),
    ("out.w64", "PCM_24", 24), ("out.caf", "PCM_16", 16), ("out.caf", "ALAC_20", 20),
    ("out.flac", "PCM_S8", 8), ("out.flac", "PCM_16", 16), ("out.flac", "PCM_24", 24),
    ("out.caf", "ALAC_32", 32)])
def test_integer_samples_are_rounded_to_nearest(tmp_path, rng, name, subtype, bits):
    """The error of the stored samples against the filter's output: within half an LSB and
    about 0 on average (flooring gives -0.5 LSB), FLAC's the same bits as libsndfile's; 32-bit
    ALAC, which libsndfile's writer corrupts, is written as 32-bit PCM."""
    source, target = tmp_path / ("in" + Path(name).suffix), tmp_path / name
    x = 0.4 * rng.uniform(-1.0, 1.0, (20000, 2))
    soundfile.write(source, x, 48000, subtype=subtype)
    x = soundfile.read(source, always_2d=True)[0]
    status, _, err = run_cli("filter", source, target, *DESIGN[:6])
    assert status == 0, err
    assert soundfile.info(target).subtype == {"ALAC_32": "PCM_32"}.get(subtype, subtype)
    y = vexa.design("butterworth", "lowpass", channels=2, order=4, frequency=1000.0,
                    sample_rate=48000.0).process(x.T).T
    out = soundfile.read(target, always_2d=True)[0]
    error = (out - y) * 2.0 ** (bits - 1)  # in LSB
    assert np.abs(error).max() <= 0.5
    assert abs(error.mean()) < 0.02  # its standard error: 0.29 / sqrt(40000) = 0.0014
    if name.endswith(".flac"):
        soundfile.write(tmp_path / "library.flac", y, 48000, subtype=subtype)
        assert out.tobytes() == soundfile.read(tmp_path / "library.flac", always_2d=True)[0] \
            .tobytes()


@pytest.mark.parametrize("structure", ["df2", "tdf2", "svf"])
def test_zero_phase_equals_scipy_sosfiltfilt_in_every_structure(tmp_path, rng, structure):
    """Each pass starts from the steady state in the structure the file runs in: the output is
    scipy's sosfiltfilt of the signal (an offset makes the start matter) to float32's rounding."""
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    x = 0.4 + 0.2 * rng.standard_normal((20000, 2))
    soundfile.write(source, x, 48000, subtype="FLOAT")
    x = soundfile.read(source, dtype="float64")[0]
    status, _, err = run_cli("filter", source, target, "elliptic", "lowpass", "--order", 4,
                             "--frequency", 500, "--ripple-db", 0.5, "--stop-db", 60,
                             "--zero-phase", "--structure", structure)
    assert status == 0, err
    sos = vexa.design("elliptic", "lowpass", order=4, frequency=500.0, ripple_db=0.5,
                      stop_db=60.0, sample_rate=48000.0).sections
    expected = scipy_signal.sosfiltfilt(sos, x, axis=0)
    np.testing.assert_allclose(soundfile.read(target)[0], expected, rtol=0, atol=1e-6)


def test_filter_sweeps_a_parameter_with_ramps(tmp_path, rng):
    """--sweep equals the module redesigned with a ramp every 256 frames, in the
    state-variable structure unless another is given, through which a tone passes a 200 Hz to
    8 kHz sweep without a click."""
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    x = _audio_file(source, "FLOAT", rng, channels=1, frames=48000)
    sweep = ["butterworth", "lowpass", "--order", 4, "--sweep", "frequency=200:8000:log"]
    status, _, err = run_cli("filter", source, target, *sweep)
    assert status == 0
    assert err.startswith("vexa filter: --sweep runs the sections as state-variable filters "
                          "(--structure svf") and err.count("\n") == 1
    out = soundfile.read(target, dtype="float64", always_2d=True)[0]
    f = vexa.design("butterworth", "lowpass", order=4, frequency=200.0, sample_rate=48000.0,
                    structure="svf")
    y = x[:, 0].copy()
    for start in range(0, len(y), 256):
        end = min(start + 256, len(y))
        f.redesign(ramp=end - start, frequency=200.0 * 40.0 ** (end / len(y)))
        y[start:end] = f.process(y[start:end])
    assert out[:, 0].tobytes() == y.astype(np.float32).astype(np.float64).tobytes()
    assert np.abs(out).max() < 0.52
    assert run_cli("filter", source, target, *sweep, "--structure", "svf")[2] == ""
    status, _, err = run_cli("filter", source, target, *sweep, "--structure", "df2")
    assert status == 0 and "warning: --structure df2 can click or turn unstable" in err


def test_filter_follows_an_lfo_every_frame(tmp_path, rng):
    """--lfo equals the module's modulated process with the LFO's frequency at every frame,
    across the command's blocks, and the noise channel's spectral centroid follows the LFO up
    and down its four octaves."""
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    x = _audio_file(source, "FLOAT", rng, channels=2, frames=150000)
    status, _, err = run_cli("filter", source, target, "butterworth", "lowpass", "--order", 4,
                             "--lfo", "frequency=250:4000:1")
    assert status == 0 and err == "", err
    out = soundfile.read(target, dtype="float64", always_2d=True)[0]
    lfo = 250.0 * 16.0 ** (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(len(x)) / 48000.0))
    f = vexa.design("butterworth", "lowpass", order=4, frequency=250.0, sample_rate=48000.0,
                    channels=2, structure="svf")
    expected = f.process(x.T, frequency=lfo).T
    assert out.tobytes() == expected.astype(np.float32).astype(np.float64).tobytes()

    window, hop = 2048, 1024
    starts = range(0, len(x) - window, hop)
    hz = np.fft.rfftfreq(window, 1 / 48000.0)
    power = np.array([np.abs(np.fft.rfft(out[a:a + window, 1] * np.hanning(window))) ** 2
                      for a in starts])
    centroid = power @ hz / power.sum(axis=1)
    at = np.log2(lfo[[a + window // 2 for a in starts]])
    slope, _ = np.polyfit(at, np.log2(centroid), 1)
    assert np.corrcoef(at, np.log2(centroid))[0, 1] > 0.98 and 0.8 < slope < 1.2


def test_bad_arguments_exit_2_and_write_nothing(tmp_path, rng):
    source = tmp_path / "in.wav"
    _audio_file(source, "PCM_16", rng)
    target = tmp_path / "out.wav"
    plot = tmp_path / "plot.png"
    cases = [
        (["filter", source, target, "butterworth", "lowpass", "--order", 99], "order"),
        (["filter", source, target, "butterworth", "lowpass", "--frequency", 30000], "Frequency"),
        (["filter", source, target, "butterworth", "lowpass", "--sample-rate", 44100],
         "sample rate"),
        (["filter", tmp_path / "missing.wav", target, "rbj", "lowpass"],
         "missing.wav: No such file or directory"),
        (["filter", tmp_path, target, "rbj", "lowpass"], ": Is a directory"),
        (["filter", __file__, target, "rbj", "lowpass"], "test_cli.py: Format not recognised."),
        (["filter", source, target, "bogus", "lowpass"], "unknown family"),
        (["filter", source, target, "rbj", "lowpass", "--order", "two"], "invalid int"),
        (["filter", source, target, "rbj", "lowpass", "--structure", "lattice"], "invalid choice"),
        (["filter", source, target, "rbj", "lowpass", "--sweep", "frequency=200"], "NAME=FROM:TO"),
        (["filter", source, target, "rbj", "lowpass", "--sweep", "cutoff=1:2"], "unknown"),
        (["filter", source, target, "butterworth", "lowpass", "--sweep", "order=2:4"],
         "cannot be swept"),
        (["filter", source, target, "butterworth", "lowpass", "--sweep",
          "sample_rate=48000:96000"], "the sample rate cannot be swept: it is the file's"),
        (["filter", source, target, "butterworth", "lowpass", "--frequency", 500, "--sweep",
          "frequency=8000:100"], "--frequency 500 and --sweep frequency=... both set it"),
        (["filter", source, target, "rbj", "lowpass", "--sweep", "frequency=0:100:log"],
         "above 0"),
        (["filter", source, target, "butterworth", "lowpass", "--sweep", "frequency=200:30000"],
         "Frequency"),
        (["filter", source, target, "rbj", "lowpass", "--sweep", "frequency=200:300",
          "--zero-phase"], "cannot be combined"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "frequency=200:300"],
         "frequency=FROM:TO:RATE_HZ"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "q=1:2:3"],
         "only the frequency follows an LFO"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "frequency=200:300:0"],
         "above 0"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "frequency=200:30000:1"],
         "FROM and TO must be below half the sample rate, 24000 Hz"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "frequency=200:300:1",
          "--structure", "df2"], "--lfo modulates the state-variable structure only"),
        (["filter", source, target, "notch", "bandstop", "--lfo", "frequency=50:60:1"],
         "the notch bandstop design cannot follow --lfo"),
        (["filter", source, target, "rbj", "lowpass", "--frequency", 500, "--lfo",
          "frequency=200:300:1"], "--frequency 500 and --lfo frequency=... both set it"),
        (["filter", source, target, "rbj", "lowpass", "--lfo", "frequency=200:300:1",
          "--zero-phase"], "cannot be combined"),
        (["design", "butterworth", "lowpass", "--order", 99, "--plot", plot], "order"),
        (["design", "butterworth", "lowpass", "--plot", tmp_path / "plot.pdf"], ".png or .svg"),
        (["design", "butterworth", "lowpass", "--cutoff", 3], "unrecognized"),
        (["fit", "butterworth", "lowpass", "--sample-rate", 48000, "--pass", "1000,2000,3000",
          "--stop", 1200, "--pass-db", 1, "--stop-db", 60], "HZ,HZ"),
        (["export", "elliptic", "lowpass", "--order", 2, "--sample-rate", 48000, "--cutoff",
          1000], "no export design"),
        (["export", "bessel", "lowpass", "--order", 5, "--sample-rate", 48000, "--cutoff",
          1000], "Order must be"),
        (["export", "butterworth", "lowpass", "--order", 0, "--sample-rate", 48000, "--cutoff",
          1000], "Order must be 1 to 4"),
        (["export", "butterworth", "lowpass", "--order", 2, "--sample-rate", -48000, "--cutoff",
          1000], "SampleRate -48000 Hz"),
        (["export", "butterworth", "lowpass", "--order", 2, "--sample-rate", 48000, "--cutoff",
          "nan"], "CutoffFrequency nan Hz"),
        (["export", "butterworth", "highpass", "--order", 1, "--sample-rate", 48000, "--cutoff",
          100, "--scale", 4], "would wrap"),
        (["export", "bessel", "highpass", "--order", 4, "--sample-rate", 48000, "--cutoff",
          11400], "beyond half the sample rate"),
        # A +12 dB high shelf: b0 = 3.29, which its word would wrap.
        (["quantize", "rbj", "highshelf", "--frequency", 3000, "--gain", 12, "--slope", 1,
          "--plot", plot, "--vectors", source, tmp_path / "vectors.csv"], "b0 = 3.28"),
        (["quantize", *DESIGN, "--sample-bits", 40], "Sample bits 40"),
        (["quantize", *DESIGN, "--vectors", tmp_path / "missing.wav", tmp_path / "v.csv"],
         "missing.wav: No such file or directory"),
    ]
    for argv, message in cases:
        status, out, err = run_cli(*argv)
        assert status == 2, argv
        assert message in err, (argv, err)
        assert out == ""
        assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav"], argv


def test_export_warns_of_all_zero_b_words():
    status, out, err = run_cli("export", "butterworth", "lowpass", "--order", 3,
                               "--sample-rate", 48000, "--cutoff", 1)
    assert status == 0 and out.count("section") == 2  # the words are still printed
    assert [line.split(" is zero")[0] for line in err.splitlines()] == [
        f"vexa export: warning: every b word of section {i}" for i in (0, 1)]
    status, _, err = run_cli("export", "butterworth", "lowpass", "--order", 3, "--sample-rate",
                             48000, "--cutoff", 1000)
    assert status == 0 and err == ""


def test_export_words_equal_the_library():
    rows = [r for r in read_tsv(DATA / "quillon_sections.tsv")
            if (r["kind"], r["order"], r["fs"], r["fc"], r["scale"]) ==
            ("bessel_lowpass", "4", "48000", "1000", "1")]
    assert len(rows) == 2
    status, out, _ = run_cli("export", "bessel", "lowpass", "--order", 4, "--sample-rate", 48000,
                             "--cutoff", 1000, "--scale", 1, "--format", "json")
    assert status == 0
    sections = json.loads(out)
    assert sections == vexa.quillon.design("bessel", "lowpass", order=4, sample_rate=48000.0,
                                           cutoff=1000.0, scale=1.0).sections
    for section, row in zip(sections, rows):
        assert section["words"] == {n: int(row["w_" + n]) for n in vexa.quillon.WORD_NAMES}

    status, out, _ = run_cli("export", "bessel", "lowpass", "--order", 4, "--sample-rate", 48000,
                             "--cutoff", 1000)
    assert status == 0
    first = dict(item.split("=") for item in out.splitlines()[0].split(": ")[1].split())
    assert int(first["b0"], 16) == int(rows[0]["w_b0"])


def _tone_file(path, subtype="PCM_16", frames=48000, channels=2, amplitude=0.5):
    t = np.arange(frames) / 48000.0
    x = amplitude * np.stack([np.sin(2 * np.pi * 440.0 * (c + 1) * t) for c in range(channels)],
                             axis=1)
    soundfile.write(path, x, 48000, subtype=subtype)
    return soundfile.read(path, always_2d=True)[0]


def test_output_format_follows_the_name(tmp_path):
    source = tmp_path / "in.wav"
    _tone_file(source, "FLOAT")
    lowpass = ["butterworth", "lowpass", "--order", 2, "--frequency", 3000]
    for name, fmt, subtype in (("out.flac", "FLAC", "PCM_24"), ("out.aiff", "AIFF", "FLOAT"),
                               ("out.WAV", "WAV", "FLOAT")):
        status, _, err = run_cli("filter", source, tmp_path / name, *lowpass)
        assert status == 0, err
        info = soundfile.info(tmp_path / name)
        assert (info.format, info.subtype) == (fmt, subtype), name
        assert ("FLAC cannot hold FLOAT samples: writing PCM_24" in err) == (fmt == "FLAC")
    status, _, _ = run_cli("filter", source, tmp_path / "named", *lowpass, "--format", "flac")
    assert status == 0 and soundfile.info(tmp_path / "named").format == "FLAC"
    before = sorted(p.name for p in tmp_path.iterdir())
    for name, extra, message in (
            ("out.wav", ["--format", "flac"], "out.wav is named as WAV, which cannot hold "
             "--format FLAC"),
            ("out.xyz", [], "cannot tell the format of"),
            ("out.wav", ["--format", "mp9"], "unknown --format MP9")):
        status, _, err = run_cli("filter", source, tmp_path / name, *lowpass, *extra)
        assert status == 2 and message in err, err
        assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_clipping_is_counted_and_normalize_scales_instead(tmp_path):
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    x = _tone_file(source, frames=20000)
    shelf = ["rbj", "highshelf", "--frequency", 300, "--gain", 30, "--slope", 1]
    y = vexa.design("rbj", "highshelf", channels=2, frequency=300.0, gain=30.0, slope=1.0,
                    sample_rate=48000.0).process(x.T).T
    clipped = int(np.count_nonzero(np.abs(y) > 1.0))
    assert clipped > 0.5 * y.size
    status, _, err = run_cli("filter", source, target, *shelf)
    assert status == 0
    assert f"vexa filter: {clipped} of {y.size} samples" in err and "--normalize" in err
    assert np.abs(soundfile.read(target)[0]).max() == pytest.approx(1.0, abs=1 / 32768)

    status, _, err = run_cli("filter", source, target, *shelf, "--normalize")
    assert status == 0 and "clipped" not in err and "scaled by" in err
    out = soundfile.read(target, always_2d=True)[0]
    np.testing.assert_allclose(out, y / np.abs(y).max(), atol=1.01 / 32768)  # 16-bit rounding


def test_unstable_sections_are_refused_unless_allowed(tmp_path):
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    _tone_file(source)
    unstable = ["custom", "twopole", "--pole-rho", 1.01, "--pole-theta", 0.3, "--zero-rho", 0.5,
                "--zero-theta", 1, "--gain", 0]
    status, out, err = run_cli("filter", source, target, *unstable)
    assert status == 2 and out == "" and "unstable: a pole at radius 1.01" in err
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav"]
    status, _, err = run_cli("filter", source, target, *unstable, "--allow-unstable")
    assert status == 0 and target.exists() and "defaults" not in err


def test_non_finite_output_exits_1_and_writes_nothing(tmp_path):
    """Output that stops being finite (a filter run unstable, a NaN in the input) ends the
    command with status 1, a message and no OUT, with --normalize too."""
    source, nan_source = tmp_path / "in.wav", tmp_path / "nan.wav"
    _tone_file(source, frames=96000)
    x = _tone_file(nan_source, subtype="FLOAT", frames=20000)
    x[5000, 1] = np.nan
    soundfile.write(nan_source, x, 48000, subtype="FLOAT")
    target = tmp_path / "out.wav"
    runaway = ["custom", "twopole", "--pole-rho", 1.05, "--pole-theta", 0.3, "--zero-rho", 0.5,
               "--zero-theta", 1, "--gain", 0, "--allow-unstable"]
    for argv in ([source, target, *runaway], [source, target, *runaway, "--normalize"],
                 [nan_source, target, "butterworth", "lowpass", "--order", 2, "--frequency", 900]):
        status, out, err = run_cli("filter", *argv)
        assert status == 1 and out == "", (argv, err)
        assert "output is not finite on" in err and "Warning" not in err, err
        assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav", "nan.wav"], argv


@pytest.mark.parametrize("design, said", [
    (["butterworth", "lowpass"], "butterworth lowpass with defaults order=2, frequency=2000 "),
    (["butterworth", "lowpass", "--order", 3, "--frequency", 900], None),
    (["elliptic", "lowpass", "--order", 4, "--frequency", 900],
     "elliptic lowpass with defaults ripple_db=0.01, rolloff=0 "),
    # The stop band from StopDb: Rolloff's default is not read.
    (["elliptic", "lowpass", "--order", 4, "--frequency", 900, "--stop-db", 60],
     "elliptic lowpass with defaults ripple_db=0.01 "),
    (["bessel", "highpass", "--order", 3, "--frequency", 900],
     "bessel highpass with defaults norm=mag ")])
def test_defaults_taken_are_said(tmp_path, design, said):
    source = tmp_path / "in.wav"
    _tone_file(source)
    status, _, err = run_cli("filter", source, tmp_path / "out.wav", *design)
    assert status == 0
    assert err == ("" if said is None else f"vexa filter: {said}(give them to choose)\n")


def test_out_is_written_as_a_plain_open_writes_it(tmp_path):
    source = tmp_path / "in.wav"
    _tone_file(source)
    lowpass = ["butterworth", "lowpass", "--order", 2, "--frequency", 3000]
    read_only = tmp_path / "read_only.wav"
    read_only.write_bytes(b"keep")
    read_only.chmod(0o444)
    status, _, err = run_cli("filter", source, read_only, *lowpass)
    assert status == 1 and "Permission denied" in err
    assert read_only.read_bytes() == b"keep" and (read_only.stat().st_mode & 0o777) == 0o444

    private = tmp_path / "private.wav"
    private.write_bytes(b"")
    private.chmod(0o600)
    assert run_cli("filter", source, private, *lowpass)[0] == 0
    assert (private.stat().st_mode & 0o777) == 0o600 and soundfile.info(private).frames == 48000

    target, link = tmp_path / "target.wav", tmp_path / "link.wav"
    link.symlink_to(target.name)
    assert run_cli("filter", source, link, *lowpass)[0] == 0
    assert link.is_symlink() and soundfile.info(target).frames == 48000

    pipe, received = tmp_path / "pipe.wav", []
    os.mkfifo(pipe)
    reader = threading.Thread(target=lambda: received.append(pipe.read_bytes()))
    reader.start()
    assert run_cli("filter", source, pipe, *lowpass)[0] == 0
    reader.join()
    # The whole file with the length in its header, written once complete.
    assert stat.S_ISFIFO(pipe.stat().st_mode) and received[0] == target.read_bytes()

    status, _, err = run_cli("filter", source, "/dev/full", *lowpass)
    assert status == 1 and "vexa filter: error: /dev/full: No space left on device" in err
    leftovers = {"in.wav", "read_only.wav", "private.wav", "target.wav", "link.wav", "pipe.wav"}
    assert {p.name for p in tmp_path.iterdir()} == leftovers


def _terminal():
    """(main, terminal) descriptors of a new pseudo-terminal."""
    try:
        return pty.openpty()
    except OSError as e:
        pytest.skip(f"no pseudo-terminal: {e}")


def _filter_to_standard_output(*argv, **kwargs):
    return subprocess.run([sys.executable, "-m", "vexa", "filter", *map(str, argv)],
                          stderr=subprocess.PIPE, **kwargs)


def test_dash_is_standard_output(tmp_path):
    source = tmp_path / "in.wav"
    _tone_file(source)
    lowpass = ["butterworth", "lowpass", "--order", 2, "--frequency", 3000]
    for name, extra in (("out.wav", []), ("out.flac", ["--format", "flac"])):
        assert run_cli("filter", source, tmp_path / name, *lowpass)[0] == 0
        done = _filter_to_standard_output(source, "-", *lowpass, *extra, stdout=subprocess.PIPE)
        assert done.returncode == 0 and done.stdout == (tmp_path / name).read_bytes(), name
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav", "out.flac", "out.wav"]

    main, terminal = _terminal()
    done = _filter_to_standard_output(source, "-", *lowpass, stdout=terminal)
    os.close(terminal)
    os.close(main)
    assert done.returncode == 2 and b"standard output is a terminal" in done.stderr

    reader = subprocess.Popen([sys.executable, "-m", "vexa", "filter", *map(str, [source, "-",
                                                                                 *lowpass])],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    reader.stdout.close()  # gone before the file is written
    assert reader.wait(60) == 1
    assert reader.stderr.read() == b"vexa filter: error: standard output: Broken pipe\n"


def _limit_file_size():
    """Writes past 100 kB fail as on a full disk, a part first and then EFBIG, not a signal."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (100 * 1024, 100 * 1024))


@pytest.mark.parametrize("mode", [[], ["--normalize"], ["--zero-phase"]])
def test_a_full_disk_exits_1_with_its_reason_and_leaves_nothing(tmp_path, mode):
    source = tmp_path / "in.wav"
    _tone_file(source)  # 192 kB
    status, out, err = run_cli("filter", source, tmp_path / "out.wav", *DESIGN[:6], *mode,
                               preexec_fn=_limit_file_size)
    where = f"the temporary file in {tmp_path}" if "--zero-phase" in mode else \
        tmp_path / "out.wav"
    assert (status, out, err) == (1, "", f"vexa filter: error: {where}: File too large\n")
    assert [p.name for p in tmp_path.iterdir()] == ["in.wav"]


@pytest.mark.parametrize("mode", [[], ["--normalize"], ["--zero-phase"]])
def test_the_progress_bar_counts_the_frames_once(tmp_path, mode):
    source = tmp_path / "in.wav"
    _tone_file(source)  # 48,000 frames
    main, terminal = _terminal()
    argv = ["filter", source, tmp_path / "out.wav", *DESIGN[:6], *mode]
    process = subprocess.Popen([sys.executable, "-m", "vexa", *map(str, argv)],
                               stdout=subprocess.DEVNULL, stderr=terminal)
    os.close(terminal)
    shown = b""
    with contextlib.suppress(OSError):  # EIO once the command has closed the terminal
        while chunk := os.read(main, 1 << 16):
            shown += chunk
    os.close(main)
    assert process.wait(60) == 0
    counts = re.findall(rb"([0-9.]+k?)/([0-9.]+k?) \[", shown)
    assert counts and {total for _, total in counts} == {b"48.0k"}
    assert counts[-1][0] == b"48.0k"


@pytest.fixture(scope="module")
def half_hour(tmp_path_factory):
    """30 minutes of 16-bit stereo at 48 kHz (345 MB), written a second at a time."""
    path = tmp_path_factory.mktemp("long") / "half_hour.wav"
    second = np.random.default_rng(3).uniform(-0.5, 0.5, (48000, 2))
    with soundfile.SoundFile(path, "w", 48000, 2, subtype="PCM_16") as sink:
        for _ in range(30 * 60):
            sink.write(second)
    return path


@pytest.mark.parametrize("signum, status, mode", [(signal.SIGTERM, 143, "--zero-phase"),
                                                  (signal.SIGINT, 130, "--normalize"),
                                                  (signal.SIGHUP, 129, "--zero-phase")])
def test_a_signal_mid_file_leaves_the_folder_as_it_was(tmp_path, half_hour, signum, status,
                                                       mode):
    """The signal arrives once the output's temporary file exists, mid-way through writing."""
    target = tmp_path / "out.wav"
    argv = ["filter", half_hour, target, "butterworth", "highpass", "--order", 2, "--frequency",
            100, mode]
    process = subprocess.Popen([sys.executable, "-m", "vexa", *map(str, argv)],
                               stderr=subprocess.PIPE)
    deadline = time.monotonic() + 60
    while not list(tmp_path.glob(".out.wav.*")) and process.poll() is None:
        assert time.monotonic() < deadline
        time.sleep(0.01)
    process.send_signal(signum)
    assert process.wait(60) == status, process.stderr.read()
    assert list(tmp_path.iterdir()) == []


def test_zero_phase_streams_a_half_hour_in_bounded_memory(tmp_path, half_hour):
    """Peak resident memory under 600 MB (the whole signal as float64 is 1.4 GB), and the
    result equals scipy's sosfiltfilt of the whole signal away from the ends."""
    target = tmp_path / "out.wav"
    argv = ["filter", half_hour, target, "butterworth", "highpass", "--order", 2, "--frequency",
            100, "--zero-phase"]
    done = subprocess.run(["/usr/bin/time", "-f", "%M", sys.executable, "-m", "vexa",
                           *map(str, argv)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    peak_kb = int(done.stderr.strip().splitlines()[-1])
    assert peak_kb < 600 * 1024
    assert soundfile.info(target).frames == soundfile.info(half_hour).frames
    sos = vexa.design("butterworth", "highpass", order=2, frequency=100.0,
                      sample_rate=48000.0).sections
    start, frames, margin = 900 * 48000, 48000, 48000  # the transient of the window's ends
    x = soundfile.read(half_hour, start=start - margin, frames=frames + 2 * margin)[0]
    expected = scipy_signal.sosfiltfilt(sos, x, axis=0)[margin:margin + frames]
    out = soundfile.read(target, start=start, frames=frames)[0]
    np.testing.assert_allclose(out, expected, atol=1.01 / 32768)  # 16-bit rounding


def test_quantize_reports_the_words_and_warns_when_they_lose_the_design():
    f = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0, sample_rate=48000.0)
    status, out, err = run_cli("quantize", *DESIGN, "--rounding", "truncate", "--format", "json")
    assert status == 0
    report = json.loads(out)
    words = vexa.quillon.to_fixed_point(f.sections)
    assert report["sections"] == words
    assert report["datapath"] == dict(sample_bits=24, accumulator_bits=64, rounding="truncate",
                                      saturate=True)
    analysis = vexa.quillon.analyze(words, f.sections, rounding="truncate")
    start = analysis.pop("limit_cycle_start_state")
    assert report["report"].pop("limit_cycle_start_state") == (None if start is None
                                                               else start.tolist())
    assert report["report"] == analysis
    # The first section's peak gain passes 1: a full-scale sweep saturates.
    assert report["warnings"] == [line.split("warning: ")[1] for line in err.splitlines()]
    assert len(report["warnings"]) == 1 and "sine sweep overflows" in err

    status, out, err = run_cli("quantize", *DESIGN, "--sample-bits", 16, "--wrap")
    assert status == 0
    first = dict(item.split("=") for item in out.splitlines()[0].split(": ")[1].split())
    assert int(first["a1"], 16) == words[0]["words"]["a1"]
    assert "16-bit samples, 64-bit accumulator, rounding half_up, wrap" in out

    # A 1 Hz low pass: every b word is zero.
    status, out, err = run_cli("quantize", "butterworth", "lowpass", "--order", 2, "--frequency",
                               1, "--sample-rate", 48000)
    assert status == 0 and "max magnitude error: inf dB" in out
    assert "departs from the design's by inf dB" in err and "b words of zero" in err

    # Poles of radius 1 - 1e-11: a2 rounds to 1, onto the unit circle.
    status, out, err = run_cli("quantize", "custom", "twopole", "--pole-rho", 1 - 1e-11,
                               "--pole-theta", 0.5, "--sample-rate", 48000)
    assert status == 0 and "stable: no" in out and "the quantised filter is unstable" in err


def test_quantize_writes_bit_true_vectors_and_a_figure(tmp_path, rng):
    source = tmp_path / "in.wav"
    _audio_file(source, "PCM_16", rng, channels=2, frames=3000)
    vectors, plot = tmp_path / "vectors.csv", tmp_path / "words.png"
    status, _, _ = run_cli("quantize", "elliptic", "lowpass", "--order", 4, "--frequency", 3000,
                           "--ripple-db", 0.5, "--stop-db", 50, "--sample-bits", 16,
                           "--rounding", "half_even", "--plot", plot, "--vectors", source,
                           vectors)
    assert status == 0
    table = list(csv.reader(vectors.open()))
    assert table[0] == ["sample", "in0", "out0", "in1", "out1"]
    values = np.array(table[1:], dtype=np.int64)
    samples = soundfile.read(source, dtype="int16", always_2d=True)[0]
    assert values[:, 0].tolist() == list(range(3000))
    f = vexa.design("elliptic", "lowpass", order=4, frequency=3000.0, ripple_db=0.5,
                    stop_db=50.0, sample_rate=48000.0)
    words = vexa.quillon.to_fixed_point(f.sections)
    for c in range(2):
        assert values[:, 1 + 2 * c].tolist() == samples[:, c].tolist()
        cascade = vexa.quillon.FixedPointCascade(words, sample_bits=16, rounding="half_even")
        assert values[:, 2 + 2 * c].tolist() == cascade.process(samples[:, c]).tolist()
    image = matplotlib.image.imread(plot)
    assert image.ndim == 3 and image.shape[1] > 1000 and image.std() > 0
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav", "vectors.csv", "words.png"]


def test_silence_stays_silent_unless_the_offset_is_asked_for(tmp_path):
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    soundfile.write(source, np.zeros((4800, 2)), 48000, subtype="FLOAT")
    highpass = ["butterworth", "highpass", "--order", 4, "--frequency", 100]
    assert run_cli("filter", source, target, *highpass)[0] == 0
    assert not soundfile.read(target)[0].any()
    assert run_cli("filter", source, target, *highpass, "--denormal-offset")[0] == 0
    out = soundfile.read(target)[0]
    assert out.any() and np.abs(out).max() < 1e-7
