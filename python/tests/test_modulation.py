"""Per-frame modulation from Python: control signals through process and process_, the C++
handle's bits, a closed form of the state-variable step, the exponential ramp, the errors."""

import pickle
import re

import numpy as np
import pytest

import vexa
from conftest import ROOT
from vexa import filters, names
from test_processing import DTYPES, _cxx, _signal

FS = 48000.0
# Values for the parameters a design needs and has no default for, and those that make its
# band lie well inside (0, fs/2) at every frequency the tests move it to.
GIVEN = dict(frequency=3000.0, bandwidth_hz=600.0, order=4, gain=6.0, sample_rate=FS)


def _modulatable():
    """(family, type, parameters) of every design that modulates, with the values of GIVEN
    it reads."""
    designs = []
    for family in names.FAMILIES:
        if family in ("custom", "notch"):
            continue
        for filter_type in names.FILTER_TYPES:
            reads = [name for name, _, _ in filters.parameters_read(family, filter_type)]
            if reads:
                designs.append((family, filter_type,
                                {k: v for k, v in GIVEN.items() if k in reads}))
    return designs


MODULATABLE = _modulatable()


def _relative_rms(a, b):
    return np.sqrt(np.mean((a - b) ** 2) / np.mean(b ** 2))


@pytest.mark.parametrize("design", MODULATABLE, ids=[f"{d[0]}-{d[1]}" for d in MODULATABLE])
def test_constant_controls_equal_process(rng, design):
    """Controls held at the design's values give the design's output within rounding, two
    channels planar, and the held controls of an rbj design's q and gain too."""
    family, filter_type, parameters = design
    f = vexa.design(family, filter_type, channels=2, structure="svf", **parameters)
    assert f.can_modulate
    x = rng.uniform(-1, 1, (2, 4000))
    expected = f.process(x)
    f.reset()
    controls = {"frequency": np.full(4000, parameters["frequency"])}
    if family == "rbj":
        controls.update({name: np.full(4000, f.parameters.get(name, default))
                         for name, _, default in filters.parameters_read(family, filter_type)
                         if name in ("q", "gain")})
    y = f.process(x, **controls)
    assert _relative_rms(y, expected) < 1e-12


MOVED = [
    ("elliptic", "lowpass", dict(order=8, frequency=1000.0, ripple_db=0.5, stop_db=60.0,
                                 sample_rate=FS), ("frequency",)),
    ("chebyshev1", "bandpass", dict(order=3, frequency=2000.0, bandwidth_hz=400.0,
                                    ripple_db=1.0, sample_rate=FS), ("frequency",)),
    ("rbj", "lowpass", dict(frequency=1000.0, q=2.0, sample_rate=FS), ("frequency", "q")),
    ("rbj", "bandshelf", dict(frequency=1000.0, gain=6.0, bandwidth=1.0, sample_rate=FS),
     ("frequency", "gain")),
]


def _controls(names, frames):
    """A 1 kHz-rate trajectory: frequency two octaves either way of 1 kHz, q 0.5 to 8, gain
    -12 to 12 dB."""
    phase = np.sin(2 * np.pi * 1000.0 * np.arange(frames) / FS)
    values = {"frequency": 1000.0 * 4.0 ** phase, "q": 2.0 * 4.0 ** phase, "gain": 12.0 * phase}
    return {name: values[name] for name in names}


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("design", MOVED, ids=[f"{d[0]}-{d[1]}" for d in MOVED])
def test_bits_equal_cxx_handle_in_any_split_and_layout(tmp_path, rng, design, dtype):
    """The module's modulated output is the C++ handle's bits, in one call, in uneven blocks,
    planar and interleaved in place; channels equal one-channel filters."""
    family, filter_type, parameters, moved = design
    x = _signal(rng, dtype, (3, 1500))
    controls = _controls(moved, 1500)
    # The C++ handle adds the alternating offset by default.
    f = vexa.design(family, filter_type, channels=3, structure="svf", denormal_offset=True,
                    **parameters)
    y = f.process(x, **controls)
    assert y.dtype == dtype
    files = []
    for name, values in controls.items():
        path = tmp_path / f"{name}.f64"
        values.tofile(path)
        files.append(f"{name}@{path}")
    assert y.tobytes() == _cxx((family, filter_type, parameters), x, 97, files).tobytes()

    f.reset()
    pieces = [f.process(x[:, a:b], **{k: v[a:b] for k, v in controls.items()})
              for a, b in ((0, 1), (1, 640), (640, 641), (641, 1500))]
    assert np.concatenate(pieces, axis=-1).tobytes() == y.tobytes()

    f.reset()
    frames = x.T.copy()
    f.process_(frames.T, **controls)
    assert frames.T.tobytes(order="C") == y.tobytes()

    one = vexa.design(family, filter_type, structure="svf", denormal_offset=True, **parameters)
    assert one.process(x[1], **controls).tobytes() == y[1].tobytes()


def _svf_reference(x, g, k, m0, m1, m2):
    """The trapezoidal state-variable filter, step by step from its published equations, with
    g, k and the mixes per sample."""
    y = np.empty_like(x)
    s1 = s2 = 0.0
    for n, v0 in enumerate(x):
        a1 = 1.0 / (1.0 + g[n] * (g[n] + k[n]))
        v1 = a1 * (s1 + g[n] * (v0 - s2))
        v2 = s2 + g[n] * v1
        s1, s2 = 2 * v1 - s1, 2 * v2 - s2
        y[n] = m0[n] * v0 + m1[n] * v1 + m2[n] * v2
    return y


def test_rbj_low_pass_and_all_pass_follow_the_closed_form(rng):
    """An rbj low pass and all pass whose frequency and q move every frame equal the state-
    variable filter with g = tan(pi f / fs) and k = 1 / q of H(s) = 1 / (s^2 + k s + 1) and
    (s^2 - k s + 1) / (s^2 + k s + 1)."""
    frames = 3000
    controls = _controls(("frequency", "q"), frames)
    g = np.tan(np.pi * controls["frequency"] / FS)
    k = 1.0 / controls["q"]
    zero, one = np.zeros(frames), np.ones(frames)
    x = rng.uniform(-1, 1, frames)
    for filter_type, mixes in (("lowpass", (zero, zero, one)), ("allpass", (one, -2 * k, zero))):
        f = vexa.design("rbj", filter_type, frequency=1000.0, q=2.0, sample_rate=FS,
                        structure="svf")
        y = f.process(x, **controls)
        assert _relative_rms(y, _svf_reference(x, g, k, *mixes)) < 1e-12


def test_the_filter_holds_the_last_frames_design_and_moves_on_from_it(rng):
    """After a modulation the filter runs, describes and pickles the last frame's design."""
    f = vexa.design("butterworth", "highpass", order=5, frequency=500.0, sample_rate=FS,
                    structure="svf")
    f.process(rng.uniform(-1, 1, 100), frequency=np.geomspace(500.0, 2000.0, 100))
    there = vexa.design("butterworth", "highpass", order=5, frequency=2000.0, sample_rate=FS)
    hz = np.linspace(0.0, FS / 2, 97)
    np.testing.assert_allclose(f.response(hz), there.response(hz), rtol=1e-12, atol=1e-14)
    assert f.parameters["frequency"] == 2000.0
    # A copy continues the signal: its sections spread the gain as a fresh design does.
    copy = pickle.loads(pickle.dumps(f))
    x = rng.uniform(-1, 1, 500)
    assert _relative_rms(copy.process(x), f.process(x)) < 1e-12
    # A number is held over every frame.
    x = rng.uniform(-1, 1, 500)
    f.reset()
    held = f.process(x, frequency=800.0)
    f.reset()
    assert held.tobytes() == f.process(x, frequency=np.full(500, 800.0)).tobytes()


def test_exponential_ramp_moves_evenly_in_octaves(rng):
    """A ramp of shape "exponential" from 250 Hz to 4 kHz passes 1 kHz halfway, where a linear
    one is at 2125 Hz: the output equals the frequency modulated along 250 * 16^(n / N)."""
    x = rng.uniform(-1, 1, 2000)
    parameters = dict(order=4, frequency=250.0, sample_rate=FS, structure="svf")
    ramped = vexa.design("butterworth", "lowpass", **parameters)
    ramped.redesign(ramp=1000, shape="exponential", frequency=4000.0)
    y = ramped.process(x)
    modulated = vexa.design("butterworth", "lowpass", **parameters)
    trajectory = 250.0 * 16.0 ** np.minimum(np.arange(1, 2001) / 1000, 1.0)
    assert _relative_rms(y, modulated.process(x, frequency=trajectory)) < 1e-12
    linear = vexa.design("butterworth", "lowpass", **parameters)
    linear.redesign(ramp=1000, frequency=4000.0)
    assert _relative_rms(linear.process(x), y) > 1e-2


def test_refusals(rng):
    """Each refusal names what is wrong, and leaves the samples and the state as they were."""
    svf = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0, sample_rate=FS,
                      structure="svf")
    x = rng.uniform(-1, 1, 64)
    cases = [
        (svf, dict(frequency=np.full(63, 1000.0)), ValueError, "63,"),
        (svf, dict(frequency=np.full((2, 64), 1000.0)), ValueError, "one value per frame"),
        (svf, dict(frequency=np.full(64, 1000j)), TypeError, "real numbers"),
        (svf, dict(frequency=np.r_[np.full(63, 1000.0), FS / 2]), ValueError,
         "modulated frequency 24000 at frame 63"),
        (svf, dict(frequency=np.r_[np.full(63, 1000.0), np.nan]), ValueError,
         "modulated frequency nan"),
        (svf, dict(q=np.full(64, 2.0)), ValueError, "This design has no Q to modulate"),
        (vexa.design("butterworth", "lowpass", order=4, frequency=1000.0, sample_rate=FS),
         dict(frequency=np.full(64, 1000.0)), RuntimeError,
         'This filter cannot be modulated: modulation needs structure "svf" and a design of '
         'vexa.design'),
        (vexa.design("notch", "bandstop", frequency=50.0, sample_rate=FS, structure="svf"),
         dict(frequency=np.full(64, 60.0)), RuntimeError, "cannot be modulated"),
    ]
    for f, controls, error, message in cases:
        f.process(x)
        state = f.state
        block = x.copy()
        with pytest.raises(error, match=re.escape(message)):
            f.process_(block, **controls)
        assert block.tobytes() == x.tobytes() and f.state.tobytes() == state.tobytes()
    assert not cases[-1][0].can_modulate and not cases[-2][0].can_modulate
    with pytest.raises(RuntimeError, match='Use shape="linear"'):
        cases[-2][0].redesign(ramp=10, shape="exponential", frequency=2000.0)
    with pytest.raises(ValueError, match="linear, exponential"):
        svf.redesign(ramp=10, shape="cubic", frequency=2000.0)
    with pytest.raises(TypeError, match="shape must be a name"):
        svf.redesign(ramp=10, shape=1, frequency=2000.0)


def test_docs_examples_are_the_ones_that_run():
    """The Python examples of docs/modulation.md run as written, and its synthesiser voice is
    the code of examples/synth_voice.cpp, which the C++ suite runs."""
    text = (ROOT / "docs" / "modulation.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert blocks
    namespace = {}
    for block in blocks:
        exec(compile(block, "docs/modulation.md", "exec"), namespace)
    voice = re.search(r"```cpp\n(void render.*?)```", text, re.S).group(1)
    example = (ROOT / "examples" / "synth_voice.cpp").read_text()
    assert voice.replace("\n", "\n    ").strip() in example
