"""Samples through the module: dtypes, shapes, layouts, state, and the C++ handle's bits."""

import pickle
import platform
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest
from scipy import signal

import vexa
from conftest import CXX_TOOL
from vexa import names

FS = 48000.0
DESIGNS = [
    ("butterworth", "lowpass", dict(order=5, frequency=1000.0, sample_rate=FS)),
    ("elliptic", "bandpass", dict(order=4, frequency=6000.0, bandwidth_hz=2000.0, ripple_db=0.5,
                                  rolloff=1.0, sample_rate=FS)),
    ("rbj", "highshelf", dict(frequency=3000.0, gain=12.0, slope=1.0, sample_rate=FS)),
]
DTYPES = [np.float64, np.float32, np.int32]


def _signal(rng, dtype, shape):
    x = rng.standard_normal(shape)
    if dtype == np.int32:
        return (x * 2.0e8).astype(np.int32)  # with a 12 dB shelf, some samples saturate
    return x.astype(dtype)


def _cxx(design, x, block, controls=()):
    """The same samples through a handle of the C++ interface, in blocks of `block` frames;
    controls: NAME@FILE arguments of control signals (a StateVariable handle follows them)."""
    if not CXX_TOOL.exists():
        pytest.skip(f"no C++ build at {CXX_TOOL} (scripts/test builds it)")
    family, filter_type, parameters = design
    planar = np.atleast_2d(x)
    code = {np.float64: "f64", np.float32: "f32", np.int32: "i32"}[x.dtype.type]
    argv = [str(CXX_TOOL), str(int(names.family(family))),
            str(int(names.filter_type(filter_type))), str(planar.shape[0]), code, str(block)]
    argv += [f"{names.PARAMETERS.index(k)}={float(v)!r}" for k, v in parameters.items()]
    argv += list(controls)
    out = subprocess.run(argv, input=planar.tobytes(), capture_output=True, check=True).stdout
    return np.frombuffer(out, dtype=x.dtype).reshape(x.shape)


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("design", DESIGNS, ids=[f"{d[0]}-{d[1]}" for d in DESIGNS])
def test_bits_equal_cxx_handle_in_any_split(rng, design, dtype):
    """Offset on; 1-D and (channels, frames); one call, uneven blocks and the C++ blocks agree."""
    family, filter_type, parameters = design
    for shape in ((1500,), (3, 1500)):
        x = _signal(rng, dtype, shape)
        channels = shape[0] if len(shape) == 2 else 1
        f = vexa.design(family, filter_type, channels=channels, denormal_offset=True, **parameters)
        y = f.process(x)
        assert y.dtype == dtype and y.shape == x.shape
        assert y.tobytes() == _cxx(design, x, 97).tobytes()

        f.reset()
        pieces = [f.process(x[..., a:b]) for a, b in ((0, 1), (1, 640), (640, 641), (641, 1500))]
        assert np.concatenate(pieces, axis=-1).tobytes() == y.tobytes()

        g = vexa.design(family, filter_type, channels=channels, denormal_offset=True, **parameters)
        inplace = x.copy()
        assert g.process_(inplace) is None
        assert inplace.tobytes() == y.tobytes()


def test_layouts_and_other_dtypes(rng):
    f = vexa.design("butterworth", "highpass", channels=2, order=3, frequency=500.0,
                    sample_rate=FS)
    x = rng.standard_normal((2, 800))
    expected = f.process(x)
    strided = np.zeros((2, 1600))
    strided[:, ::2] = x
    for layout in (np.asfortranarray(x), strided[:, ::2], x.T.copy().T, x.tolist()):
        f.reset()
        assert f.process(layout).tobytes() == expected.tobytes()
    # Frames of interleaved channels, as audio files are read, are filtered in place too.
    f.reset()
    frames = x.T.copy()
    f.process_(frames.T)
    assert frames.T.tobytes(order="C") == expected.tobytes()
    with pytest.raises(ValueError, match="3 channels"):
        f.process_(np.zeros((10, 3)).T)
    # Rows of a larger array are filtered in place where they lie.
    f.reset()
    wide = np.zeros((2, 1000))
    wide[:, :800] = x
    f.process_(wide[:, :800])
    assert wide[:, :800].tobytes() == expected.tobytes() and not wide[:, 800:].any()

    for dtype in (np.int16, np.int64, np.float16, bool):
        f.reset()
        y = f.process(x.astype(dtype))
        assert y.dtype == np.float64
        f.reset()
        assert y.tobytes() == f.process(x.astype(dtype).astype(np.float64)).tobytes()


def test_int32_saturates_and_float32_runs_in_double():
    f = vexa.design("rbj", "lowshelf", frequency=1000.0, gain=12.0, slope=1.0, sample_rate=FS)
    f.denormal_offset = False
    y = f.process(np.full(20000, 2**31 - 1, dtype=np.int32))
    assert y[-1] == 2**31 - 1 and y.min() >= -(2**31)
    f.reset()
    y = f.process(np.full(20000, -(2**31), dtype=np.int32))
    assert y[-1] == -(2**31)

    g = vexa.design("butterworth", "lowpass", order=8, frequency=300.0, sample_rate=FS)
    g.denormal_offset = False
    x = np.random.default_rng(1).standard_normal(4000).astype(np.float32)
    y32 = g.process(x)
    g.reset()
    y64 = g.process(x.astype(np.float64))
    # One rounding to float per sample, none inside the cascade.
    assert y32.tobytes() == y64.astype(np.float32).tobytes()


def test_state_reset_steady_state_and_redesign(rng):
    parameters = dict(order=4, frequency=2000.0, sample_rate=FS)
    f = vexa.design("butterworth", "lowpass", **parameters)
    x = rng.standard_normal(1000)
    first = f.process(x)
    assert f.process(x).tobytes() != first.tobytes()  # history carried over
    f.reset()
    assert f.process(x).tobytes() == first.tobytes()

    # Redesigning with the same parameters keeps the history exactly.
    g = vexa.design("butterworth", "lowpass", **parameters)
    g.process(x[:500])
    g.redesign(frequency=2000.0)
    assert g.process(x[500:]).tobytes() == first[500:].tobytes()
    g.redesign(frequency=5000.0)
    assert g.parameters == {**parameters, "frequency": 5000.0}
    h = vexa.design("butterworth", "lowpass", **{**parameters, "frequency": 5000.0})
    assert g.sections.tobytes() == h.sections.tobytes()

    f.denormal_offset = False
    assert f.denormal_offset is False
    f.steady_state(0.25)
    np.testing.assert_allclose(f.process(np.full(50, 0.25)), 0.25, rtol=1e-13)


def test_denormal_offset_is_off_unless_asked_for():
    parameters = dict(order=6, frequency=3000.0, stop_db=60.0, sample_rate=FS)
    f = vexa.design("chebyshev2", "lowpass", **parameters)
    assert f.denormal_offset is False
    assert not f.process(np.zeros(100)).any()
    assert vexa.from_sections(f.sections).denormal_offset is False
    f.denormal_offset = True
    assert f.process(np.zeros(100)).any()
    g = vexa.design("chebyshev2", "lowpass", denormal_offset=True, **parameters)
    assert g.denormal_offset is True and g.process(np.zeros(100)).any()


def test_attributes_and_response():
    f = vexa.design("ChebyshevI", "BandStop", channels=2, order=3, frequency=4000.0,
                    bandwidth_hz=1000.0, ripple_db=1.0, sample_rate=FS)
    assert (f.family, f.filter_type, f.channels, f.sample_rate) == \
        ("chebyshev1", "bandstop", 2, FS)
    assert f.parameters == dict(order=3, frequency=4000.0, bandwidth_hz=1000.0, ripple_db=1.0,
                                sample_rate=FS)
    assert isinstance(f.parameters["order"], int)
    hz = np.array([[0.0, 1000.0], [4000.0, 20000.0]])
    h = f.response(hz)
    assert h.shape == hz.shape and h.dtype == np.complex128
    _, expected = signal.sosfreqz(f.sections, worN=hz.ravel(), fs=FS)
    np.testing.assert_allclose(h.ravel(), expected, rtol=1e-12, atol=1e-14)
    assert f.group_delay([100.0, 200.0]).shape == (2,)


def test_threads_share_nothing_but_may_share_a_filter(rng):
    """Processing releases the GIL; two threads on one filter take turns, never interleave."""
    x = rng.standard_normal((2, 200000))
    f = vexa.design("butterworth", "lowpass", channels=2, order=8, frequency=900.0,
                    sample_rate=FS)
    one = f.process(np.concatenate([x, x], axis=1))
    f.reset()
    results = []
    threads = [threading.Thread(target=lambda: results.append(f.process(x))) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(r.tobytes() for r in results) == sorted(
        [one[:, :200000].tobytes(), one[:, 200000:].tobytes()])


def test_every_refusal_has_its_documented_type_and_message():
    """TypeError for a wrong type (naming the parameter), ValueError for a refused value,
    RuntimeError for a call the object's state refuses; no message names a C++ function."""
    lowpass = dict(order=4, frequency=1000.0, sample_rate=FS)
    two = vexa.design("butterworth", "lowpass", channels=2, **lowpass)
    sections = vexa.from_sections([[1.0, 0.0, 0.0, 1.0, -0.5, 0.0]])
    integrator = vexa.from_sections([[1.0, 0.0, 0.0, 1.0, -1.0, 0.0]])
    read_only = np.zeros((2, 4))
    read_only.setflags(write=False)
    export = vexa.quillon.design("bessel", "lowpass", 2, FS, 1000.0)
    cases = [
        (ValueError, "unknown family 'bogus'", lambda: vexa.design("bogus", "lowpass")),
        (ValueError, "unknown filter type 'lowpas'",
         lambda: vexa.design("butterworth", "lowpas")),
        (TypeError, "unknown filter parameter 'cutoff'",
         lambda: vexa.design("butterworth", "lowpass", cutoff=3.0)),
        (TypeError, "the butterworth lowpass design does not read q; it reads sample_rate, "
         "order, frequency", lambda: vexa.design("butterworth", "lowpass", q=3.0)),
        (TypeError, "the rbj lowpass design does not read order",
         lambda: vexa.design("rbj", "lowpass", order=3)),
        (TypeError, "does not read q", lambda: two.redesign(q=1.0)),
        (TypeError, "the butterworth lowpass design does not read norm",
         lambda: vexa.design("butterworth", "lowpass", norm="phase")),
        (TypeError, "the bessel lowshelf design does not read norm",
         lambda: vexa.design("bessel", "lowshelf", norm="mag")),
        (TypeError, "norm must be a name (str)",
         lambda: vexa.design("bessel", "lowpass", norm=1)),
        (ValueError, "norm 'magnitude' is not a Bessel normalisation: mag, phase or delay.",
         lambda: vexa.design("bessel", "lowpass", norm="magnitude")),
        (ValueError, "Q 0.4 is outside the range above the Q whose width",
         lambda: vexa.design("notch", "bandstop", frequency=50.0, q=0.4, sample_rate=FS)),
        (TypeError, "order must be an integer, not str",
         lambda: vexa.design("butterworth", "lowpass", order="4")),
        (TypeError, "order must be an integer, not float",
         lambda: vexa.design("butterworth", "lowpass", order=2.5)),
        (TypeError, "frequency must be a real number, not str",
         lambda: vexa.design("butterworth", "lowpass", frequency="1000")),
        (TypeError, "channels must be an integer, not str",
         lambda: vexa.design("butterworth", "lowpass", channels="2")),
        (ValueError, "filter order out of range: must be 0 to 50",
         lambda: vexa.design("butterworth", "lowpass", order=51)),
        (ValueError, "Frequency 30000 Hz is outside the range above 0 and below half the sample "
         "rate (24000 Hz)",
         lambda: vexa.design("butterworth", "lowpass", order=2, frequency=30000.0,
                             sample_rate=FS)),
        (ValueError, "Invalid sample rate", lambda: vexa.design("rbj", "lowpass",
                                                                sample_rate=-1.0)),
        (ValueError, "this design needs frequency: it has no default",
         lambda: vexa.design("notch", "bandstop")),
        (ValueError, "this design needs order: it has no default",
         lambda: vexa.design("bessel", "lowpass", frequency=1000.0)),
        (ValueError, "the rbj family does not offer the filter type twopole",
         lambda: vexa.design("rbj", "twopole")),
        (ValueError, "A filter handle needs at least one channel.",
         lambda: vexa.design("butterworth", "lowpass", channels=0)),
        (RuntimeError, "1-D samples are one channel and this filter has 2: give a (2, frames) "
         "array (process_ also takes (frames, 2), as audio files are read)",
         lambda: two.process(np.zeros(10))),
        (RuntimeError, "this filter has 2", lambda: two.process_(np.zeros(10))),
        (ValueError, "the samples have 3 channels, the filter 2",
         lambda: two.process(np.zeros((3, 10)))),
        (ValueError, "1-D or 2-D", lambda: two.process(np.zeros((2, 2, 2)))),
        (ValueError, "writable", lambda: two.process_(read_only)),
        (ValueError, "contiguous", lambda: two.process_(np.zeros((2, 8))[:, ::2])),
        (TypeError, "float64, float32 or int32", lambda: two.process_(np.zeros((2, 8), np.int16))),
        (TypeError, "complex", lambda: two.process(np.zeros((2, 8), complex))),
        (TypeError, "samples must be numbers", lambda: two.process(np.array(["a", "b"]))),
        (ValueError, "the state must be an array of shape (channels, sections, 2) = (2, 2, 2)",
         lambda: setattr(two, "state", np.zeros((2, 2)))),
        (ValueError, "is not finite", lambda: setattr(two, "state", np.full((2, 2, 2), np.inf))),
        (ValueError, "the value nan has no finite steady state in this filter",
         lambda: two.steady_state(np.nan)),
        (TypeError, "value must be a real number, not str", lambda: two.steady_state("1")),
        (RuntimeError, "a pole at z = 1", lambda: integrator.steady_state(1.0)),
        (RuntimeError, "a filter made from sections has no design to redesign",
         lambda: sections.redesign(q=1.0)),
        (ValueError, "(n_sections, 6)", lambda: vexa.from_sections(np.ones((2, 5)))),
        (ValueError, "The list of sections is empty.", lambda: vexa.from_sections(np.zeros((0, 6)))),
        (ValueError, "Section 0 has a0 == 0.",
         lambda: vexa.from_sections([[1.0, 0.0, 0.0, 0.0, 0.5, 0.0]])),
        (ValueError, "not finite", lambda: vexa.sosfilt([[np.nan, 0, 0, 1.0, 0.5, 0]], [1.0])),
        (ValueError, "sample_rate must be a finite number of Hz above 0",
         lambda: vexa.from_sections(np.ones((1, 6)), sample_rate=0.0)),
        (ValueError, "zi must have shape (1, 2), not (2,)",
         lambda: vexa.sosfilt(sections.sections, np.ones(5), zi=np.zeros(2))),
        (np.AxisError, "axis 2 is out of bounds", lambda: vexa.sosfilt(sections.sections,
                                                                       np.ones((2, 5)), axis=2)),
        (TypeError, "axis must be an integer, not float",
         lambda: vexa.sosfilt(sections.sections, np.ones(5), axis=0.0)),
        (ValueError, "x must be at least 1-D", lambda: vexa.sosfilt(sections.sections, 1.0)),
        (ValueError, "section 0 has a pole at z = 1", lambda: vexa.sosfilt_zi(integrator.sections)),
        (ValueError, "The length of the input vector x must be greater than padlen, which is 15.",
         lambda: vexa.filtfilt(vexa.design("butterworth", "lowpass", **lowpass), np.ones(10))),
        (ValueError, "Unknown value 'zero' given to padtype",
         lambda: vexa.sosfiltfilt(two.sections, np.ones(100), padtype="zero")),
        (TypeError, "f must be a vexa.Filter, not ndarray",
         lambda: vexa.filtfilt(two.sections, np.ones(100))),
        (ValueError, "These requirements need order",
         lambda: vexa.design_for("butterworth", "lowpass", sample_rate=FS, pass_hz=1000.0,
                                 stop_hz=1001.0, pass_db=0.01, stop_db=200.0)),
        (ValueError, "a low pass needs pass_hz[0] < stop_hz[0] (pass_hz 1000 Hz, stop_hz 900 Hz)",
         lambda: vexa.design_for("elliptic", "lowpass", sample_rate=FS, pass_hz=1000.0,
                                 stop_hz=900.0, pass_db=1.0, stop_db=60.0)),
        (TypeError, "pass_db must be a real number, not str",
         lambda: vexa.design_for("elliptic", "lowpass", sample_rate=FS, pass_hz=1000.0,
                                 stop_hz=1200.0, pass_db="1", stop_db=60.0)),
        (TypeError, "words must be integers, not float",
         lambda: vexa.quillon.find_filter([(1.5, 0, 0, 0, 0)], [export])),
        (ValueError, "words are unsigned 64-bit patterns: -1 is outside",
         lambda: vexa.quillon.find_filter([(-1, 0, 0, 0, 0)], [export])),
        (ValueError, "no export design butterworth bandpass",
         lambda: vexa.quillon.design("butterworth", "bandpass", 2, FS, 1000.0)),
    ]
    for error, text, call in cases:
        with pytest.raises(error) as raised:
            call()
        assert text in str(raised.value), (error, text, str(raised.value))
        for internal in ("SetSteadyState", "FilterForwardBackward", "CreateFilter", "Requirements",
                         "has not been set", "passHz", "Unable to cast"):
            assert internal not in str(raised.value)
    # A failed redesign leaves the filter as it was.
    before = two.sections.copy()
    with pytest.raises(ValueError):
        two.redesign(frequency=-5.0)
    assert two.sections.tobytes() == before.tobytes() and two.parameters == lowpass


def test_structures_and_ramped_redesign(rng):
    for name, enumerator in (("df2", "DirectFormII"), ("tdf2", "TransposedDirectFormII"),
                             ("svf", "StateVariable")):
        assert vexa.design("butterworth", "lowpass", structure=enumerator).structure == name
        assert vexa.from_sections([[1, 0, 0, 1, -0.5, 0]], structure=name).structure == name
    assert vexa.design("butterworth", "lowpass").structure == "df2"
    with pytest.raises(ValueError, match="unknown structure"):
        vexa.design("butterworth", "lowpass", structure="lattice")
    with pytest.raises(ValueError, match="unit circle"):
        vexa.from_sections([[1, 0, 0, 1, -1.5, 0]], structure="svf")

    # A sweep in blocks equals the C++ ramp frame for frame: one-channel handles in step with a
    # two-channel one, the ramp counting down, the order fixed while it runs.
    parameters = dict(order=4, frequency=1000.0, sample_rate=FS)
    f = vexa.design("butterworth", "lowpass", channels=2, structure="svf", **parameters)
    g = vexa.design("butterworth", "lowpass", structure="svf", **parameters)
    x = rng.standard_normal((2, 2000))
    y = np.empty_like(x)
    y[:, :500] = f.process(x[:, :500])
    f.redesign(ramp=480, frequency=4000.0)
    assert f.ramp_frames_left == 480
    y[:, 500:] = f.process(x[:, 500:])
    assert f.ramp_frames_left == 0
    z = g.process(x[0, :500])
    g.redesign(ramp=480, frequency=4000.0)
    assert np.array_equal(y[0], np.concatenate([z, g.process(x[0, 500:])]))
    with pytest.raises(RuntimeError, match="order"):
        f.redesign(ramp=10, order=6)
    assert f.parameters["order"] == 4
    f.redesign(order=6)
    assert len(f.sections) == 3


def test_fast_redesigns_are_counted_and_warned_once(rng):
    """An elliptic low pass thrown between 200 Hz and 18 kHz every 64 frames runs a direct form
    to NaN: counted, warned once (RuntimeWarning) for finite input, cleared by reset; svf stays
    bounded. NaN input is counted without a warning."""
    parameters = dict(order=8, ripple_db=0.5, stop_db=60.0, sample_rate=FS)
    for structure in ("df2", "svf"):
        f = vexa.design("elliptic", "lowpass", channels=2, structure=structure, frequency=200.0,
                        **parameters)
        x = rng.uniform(-1, 1, (2, 64))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            for b in range(48000 // 64):
                f.redesign(frequency=200.0 if b % 2 else 18000.0)
                if b % 3:
                    y = f.process(x)
                else:
                    y = x.copy()
                    f.process_(y)
        diverged = structure == "df2"
        assert f.non_finite_channels == (2 if diverged else 0)
        warned = [w for w in caught if issubclass(w.category, RuntimeWarning)]
        assert len(warned) == (1 if diverged else 0)
        if diverged:
            assert "non-finite" in str(warned[0].message) and warned[0].filename == __file__
        else:
            assert np.isfinite(y).all() and np.abs(y).max() < 16
        f.reset()
        assert f.non_finite_channels == 0

    # A NaN or infinite sample is counted without a warning; a finite one whose filtering
    # overflows warns.
    g = vexa.design("butterworth", "lowpass", channels=2, frequency=1000.0, sample_rate=FS)
    x = np.ones((2, 32))
    x[1, 3] = np.nan
    x[0, 5] = -np.inf
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        g.process(x[:, :4])
        assert g.non_finite_channels == 1
        g.process_(x)
    assert g.non_finite_channels == 2
    g.state = np.zeros_like(g.state)
    assert g.non_finite_channels == 0
    with pytest.warns(RuntimeWarning, match="finite input gave non-finite output"):
        g.process(np.full((2, 64), 1e308))
    assert g.non_finite_channels == 2


def test_state_and_pickle_continue_bit_for_bit(rng):
    """A state set on a fresh filter, and a pickled filter, continue the signal exactly; the
    pickle keeps the design, the channels, the offset switch and the sample rate."""
    x = rng.standard_normal((3, 4000))
    made = [
        lambda offset: vexa.design("elliptic", "bandpass", channels=3, denormal_offset=offset,
                                   **DESIGNS[1][2]),
        lambda offset: vexa.from_sections(signal.butter(5, 0.1, output="sos"), channels=3,
                                          sample_rate=FS, denormal_offset=offset),
    ]
    for make in made:
        whole = make(False).process(x)
        f = make(False)
        first = f.process(x[:, :1500])
        state = f.state
        assert state.shape == (3, len(f.sections), 2) and state.dtype == np.float64
        fresh = make(False)
        fresh.state = state
        assert fresh.state.tobytes() == state.tobytes()
        copy = pickle.loads(pickle.dumps(f))
        assert (copy.family, copy.filter_type, copy.channels, copy.parameters, copy.sample_rate,
                copy.denormal_offset) == (f.family, f.filter_type, 3, f.parameters, FS, False)
        assert copy.sections.tobytes() == f.sections.tobytes()
        rest = f.process(x[:, 1500:])
        assert np.concatenate([first, rest], axis=1).tobytes() == whole.tobytes()
        assert fresh.process(x[:, 1500:]).tobytes() == rest.tobytes()
        assert copy.process(x[:, 1500:]).tobytes() == rest.tobytes()
        assert pickle.loads(pickle.dumps(make(True))).denormal_offset is True
    g = vexa.design("butterworth", "lowpass", order=4, frequency=1000.0, sample_rate=FS)
    g.redesign(frequency=3000.0)
    assert pickle.loads(pickle.dumps(g)).sections.tobytes() == g.sections.tobytes()
    export = vexa.quillon.design("bessel", "highpass", 3, FS, 500.0, 0.5)
    assert pickle.loads(pickle.dumps(export)).sections == export.sections
    # The string-valued norm and the notch's optional q travel with the design.
    for h in (vexa.design("bessel", "bandstop", order=5, frequency=3000.0, bandwidth_hz=800.0,
                          norm="delay", sample_rate=FS),
              vexa.design("notch", "bandstop", frequency=50.0, q=30.0, sample_rate=FS)):
        h.process(x[0, :100])
        copy = pickle.loads(pickle.dumps(h))
        assert copy.parameters == h.parameters and copy.sections.tobytes() == h.sections.tobytes()
        assert copy.process(x[0, 100:]).tobytes() == h.process(x[0, 100:]).tobytes()


STRUCTURES = ["df2", "tdf2", "svf"]


@pytest.mark.parametrize("to", STRUCTURES)
@pytest.mark.parametrize("source", STRUCTURES)
def test_a_state_continues_in_any_structure(rng, source, to):
    """A state read from a filter of one structure continues the signal on a filter of the same
    design in any other: bit for bit in its own, within rounding (converted) in another. The
    state names its structure, through arithmetic and pickles too."""
    parameters = dict(order=5, frequency=1000.0, sample_rate=FS)  # a first-order section too
    f = vexa.design("chebyshev1", "lowpass", channels=2, structure=source, ripple_db=0.5,
                    **parameters)
    g = vexa.design("chebyshev1", "lowpass", channels=2, structure=to, ripple_db=0.5,
                    **parameters)
    x = rng.standard_normal((2, 3000)) + 0.5
    f.process(x[:, :1000])
    state = f.state
    assert state.structure == source
    assert pickle.loads(pickle.dumps(state)).structure == (state * 1.0).structure == source
    g.state = state
    want, got = f.process(x[:, 1000:]), g.process(x[:, 1000:])
    if source == to:
        assert got.tobytes() == want.tobytes()
    else:
        assert np.abs(got - want).max() < 1e-9 * np.abs(want).max()


def test_a_state_no_other_structure_holds_is_refused():
    """A section whose zeros cancel its poles holds, transposed, a mode the Direct Form II
    cannot: the state is refused in the module's words, and the filter keeps its own."""
    cancelling = [[1.0, -1.2, 0.5, 1.0, -1.2, 0.5]]
    transposed = vexa.from_sections(cancelling, structure="tdf2")
    transposed.state = [[[1.0, 0.5]]]
    direct = vexa.from_sections(cancelling)
    with pytest.raises(ValueError, match="A tdf2 state cannot be set on a df2 filter: section 0 "
                       "holds a state this structure cannot continue."):
        direct.state = transposed.state
    assert not direct.state.any()


@pytest.mark.parametrize("structure", STRUCTURES)
def test_a_pickle_taken_during_a_ramp_continues_it_bit_for_bit(rng, structure):
    """The copy keeps the ramp where it stood (here a ramp started in another's middle)."""
    f = vexa.design("butterworth", "lowpass", channels=2, structure=structure, order=4,
                    frequency=500.0, sample_rate=FS)
    x = rng.standard_normal((2, 6000))
    f.process(x[:, :500])
    f.redesign(ramp=1000, frequency=8000.0)
    f.process(x[:, 500:800])
    f.redesign(ramp=5000, frequency=8000.0)
    f.process(x[:, 800:1100])
    copy = pickle.loads(pickle.dumps(f))
    assert copy.ramp_frames_left == f.ramp_frames_left == 4700
    assert copy.process(x[:, 1100:]).tobytes() == f.process(x[:, 1100:]).tobytes()
    assert copy.ramp_frames_left == 0


def test_every_public_name_has_a_docstring():
    """help() shows an example for every call, and the errors of every call that refuses."""
    refusing = [vexa.design, vexa.design_for, vexa.from_sections, vexa.sosfilt, vexa.sosfilt_zi,
                vexa.sosfiltfilt, vexa.filtfilt, vexa.quillon.design, vexa.quillon.find_filter,
                vexa.quillon.to_fixed_point, vexa.quillon.FixedPointCascade,
                vexa.quillon.FixedPointCascade.process, vexa.quillon.analyze,
                vexa.quillon.sections_of_words,
                vexa.Filter.process, vexa.Filter.process_, vexa.Filter.steady_state,
                vexa.Filter.redesign]
    for call in refusing + [vexa.Filter.response, vexa.Filter.group_delay]:
        text = call.__doc__ or ""
        assert "Example" in text and (call not in refusing or "Error" in text), call.__qualname__
    for name in ("Filter", "state", "sections", "zpk", "parameters", "channels", "sample_rate",
                 "family", "filter_type", "denormal_offset", "reset"):
        assert (getattr(vexa.Filter, name, None) or vexa.Filter).__doc__, name
    assert vexa.__doc__ and "TypeError" in vexa.__doc__


def test_instruction_set_names_a_vector_set_of_this_processor():
    """x86-64 always has SSE2 and AArch64 NEON, so the engine runs a vector set there."""
    chosen = {"x86_64": {"avx512", "avx2", "sse2"}, "aarch64": {"neon"}}
    assert vexa.instruction_set() in chosen.get(platform.machine(), {"scalar"})
    assert "Example" in vexa.instruction_set.__doc__


def test_calls_that_wait_for_a_busy_filter_release_the_gil(rng):
    """While one thread processes, a call on the same filter from another thread waits without
    the GIL: the main thread keeps running Python meanwhile."""
    # 1500 sections over a million samples: a fifth of a second or more in one call.
    f = vexa.from_sections(np.repeat(signal.butter(2, 0.3, output="sos"), 1500, axis=0))
    x = rng.standard_normal(1_000_000)
    waiting = [f.reset, lambda: f.steady_state(0.0), lambda: f.zpk,
               lambda: setattr(f, "denormal_offset", False), lambda: f.state,
               lambda: f.sections, lambda: f.response([100.0])]
    for call in waiting:
        worker = threading.Thread(target=f.process_, args=(x,))
        worker.start()
        time.sleep(0.02)  # the worker holds the filter
        waiter = threading.Thread(target=call)
        waiter.start()
        time.sleep(0.02)
        busy = worker.is_alive()  # reached only if the waiter let go of the GIL
        worker.join()
        waiter.join()
        assert busy, "the filter finished before the waiter started: make x longer"


def test_rounding_noise_is_predicted_and_warned_above_minus_120_db():
    """Designs predicted between -120 and -60 dB of full scale warn at design and redesign time
    (a PrecisionWarning, a UserWarning naming the level); above -60 dB they are refused."""
    high_order = dict(order=50, frequency=6000.0, sample_rate=48000.0, ripple_db=0.5)
    with pytest.warns(vexa.PrecisionWarning, match=r"predicted at -101\.8 dB of full scale"):
        f = vexa.design("chebyshev1", "lowpass", **high_order)
    assert issubclass(vexa.PrecisionWarning, UserWarning)
    assert f.predicted_rounding_noise_db == pytest.approx(-101.8, abs=0.05)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        g = vexa.design("chebyshev1", "lowpass", **{**high_order, "order": 4})
        assert g.predicted_rounding_noise_db < -250
    with pytest.warns(vexa.PrecisionWarning, match="-101.8 dB"):
        g.redesign(order=50)
    with pytest.raises(ValueError, match="above -60 dB, output wrong by more than 0.1%"):
        vexa.design("elliptic", "lowpass", order=26, frequency=4000.0, sample_rate=48000.0,
                    ripple_db=0.5, rolloff=-8.1)
