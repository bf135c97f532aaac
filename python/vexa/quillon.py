"""Fixed-point words: the export of Butterworth and Bessel low and high passes of order 1 to 4,
the words of any sections, the bit-true fixed-point cascade and the quantisation report."""

import operator

import numpy as np

from . import checks
from ._vexa import quillon as _quillon

Filter = _quillon.Filter

_DESIGNS = {
    ("butterworth", "lowpass"): _quillon.ButterworthFilterLowPass,
    ("butterworth", "highpass"): _quillon.ButterworthFilterHighPass,
    ("bessel", "lowpass"): _quillon.BesselFilterLowPass,
    ("bessel", "highpass"): _quillon.BesselFilterHighPass,
}

WORD_NAMES = ("b0", "b1", "b2", "a1", "a2")


def design(family, filter_type, order, sample_rate, cutoff, scale=1.0):
    """An export filter of the pair.

    Parameters
    ----------
    family : "butterworth" or "bessel"
    filter_type : "lowpass" or "highpass"
    order : int
        1 to 4.
    sample_rate, cutoff : float
        Hz.
    scale : float
        Overall gain, spread over the sections.

    Returns
    -------
    Filter
        Its .sections are dicts of the doubles b0, b1, b2, a1, a2 and their "words". It pickles.

    Raises
    ------
    ValueError
        Another pair, or what the export refuses: an order outside 1 to 4, a sample rate not
        above 0, a cutoff not below half of it, NaN or infinite values, a word that would wrap,
        unstable sections. A cutoff <= 0 gives pass-through sections of gain scale.

    Example
    -------
    >>> s = vexa.quillon.design("bessel", "lowpass", 4, 48000.0, 1000.0)
    """
    key = (str(family).lower(), str(filter_type).lower())
    if key not in _DESIGNS:
        choices = ", ".join(" ".join(k) for k in _DESIGNS)
        raise ValueError(f"no export design {family} {filter_type}; one of: {choices}")
    f = _DESIGNS[key](order, sample_rate, cutoff, scale)
    f.sections  # refused here rather than on first use
    return f


def _word(value):
    if isinstance(value, bool):
        raise TypeError("words must be integers, not bool")
    try:
        word = operator.index(value)  # a float such as 1.5 would be truncated by int()
    except TypeError:
        raise TypeError(f"words must be integers, not {type(value).__name__}") from None
    if not 0 <= word < 1 << 64:
        raise ValueError(f"words are unsigned 64-bit patterns: {word} is outside 0 to 2**64 - 1")
    return word


def silent_sections(sections):
    """Indices of the sections whose b words are all zero: they put out silence."""
    return [i for i, s in enumerate(sections)
            if not any(s["words"][n] for n in ("b0", "b1", "b2"))]


def _words(section):
    if isinstance(section, dict):
        words = section.get("words", section)
        return tuple(_word(words[name]) for name in WORD_NAMES)
    return tuple(_word(w) for w in section)


def find_filter(words, candidates):
    """The index of the first candidate whose sections have these words, or -1.

    Parameters
    ----------
    words : sequence
        One entry per section: a (b0, b1, b2, a1, a2) sequence of integers, or a dict as in
        Filter.sections.
    candidates : sequence of Filter

    Raises
    ------
    TypeError
        A word that is not an integer (1.5 is refused, not truncated), or a candidate that is
        not an export filter.

    Example
    -------
    >>> vexa.quillon.find_filter(s.sections, [s])
    0
    """
    return _quillon.find_filter([_words(s) for s in words], list(candidates))


# Fixed point, bit-true: the words of any sections, the cascade that runs them on integers and
# the quantisation report.

ROUNDINGS = {"truncate": _quillon.Rounding.Truncate, "half_up": _quillon.Rounding.HalfUp,
             "half_even": _quillon.Rounding.HalfEven}


def _rounding(name):
    try:
        return ROUNDINGS[str(name).lower()]
    except KeyError:
        raise ValueError(f"rounding must be one of {', '.join(ROUNDINGS)}, not {name!r}") from None


def to_fixed_point(sos):
    """The words of each row of an (n, 6) sos array (b0 b1 b2 a0 a1 a2), each row normalised to
    a0 = 1: a list of dicts like Filter.sections.

    Raises
    ------
    ValueError
        A value its word cannot hold (it would wrap), a0 == 0 or a value that is not finite,
        naming the section and the coefficient.

    Example
    -------
    >>> w = vexa.quillon.to_fixed_point(vexa.design("butterworth", "lowpass", order=4,
    ...                                 frequency=1000.0, sample_rate=48000.0).sections)
    """
    return _quillon.to_fixed_point(sos)


class FixedPointCascade:
    """Direct form I sections on integer samples of sample_bits bits, bit-true to the datapath
    of Vexa::Quillon::FixedPointCascade. Pickles with its state.

    Parameters
    ----------
    words : sequence
        One entry per section, a dict as returned by to_fixed_point or a (b0, b1, b2, a1, a2)
        sequence of integer words.
    sample_bits : int
        8 to 32: samples are signed integers of this width.
    accumulator_bits : int
        32 to 64.
    rounding : "truncate", "half_up" or "half_even"
    saturate : bool
        False: results wrap as two's complement.

    Raises
    ------
    TypeError
        A word or a width that is not an integer.
    ValueError
        A width out of range, an unknown rounding, sections of different word formats.

    Example
    -------
    >>> c = vexa.quillon.FixedPointCascade(w, sample_bits=24)
    >>> y = c.process(np.array([1 << 20, 0, 0], dtype=np.int32))
    """

    def __init__(self, words, sample_bits=24, accumulator_bits=64, rounding="half_up",
                 saturate=True):
        self._words = [_words(s) for s in words]
        self._format = {"sample_bits": checks.integer(sample_bits, "sample_bits"),
                        "accumulator_bits": checks.integer(accumulator_bits, "accumulator_bits"),
                        "rounding": str(rounding).lower(), "saturate": bool(saturate)}
        self._cascade = _quillon.FixedPointCascade(
            self._words, self._format["sample_bits"], self._format["accumulator_bits"],
            _rounding(rounding), self._format["saturate"])

    @property
    def sample_bits(self):
        return self._format["sample_bits"]

    def process(self, x):
        """A new int32 array of x (a 1-D integer array) through the cascade; state kept.

        Raises ValueError for a sample outside sample_bits (and nothing changes then) or an
        array that is not 1-D, TypeError for samples that are not integers.

        Example
        -------
        >>> y = c.process(x)       # then c.process(next_block) continues the signal
        """
        x = np.asarray(x)
        if x.ndim != 1:
            raise ValueError("samples must be a 1-D array")
        if x.dtype.kind not in "iu":
            raise TypeError(f"samples must be integers, not {x.dtype}")
        wide = np.iinfo(np.int32)
        if x.dtype.itemsize >= 4 and x.size and not (wide.min <= x.min() and x.max() <= wide.max):
            # Beyond what the int32 samples can carry: the library's own message.
            bad = int(np.flatnonzero((x < wide.min) | (x > wide.max))[0])
            bits = self.sample_bits
            raise ValueError(f"Sample {bad} = {int(x[bad])} is outside the {bits}-bit range "
                             f"{-(1 << (bits - 1))} to {(1 << (bits - 1)) - 1}")
        y = np.array(x, dtype=np.int32, order="C", copy=True)
        self._cascade.process_(y)
        return y

    def reset(self):
        """Zeroes the history of every section and the overflow count."""
        self._cascade.reset()

    @property
    def overflow_count(self):
        """Section outputs whose accumulator wrapped or whose sample saturated or wrapped."""
        return self._cascade.overflow_count

    @property
    def state(self):
        """(sections, 4) int32: x[n-1], x[n-2], y[n-1], y[n-2] of each section; settable with
        4 integers a section, each within sample_bits (a float such as 0.7 or NaN raises
        TypeError, an integer outside the width ValueError; nothing is cast)."""
        return self._cascade.get_state()

    @state.setter
    def state(self, value):
        self._cascade.set_state(self._state_samples(value), self.overflow_count)

    def _state_samples(self, value):
        """value as int32 samples, each an integer within sample_bits (never cast: 0.7 or
        2**33 + 5 would become other samples): TypeError, or ValueError with the library's
        message."""
        samples = [checks.integer(v, "state") for v in np.asarray(value).reshape(-1).tolist()]
        bits = self.sample_bits
        lo, hi = -(1 << (bits - 1)), (1 << (bits - 1)) - 1
        for i, v in enumerate(samples):
            if not lo <= v <= hi:
                raise ValueError(f"State sample {i} = {v} is outside the {bits}-bit range "
                                 f"{lo} to {hi}")
        return np.array(samples, dtype=np.int32)

    def __getstate__(self):
        return {"words": self._words, "format": self._format, "state": self.state.tolist(),
                "overflow_count": self.overflow_count}

    def __setstate__(self, saved):
        self.__init__(saved["words"], **saved["format"])
        self._cascade.set_state(self._state_samples(saved["state"]),
                                checks.integer(saved["overflow_count"], "overflow_count"))


def analyze(words, sos, sample_bits=24, accumulator_bits=64, rounding="half_up", saturate=True):
    """The QuantizationReport of words made from sos, as a dict with the fields in snake case:
    max_magnitude_error_db (dB), pass_band_error_db and stop_band_error_db (the same within
    3.01 dB of the design's peak |H|, and more than 20 dB below it; None: no stop band),
    max_pole_shift, stable, pole_radii (the largest of each section's words), peak_gain,
    noise_gain, output_noise_db (dB of full scale), zero_input_decays, and of the largest limit
    cycle found (None for each when none was): limit_cycle_peak_lsb (steps of the sample),
    limit_cycle_rms_db (dB of full scale) and limit_cycle_start_state, a (sections, 4) int32
    state from which zero input reaches it (set it as a FixedPointCascade's state). The format
    arguments are FixedPointCascade's.

    Raises TypeError for a word or a width that is not an integer, ValueError for words and
    sections that differ in count, or a format out of range.

    Example
    -------
    >>> vexa.quillon.analyze(w, sos)["max_magnitude_error_db"]
    """
    return _quillon.analyze([_words(s) for s in words], sos,
                            checks.integer(sample_bits, "sample_bits"),
                            checks.integer(accumulator_bits, "accumulator_bits"),
                            _rounding(rounding), bool(saturate))


def sections_of_words(words):
    """The values the words hold (each field over its format's scale), as an (n, 6) sos array:
    the quantised filter, for vexa.from_sections. TypeError for a word that is not an integer.

    Example
    -------
    >>> quantised = vexa.from_sections(vexa.quillon.sections_of_words(w))
    """
    return _quillon._sections_of_words([_words(s) for s in words])
