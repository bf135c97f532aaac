"""Fixed point through the module: the words of any sections, the cascade against a model of
its datapath in Python integers, its state and pickling, and the report against scipy."""

import pickle

import numpy as np
import pytest
import scipy.signal

import vexa
from vexa import quillon


def _field(word, lowest, width):
    v = (word >> lowest) & ((1 << width) - 1)
    return v - (1 << width) if v >= 1 << (width - 1) else v


class Model:
    """The datapath in Python integers: B fields of 18 bits at bit 14 (16 fraction bits), A
    fields of 35 bits at bit 0 (33 fraction bits), direct form I, sections in turn."""

    def __init__(self, words, sample_bits, accumulator_bits, rounding, saturate):
        self.b = [[_field(s["words"][n], 14, 18) for n in ("b0", "b1", "b2")] for s in words]
        self.a = [[_field(s["words"][n], 0, 35) for n in ("a1", "a2")] for s in words]
        self.bits, self.acc_bits, self.rounding, self.saturate = (sample_bits, accumulator_bits,
                                                                  rounding, saturate)
        self.x = [[0, 0] for _ in words]
        self.y = [[0, 0] for _ in words]
        self.overflows = 0

    @staticmethod
    def _wrap(v, bits):
        v &= (1 << bits) - 1
        return v - (1 << bits) if v >> (bits - 1) else v

    def _round(self, acc):
        q, r = divmod(acc, 1 << 33)  # floor and a remainder in [0, 2^33)
        if self.rounding == "truncate" or r < 1 << 32:
            return q
        if r > 1 << 32 or self.rounding == "half_up":
            return q + 1
        return q + (q & 1)

    def step(self, v):
        lo, hi = -(1 << (self.bits - 1)), (1 << (self.bits - 1)) - 1
        for k in range(len(self.b)):
            b, a, x, y = self.b[k], self.a[k], self.x[k], self.y[k]
            exact = ((b[0] * v + b[1] * x[0] + b[2] * x[1]) << 17) - (a[0] * y[0] + a[1] * y[1])
            acc = self._wrap(exact, self.acc_bits)
            q = self._round(acc)
            out = min(max(q, lo), hi) if self.saturate else self._wrap(q, self.bits)
            self.overflows += acc != exact or out != q
            self.x[k], self.y[k] = [v, x[0]], [out, y[0]]
            v = out
        return v


def _words():
    f = vexa.design("chebyshev1", "lowpass", order=4, frequency=2000.0, ripple_db=1.0,
                    sample_rate=48000.0)
    return quillon.to_fixed_point(f.sections), f


@pytest.mark.parametrize("bits, accumulator", [(16, 40), (24, 52), (32, 64)])
@pytest.mark.parametrize("rounding", ["truncate", "half_up", "half_even"])
@pytest.mark.parametrize("saturate", [True, False])
def test_cascade_is_bit_true_to_an_integer_model(rng, bits, accumulator, rounding, saturate):
    words, _ = _words()
    full = 1 << (bits - 1)
    n = 600
    signals = [rng.integers(-full, full, n),
               np.where(np.arange(n) // 150 % 2 == 1, -full, full - 1),
               np.round(30 * np.sin(0.02 * np.arange(n))).astype(np.int64)]
    for x in signals:
        model = Model(words, bits, accumulator, rounding, saturate)
        expected = np.array([model.step(int(v)) for v in x], dtype=np.int32)
        one = quillon.FixedPointCascade(words, bits, accumulator, rounding, saturate)
        assert one.process(x).tobytes() == expected.tobytes()
        assert one.overflow_count == model.overflows
        blocks = quillon.FixedPointCascade(words, bits, accumulator, rounding, saturate)
        cuts = np.sort(rng.integers(0, n, 5))
        out = np.concatenate([blocks.process(part) for part in np.split(x, cuts)])
        assert out.tobytes() == expected.tobytes()


def test_words_of_any_sections_equal_the_exports():
    s = quillon.design("bessel", "lowpass", order=4, sample_rate=48000.0, cutoff=1000.0, scale=2.0)
    sos = [[c["b0"], c["b1"], c["b2"], 1.0, c["a1"], c["a2"]] for c in s.sections]
    assert quillon.to_fixed_point(sos) == s.sections
    scaled = [[2 * v for v in row] for row in sos]  # a0 = 2 normalises to the same words
    assert [w["words"] for w in quillon.to_fixed_point(scaled)] == \
        [c["words"] for c in s.sections]
    held = quillon.sections_of_words(s.sections)
    assert held[:, 3].tolist() == [1.0, 1.0]
    assert np.abs(held[:, [0, 1, 2, 4, 5]] - np.array(sos)[:, [0, 1, 2, 4, 5]]).max() < 2.0 ** -16

    for sos, message in [([[3.96, 0, 0, 1, 0, 0]], "Section 0 coefficient b0 = 3.96 is outside"),
                         ([[1, 0, 0, 1, 0, 0], [1, 0, 0, 0, 0, 0]], "Section 1 coefficient a0 = 0"),
                         ([[1, 0, np.nan, 1, 0, 0]], "b2 = nan is not finite"),
                         (np.zeros((2, 5)), "shape (n, 6)")]:
        with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
            quillon.to_fixed_point(sos)


def test_cascade_state_pickling_and_errors():
    words, _ = _words()
    x = (np.sin(0.05 * np.arange(2000)) * 8e6).astype(np.int32)
    whole = quillon.FixedPointCascade(words, rounding="half_even", saturate=False)
    expected = whole.process(x)
    part = quillon.FixedPointCascade(words, rounding="half_even", saturate=False)
    first = part.process(x[:700])
    resumed = pickle.loads(pickle.dumps(part))
    assert resumed.state.tobytes() == part.state.tobytes()
    assert resumed.overflow_count == part.overflow_count
    assert np.concatenate([first, resumed.process(x[700:])]).tobytes() == expected.tobytes()
    assert resumed.overflow_count == whole.overflow_count

    moved = quillon.FixedPointCascade(words, rounding="half_even", saturate=False)
    moved.state = part.state
    assert moved.state.shape == (2, 4) and moved.state.tobytes() == part.state.tobytes()
    moved.reset()
    assert not moved.state.any() and moved.overflow_count == 0

    with pytest.raises(TypeError, match="integers"):
        whole.process(np.zeros(4))
    with pytest.raises(ValueError, match="1-D"):
        whole.process(np.zeros((2, 4), dtype=np.int32))
    for bad in ([0, 1 << 23], [0, 1 << 40]):
        before = whole.state
        with pytest.raises(ValueError, match="Sample 1 = .* outside the 24-bit range"):
            whole.process(np.array(bad, dtype=np.int64))
        assert whole.state.tobytes() == before.tobytes()
    with pytest.raises(ValueError, match="rounding"):
        quillon.FixedPointCascade(words, rounding="nearest")
    with pytest.raises(ValueError, match="Sample bits 40"):
        quillon.FixedPointCascade(words, sample_bits=40)
    with pytest.raises(ValueError):
        moved.state = np.zeros((3, 4), dtype=np.int32)


@pytest.mark.parametrize("value, error, message", [
    ((1 << 33) + 5, ValueError, r"State sample 3 = 8589934597 is outside the 24-bit range"),
    (1 << 23, ValueError, r"State sample 3 = 8388608 is outside the 24-bit range"),
    (-(1 << 23) - 1, ValueError, r"State sample 3 = -8388609 is outside"),
    (np.int64(-(1 << 40)), ValueError, r"State sample 3 = -1099511627776 is outside"),
    (0.7, TypeError, "state must be an integer, not float"),
    (5.0, TypeError, "state must be an integer, not float"),
    (np.nan, TypeError, "state must be an integer, not float"),
    ("5", TypeError, "state must be an integer, not str"),
])
def test_state_is_refused_rather_than_cast(value, error, message):
    # Each value in the fourth place of a two-section state, as an array and as a pickle's list.
    words, _ = _words()
    c = quillon.FixedPointCascade(words)
    c.process(np.array([1 << 20, -3, 7], dtype=np.int32))
    before, count = c.state, c.overflow_count
    bad = [0, 1, 2, value, 4, 5, 6, 7]
    for given in (bad, np.array(bad, dtype=object).reshape(2, 4)):
        with pytest.raises(error, match=message):
            c.state = given
        assert c.state.tobytes() == before.tobytes() and c.overflow_count == count
    saved = c.__getstate__()
    saved["state"] = [bad[:4], bad[4:]]
    with pytest.raises(error, match=message):
        quillon.FixedPointCascade.__new__(quillon.FixedPointCascade).__setstate__(saved)
    c.state = np.array([0, 1, 2, -(1 << 23), 4, 5, 6, (1 << 23) - 1], dtype=np.int64)
    assert c.state.tolist() == [[0, 1, 2, -(1 << 23)], [4, 5, 6, (1 << 23) - 1]]


def test_report_agrees_with_scipy():
    words, f = _words()
    r = quillon.analyze(words, f.sections)
    held = quillon.sections_of_words(words)
    w, ideal = scipy.signal.sosfreqz(f.sections, worN=np.linspace(0, np.pi, 4096))
    _, quantised = scipy.signal.sosfreqz(held, worN=w)
    keep = np.abs(ideal) > 1e-5
    error = np.abs(20 * np.log10(np.abs(quantised[keep]) / np.abs(ideal[keep]))).max()
    assert r["max_magnitude_error_db"] == pytest.approx(error, rel=1e-6, abs=1e-9)
    shift = max(np.abs(np.sort_complex(np.roots([1, *row[4:]])) -
                       np.sort_complex(np.roots([1, *h[4:]]))).max()
                for row, h in zip(f.sections, held))
    assert r["max_pole_shift"] == pytest.approx(shift, rel=1e-6)
    impulse = np.zeros(1 << 15)
    impulse[0] = 1.0
    for k in range(len(words)):
        peak = np.abs(scipy.signal.sosfilt(held[:k + 1], impulse)).sum()
        assert r["peak_gain"][k] == pytest.approx(peak, rel=1e-10)
        chain = held[k:].copy()
        chain[0, :3] = [1.0, 0.0, 0.0]
        noise = np.square(scipy.signal.sosfilt(chain, impulse)).sum()
        assert r["noise_gain"][k] == pytest.approx(noise, rel=1e-10)
    power = sum(r["noise_gain"]) * 2.0 ** -46 / 12
    assert r["output_noise_db"] == pytest.approx(10 * np.log10(power), abs=1e-9)
    assert r["stable"] is True
    # The bands of the design's own |H|: within 3.01 dB of its peak, more than 20 dB below it.
    peak = np.abs(ideal).max()
    with np.errstate(divide="ignore", invalid="ignore"):
        errors = np.abs(20 * np.log10(np.abs(quantised) / np.abs(ideal)))
    pass_band = np.abs(ideal) >= peak / np.sqrt(2)
    stop_band = keep & (np.abs(ideal) < peak / 10)
    assert r["pass_band_error_db"] == pytest.approx(errors[pass_band].max(), rel=1e-6)
    assert r["stop_band_error_db"] == pytest.approx(errors[stop_band].max(), rel=1e-6)
    radii = [np.abs(np.roots([1, *h[4:]])).max() for h in held]
    assert r["pole_radii"] == pytest.approx(radii, rel=1e-12)
    assert set(r) == {"max_magnitude_error_db", "pass_band_error_db", "stop_band_error_db",
                      "max_pole_shift", "stable", "pole_radii", "peak_gain", "noise_gain",
                      "output_noise_db", "zero_input_decays", "limit_cycle_peak_lsb",
                      "limit_cycle_rms_db", "limit_cycle_start_state"}
    if r["zero_input_decays"]:
        assert r["limit_cycle_peak_lsb"] is r["limit_cycle_rms_db"] is None
        assert r["limit_cycle_start_state"] is None


def test_report_sizes_a_limit_cycle_from_its_start_state():
    # A 100 Hz Butterworth low pass of order 4 at 24 bits settles into a DC output of thousands
    # of steps; silence from the state given reproduces what the report measured.
    f = vexa.design("butterworth", "lowpass", order=4, frequency=100.0, sample_rate=48000.0)
    words = quillon.to_fixed_point(f.sections)
    r = quillon.analyze(words, f.sections)
    assert r["zero_input_decays"] is False
    c = quillon.FixedPointCascade(words)
    c.state = r["limit_cycle_start_state"]
    y = c.process(np.zeros(100000 + 65536, dtype=np.int32))[100000:].astype(np.float64)
    assert r["limit_cycle_peak_lsb"] == np.abs(y).max() > 1000
    rms = np.sqrt(np.mean(y * y))
    assert r["limit_cycle_rms_db"] == pytest.approx(20 * np.log10(rms / 2.0 ** 23), abs=1e-9)
    # A shelf has no stop band.
    shelf = vexa.design("rbj", "lowshelf", frequency=300.0, gain=6.0, slope=1.0,
                        sample_rate=48000.0)
    assert quillon.analyze(quillon.to_fixed_point(shelf.sections),
                           shelf.sections)["stop_band_error_db"] is None
