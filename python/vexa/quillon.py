"""Fixed-point export of Butterworth and Bessel low and high passes of order 1 to 4."""

import operator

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
