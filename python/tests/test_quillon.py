"""Fixed-point export through the module."""

import pytest

import vexa
from conftest import DATA, read_tsv


def _key(row):
    return tuple(row[n] for n in ("kind", "order", "fs", "fc", "scale"))


def _reference():
    """The reference rows, and the filters among them with a coefficient whose word wraps."""
    rows = read_tsv(DATA / "quillon_sections.tsv")
    wrapping = {_key(r) for r in rows
                if any(not -2 <= float(r[n]) < 2 for n in vexa.quillon.WORD_NAMES)}
    return rows, wrapping


def test_sections_and_words_equal_the_reference():
    rows, wrapping = _reference()
    rows = [r for r in rows if r["fc"] not in ("0", "-1") and _key(r) not in wrapping]
    kinds = {"butterworth_lowpass": ("butterworth", "lowpass"),
             "butterworth_highpass": ("butterworth", "highpass"),
             "bessel_lowpass": ("bessel", "lowpass"), "bessel_highpass": ("bessel", "highpass")}
    checked = 0
    for row in rows[:: max(1, len(rows) // 40)]:
        if float(row["fc"]) <= 0:
            continue
        s = vexa.quillon.design(*kinds[row["kind"]], order=int(row["order"]),
                                sample_rate=float(row["fs"]), cutoff=float(row["fc"]),
                                scale=float(row["scale"]))
        section = s.sections[int(row["section"])]
        largest = max(abs(float(row[n])) for n in vexa.quillon.WORD_NAMES)
        for n in vexa.quillon.WORD_NAMES:
            assert section[n] == pytest.approx(float(row[n]), abs=1e-13 * largest)
        for n in ("b0", "b1", "b2"):  # the a words may round either way at a boundary
            assert section["words"][n] == int(row["w_" + n])
        checked += 1
    assert checked >= 30


def test_find_filter():
    candidates = [vexa.quillon.design("butterworth", "lowpass", order=2, sample_rate=48000.0,
                                      cutoff=fc) for fc in (500.0, 1000.0, 2000.0)]
    candidates.append(vexa.quillon.design("bessel", "highpass", order=3, sample_rate=48000.0,
                                          cutoff=1000.0, scale=0.5))
    for index, c in enumerate(candidates):
        assert vexa.quillon.find_filter(c.sections, candidates) == index
        tuples = [tuple(s["words"][n] for n in vexa.quillon.WORD_NAMES) for s in c.sections]
        assert vexa.quillon.find_filter(tuples, candidates) == index
    other = vexa.quillon.design("butterworth", "lowpass", order=2, sample_rate=48000.0,
                                cutoff=1500.0)
    assert vexa.quillon.find_filter(other.sections, candidates) == -1
    assert (other.order, other.sample_rate, other.cutoff, other.scale) == (2, 48000.0, 1500.0, 1.0)
    with pytest.raises(ValueError, match="no export design"):
        vexa.quillon.design("chebyshev1", "lowpass", order=2, sample_rate=48000.0, cutoff=1.0)
    with pytest.raises(ValueError, match="Order must be"):
        vexa.quillon.design("bessel", "lowpass", order=5, sample_rate=48000.0,
                            cutoff=1.0).sections


@pytest.mark.parametrize("kind, order, sample_rate, cutoff, scale, message", [
    (("butterworth", "lowpass"), 2, 0.0, 1000.0, 1.0, "SampleRate 0 Hz"),
    (("bessel", "highpass"), 2, float("nan"), 1000.0, 1.0, "SampleRate nan Hz"),
    (("butterworth", "highpass"), 2, 48000.0, 24000.0, 1.0, "below half the sample rate"),
    (("bessel", "lowpass"), 2, 48000.0, float("inf"), 1.0, "CutoffFrequency inf Hz"),
    (("butterworth", "lowpass"), 2, 48000.0, 1000.0, float("-inf"), "Scale -inf"),
    (("butterworth", "highpass"), 1, 48000.0, 100.0, 4.0, "its word would wrap"),
    (("bessel", "highpass"), 4, 48000.0, 11400.0, 1.0, "moves to 24098.66"),
    (("butterworth", "lowpass"), 2, 48000.0, 1e-8, 1.0, "not stable in its words"),
])
def test_refusals(kind, order, sample_rate, cutoff, scale, message):
    with pytest.raises(ValueError, match=message):
        vexa.quillon.design(*kind, order=order, sample_rate=sample_rate, cutoff=cutoff,
                            scale=scale)


def test_pass_through_and_stored_words_of_refused_filters():
    s = vexa.quillon.design("bessel", "lowpass", order=2, sample_rate=48000.0, cutoff=0.0,
                            scale=1.5)
    assert (s.sections[0]["b0"], s.sections[0]["a1"]) == (1.5, 0.0)
    # Words an earlier export wrapped are refused now but still identified.
    rows, wrapping = _reference()
    key = sorted(wrapping)[0]
    stored = [tuple(int(r["w_" + n]) for n in vexa.quillon.WORD_NAMES)
              for r in sorted((r for r in rows if _key(r) == key), key=lambda r: int(r["section"]))]
    kind, order, fs, fc, scale = key
    family, filter_type = kind.split("_")
    with pytest.raises(ValueError, match="would wrap"):
        vexa.quillon.design(family, filter_type, int(order), float(fs), float(fc), float(scale))
    candidate = vexa.quillon._DESIGNS[(family, filter_type)](int(order), float(fs), float(fc),
                                                            float(scale))
    assert vexa.quillon.find_filter(stored, [candidate]) == 0
