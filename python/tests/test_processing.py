"""Samples through the module: dtypes, shapes, layouts, state, and the C++ handle's bits."""

import subprocess
import threading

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


def _cxx(design, x, block):
    """The same samples through a handle of the C++ interface, in blocks of `block` frames."""
    if not CXX_TOOL.exists():
        pytest.skip(f"no C++ build at {CXX_TOOL} (scripts/test builds it)")
    family, filter_type, parameters = design
    planar = np.atleast_2d(x)
    code = {np.float64: "f64", np.float32: "f32", np.int32: "i32"}[x.dtype.type]
    argv = [str(CXX_TOOL), str(int(names.family(family))),
            str(int(names.filter_type(filter_type))), str(planar.shape[0]), code, str(block)]
    argv += [f"{names.PARAMETERS.index(k)}={float(v)!r}" for k, v in parameters.items()]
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
        f = vexa.design(family, filter_type, channels=channels, **parameters)
        y = f.process(x)
        assert y.dtype == dtype and y.shape == x.shape
        assert y.tobytes() == _cxx(design, x, 97).tobytes()

        f.reset()
        pieces = [f.process(x[..., a:b]) for a, b in ((0, 1), (1, 640), (640, 641), (641, 1500))]
        assert np.concatenate(pieces, axis=-1).tobytes() == y.tobytes()

        g = vexa.design(family, filter_type, channels=channels, **parameters)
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


def test_denormal_offset():
    f = vexa.design("chebyshev2", "lowpass", order=6, frequency=3000.0, stop_db=60.0,
                    sample_rate=FS)
    assert f.denormal_offset is True
    assert f.process(np.zeros(100)).any()
    f.reset()
    f.denormal_offset = False
    assert not f.process(np.zeros(100)).any()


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


def test_errors_carry_the_library_text():
    lowpass = dict(order=4, frequency=1000.0, sample_rate=FS)
    two = vexa.design("butterworth", "lowpass", channels=2, **lowpass)
    sections = vexa.from_sections([[1.0, 0.0, 0.0, 1.0, -0.5, 0.0]])
    read_only = np.zeros((2, 4))
    read_only.setflags(write=False)
    cases = [
        (ValueError, "unknown family", lambda: vexa.design("bogus", "lowpass")),
        (ValueError, "unknown filter type", lambda: vexa.design("butterworth", "lowpas")),
        (TypeError, "unknown filter parameter 'cutoff'",
         lambda: vexa.design("butterworth", "lowpass", cutoff=3.0)),
        (ValueError, "order", lambda: vexa.design("butterworth", "lowpass", order=51)),
        (ValueError, "whole number", lambda: vexa.design("butterworth", "lowpass", order=2.5)),
        (ValueError, "Frequency",
         lambda: vexa.design("butterworth", "lowpass", order=2, frequency=30000.0,
                             sample_rate=FS)),
        (ValueError, "Invalid sample rate", lambda: vexa.design("rbj", "lowpass",
                                                                sample_rate=-1.0)),
        (ValueError, "does not offer", lambda: vexa.design("rbj", "twopole")),
        (ValueError, "channel", lambda: vexa.design("butterworth", "lowpass", channels=0)),
        (IndexError, "empty",
         lambda: vexa.design("butterworth", "lowpass", **lowpass).process(np.zeros(0))),
        (RuntimeError, "", lambda: two.process(np.zeros(10))),
        (ValueError, "", lambda: two.process(np.zeros((3, 10)))),
        (ValueError, "1-D or 2-D", lambda: two.process(np.zeros((2, 2, 2)))),
        (ValueError, "writable", lambda: two.process_(read_only)),
        (ValueError, "contiguous", lambda: two.process_(np.zeros((2, 8))[:, ::2])),
        (TypeError, "float64, float32 or int32", lambda: two.process_(np.zeros((2, 8), np.int16))),
        (TypeError, "complex", lambda: two.process(np.zeros((2, 8), complex))),
        (RuntimeError, "", lambda: sections.redesign(q=1.0)),
        (ValueError, "(n, 6)", lambda: vexa.from_sections(np.ones((2, 5)))),
        (ValueError, "", lambda: vexa.from_sections(np.zeros((0, 6)))),
        (ValueError, "", lambda: vexa.from_sections([[1.0, 0.0, 0.0, 0.0, 0.5, 0.0]])),
        (ValueError, "", lambda: vexa.sosfilt([[np.nan, 0.0, 0.0, 1.0, 0.5, 0.0]], [1.0, 2.0])),
        (ValueError, "", lambda: vexa.filtfilt(vexa.design("butterworth", "lowpass", **lowpass),
                                               np.ones(10))),
        (ValueError, "1-D", lambda: vexa.filtfilt(two, np.ones((2, 100)))),
        (ValueError, "sample_rate", lambda: vexa.from_sections(np.ones((1, 6)), sample_rate=0.0)),
        (ValueError, "order", lambda: vexa.design_for("butterworth", "lowpass", sample_rate=FS,
                                                      pass_hz=1000.0, stop_hz=1001.0,
                                                      pass_db=0.01, stop_db=200.0)),
    ]
    for error, text, call in cases:
        with pytest.raises(error) as raised:
            call()
        assert text in str(raised.value), (error, text)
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
