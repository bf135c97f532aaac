#include "vexa/quillon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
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
    // The a words differ in the 35-bit field, sign-extended: -1 is one step from 0 whether the
    // bits above the field are ones (as a 64-bit -1) or zeros (as a 35-bit register holds it).
    const auto aWords = [](u64 a1, u64 a2) {
        return FilterCoefficients(u64(0), u64(0), u64(0), a1, a2);
    };
    const u64 field = (u64(1) << 35) - 1;
    EXPECT_TRUE(aWords(3, 0).Equals(aWords(~u64(0), 0)));
    EXPECT_TRUE(aWords(3, 0).Equals(aWords(field, 0)));
    EXPECT_TRUE(aWords(0, field - 6).Equals(aWords(0, 0)));
    EXPECT_FALSE(aWords(0, field - 7).Equals(aWords(0, 0)));
    EXPECT_TRUE(aWords(field, 0).Equals(aWords(field - 7, 0)));  // at the top of the field
    EXPECT_TRUE(aWords(u64(1) << 34, 0)
                    .Equals(aWords((u64(1) << 34) - 1, 0)));  // from -2 to just below 2, as before
}

// The export filter of a reference row's kind, as its base part (which keeps the design).
Filter exportFilter(const std::string& kind, int order, double fs, double fc, double scale) {
    if (kind == "butterworth_lowpass") return ButterworthFilterLowPass(order, fs, fc, scale);
    if (kind == "butterworth_highpass") return ButterworthFilterHighPass(order, fs, fc, scale);
    if (kind == "bessel_lowpass") return BesselFilterLowPass(order, fs, fc, scale);
    if (kind == "bessel_highpass") return BesselFilterHighPass(order, fs, fc, scale);
    ADD_FAILURE() << kind;
    return Filter(order, fs, fc, scale);
}

// Every filter of the reference is exported with its recorded words, or refused because the
// reference itself shows a coefficient outside the words' range -2 to below 2 (a word that
// wraps); the refused filters are still identified from their recorded words.
TEST(ExportFilter, SectionsOfTheReference) {
    const auto rows = reference::readTable("quillon_sections.tsv");
    ASSERT_EQ(rows.size(), 520u);
    std::map<std::string, std::vector<const reference::Row*>> filters;
    for (const auto& r : rows)
        filters[r.str("kind") + " " + r.str("order") + " " + r.str("fs") + " " + r.str("fc") + " " +
                r.str("scale")]
            .push_back(&r);
    int refused = 0;
    for (const auto& [key, sectionRows] : filters) {
        SCOPED_TRACE(key);
        const auto& first = *sectionRows.front();
        const int order = static_cast<int>(first.num("order"));
        const double fs = first.num("fs"), fc = first.num("fc"), scale = first.num("scale");
        std::vector<FilterCoefficients> recorded;
        bool wraps = false;
        for (const auto* r : sectionRows) {
            for (const char* c : {"b0", "b1", "b2", "a1", "a2"})
                wraps = wraps || !(r->num(c) >= -2 && r->num(c) < 2);
            recorded.emplace_back(r->word("w_b0"), r->word("w_b1"), r->word("w_b2"),
                                  r->word("w_a1"), r->word("w_a2"));
        }
        const Filter filter = exportFilter(first.str("kind"), order, fs, fc, scale);
        std::vector<FilterCoefficients> sections;
        try {
            sections = filter.GetBiQuads();
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            SCOPED_TRACE(e.what());
            EXPECT_TRUE(wraps);
            ++refused;
            EXPECT_EQ(Filter::FindFilter(recorded, std::span<const Filter>(&filter, 1)), 0);
            continue;
        }
        EXPECT_FALSE(wraps);
        ASSERT_EQ(sections.size(), sectionRows.size());
        for (std::size_t k = 0; k < sections.size(); ++k) {
            const auto& r = *sectionRows[k];
            const auto& s = sections[static_cast<std::size_t>(r.num("section"))];
            SCOPED_TRACE("section " + r.str("section"));
            const double want[] = {r.num("b0"), r.num("b1"), r.num("b2"), r.num("a1"), r.num("a2")};
            const double got[] = {s.B0(), s.B1(), s.B2(), s.A1(), s.A2()};
            double largest = 0;
            for (double w : want) largest = std::max(largest, std::fabs(w));
            for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[i], 1e-13 * largest) << i;
            EXPECT_EQ(s.UintB0(), r.word("w_b0"));
            EXPECT_EQ(s.UintB1(), r.word("w_b1"));
            EXPECT_EQ(s.UintB2(), r.word("w_b2"));
            // A words are exact unless the coefficient lies within 1e-4 LSB of a rounding
            // boundary.
            if (r.num("min_boundary_dist_lsb") > 1e-4 && r.str("near_boundary") == "-") {
                EXPECT_EQ(s.UintA1(), r.word("w_a1"));
                EXPECT_EQ(s.UintA2(), r.word("w_a2"));
            } else {
                EXPECT_TRUE(s.Equals(recorded[k]));
            }
        }
    }
    EXPECT_EQ(filters.size(), 344u);
    EXPECT_EQ(refused, 21);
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
    const auto pass = BesselFilterLowPass(4, 48000.0, 0.0, 1.5).GetBiQuads();
    ASSERT_EQ(pass.size(), 2u);
    for (const auto& s : pass) {
        EXPECT_EQ(s.B(), (std::array<double, 3>{1.5, 0.0, 0.0}));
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

// Each input the export cannot turn into words hardware runs as designed is refused with a
// message naming it, from every kind of export filter that meets it.
TEST(ExportFilter, RefusesInputsWithoutSoundWords) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* kind;
        int order;
        double fs, fc, scale;
        const char* message;  // a part of the message
    } cases[] = {
        {"butterworth_lowpass", 2, 0.0, 1000.0, 1.0,
         "SampleRate 0 Hz is outside the range above 0"},
        {"bessel_lowpass", 0, -48000.0, 1000.0, 1.0, "SampleRate -48000 Hz"},
        {"butterworth_highpass", 2, nan, 1000.0, 1.0, "SampleRate nan Hz"},
        {"bessel_highpass", 1, inf, 1000.0, 1.0, "SampleRate inf Hz"},
        {"butterworth_lowpass", 2, 48000.0, 24000.0, 1.0,
         "CutoffFrequency 24000 Hz is outside the range below half the sample rate (24000 Hz)"},
        {"bessel_lowpass", 4, 48000.0, 30000.0, 1.0, "CutoffFrequency 30000 Hz"},
        {"butterworth_highpass", 1, 48000.0, nan, 1.0, "CutoffFrequency nan Hz"},
        {"butterworth_lowpass", 3, 48000.0, -inf, 1.0, "CutoffFrequency -inf Hz"},
        {"bessel_highpass", 2, 48000.0, inf, 1.0, "CutoffFrequency inf Hz"},
        {"butterworth_lowpass", 2, 48000.0, 1000.0, nan, "Scale nan is not finite"},
        {"bessel_lowpass", 2, 48000.0, 0.0, -inf, "Scale -inf is not finite"},
        // b0 = 3.96 would wrap to -0.037.
        {"butterworth_highpass", 1, 48000.0, 100.0, 4.0, "Section 0 coefficient b0 = 3.97398"},
        {"butterworth_lowpass", 2, 48000.0, 23999.95, 1.0,
         "coefficient b1 = 1.99999"},  // rounds to 2
        {"bessel_lowpass", 2, 48000.0, -1.0, 3.0,
         "Section 0 coefficient b0 = 3 is outside the fixed-point "
         "range -2 to below 2: its word would wrap"},
        // Before these checks: a1 = 2.54, a2 = 2.06, exported.
        {"bessel_highpass", 4, 48000.0, 11400.0, 1.0, "CutoffFrequency 11400 Hz moves to 24098.66"},
        {"bessel_highpass", 2, 48000.0, 17700.0, 1.0, "order 2 exports cutoffs below 17625.62"},
        // Poles 1e-12 inside the unit circle: a2 rounds to 1.
        {"butterworth_lowpass", 2, 48000.0, 1e-8, 1.0, "is not stable in its words"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Filter filter = exportFilter(c.kind, c.order, c.fs, c.fc, c.scale);
        try {
            filter.GetBiQuads();
            ADD_FAILURE() << "accepted";
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The section functions check their inputs alike.
    double B[3], A[3];
    EXPECT_THROW(GetBesselHighPassBiQuads3dB(4, 0, 48000.0, 11400.0, 1.0, B, A),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(GetButterworthLowPassBiQuads(2, 0, -1.0, 100.0, 1.0, B, A),
                 Vexa::ArgumentOutOfRangeError);
    // The neighbours that fit are exported: the highest Bessel cutoff of order 2, a scale whose
    // b0 stays below 2, all-zero b words at a cutoff of 1 Hz.
    EXPECT_EQ(BesselFilterHighPass(2, 48000.0, 17625.0, 1.0).GetBiQuads().size(), 1u);
    EXPECT_LT(ButterworthFilterHighPass(1, 48000.0, 100.0, 2.0).GetBiQuads()[0].B0(), 2.0);
    const auto quiet = ButterworthFilterLowPass(2, 48000.0, 1.0, 1.0).GetBiQuads()[0];
    EXPECT_EQ(quiet.UintB0() | quiet.UintB1() | quiet.UintB2(), 0u);
}

TEST(ExportFilter, FindFilter) {
    const std::vector<Filter> candidates = {
        ButterworthFilterLowPass(4, 48000.0, 1000.0, 1.0),
        BesselFilterLowPass(4, 48000.0, 1000.0, 1.0),
        ButterworthFilterHighPass(3, 44100.0, 500.0, 0.5),
        BesselFilterHighPass(2, 48000.0, 2000.0, 1.0),
    };
    std::vector<FilterCoefficients> sections =
        ButterworthFilterHighPass(3, 44100.0, 500.0, 0.5).GetBiQuads();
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

    // Across the wrap of the 35-bit a field: the first-order section's a2 word 0 stored as -3
    // (all ones but the lowest bits of the field) is 3 steps away, -8 is 8.
    const auto three = ButterworthFilterHighPass(3, 44100.0, 500.0, 0.5).GetBiQuads();
    ASSERT_EQ(three[1].UintA2(), 0u);
    const u64 field = (u64(1) << 35) - 1;
    for (auto [down, expected] : {std::pair{3, 2}, std::pair{8, -1}}) {
        const FilterCoefficients stored(three[1].UintB0(), three[1].UintB1(), three[1].UintB2(),
                                        three[1].UintA1(), (field + 1 - u64(down)) & field);
        EXPECT_EQ(Filter::FindFilter(std::vector<FilterCoefficients>{three[0], stored}, candidates),
                  expected);
    }
}

// Every word of the export designs stays what it was before the analog roots were refined in
// extended precision: a digest (FNV-1a over the five words of every section) of the four kinds,
// orders 0 to 4, on a grid of sample rates, cutoffs and scales. The export now refuses 415 of the
// 2700 filters (a word that would wrap at scale 3 or near the band ends, a Bessel high pass whose
// corrected cutoff passes half the sample rate); each counts as one all-ones word. The digest was
// recorded when the refusals came, after the words of the 2285 others were compared one by one
// with the release before and found equal.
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
    int sections = 0, refused = 0;
    for (const Design design : kinds)
        for (int order = 0; order <= 4; ++order)
            for (double fs : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0})
                for (double fraction : {0.0005, 0.003, 0.01, 0.0371, 0.1, 0.2, 0.3, 0.45, 0.49})
                    for (double scale : {1.0, 0.37, 3.0}) {
                        std::vector<FilterCoefficients> filter;
                        try {
                            filter = design(order, fs, fraction * fs, scale);
                        } catch (const Vexa::ArgumentOutOfRangeError&) {
                            mix(~u64(0));
                            ++refused;
                        }
                        for (const FilterCoefficients& s : filter) {
                            for (u64 word :
                                 {s.UintB0(), s.UintB1(), s.UintB2(), s.UintA1(), s.UintA2()})
                                mix(word);
                            ++sections;
                        }
                    }
    EXPECT_EQ(refused, 415);
    EXPECT_EQ(sections, 2600);
    EXPECT_EQ(digest, 0xb433bc654142e33bull);
}
