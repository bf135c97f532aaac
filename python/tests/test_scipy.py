"""The module against scipy.signal on the same designs, sections and signals."""

import re

import numpy as np
import pytest
from scipy import signal
from scipy.optimize import linear_sum_assignment

import vexa
from conftest import DATA, read_tsv

FS = 48000.0


def _elliptic_cases():
    """Elliptic low and high passes of the reference data, whose stop-band attenuation (an
    outcome of order, ripple and rolloff) is what scipy's ellip takes."""
    seen = {}
    for row in read_tsv(DATA / "digital_response.tsv"):
        if row["family"] == "elliptic" and row["type"] in ("lowpass", "highpass"):
            seen.setdefault(row["id"], row)
    return [(("elliptic", r["type"], dict(order=int(r["order"]), sample_rate=float(r["fs"]),
                                          frequency=float(r["freq"]),
                                          ripple_db=float(r["ripple_db"]),
                                          rolloff=float(r["rolloff"]))),
             ("ellip", (int(r["order"]), float(r["ripple_db"]), float(r["stop_db"]),
                        float(r["freq"])), r["type"], float(r["fs"])))
            for r in seen.values()]


# (vexa.design arguments, (scipy function, positional arguments, btype, fs))
DESIGNS = [
    (("butterworth", t, dict(order=n, frequency=f, sample_rate=FS)), ("butter", (n, f), t, FS))
    for t in ("lowpass", "highpass") for n, f in ((1, 1000.0), (4, 250.0), (9, 7000.0))
] + [
    (("chebyshev1", t, dict(order=n, frequency=f, ripple_db=r, sample_rate=FS)),
     ("cheby1", (n, r, f), t, FS))
    for t in ("lowpass", "highpass") for n, f, r in ((2, 1000.0, 0.5), (5, 3000.0, 1.0),
                                                     (8, 12000.0, 0.1))
] + [
    (("chebyshev2", t, dict(order=n, frequency=f, stop_db=s, sample_rate=FS)),
     ("cheby2", (n, s, f), t, FS))
    for t in ("lowpass", "highpass") for n, f, s in ((3, 2000.0, 40.0), (6, 800.0, 60.0),
                                                     (7, 15000.0, 80.0))
] + _elliptic_cases()

IDS = [f"{d[0]}-{d[1]}-{d[2]['order']}-{d[2]['frequency']:g}" for d, _ in DESIGNS]
# Relative, on poles and zeros (against max(1, |root|)), the gain and the response.
TOLERANCE = 1e-10


def _scipy(call, output):
    name, args, btype, fs = call
    return getattr(signal, name)(*args, btype=btype, fs=fs, output=output)


def _assert_same_roots(actual, expected, tolerance):
    assert len(actual) == len(expected)
    if not len(actual):
        return
    cost = np.abs(np.subtract.outer(actual, expected))
    rows, cols = linear_sum_assignment(cost)
    error = cost[rows, cols] / np.maximum(1.0, np.abs(expected[cols]))
    assert error.max() <= tolerance


def _section_poles(sos):
    return np.concatenate([np.roots(s[3:]) for s in sos])


@pytest.mark.parametrize("design, call", DESIGNS, ids=IDS)
def test_design_equals_scipy(design, call):
    family, filter_type, parameters = design
    f = vexa.design(family, filter_type, **parameters)

    zeros, poles, gain = f.zpk
    z, p, k = _scipy(call, "zpk")
    _assert_same_roots(poles, p, TOLERANCE)
    _assert_same_roots(zeros, z, TOLERANCE)
    assert gain == pytest.approx(k, rel=TOLERANCE)
    assert np.all(np.abs(poles) < 1.0)

    sos = _scipy(call, "sos")
    assert f.sections.shape == sos.shape
    assert np.all(f.sections[:, 3] == 1.0)
    # The sections' own poles (a first-order section's include 0, in scipy's too).
    _assert_same_roots(_section_poles(f.sections), _section_poles(sos), TOLERANCE)
    hz = np.linspace(0.0, parameters["sample_rate"] / 2, 257)
    _, expected = signal.sosfreqz(sos, worN=hz, fs=parameters["sample_rate"])
    _, from_sections = signal.sosfreqz(f.sections, worN=hz, fs=parameters["sample_rate"])
    scale = np.abs(expected).max()
    assert np.abs(f.response(hz) - expected).max() <= TOLERANCE * scale
    assert np.abs(from_sections - expected).max() <= TOLERANCE * scale


@pytest.mark.parametrize("channels", [1, 3])
def test_process_equals_sosfilt(rng, channels):
    for design, _ in DESIGNS[::4]:
        family, filter_type, parameters = design
        f = vexa.design(family, filter_type, channels=channels, **parameters)
        f.denormal_offset = False
        x = rng.standard_normal((channels, 3000))
        expected = signal.sosfilt(f.sections, x)
        y = f.process(x if channels > 1 else x[0])
        np.testing.assert_allclose(y.reshape(expected.shape), expected, rtol=1e-12,
                                   atol=1e-12 * np.abs(expected).max())


# Sections that scipy users run: an even-order band pass, an odd-order low pass (a first-order
# section, whose state matrix is singular) and a 2-section high pass.
SOS = [
    signal.butter(4, [300.0, 3000.0], btype="bandpass", fs=FS, output="sos"),
    signal.ellip(5, 0.5, 60.0, 2000.0, fs=FS, output="sos"),
    signal.cheby1(4, 1.0, 500.0, btype="highpass", fs=FS, output="sos"),
]
SOS_IDS = ["butter-band-4", "ellip-low-5", "cheby1-high-4"]


def _assert_close(actual, expected, rtol=1e-12, scale=None):
    """Relative to the signal's scale (the output's, or `scale`, the input's where the filter
    removes most of it): cross-implementation rounding, not bits."""
    assert actual.shape == expected.shape and actual.dtype == expected.dtype
    scale = np.abs(expected).max() if scale is None else scale
    np.testing.assert_allclose(actual, expected, rtol=rtol, atol=rtol * scale)


@pytest.mark.parametrize("sos", SOS, ids=SOS_IDS)
@pytest.mark.parametrize("shape, axis", [((3000,), -1), ((3000,), 0), ((4, 3000), -1),
                                         ((3000, 3), 0), ((2, 3000, 3), 1), ((2, 3, 3000), -1)])
def test_sosfilt_equals_scipy_on_any_axis_with_and_without_zi(rng, sos, shape, axis):
    x = rng.standard_normal(shape)
    _assert_close(vexa.sosfilt(sos, x, axis=axis), signal.sosfilt(sos, x, axis=axis))

    zi_shape = [len(sos)] + list(shape)
    zi_shape[axis % len(shape) + 1] = 2
    # A state the sections reach: where another signal left them.
    zi = signal.sosfilt(sos, rng.standard_normal(shape), axis=axis, zi=np.zeros(zi_shape))[1]
    y, zf = vexa.sosfilt(sos, x, axis=axis, zi=zi)
    y_ref, zf_ref = signal.sosfilt(sos, x, axis=axis, zi=zi)
    _assert_close(y, y_ref)
    _assert_close(zf, zf_ref)

    # Blocks chained through zf give one call's output.
    n = shape[axis]
    cuts = [0, 1, n // 3, n // 3 + 1, n]
    state = np.zeros(zi_shape)
    pieces = []
    for a, b in zip(cuts[:-1], cuts[1:]):
        piece, state = vexa.sosfilt(sos, np.take(x, range(a, b), axis=axis), axis=axis,
                                    zi=state)
        pieces.append(piece)
    whole, whole_zf = signal.sosfilt(sos, x, axis=axis, zi=np.zeros(zi_shape))
    _assert_close(np.concatenate(pieces, axis=axis), whole)
    _assert_close(state, whole_zf)


def test_sosfilt_zi_and_empty_signals_as_scipy(rng):
    for sos in SOS:
        _assert_close(vexa.sosfilt_zi(sos), signal.sosfilt_zi(sos))
        x = rng.standard_normal(500) + 2.0
        zi = signal.sosfilt_zi(sos) * x[0]
        for got, want in zip(vexa.sosfilt(sos, x, zi=zi), signal.sosfilt(sos, x, zi=zi)):
            _assert_close(got, want)
    sos = SOS[0]
    for empty in (np.zeros(0), np.zeros((3, 0)), np.zeros((0, 5))):
        assert vexa.sosfilt(sos, empty).shape == empty.shape
    zi = np.ones((len(sos), 3, 2))
    y, zf = vexa.sosfilt(sos, np.zeros((3, 0)), zi=zi)
    assert y.shape == (3, 0) and np.array_equal(zf, zi)


# A band pass turned into a complex one: coefficient k of each row times e^(0.4 j k).
COMPLEX_SOS = SOS[1] * np.exp(0.4j * np.array([0, 1, 2, 0, 1, 2]))
INTEGER_SOS = np.array([[1, 2, 1, 1, 0, 0], [2, -1, 0, 1, 0, 0]])
# (samples' type, sections' type): scipy's promotion, as scipy runs it, including the types
# scipy refuses (float16 or integer sections with such samples; long double and object
# sections in sosfilt_zi and sosfiltfilt), which the module computes in float64 or their own;
# and arrays in the other byte order (results in the native order).
TYPES = [("d", "d"), ("f", "d"), ("f", "f"), ("e", "d"), ("e", "e"), ("h", "d"), ("h", "h"),
         ("g", "d"), ("g", "g"), ("F", "d"), ("F", "F"), ("D", "d"), ("d", "D"), ("G", "G"),
         ("O", "d"), ("d", "O"), ("O", "O"), ("d", ">f8"), (">F", ">F")]


def _typed(rng, code, shape):
    """Random values of a type; object arrays hold complex numbers (real objects are the
    object sections' case)."""
    kind = np.dtype(code).kind
    x = rng.standard_normal(shape)
    if kind in "cO":
        x = x + 1j * rng.standard_normal(shape)
    return (8 * x if kind in "iu" else x).astype(code)


def _scipy_result(function, sos, *args, **kwargs):
    """scipy's result, and whether scipy took these types; where it refuses them, scipy's with
    the sections in float64 or complex128 (the values the module computes with)."""
    try:
        return function(sos, *args, **kwargs), True
    except (NotImplementedError, TypeError, np.linalg.LinAlgError):
        sos = np.asarray(sos.tolist()) if sos.dtype.kind == "O" else sos
        return function(sos.astype(np.complex128 if sos.dtype.kind == "c" else np.float64), *args,
                        **kwargs), False


@pytest.mark.parametrize("x_type, sos_type", TYPES)
def test_every_number_type_as_scipy(rng, x_type, sos_type):
    """sosfilt bit for bit with scipy and in scipy's type, from a zero and a given state, and
    blocks chained through zf bit for bit one call; sosfiltfilt and sosfilt_zi within the
    type's rounding, in sosfilt's type."""
    kind = np.dtype(sos_type).kind
    sos = (COMPLEX_SOS if kind == "c" else INTEGER_SOS if kind == "i" else SOS[1]).astype(sos_type)
    x = _typed(rng, x_type, (2, 400))
    want, accepted = _scipy_result(signal.sosfilt, sos, x)
    got = vexa.sosfilt(sos, x)
    assert got.dtype == (want.dtype if accepted else np.float64)
    np.testing.assert_array_equal(got, want)

    zi = _typed(rng, "D" if got.dtype.kind in "cO" else "d", (len(sos), 2, 2)).astype(got.dtype)
    y, zf = vexa.sosfilt(sos, x, zi=zi)
    want_y, want_zf = _scipy_result(signal.sosfilt, sos, x, zi=zi)[0]
    assert y.dtype == zf.dtype == want_y.dtype == want_zf.dtype
    np.testing.assert_array_equal(y, want_y)
    np.testing.assert_array_equal(zf, want_zf)
    first, state = vexa.sosfilt(sos, x[:, :150], zi=zi)
    second, state = vexa.sosfilt(sos, x[:, 150:], zi=state)
    np.testing.assert_array_equal(np.concatenate([first, second], axis=1), y, strict=True)
    np.testing.assert_array_equal(state, zf, strict=True)

    # scipy's steady state comes from a linear solve, ours in closed form: rounding apart.
    eps = 1e-5 if got.dtype.char in "fF" else 1e-12
    # Where scipy refuses the types: sosfiltfilt in sosfilt's type, sosfilt_zi in the type
    # sosfilt gives the sections with float64 samples.
    for function, args, own_type in ((signal.sosfiltfilt, (x,), y.dtype),
                                      (signal.sosfilt_zi, (), vexa.sosfilt(sos, [1.0]).dtype)):
        want, accepted = _scipy_result(function, sos, *args)
        got = getattr(vexa, function.__name__)(sos, *args)
        assert got.dtype == (want.dtype.newbyteorder("=") if accepted else own_type)
        scale = np.abs(np.asarray(args[0] if args else want, complex)).max()
        np.testing.assert_allclose(got.astype(complex), want.astype(complex), rtol=0,
                                   atol=eps * scale)


@pytest.mark.parametrize("sos", SOS, ids=SOS_IDS)
@pytest.mark.parametrize("padtype", ["odd", "even", "constant", None])
def test_sosfiltfilt_equals_scipy_for_every_pad(rng, sos, padtype):
    x = rng.standard_normal((3, 2000, 2)) + 3.0
    for axis in (1, -3, -1):
        for padlen in (None, 0, 1, 100):
            if x.shape[axis] <= (padlen if padlen is not None else 0):
                continue
            want = signal.sosfiltfilt(sos, x, axis=axis, padtype=padtype, padlen=padlen) \
                if x.shape[axis] > 3 * (2 * len(sos) + 1) or padlen is not None or \
                padtype is None else None
            if want is None:
                with pytest.raises(ValueError, match="must be greater than padlen"):
                    vexa.sosfiltfilt(sos, x, axis=axis, padtype=padtype, padlen=padlen)
                continue
            _assert_close(vexa.sosfiltfilt(sos, x, axis=axis, padtype=padtype, padlen=padlen),
                          want, scale=np.abs(x).max())


def test_sosfiltfilt_extends_integer_signals_without_wrapping():
    """scipy extends an int16 signal in int16, where 2 * 30000 wraps around; the module in
    float64."""
    x = np.full(100, 30000, np.int16)
    x[0] = -30000
    _assert_close(vexa.sosfiltfilt(SOS[2], x), signal.sosfiltfilt(SOS[2], x.astype(np.float64)),
                  scale=3e4)


@pytest.mark.parametrize("padlen", [None, 0, 7, 100])
def test_filtfilt_equals_sosfiltfilt_for_any_channel_count(rng, padlen):
    f = vexa.design("chebyshev1", "lowpass", order=5, frequency=2000.0, ripple_db=0.5,
                    sample_rate=FS)
    for shape in ((2000,), (1, 2000), (3, 2000)):
        x = rng.standard_normal(shape) + 3.0
        state = f.state.copy()
        _assert_close(vexa.filtfilt(f, x, padlen=padlen),
                      signal.sosfiltfilt(f.sections, x, padlen=padlen), scale=np.abs(x).max())
        assert f.state.tobytes() == state.tobytes()


REQUIREMENTS = [
    ("lowpass", 1000.0, 1500.0),
    ("highpass", 3000.0, 2000.0),
    ("bandpass", (2000.0, 4000.0), (1500.0, 5000.0)),
    ("bandstop", (1500.0, 5000.0), (2000.0, 4000.0)),
]
ORDER_FUNCTIONS = {"butterworth": signal.buttord, "chebyshev1": signal.cheb1ord,
                   "chebyshev2": signal.cheb2ord, "elliptic": signal.ellipord}


@pytest.mark.parametrize("family", sorted(ORDER_FUNCTIONS))
@pytest.mark.parametrize("filter_type, pass_hz, stop_hz", REQUIREMENTS)
def test_design_for_orders_equal_scipy(family, filter_type, pass_hz, stop_hz):
    for pass_db, stop_db in ((1.0, 40.0), (0.1, 80.0)):
        parameters = vexa.design_for(family, filter_type, sample_rate=FS, pass_hz=pass_hz,
                                     stop_hz=stop_hz, pass_db=pass_db, stop_db=stop_db)
        order, _ = ORDER_FUNCTIONS[family](pass_hz, stop_hz, pass_db, stop_db, fs=FS)
        assert parameters["order"] == order
        assert parameters["family"] == family and parameters["filter_type"] == filter_type
        f = vexa.design(**parameters)  # the dict is ready for design()
        assert np.abs(f.response(np.atleast_1d(pass_hz))).min() >= \
            10 ** (-pass_db / 20) * (1 - 1e-9)
        assert np.abs(f.response(np.atleast_1d(stop_hz))).max() <= \
            10 ** (-stop_db / 20) * (1 + 1e-9)


def test_scipy_sections_run_unchanged(rng):
    """A scipy user switches one call: sosfilt, or from_sections for the response."""
    for sos in (signal.butter(6, [300.0, 3000.0], btype="bandpass", fs=FS, output="sos"),
                signal.ellip(7, 0.5, 70.0, 5000.0, fs=FS, output="sos")):
        x = rng.standard_normal((2, 4000))
        expected = signal.sosfilt(sos, x)
        np.testing.assert_allclose(vexa.sosfilt(sos, x), expected, rtol=1e-12,
                                   atol=1e-13 * np.abs(expected).max())
        np.testing.assert_allclose(vexa.sosfilt(sos, x[1]), expected[1], rtol=1e-12,
                                   atol=1e-13 * np.abs(expected).max())

        hz = np.linspace(0.0, FS / 2, 300)
        _, h = signal.sosfreqz(sos, worN=hz, fs=FS)
        # Rows scaled by 3 (a0 = 3) are normalised to the same filter.
        for given in (sos, 3.0 * sos):
            g = vexa.from_sections(given, sample_rate=FS)
            np.testing.assert_allclose(g.response(hz), h, rtol=1e-12, atol=1e-13)
            np.testing.assert_allclose(g.sections, sos, rtol=1e-15, atol=1e-300)
        # Group delays add up section by section.
        delay = sum(signal.group_delay((s[:3], s[3:]), w=hz[1:-1], fs=FS)[1] for s in sos)
        np.testing.assert_allclose(vexa.from_sections(sos, sample_rate=FS).group_delay(hz[1:-1]),
                                   delay, rtol=1e-9, atol=1e-9)


# Values every design reads a sensible value from, for every family and type.
EVERY_PARAMETER = dict(sample_rate=FS, order=4, frequency=3000.0, bandwidth_hz=800.0, gain=6.0,
                       ripple_db=0.5, rolloff=1.0, q=0.9, bandwidth=1.5, slope=1.0,
                       pole_rho=0.9, pole_theta=0.3, zero_rho=0.8, zero_theta=1.0, pole_real=0.5,
                       zero_real=-0.3)


def _every_design():
    """(family, type, parameters) of every design, each given the values it reads."""
    for family in vexa.names.FAMILIES:
        for filter_type in vexa.names.FILTER_TYPES:
            reads = {name for name, _, _ in vexa.filters.parameters_read(family, filter_type)}
            if reads:
                yield family, filter_type, {k: v for k, v in EVERY_PARAMETER.items() if k in reads}


@pytest.mark.parametrize("structure", ["df2", "tdf2", "svf"])
def test_every_structure_equals_sosfilt_for_every_design(rng, structure):
    """With a fixed design, each structure gives scipy's output of the same sections within
    rounding."""
    x = rng.uniform(-1.0, 1.0, 4000)
    designs = list(_every_design())
    assert len(designs) == 57
    for family, filter_type, parameters in designs:
        f = vexa.design(family, filter_type, structure=structure, **parameters)
        f.denormal_offset = False
        assert f.structure == structure
        expected = signal.sosfilt(f.sections, x)
        error = np.sqrt(np.mean((f.process(x) - expected) ** 2) / np.mean(expected ** 2))
        assert error < 1e-10, (family, filter_type)


def test_sosfilt_runs_any_zi_scipy_accepts(rng):
    """Random states, beyond what the sections reach (a first-order section's second value, a
    pass-through section's, a mode a zero cancels), give scipy's output bit for bit; the
    caller's state is not changed."""
    cancelled = [1.0, -0.5, 0.0, 1.0, -0.5, 0.0]  # (1 - 0.5/z) / (1 - 0.5/z)
    sos = np.vstack([SOS[1], [[0.5, 0.0, 0.0, 1.0, 0.0, 0.0], cancelled]])
    x = rng.standard_normal((2, 300))
    zi = rng.standard_normal((len(sos), 2, 2))
    given = zi.copy()
    # Sections in any memory layout (scipy's sosfilt refuses these two: not C-contiguous).
    for frames, rows in ((300, sos), (1, np.asfortranarray(sos)), (2, sos[::-1])):
        for got, want in zip(vexa.sosfilt(rows, x[:, :frames], zi=zi),
                             signal.sosfilt(np.ascontiguousarray(rows), x[:, :frames], zi=zi)):
            np.testing.assert_array_equal(got, want)
    assert zi.tobytes() == given.tobytes()


def test_errors_in_scipys_order_and_types():
    """Each call has two faults; the first scipy reports is the one reported, as scipy's
    exception type (ours may be a subclass: numpy.AxisError is an IndexError)."""
    sos, x = SOS[0], np.ones(100)
    bad_zi = np.zeros((9, 2))
    zero_a0 = sos * [1, 1, 1, 0, 1, 1]
    cases = [  # (call, the module's words)
        (lambda m: m.sosfilt(sos[:, :5], 1.0), "x must be at least 1-D"),
        (lambda m: m.sosfilt(sos[:, :5], x, zi=bad_zi), "sos must be an array of shape"),
        (lambda m: m.sosfilt(sos[None], x, zi=bad_zi), "sos must be an array of shape"),
        (lambda m: m.sosfilt(zero_a0, x, zi=bad_zi), "Section 0 has a0 == 0."),
        (lambda m: m.sosfilt(zero_a0, x, axis=1), "Section 0 has a0 == 0."),
        (lambda m: m.sosfilt(sos, x, axis=1, zi=bad_zi), "axis 1 is out of bounds"),
        (lambda m: m.sosfilt(sos, x, zi=bad_zi), "zi must have shape (4, 2), not (9, 2)"),
        (lambda m: m.sosfiltfilt(zero_a0, 1.0), "Section 0 has a0 == 0."),
        (lambda m: m.sosfiltfilt(zero_a0, x[:5], padtype="zero"), "Section 0 has a0 == 0."),
        (lambda m: m.sosfiltfilt(sos, 1.0, padtype="zero"), "x must be at least 1-D"),
        (lambda m: m.sosfiltfilt(sos, x[:5], padtype="zero"), "Unknown value 'zero'"),
        (lambda m: m.sosfiltfilt(sos, x[:5]), "must be greater than padlen, which is 27."),
        (lambda m: m.sosfilt_zi(sos[:, :5]), "sos must be an array of shape"),
    ]
    for call, words in cases:
        with pytest.raises(Exception) as theirs:
            with np.errstate(all="ignore"):
                call(signal)
        with pytest.raises(theirs.type, match=re.escape(words)):
            call(vexa)


@pytest.mark.parametrize("norm", ["mag", "phase", "delay"])
@pytest.mark.parametrize("btype,wn", [("lowpass", 3000.0), ("highpass", 300.0),
                                      ("bandpass", (900.0, 1100.0)),
                                      ("bandstop", (2000.0, 8000.0))])
def test_bessel_norms_equal_scipys(norm, btype, wn):
    """vexa.design("bessel", ..., norm=) is scipy's bessel(norm=); vexa's default is "mag",
    scipy's "phase" (12 dB apart at order 4 an octave above the cutoff)."""
    order = 4
    edges = np.atleast_1d(wn)
    band = dict(frequency=float(edges.mean()), bandwidth_hz=float(np.ptp(edges))) \
        if edges.size == 2 else dict(frequency=float(wn))
    f = vexa.design("bessel", btype, order=order, sample_rate=FS, norm=norm, **band)
    assert f.parameters["norm"] == norm
    sos = signal.bessel(order, wn, btype, norm=norm, output="sos", fs=FS)
    freqs = np.array([10.0, 100.0, 500.0, 1000.0, 3000.0, 6000.0, 12000.0, 20000.0])
    _, expected = signal.sosfreqz(sos, freqs, fs=FS)
    assert np.abs(f.response(freqs)) == pytest.approx(np.abs(expected), rel=1e-8, abs=1e-14)
    if norm == "mag":
        default = vexa.design("bessel", btype, order=order, sample_rate=FS, **band)
        assert np.abs(default.response(freqs)).tobytes() == np.abs(f.response(freqs)).tobytes()
