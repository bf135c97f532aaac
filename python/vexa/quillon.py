"""Fixed-point export of Butterworth and Bessel low and high passes of order 1 to 4."""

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
    """An export filter; its .sections are dicts of the doubles and their "words". ValueError
    for what the export refuses: a sample rate not above 0, a cutoff not below half of it, NaN
    or infinite values, a word that would wrap, unstable sections. A cutoff <= 0 gives
    pass-through sections of gain scale."""
    key = (str(family).lower(), str(filter_type).lower())
    if key not in _DESIGNS:
        choices = ", ".join(" ".join(k) for k in _DESIGNS)
        raise ValueError(f"no export design {family} {filter_type}; one of: {choices}")
    f = _DESIGNS[key](order, sample_rate, cutoff, scale)
    f.sections  # refused here rather than on first use
    return f


def _words(section):
    if isinstance(section, dict):
        words = section.get("words", section)
        return tuple(int(words[name]) for name in WORD_NAMES)
    return tuple(int(w) for w in section)


def find_filter(words, candidates):
    """The index of the first candidate whose sections have these words, or -1. words: one
    entry per section, a (b0, b1, b2, a1, a2) sequence or a dict as in Filter.sections."""
    return _quillon.find_filter([_words(s) for s in words], list(candidates))
