"""Fixed-point export through the module."""

import pytest

import vexa
from conftest import DATA, read_tsv


def test_sections_and_words_equal_the_reference():
    rows = [r for r in read_tsv(DATA / "quillon_sections.tsv") if r["fc"] not in ("0", "-1")]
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
