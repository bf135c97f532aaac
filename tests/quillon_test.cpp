#include "vexa/quillon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "reference.h"

using namespace Vexa::Quillon;

namespace {

using u64 = std::uint64_t;

// The words of one value in the three formats: B (as b0), B1 (as b1 between equal ends) and A
// (as a2, which the pole-at-one increment never touches).
struct Words {
    u64 b, b1, a;
};
Words wordsOf(double v) {
    const FilterCoefficients asB0AndA2(v, 0.0, 0.0, 0.0, v);
    const FilterCoefficients equalEnds(0.5, v, 0.5, 0.0, 0.0);
    return {asB0AndA2.UintB0(), equalEnds.UintB1(), asB0AndA2.UintA2()};
}

}  // namespace

TEST(FilterCoefficients, ListedWords) {
    struct Case {
        double value;
        u64 b, a;
        double bReadBack;
    } cases[] = {
        {0.5, 536870912, 4294967296, 0.5},
        {-1.25, 2952790016, 23622320128, -1.25},
        {1.0, 1073741824, 8589934592, 1.0},
        {0.0, 0, 0, 0.0},
        {-0.0, 0, 0, 0.0},
        {2.0, 2147483648, 17179869184, -2.0},  // wraps
        {std::ldexp(1.0, -17), 16384, 65536, std::ldexp(1.0, -16)},
        {-std::ldexp(1.0, -17), 4294950912, 34359672832, -std::ldexp(1.0, -16)},
        {1.0 / 3, 357908480, 2863311531, 0.3333282470703125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const FilterCoefficients f(c.value, 0.25, 0.125, c.value, 0.0);
        EXPECT_EQ(f.UintB0(), c.b);
        EXPECT_EQ(f.UintA1(), c.a);
        const FilterCoefficients back(c.b, u64(0), u64(0), c.a, u64(0));
        EXPECT_EQ(back.B0(), c.bReadBack);
    }
}

TEST(FilterCoefficients, WordsOfReferenceValues) {
    const auto rows = reference::readTable("fixed_point_words.tsv");
    ASSERT_EQ(rows.size(), 200u);
    for (const auto& r : rows) {
        const double v = std::strtod(r.str("value_hex").c_str(), nullptr);
        const Words w = wordsOf(v);
        SCOPED_TRACE(r.str("case") + " " + r.str("value_hex"));
        // The double addition of 0.5 decides the rows flagged exact_round_differs.
        EXPECT_EQ(w.b, r.word("b_word"));
        EXPECT_EQ(w.b1, r.word("b1_word"));
        EXPECT_EQ(w.a, r.word("a_word"));
        const FilterCoefficients back(w.b, w.b1, u64(0), w.a, u64(0));
        EXPECT_EQ(back.B0(), r.num("b_readback"));
        EXPECT_EQ(back.A1(), r.num("a_readback"));
    }
}

TEST(FilterCoefficients, WordsOfReferenceSets) {
    const auto rows = reference::readTable("fixed_point_sets.tsv");
    ASSERT_EQ(rows.size(), 40u);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.str("case"));
        const FilterCoefficients f(r.num("b0"), r.num("b1"), r.num("b2"), r.num("a1"), r.num("a2"));
        EXPECT_EQ(f.UintB0(), r.word("w_b0"));
        EXPECT_EQ(f.UintB1(), r.word("w_b1"));
        EXPECT_EQ(f.UintB2(), r.word("w_b2"));
        EXPECT_EQ(f.UintA1(), r.word("w_a1"));
        EXPECT_EQ(f.UintA2(), r.word("w_a2"));
        EXPECT_EQ(f.B1(), r.num("b1"));  // the doubles are kept as given
        EXPECT_EQ(f.A1(), r.num("a1"));
    }
}

TEST(FilterCoefficients, ConstructorsAndRules) {
    const FilterCoefficients passThrough;
    EXPECT_EQ(passThrough.UintB0(), 1073741824u);
    EXPECT_EQ(
        passThrough.UintB1() | passThrough.UintB2() | passThrough.UintA1() | passThrough.UintA2(),
        0u);
    EXPECT_EQ(passThrough.B(), (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_EQ(passThrough.A(), (std::array<double, 3>{1.0, 0.0, 0.0}));

    const FilterCoefficients equalEnds(0.1, 0.2, 0.1, 0.0, 0.0);
    EXPECT_EQ(equalEnds.UintB0(), 107380736u);
    EXPECT_EQ(equalEnds.UintB2(), 107380736u);
    EXPECT_EQ(equalEnds.UintB1(), 214761472u);
    EXPECT_EQ(equalEnds.B1(), 0.2);

    const FilterCoefficients poleAtOne(1.0, 0.0, 0.0, -1.5, 0.5);
    EXPECT_EQ(poleAtOne.UintA1(), 21474836481u);
    EXPECT_EQ(poleAtOne.UintA2(), 4294967296u);
    EXPECT_EQ(poleAtOne.A1(), -1.5);

    const FilterCoefficients firstOrder(0.5, 0.5, -0.25);
    EXPECT_EQ(firstOrder.B2(), 0.0);
    EXPECT_EQ(firstOrder.A2(), 0.0);
    const double b[3] = {0.5, 1.0, 0.5}, a[3] = {99.0, -0.5, 0.25};
    const FilterCoefficients fromArrays{std::span<const double, 3>(b),
                                        std::span<const double, 3>(a)};
    EXPECT_EQ(fromArrays.A()[0], 1.0);  // a[0] is not read

    const FilterCoefficients fromWords(u64(536870912), u64(2952790016), u64(1073741824),
                                       u64(4294967296), u64(23622320128));
    EXPECT_EQ(fromWords.B(), (std::array<double, 3>{0.5, -1.25, 1.0}));
    EXPECT_EQ(fromWords.A1(), 0.5);
    EXPECT_EQ(fromWords.A2(), -1.25);
    EXPECT_EQ(fromWords.A()[0], 1.0);

    // The arrays are the members; writing them changes the doubles, not the words.
    FilterCoefficients writable(0.25, 0.5, 0.25, 0.0, 0.0);
    writable.B()[0] = 7.0;
    EXPECT_EQ(writable.B0(), 7.0);
    EXPECT_EQ(writable.UintB0(), FilterCoefficients(0.25, 0.5, 0.25, 0.0, 0.0).UintB0());
}

TEST(FilterCoefficients, NonFiniteAndHugeValuesHaveWords) {
    const double inf = std::numeric_limits<double>::infinity();
    const FilterCoefficients nan(std::nan(""), 0.0, std::nan(""), std::nan(""), 0.0);
    EXPECT_EQ(nan.UintB0(), 0u);
    EXPECT_EQ(nan.UintA1(), 0u);
    // Saturated to the 64-bit ends, then cut to the field: the largest value wraps to all ones
    // of the field, the smallest to the sign bit pattern's low part, which is 0.
    const FilterCoefficients huge(inf, 1e300, -inf, 1e300, -1e300);
    EXPECT_EQ(huge.UintB0(), u64(0x3FFFF) << 14);
    EXPECT_EQ(huge.UintB2(), 0u);
    EXPECT_EQ(huge.UintA1(), u64(0x7FFFFFFFF));
    EXPECT_EQ(huge.UintA2(), 0u);
}

TEST(FilterCoefficients, EqualsComparesWordsWithTheDenominatorTolerance) {
    const FilterCoefficients base(0.25, 0.5, 0.25, -1.0, 0.5);
    auto shifted = [&](long a1Steps, long a2Steps, u64 b0Step = 0) {
        return FilterCoefficients(base.UintB0() + b0Step, base.UintB1(), base.UintB2(),
                                  base.UintA1() + static_cast<u64>(a1Steps),
                                  base.UintA2() + static_cast<u64>(a2Steps));
    };
    EXPECT_TRUE(base.Equals(shifted(7, 0)));
    EXPECT_TRUE(base.Equals(shifted(-7, 7)));
    EXPECT_FALSE(base.Equals(shifted(8, 0)));
    EXPECT_FALSE(base.Equals(shifted(0, -8)));
    EXPECT_FALSE(base.Equals(shifted(0, 0, u64(1) << 14)));
    EXPECT_TRUE(shifted(7, 0).Equals(base));  // symmetric
    FilterCoefficients otherFormat(0.25, 0.5, 0.25, -1.0, 0.5);
    otherFormat.SetAFormat(1, 20, 20);
    otherFormat.SetBFormat(3, 10, 14);
    otherFormat.A()[1] = 3.0;
    EXPECT_TRUE(base.Equals(otherFormat));
    const FilterCoefficients wrapped(u64(0), u64(0), u64(0), ~u64(0), u64(0));  // -1 as signed
    EXPECT_TRUE(FilterCoefficients(u64(0), u64(0), u64(0), u64(3), u64(0)).Equals(wrapped));
}

TEST(ExportFilter, SectionsOfTheReference) {
    const auto rows = reference::readTable("quillon_sections.tsv");
    ASSERT_EQ(rows.size(), 520u);
    std::string last;
    std::vector<FilterCoefficients> sections;
    for (const auto& r : rows) {
        const std::string kind = r.str("kind");
        const int order = static_cast<int>(r.num("order"));
        const std::string key = kind + r.str("order") + r.str("fs") + r.str("fc") + r.str("scale");
        if (key != last) {
            last = key;
            const double fs = r.num("fs"), fc = r.num("fc"), scale = r.num("scale");
            if (kind == "butterworth_lowpass")
                sections = ButterworthFilterLowPass(order, fs, fc, scale).GetBiQuads();
            else if (kind == "butterworth_highpass")
                sections = ButterworthFilterHighPass(order, fs, fc, scale).GetBiQuads();
            else if (kind == "bessel_lowpass")
                sections = BesselFilterLowPass(order, fs, fc, scale).GetBiQuads();
            else if (kind == "bessel_highpass")
                sections = BesselFilterHighPass(order, fs, fc, scale).GetBiQuads();
            else
                FAIL() << kind;
            ASSERT_EQ(sections.size(), static_cast<std::size_t>((order + 1) / 2)) << key;
        }
        const auto& s = sections[static_cast<std::size_t>(r.num("section"))];
        SCOPED_TRACE(key + " section " + r.str("section"));
        const double want[] = {r.num("b0"), r.num("b1"), r.num("b2"), r.num("a1"), r.num("a2")};
        const double got[] = {s.B0(), s.B1(), s.B2(), s.A1(), s.A2()};
        double largest = 0;
        for (double w : want) largest = std::max(largest, std::fabs(w));
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-13 * largest) << i;
        EXPECT_EQ(s.UintB0(), r.word("w_b0"));
        EXPECT_EQ(s.UintB1(), r.word("w_b1"));
        EXPECT_EQ(s.UintB2(), r.word("w_b2"));
        // A words are exact unless the coefficient lies within 1e-4 LSB of a rounding boundary.
        if (r.num("min_boundary_dist_lsb") > 1e-4 && r.str("near_boundary") == "-") {
            EXPECT_EQ(s.UintA1(), r.word("w_a1"));
            EXPECT_EQ(s.UintA2(), r.word("w_a2"));
        } else {
            EXPECT_TRUE(s.Equals(FilterCoefficients(r.word("w_b0"), r.word("w_b1"), r.word("w_b2"),
                                                    r.word("w_a1"), r.word("w_a2"))));
        }
    }
}

TEST(ExportFilter, SectionShapes) {
    const auto four = ButterworthFilterLowPass(4, 48000.0, 1000.0, 1.0).GetBiQuads();
    ASSERT_EQ(four.size(), 2u);
    double dcGain = 1;
    for (const auto& s : four) {
        EXPECT_EQ(s.UintB0(), s.UintB2());
        EXPECT_EQ(s.UintB1(), 2 * s.UintB0());
        dcGain *= (s.B0() + s.B1() + s.B2()) / (1 + s.A1() + s.A2());
    }
    EXPECT_NEAR(dcGain, 1, 1e-14);
    const auto scaled = ButterworthFilterLowPass(4, 48000.0, 1000.0, 4.0).GetBiQuads();
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(scaled[i].B0(), 2 * four[i].B0(), 1e-18);

    const auto three = BesselFilterHighPass(3, 48000.0, 1000.0, 1.0).GetBiQuads();
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[1].B2(), 0.0);
    EXPECT_EQ(three[1].A2(), 0.0);
    EXPECT_EQ(ButterworthFilterHighPass(1, 48000.0, 1000.0, 1.0).GetBiQuads().size(), 1u);
    EXPECT_TRUE(BesselFilterLowPass(0, 48000.0, 1000.0, 1.0).GetBiQuads().empty());

    // No cutoff: each section the pure gain, not spread.
    const auto pass = BesselFilterLowPass(4, 48000.0, 0.0, 3.0).GetBiQuads();
    ASSERT_EQ(pass.size(), 2u);
    for (const auto& s : pass) {
        EXPECT_EQ(s.B(), (std::array<double, 3>{3.0, 0.0, 0.0}));
        EXPECT_EQ(s.A(), (std::array<double, 3>{1.0, 0.0, 0.0}));
    }
    EXPECT_TRUE(ButterworthFilterLowPass(2, 48000.0, -5.0, 1.0)
                    .GetBiQuads()[0]
                    .Equals(FilterCoefficients()));
}

TEST(ExportFilter, Errors) {
    EXPECT_THROW(Filter(2, 48000.0, 1000.0, 1.0).GetBiQuads(), Vexa::InvalidOperationError);
    for (int order : {-1, 5, 100})
        EXPECT_THROW(ButterworthFilterLowPass(order, 48000.0, 1000.0, 1.0).GetBiQuads(),
                     Vexa::ArgumentOutOfRangeError);
    double B[3], A[3];
    EXPECT_THROW(GetBesselLowPassBiQuads3dB(0, 0, 48000.0, 1000.0, 1.0, B, A),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(GetBesselHighPassBiQuads3dB(5, 0, 48000.0, 1000.0, 1.0, B, A),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(GetButterworthLowPassBiQuads(3, 2, 48000.0, 1000.0, 1.0, B, A),
                 Vexa::ArgumentOutOfRangeError);
}

TEST(ExportFilter, FindFilter) {
    const std::vector<Filter> candidates = {
        ButterworthFilterLowPass(4, 48000.0, 1000.0, 1.0),
        BesselFilterLowPass(4, 48000.0, 1000.0, 1.0),
        ButterworthFilterHighPass(3, 44100.0, 500.0, 2.0),
        BesselFilterHighPass(2, 48000.0, 2000.0, 1.0),
    };
    std::vector<FilterCoefficients> sections =
        ButterworthFilterHighPass(3, 44100.0, 500.0, 2.0).GetBiQuads();
    EXPECT_EQ(Filter::FindFilter(sections, candidates), 2);
    sections.push_back(FilterCoefficients());  // trailing pass-through sets are allowed
    sections.push_back(FilterCoefficients());
    EXPECT_EQ(Filter::FindFilter(sections, candidates), 2);
    sections.back() = FilterCoefficients(0.5, 0.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(Filter::FindFilter(sections, candidates), -1);
    sections.resize(1);  // fewer sets than the candidate's sections
    EXPECT_EQ(Filter::FindFilter(sections, candidates), -1);

    EXPECT_EQ(Filter::FindFilter(sections, std::span<const Filter>()), -1);
    EXPECT_EQ(Filter::FindFilter({}, candidates), -1);
    const std::vector<Filter> withEmpty = {candidates[0],
                                           BesselFilterLowPass(0, 48000.0, 1000.0, 1.0)};
    EXPECT_EQ(Filter::FindFilter({}, withEmpty), 1);

    // The a words may differ by 7 steps, not by 8.
    const FilterCoefficients s = BesselFilterHighPass(2, 48000.0, 2000.0, 1.0).GetBiQuads()[0];
    for (auto [step, expected] : {std::pair{7, 3}, std::pair{8, -1}}) {
        const FilterCoefficients moved(s.UintB0(), s.UintB1(), s.UintB2(),
                                       s.UintA1() + static_cast<u64>(step), s.UintA2());
        EXPECT_EQ(Filter::FindFilter(std::vector<FilterCoefficients>{moved}, candidates), expected);
    }
}

// Every word of the export designs stays what it was before the analog roots were refined in
// extended precision: a digest (FNV-1a over the five words of every section) of the four kinds,
// orders 0 to 4, on a grid of sample rates, cutoffs and scales, recorded before that change.
TEST(ExportFilter, WordsKeepTheirRecordedValues) {
    using Design = std::vector<FilterCoefficients> (*)(int, double, double, double);
    const Design kinds[] = {
        [](int n, double fs, double fc, double g) {
            return ButterworthFilterLowPass(n, fs, fc, g).GetBiQuads();
        },
        [](int n, double fs, double fc, double g) {
            return ButterworthFilterHighPass(n, fs, fc, g).GetBiQuads();
        },
        [](int n, double fs, double fc, double g) {
            return BesselFilterLowPass(n, fs, fc, g).GetBiQuads();
        },
        [](int n, double fs, double fc, double g) {
            return BesselFilterHighPass(n, fs, fc, g).GetBiQuads();
        },
    };
    u64 digest = 1469598103934665603ull;
    auto mix = [&](u64 word) {
        for (int byte = 0; byte < 8; ++byte) {
            digest ^= (word >> (8 * byte)) & 0xff;
            digest *= 1099511628211ull;
        }
    };
    int sections = 0;
    for (const Design design : kinds)
        for (int order = 0; order <= 4; ++order)
            for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0})
                for (double fraction : {0.0005, 0.003, 0.01, 0.0371, 0.1, 0.2, 0.3, 0.45, 0.49})
                    for (double scale : {1.0, 0.37, 3.0})
                        for (const FilterCoefficients& s :
                             design(order, fs, fraction * fs, scale)) {
                            for (u64 word :
                                 {s.UintB0(), s.UintB1(), s.UintB2(), s.UintA1(), s.UintA2()})
                                mix(word);
                            ++sections;
                        }
    EXPECT_EQ(sections, 3240);
    EXPECT_EQ(digest, 0x714cbd0be4e4dabdull);
}
