// The words of any sections, the bit-true fixed-point cascade against an integer model of its
// datapath written here, and the quantisation report against computations of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "vexa/quillon.h"
#include "vexa/tessel.h"

using namespace Vexa::Quillon;
using Vexa::Tessel::Section;

namespace {

// The exact sums need more than 64 bits: a 35-bit A field times a 32-bit sample reaches 2^65 in
// magnitude, and the B products raised by 17 bits reach 2^66. __extension__ keeps pedantic builds
// quiet about a type that is not ISO C++.
__extension__ typedef __int128 i128;

// The export's words read as its hardware does: B an 18-bit field in bits 14..31 with 16
// fraction bits, A a 35-bit field in bits 0..34 with 33 fraction bits.
i128 signedField(std::uint64_t word, int lowest, int width) {
    // The mask is built in 64 bits, so width must stay below 64; the fields read here are 18 and
    // 35 bits wide.
    const i128 field = static_cast<i128>((word >> lowest) & ((std::uint64_t(1) << width) - 1));
    // Two's complement by hand: a field with its top bit set stands for itself less 2^width. At
    // width 18, 0x20000 = 131072 becomes -131072, which is -2 with 16 fraction bits, and 0x3FFFF
    // becomes -1.
    return field >= (i128(1) << (width - 1)) ? field - (i128(1) << width) : field;
}
// Coefficients as plain integers, not yet scaled: b counts steps of 2^-16 and a counts steps of
// 2^-33. Code that mixes the two has to align them first, as Model::step does.
struct ModelWords {
    i128 b[3], a[2];
};
ModelWords modelWords(const FilterCoefficients& c) {
    return {{signedField(c.UintB0(), 14, 18), signedField(c.UintB1(), 14, 18),
             signedField(c.UintB2(), 14, 18)},
            {signedField(c.UintA1(), 0, 35), signedField(c.UintA2(), 0, 35)}};
}

// v modulo 2^bits into [-2^(bits-1), 2^(bits-1)).
i128 wrapTo(i128 v, int bits) {
    // C++ gives the remainder the sign of the dividend, so a negative r is moved up by m before
    // the upper half is folded down. With 16 bits, 40000 gives 40000 - 65536 = -25536, and -32769
    // gives r = 32767, which stays.
    const i128 m = i128(1) << bits;
    i128 r = v % m;
    if (r < 0) r += m;
    return r >= m / 2 ? r - m : r;
}

// floor(v / 2^s) by division, and the rounding modes from the quotient and remainder.
i128 roundedQuotient(i128 v, int s, Rounding mode) {
    // Division in C++ goes toward zero, so a negative remainder is corrected to make q the floor
    // and r lie in [0, d). For v = -3, s = 1: q = -1, r = -1 become q = -2, r = 1.
    const i128 d = i128(1) << s;
    i128 q = v / d, r = v % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (mode == Rounding::Truncate) return q;
    // Comparing 2r with d decides the nearest value without fractions. What is left after these
    // two lines is the exact half, the one case where HalfUp and HalfEven can differ.
    if (2 * r > d) return q + 1;
    if (2 * r < d) return q;
    // For 5/2 the floor is 2, so HalfUp gives 3 and HalfEven stays at 2; for 3/2 both give 2. The
    // test is q % 2 != 0 because an odd negative q leaves -1, not 1.
    return mode == Rounding::HalfUp ? q + 1 : q + (q % 2 != 0);
}

// The datapath sample by sample, every section in turn: exact products in 128 bits.
struct Model {
    // Every section starts with zero history, so a new Model corresponds to a cascade on which
    // nothing has been processed.
    Model(const std::vector<FilterCoefficients>& c, FixedPointFormat f) : format(f) {
        for (const auto& s : c) words.push_back(modelWords(s));
        x.assign(c.size(), {0, 0});
        y.assign(c.size(), {0, 0});
    }
    // Runs one sample through all the sections and returns the last output. With no sections the
    // loop does not run and the input comes back as it was.
    std::int32_t step(std::int32_t in) {
        i128 v = in;
        // The range of one sample in two's complement: for 16 bits lo = -32768 and hi = 32767.
        const i128 lo = -(i128(1) << (format.sampleBits - 1)), hi = -lo - 1;
        for (std::size_t k = 0; k < words.size(); ++k) {
            const ModelWords& w = words[k];
            // B has 16 fraction bits and A has 33, so the B products are multiplied by 2^17 to
            // share the binary point before the feedback is subtracted. Samples are integers and
            // add no fraction bits.
            const i128 exact =
                (w.b[0] * v + w.b[1] * x[k][0] + w.b[2] * x[k][1]) * (i128(1) << 17) -
                (w.a[0] * y[k][0] + w.a[1] * y[k][1]);
            // One wrap of the exact sum equals wrapping after each addition, because the
            // arithmetic is modulo 2^accumulatorBits. Only the final sum therefore matters, and
            // partial sums that leave the range and return count as no overflow.
            const i128 acc = wrapTo(exact, format.accumulatorBits);
            // Dropping the 33 fraction bits brings the accumulator back to whole sample steps.
            const i128 q = roundedQuotient(acc, 33, format.rounding);
            // The saturate option acts on the rounded output only. The accumulator above wraps in
            // either case, so a saturating cascade can still give a wrapped result when its
            // accumulator is too narrow.
            const i128 out = format.saturate ? std::clamp(q, lo, hi) : wrapTo(q, format.sampleBits);
            // Adds at most one per section and sample, even when the accumulator and the output
            // both overflow. OverflowCount is compared with this sum, so the way of counting is
            // part of what is tested.
            overflows += acc != exact || out != q;
            // The history moves on only after the sum has used it. What is fed back is out, the
            // value after rounding and limiting, not the exact result; storing q or acc instead
            // would give other bits after the first rounding or overflow.
            x[k] = {v, x[k][0]};
            y[k] = {out, y[k][0]};
            v = out;
        }
        return static_cast<std::int32_t>(v);
    }
    FixedPointFormat format;
    std::vector<ModelWords> words;
    // For each section, the last two inputs and the last two outputs, the newest first.
    std::vector<std::array<i128, 2>> x, y;
    std::uint64_t overflows = 0;
};

std::vector<Section> designSections(Vexa::Tessel::FamilyType family, Vexa::Tessel::FilterType type,
                                    int order, double hz) {
    // One parameter set serves every family and type asked for here; the sample rate is fixed at
    // 48 kHz, so the hz of the callers is relative to a Nyquist frequency of 24 kHz.
    auto p = std::make_shared<Vexa::Tessel::ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(hz);
    p->RippleDb(1);
    p->StopDb(60);
    return Vexa::Tessel::FilterFactoryNet::CreateFilter(family, type, p).GetSections();
}

// Full-scale noise, runs of the largest and the smallest sample, and small sines.
std::vector<std::vector<std::int32_t>> signals(int bits) {
    // 64-bit arithmetic is needed because full is 2^31 for 32-bit samples, one more than an
    // int32_t holds.
    const std::int64_t full = std::int64_t(1) << (bits - 1);
    // The seed is the width itself, so two calls with the same bits give the same noise.
    std::mt19937_64 random(bits);
    std::uniform_int_distribution<std::int64_t> any(-full, full - 1);
    std::vector<std::int32_t> noise(3000), runs(3000), sines(3000);
    for (std::size_t n = 0; n < 3000; ++n) {
        noise[n] = static_cast<std::int32_t>(any(random));
        // Each run lasts 700 samples, starting with the largest value: samples 0 to 699 are full -
        // 1, 700 to 1399 are -full, and so on. The long constant stretches let the sections
        // settle, and the jumps cover the whole range.
        runs[n] = static_cast<std::int32_t>((n / 700) % 2 ? -full : full - 1);
        // The sum stays within 43 steps of zero, so here rounding is a large part of the signal.
        sines[n] =
            static_cast<std::int32_t>(std::lround(40 * std::sin(0.01 * static_cast<double>(n)) +
                                                  3 * std::sin(0.9 * static_cast<double>(n))));
    }
    return {noise, runs, sines};
}

}  // namespace

TEST(FixedPointCascade, BitTrueToTheDatapathInOneCallAndInBlocks) {
    using namespace Vexa::Tessel;
    // A low pass with much gain inside its sections (which overflows at full scale), a high
    // pass, an elliptic low pass with resonant sections, and short words whose products leave
    // exact halves for the rounding modes to tell apart.
    const std::vector<Section> halves = {{0.5, 0.25, -0.75, 1, -0.5, 0.25},
                                         {1.5, -1, 0.5, 2, 0.5, -0.25}};
    const std::vector<std::vector<FilterCoefficients>> cascades = {
        ToFixedPoint(halves),
        ToFixedPoint(designSections(FamilyType::Butterworth, FilterType::LowPass, 6, 300)),
        ToFixedPoint(designSections(FamilyType::ChebyshevI, FilterType::HighPass, 4, 5000)),
        ToFixedPoint(designSections(FamilyType::Elliptic, FilterType::LowPass, 5, 8000))};
    // One generator runs through the whole table, so the block boundaries differ from one case to
    // the next.
    std::mt19937 random(7);
    int runs = 0, overflowing = 0;
    for (const auto& words : cascades)
        for (int bits : {16, 24, 32})
            for (int accumulator : {40, 49, 57, 64})
                for (Rounding rounding : {Rounding::Truncate, Rounding::HalfUp, Rounding::HalfEven})
                    for (bool saturate : {true, false}) {
                        // With 33 fraction bits a 40-bit accumulator keeps only 7 bits of integer
                        // part, -64 to 63 sample steps, and wraps readily. 49 and 57 bits just
                        // hold a 16-bit and a 24-bit sample, while 64 leaves 31 bits, one short of
                        // a 32-bit sample.
                        const FixedPointFormat format{bits, accumulator, rounding, saturate};
                        for (const auto& input : signals(bits)) {
                            Model model(words, format);
                            std::vector<std::int32_t> expected = input;
                            for (auto& v : expected) v = model.step(v);
                            // Three separate states start from zero for every input: the model, a
                            // cascade given all samples at once and a cascade given pieces.
                            // Sharing one of them between inputs would carry history over.
                            FixedPointCascade whole(words, format), blocks(words, format);
                            std::vector<std::int32_t> one = input, split = input;
                            whole.Process(one);
                            // Lengths run from 0 to 300, so empty blocks occur too and must leave
                            // the state alone. An empty block does not advance at, and the loop
                            // simply draws again.
                            for (std::size_t at = 0; at < split.size();) {
                                const std::size_t n = std::min<std::size_t>(
                                    split.size() - at,
                                    std::uniform_int_distribution<>(0, 300)(random));
                                blocks.Process(std::span(split).subspan(at, n));
                                at += n;
                            }
                            const auto where = ::testing::Message()
                                               << bits << "-bit samples, " << accumulator
                                               << "-bit accumulator, rounding "
                                               << static_cast<int>(rounding) << ", saturate "
                                               << saturate;
                            // The samples are asserted, so the first wrong case ends the test
                            // instead of repeating its failure through the remaining combinations.
                            ASSERT_EQ(one, expected) << where;
                            ASSERT_EQ(split, expected) << where;
                            EXPECT_EQ(whole.OverflowCount(), model.overflows) << where;
                            EXPECT_EQ(blocks.OverflowCount(), model.overflows) << where;
                            ++runs;
                            overflowing += model.overflows > 0;
                        }
                    }
    // The table reaches both the clean datapath and its saturations and wraps.
    EXPECT_GT(overflowing, 0);
    EXPECT_LT(overflowing, runs);
}

TEST(ToFixedPoint, WordsAreTheRowsRoundedInTheirFormats) {
    // Random rows (any a0), and a design whose gain sits in its first section.
    std::vector<Section> rows = designSections(Vexa::Tessel::FamilyType::Butterworth,
                                               Vexa::Tessel::FilterType::LowPass, 12, 3000);
    std::mt19937_64 random(3);
    // The normalised coefficients are drawn within 1.99 of zero, inside the range of the words.
    // Multiplying the row by s makes a0 arbitrary without changing what the words should hold.
    std::uniform_real_distribution<double> coefficient(-1.99, 1.99), a0(0.5, 2.0);
    for (int k = 0; k < 200; ++k) {
        const double s = a0(random);
        rows.push_back({coefficient(random) * s, coefficient(random) * s, coefficient(random) * s,
                        s, coefficient(random) * s, coefficient(random) * s});
    }
    rows.push_back({0.25, 0.5, 0.25, 1, -1.5, 0.5625});  // equal b0 and b2 words
    const std::vector<FilterCoefficients> words = ToFixedPoint(rows);
    ASSERT_EQ(words.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const Section& r = rows[k];
        // The reference is the row divided by a0, in the order b0, b1, b2, a1, a2, which held and
        // halfStep below follow.
        const double v[] = {r.b0 / r.a0, r.b1 / r.a0, r.b2 / r.a0, r.a1 / r.a0, r.a2 / r.a0};
        const ModelWords w = modelWords(words[k]);
        // Equality is judged on the words, not on the doubles: two different b0 and b2 that round
        // to the same word count as equal ends too.
        const bool equalEnds = words[k].UintB0() == words[k].UintB2();
        // Half a step of each coefficient's format; b1 between equal ends has one bit fewer.
        const double halfStep[] = {0x1p-17, equalEnds ? 0x1p-16 : 0x1p-17, 0x1p-17, 0x1p-34,
                                   0x1p-34};
        const double held[] = {std::ldexp(double(w.b[0]), -16), std::ldexp(double(w.b[1]), -16),
                               std::ldexp(double(w.b[2]), -16), std::ldexp(double(w.a[0]), -33),
                               std::ldexp(double(w.a[1]), -33)};
        for (int i = 0; i < 5; ++i)
            EXPECT_LE(std::fabs(held[i] - v[i]), halfStep[i]) << "section " << k << " value " << i;
        // The bound above would accept either neighbour at an exact half. Requiring the same words
        // as the constructor given the normalised values also ties down which one is chosen.
        const FilterCoefficients direct(v[0], v[1], v[2], v[3], v[4]);
        EXPECT_TRUE(words[k].UintB0() == direct.UintB0() && words[k].UintB1() == direct.UintB1() &&
                    words[k].UintB2() == direct.UintB2() && words[k].UintA1() == direct.UintA1() &&
                    words[k].UintA2() == direct.UintA2())
            << "section " << k;
    }
    // Bit 14 is the lowest bit of the B field, worth 2^-16.
    EXPECT_EQ(words.back().UintB1() & 0x4000, 0u);  // the bit b1 gives up
    EXPECT_TRUE(ToFixedPoint({}).empty());
}

TEST(ToFixedPoint, RefusesWhatTheWordsCannotHold) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Section fine{0.5, -2.0, 0.25, 1, -2.0, 0.9};  // -2 is the lowest value a word holds
    // Each row goes second, behind a valid one, so the expected "Section 1" also shows that
    // sections are counted from 0. The limit applies after rounding: 1.999995 * 65536 = 131071.67
    // rounds to 131072, one above the largest field, so it is refused although below 2. In the
    // last row 0.1 / 1e-320 overflows to infinity, and it is the quotient that is reported.
    struct Case {
        Section row;
        const char* message;
    } cases[] = {
        {{3.96, 0.1, 0.1, 1, 0.1, 0.1},
         "Section 1 coefficient b0 = 3.96 is outside the fixed-point range -2 to below 2: its word "
         "would wrap."},
        {{2.0, 0.1, 0.1, 1, 0.1, 0.1}, "Section 1 coefficient b0 = 2 is outside"},
        {{0.1, 1.999995, 0.2, 1, 0.1, 0.1}, "Section 1 coefficient b1 = 1.999995 is outside"},
        {{0.1, 0.1, -2.00001, 1, 0.1, 0.1}, "Section 1 coefficient b2 = -2.00001 is outside"},
        {{0.1, 0.1, 0.1, 1, 2.0, 0.1}, "Section 1 coefficient a1 = 2 is outside"},
        {{0.1, 0.1, 0.1, 1, 0.1, -2.5}, "Section 1 coefficient a2 = -2.5 is outside"},
        {{1.5, 0.1, 0.1, 0.5, 0.1, 0.1}, "Section 1 coefficient b0 = 3 is outside"},
        {{0.1, 0.1, 0.1, 0, 0.1, 0.1},
         "Section 1 coefficient a0 = 0: the row cannot be normalised."},
        {{0.1, nan, 0.1, 1, 0.1, 0.1}, "Section 1 coefficient b1 = nan is not finite."},
        {{0.1, 0.1, 0.1, 1, -inf, 0.1}, "Section 1 coefficient a1 = -inf is not finite."},
        {{0.1, 0.1, 0.1, 1e-320, 0.1, 0.1}, "Section 1 coefficient b0 = inf is not finite."},
    };
    // The valid row has to pass alone, or the errors below could come from it.
    EXPECT_NO_THROW(ToFixedPoint(std::vector<Section>{fine}));
    for (const Case& c : cases) {
        const std::vector<Section> rows = {fine, c.row};
        try {
            ToFixedPoint(rows);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            // rfind with position 0 can match only at the start, so message is a required
            // beginning and the cases may leave out the end of the text.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

TEST(FixedPointCascade, RefusesFormatsItCannotRunAndSamplesOutsideTheWidth) {
    const std::vector<FilterCoefficients> words = ToFixedPoint(
        std::vector<Section>{{0.5, 0.25, 0.1, 1, -0.5, 0.25}, {0.3, 0.2, 0.1, 1, 0.1, 0.2}});
    // In mixed only the second section changes its B format, so the sections disagree. In shortA
    // both sections get the same A format, so there the refusal cannot come from a disagreement.
    std::vector<FilterCoefficients> mixed = words;
    mixed[1].SetBFormat(1, 15, 30);
    std::vector<FilterCoefficients> shortA = words;
    for (auto& c : shortA) c.SetAFormat(1, 12, 33);
    // Sample widths of 33 and accumulators of 65 bits are one past the 32 and 64 that the bit-true
    // test runs. Fields left out of the braces keep the defaults of FixedPointFormat.
    for (const auto& [sections, format] :
         std::vector<std::pair<std::vector<FilterCoefficients>, FixedPointFormat>>{
             {words, {7, 64}},
             {words, {33, 64}},
             {words, {24, 31}},
             {words, {24, 65}},
             {words, {24, 64, static_cast<Rounding>(3)}},
             {mixed, {}},
             {shortA, {}}})
        EXPECT_THROW(FixedPointCascade(sections, format), Vexa::ArgumentOutOfRangeError)
            << format.sampleBits << " " << format.accumulatorBits;

    FixedPointCascade cascade(words, {16, 40});
    // Running samples first, both extremes among them, gives a history that a reset or a partly
    // processed block would disturb.
    std::vector<std::int32_t> warm = {1000, -32768, 32767, 5};
    cascade.Process(warm);
    const std::vector<std::int32_t> state = cascade.GetState();
    // The values are one step past each end of the 16-bit range. They come after two good samples,
    // so a cascade that checked as it went would already have changed the buffer and its state;
    // the whole block has to be checked first.
    for (std::int32_t bad : {32768, -32769}) {
        std::vector<std::int32_t> x = {1, 2, bad, 3};
        const std::vector<std::int32_t> before = x;
        EXPECT_THROW(cascade.Process(x), Vexa::ArgumentOutOfRangeError);
        EXPECT_EQ(x, before);
        EXPECT_EQ(cascade.GetState(), state);
    }
    // Two sections take four values each, so 7 is one short. The next call has the right length,
    // but 40000 does not fit in 16 bits.
    EXPECT_THROW(cascade.SetState(std::vector<std::int32_t>(7), 0), Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(cascade.SetState(std::vector<std::int32_t>(8, 40000), 0),
                 Vexa::ArgumentOutOfRangeError);
    // Neither refused SetState may leave part of its values behind.
    EXPECT_EQ(cascade.GetState(), state);

    // No sections: samples pass unchanged, and the width is still checked.
    FixedPointCascade none({}, {16, 64});
    std::vector<std::int32_t> x = {5, -32768, 32767};
    none.Process(x);
    EXPECT_EQ(x, (std::vector<std::int32_t>{5, -32768, 32767}));
    std::vector<std::int32_t> wide = {1 << 20};
    EXPECT_THROW(none.Process(wide), Vexa::ArgumentOutOfRangeError);
}

TEST(FixedPointCascade, StateSavedAndResumedGivesTheBitsOfOneRun) {
    const auto words = ToFixedPoint(designSections(Vexa::Tessel::FamilyType::Butterworth,
                                                   Vexa::Tessel::FilterType::LowPass, 4, 200));
    // A 48-bit accumulator has 15 bits above the 33 fraction bits, far fewer than a 24-bit sample
    // needs, so full-scale noise makes it wrap and the overflow count has something to carry over.
    const FixedPointFormat format{24, 48, Rounding::HalfEven, false};
    std::vector<std::int32_t> whole = signals(24)[0], split = whole;
    FixedPointCascade one(words, format), first(words, format);
    one.Process(whole);
    first.Process(std::span(split).first(1000));
    FixedPointCascade resumed(words, format);
    // The overflow count is not part of GetState and is handed over separately; without it the
    // resumed cascade would count only its own samples.
    resumed.SetState(first.GetState(), first.OverflowCount());
    resumed.Process(std::span(split).subspan(1000));
    // split now holds 1000 samples from first and 2000 from resumed, and must equal the output of
    // the single run.
    EXPECT_EQ(split, whole);
    EXPECT_EQ(resumed.OverflowCount(), one.OverflowCount());
    // Guards the comparison before it, which would say little if both counts were zero.
    EXPECT_GT(one.OverflowCount(), 0u);
    one.ResetState();
    EXPECT_EQ(one.OverflowCount(), 0u);
    EXPECT_EQ(one.GetState(), std::vector<std::int32_t>(4 * words.size(), 0));
}

namespace {

using LongComplex = std::complex<long double>;

// The words' coefficients from the fields: b0, b1, b2, a1, a2.
std::array<long double, 5> heldValues(const FilterCoefficients& c) {
    // Scaling by powers of two is exact here, so these are the very values the words stand for,
    // with no rounding of their own.
    const ModelWords w = modelWords(c);
    return {std::ldexp(static_cast<long double>(w.b[0]), -16),
            std::ldexp(static_cast<long double>(w.b[1]), -16),
            std::ldexp(static_cast<long double>(w.b[2]), -16),
            std::ldexp(static_cast<long double>(w.a[0]), -33),
            std::ldexp(static_cast<long double>(w.a[1]), -33)};
}
std::array<long double, 5> rowValues(const Section& s) {
    // Widening a0 makes each division run in long double, so the ideal values are not first
    // rounded to double.
    return {s.b0 / static_cast<long double>(s.a0), s.b1 / static_cast<long double>(s.a0),
            s.b2 / static_cast<long double>(s.a0), s.a1 / static_cast<long double>(s.a0),
            s.a2 / static_cast<long double>(s.a0)};
}

// |H| from the polynomials in z, (b0 z^2 + b1 z + b2) / (z^2 + a1 z + a2).
long double magnitude(const std::vector<std::array<long double, 5>>& rows, long double f) {
    // f is in cycles per sample, so 0.5 is the Nyquist frequency and z runs over the upper half of
    // the unit circle.
    const LongComplex z = std::polar(1.0L, 2 * 3.141592653589793238462643383279503L * f);
    LongComplex h = 1;
    for (const auto& r : rows) h *= (r[0] * z * z + r[1] * z + r[2]) / (z * z + r[3] * z + r[4]);
    return std::abs(h);
}

std::array<LongComplex, 2> roots(const std::array<long double, 5>& r) {
    // The poles solve z^2 + a1 z + a2 = 0. The complex square root serves real and conjugate poles
    // alike: a1 = -1, a2 = 0.95 gives 0.5 +- j 0.837, of radius sqrt(0.95) = 0.975.
    const LongComplex d = std::sqrt(LongComplex(r[3] * r[3] / 4 - r[4]));
    return {-r[3] / 2 + d, -r[3] / 2 - d};
}

// sum |h| and sum h^2 of the impulse response of a chain over a fixed long run, in long double
// with direct form I.
std::pair<long double, long double> impulseSums(
    const std::vector<std::array<long double, 5>>& chain, std::size_t length) {
    // Per section: the last two inputs, then the last two outputs, each newest first.
    std::vector<std::array<long double, 4>> s(chain.size(), {0, 0, 0, 0});
    long double absolute = 0, squared = 0;
    for (std::size_t n = 0; n < length; ++n) {
        // The input is 1 at n = 0 and 0 afterwards. For a single section with b0 = 1 and a1 = -0.5
        // the outputs 1, 0.5, 0.25 ... sum to 2, and their squares to 4/3. Nothing checks that the
        // response has died away, so the caller must choose length accordingly.
        long double x = n == 0;
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const auto& r = chain[k];
            const long double y =
                r[0] * x + r[1] * s[k][0] + r[2] * s[k][1] - r[3] * s[k][2] - r[4] * s[k][3];
            s[k] = {x, s[k][0], y, s[k][2]};
            x = y;
        }
        absolute += std::fabs(x);
        squared += x * x;
    }
    return {absolute, squared};
}

}  // namespace

TEST(AnalyzeQuantization, FiguresAgreeWithTheirDefinitions) {
    using namespace Vexa::Tessel;
    struct Case {
        std::vector<Section> sections;
        std::size_t length;  // of the impulse responses here, long past their decay
    };
    const Case cases[] = {
        {designSections(FamilyType::Butterworth, FilterType::LowPass, 4, 1000), 1 << 14},
        {designSections(FamilyType::Elliptic, FilterType::LowPass, 6, 2000), 1 << 16},
        {designSections(FamilyType::ChebyshevI, FilterType::HighPass, 3, 300), 1 << 17},
        // Poles within 1e-4 of z = 1: a response that takes half a million samples to decay.
        {designSections(FamilyType::Butterworth, FilterType::HighPass, 2, 1), 1 << 21}};
    for (const Case& c : cases) {
        const std::vector<FilterCoefficients> words = ToFixedPoint(c.sections);
        const QuantizationReport r = AnalyzeQuantization(words, c.sections);
        std::vector<std::array<long double, 5>> held, rows;
        for (std::size_t k = 0; k < words.size(); ++k) {
            held.push_back(heldValues(words[k]));
            rows.push_back(rowValues(c.sections[k]));
        }
        // Everywhere above -100 dB; the pass band within 3.01 dB of the peak, the stop band more
        // than 20 dB below it.
        std::vector<long double> ideal(4096);
        // The grid includes both ends: k = 0 is DC and k = 4095 is exactly 0.5.
        for (int k = 0; k < 4096; ++k) ideal[k] = magnitude(rows, 0.5L * k / 4095);
        const long double peak = *std::max_element(ideal.begin(), ideal.end());
        // NaN marks a stop band without a single point, which is not the same as a stop band
        // without error.
        long double worstDb = 0, passDb = 0, stopDb = std::numeric_limits<long double>::quiet_NaN();
        for (int k = 0; k < 4096; ++k) {
            // The floor of 1e-5 is absolute, not relative to the peak. It also leaves out the
            // zeros of the response, where the ratio in decibels has no meaning.
            if (!(ideal[k] > 1e-5L)) continue;
            const long double error =
                std::fabs(20 * std::log10(magnitude(held, 0.5L * k / 4095) / ideal[k]));
            worstDb = std::max(worstDb, error);
            // Half the peak power is the 3.01 dB limit, and a tenth of the peak magnitude is 20
            // dB. Both bands are cut from the ideal response; points between them count only
            // toward worstDb.
            if (ideal[k] * ideal[k] >= peak * peak / 2) passDb = std::max(passDb, error);
            if (ideal[k] < peak / 10) stopDb = std::isnan(stopDb) ? error : std::max(stopDb, error);
        }
        // The absolute part of the tolerance matters when the error itself is close to zero, where
        // a relative bound alone would ask for more than double can give.
        EXPECT_NEAR(r.maxMagnitudeErrorDb, static_cast<double>(worstDb), 1e-9 + 1e-6 * worstDb);
        EXPECT_NEAR(r.passBandErrorDb, static_cast<double>(passDb), 1e-9 + 1e-6 * passDb);
        if (std::isnan(stopDb))  // a high pass at 1 Hz: nothing 20 dB down above -100 dB
            EXPECT_TRUE(std::isnan(r.stopBandErrorDb));
        else
            EXPECT_NEAR(r.stopBandErrorDb, static_cast<double>(stopDb), 1e-9 + 1e-6 * stopDb);
        EXPECT_LE(r.passBandErrorDb, r.maxMagnitudeErrorDb);
        long double worstShift = 0;
        for (std::size_t k = 0; k < words.size(); ++k) {
            const auto p = roots(rows[k]), q = roots(held[k]);
            // The two roots come in no agreed order, so both pairings are tried. Each is judged by
            // its larger distance and the better one counts; a fixed pairing could report the
            // distance between two different poles as a shift.
            worstShift = std::max(worstShift,
                                  std::min(std::max(std::abs(p[0] - q[0]), std::abs(p[1] - q[1])),
                                           std::max(std::abs(p[0] - q[1]), std::abs(p[1] - q[0]))));
        }
        EXPECT_NEAR(r.maxPoleShift, static_cast<double>(worstShift), 1e-6 * worstShift);
        EXPECT_TRUE(r.stable);
        ASSERT_EQ(r.poleRadii.size(), words.size());
        for (std::size_t k = 0; k < words.size(); ++k) {
            const auto q = roots(held[k]);
            EXPECT_NEAR(r.poleRadii[k],
                        static_cast<double>(std::max(std::abs(q[0]), std::abs(q[1]))), 1e-15);
        }
        ASSERT_EQ(r.peakGain.size(), words.size());
        ASSERT_EQ(r.noiseGain.size(), words.size());
        long double noise = 0;
        for (std::size_t k = 0; k < words.size(); ++k) {
            // The sum of |h| up to the output of section k is the largest value that output can
            // reach for inputs within 1, so the chain ends at k.
            const auto peak = impulseSums({held.begin(), held.begin() + k + 1}, c.length);
            EXPECT_NEAR(r.peakGain[k], static_cast<double>(peak.first), 1e-10 * peak.first);
            std::vector<std::array<long double, 5>> fromRounding(held.begin() + k, held.end());
            // The rounding error arises at the output of section k, after its b coefficients. It
            // is shaped by that section's poles but not by its zeros, hence the numerator 1, 0, 0,
            // and then by the later sections in full.
            fromRounding[0] = {1, 0, 0, held[k][3], held[k][4]};
            const long double gain = impulseSums(fromRounding, c.length).second;
            EXPECT_NEAR(r.noiseGain[k], static_cast<double>(gain), 1e-10 * gain);
            // A rounding step q has variance q^2 / 12. The sections' errors are taken as
            // independent, so their powers add, each weighted by its sum of h^2.
            noise += gain * 0x1p-46L / 12;  // q = 2^-23 at 24-bit samples
        }
        EXPECT_NEAR(r.outputNoiseDb, static_cast<double>(10 * std::log10(noise)), 1e-9);
    }
}

TEST(AnalyzeQuantization, DesignsTheWordsLose) {
    // A 1 Hz low pass: b words of zero, nothing of the response is left.
    const std::vector<Section> narrow = designSections(Vexa::Tessel::FamilyType::Butterworth,
                                                       Vexa::Tessel::FilterType::LowPass, 2, 1);
    // The b0 of this design is about (pi / 48000)^2 = 4.3e-9, far below the half step 2^-17 =
    // 7.6e-6, so it rounds to zero. A response of zero against a nonzero ideal is an infinite
    // error in decibels.
    const QuantizationReport lost = AnalyzeQuantization(ToFixedPoint(narrow), narrow);
    EXPECT_EQ(lost.maxMagnitudeErrorDb, std::numeric_limits<double>::infinity());
    EXPECT_EQ(lost.peakGain[0], 0.0);

    // a2 = 1 - 2^-36 rounds to 1: the poles land on the unit circle and ring for ever.
    const std::vector<Section> edge = {{0.5, 0, 0, 1, 0.2, 0.5}, {1, 0, 0, 1, -1, 1 - 0x1p-36}};
    const QuantizationReport ringing = AnalyzeQuantization(ToFixedPoint(edge), edge);
    EXPECT_FALSE(ringing.stable);
    // Section 0 is stable and its peak gain ends at its own output. Its noise, however, goes on
    // through the ringing second section, so noiseGain[0] is infinite although peakGain[0] is
    // finite.
    EXPECT_TRUE(std::isfinite(ringing.peakGain[0]));
    EXPECT_EQ(ringing.peakGain[1], std::numeric_limits<double>::infinity());
    EXPECT_EQ(ringing.noiseGain[0], std::numeric_limits<double>::infinity());
    EXPECT_EQ(ringing.outputNoiseDb, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(ringing.zeroInputDecays);
    // Stability is lost to a shift of only about 1e-11, so a small maxPoleShift says nothing about
    // stable.
    EXPECT_LT(ringing.maxPoleShift, 1e-9);
}

TEST(AnalyzeQuantization, SumsOfResponsesThatOutlastAnyRunAgreeWithClosedForms) {
    // Poles within 2^-19 to 2^-33 of the unit circle, each exact in its word. One pole p, gain b:
    // sum |h| = |b| / (1 - |p|), sum h^2 = b^2 / (1 - p^2). A pair at +-j r (a1 = 0, a2 = r^2):
    // h = 1, 0, -r^2, 0, r^4 ...: sum |h| = 1 / (1 - a2), sum h^2 = 1 / (1 - a2^2). Two equal
    // poles in turn: h[t] = (t + 1) p^t, sum |h| = 1 / (1 - p)^2, sum h^2 = (1 + p^2) / (1 - p^2)^3
    // (the noise gain of the first section; the second's is its pole alone). A pair at 1 radian
    // after a fast section: against a long run in long double.
    struct Case {
        std::vector<Section> sections;
        long double peak, noise;  // of the last section; NaN: from the long run
        double tolerance;         // of the peak gain; above: within `above` over, never under
        double above = 0;
        long double firstNoise = 0;  // 0: not checked
    };
    // The noise gain leaves out b because rounding comes after the multiplication by it. (1 - p)(1
    // + p) avoids the cancellation of 1 - p * p. For b = 0.5 and p = 1 - 2^-24 the peak gain is
    // 0.5 * 2^24 = 8388608.
    const auto onePole = [](double b, double p) {
        const long double pole = p;
        return Case{
            {{b, 0, 0, 1, -p, 0}}, b / (1 - std::fabs(pole)), 1 / ((1 - pole) * (1 + pole)), 1e-12};
    };
    // Both sections have the same pole, so the peak gain is 2^(2 * bits), as much as 2^60 for bits
    // = 30. There the report may give an upper bound instead of a close value, which is what above
    // allows for.
    const auto doublePole = [](int bits, double tolerance, double above) {
        const double p = 1 - std::ldexp(1.0, -bits);
        const long double q = p, gap = 1 - q, square = (1 - q) * (1 + q);
        return Case{{{1, 0, 0, 1, -p, 0}, {1, 0, 0, 1, -p, 0}},
                    1 / (gap * gap),
                    1 / square,
                    tolerance,
                    above,
                    (1 + q * q) / (square * square * square)};
    };
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double a30 = 1 - 0x1p-30L;
    // The last case has no closed form here: its NaNs send the loop below to a long run for the
    // reference values.
    const Case cases[] = {
        onePole(0.5, 1 - 0x1p-24),
        onePole(0.5, 1 - 0x1p-30),
        onePole(1, -(1 - 0x1p-33)),
        {{{1, 0, 0, 1, 0, 1 - 0x1p-30}}, 1 / (1 - a30), 1 / ((1 - a30) * (1 + a30)), 1e-6},
        // Two slow poles in one response: run on, the rest extrapolated or bounded.
        doublePole(21, 1e-4, 0),
        doublePole(30, 0, 0.09),
        {{{0.5, 0.2, 0, 1, 0.3, 0},
          {1, 0, 0, 1, -2 * std::sqrt(1 - 0x1p-19) * std::cos(1.0), 1 - 0x1p-19}},
         nan,
         nan,
         1e-6},
    };
    for (const Case& c : cases) {
        const std::vector<FilterCoefficients> words = ToFixedPoint(c.sections);
        const QuantizationReport r = AnalyzeQuantization(words, c.sections);
        long double peak = c.peak, noise = c.noise;
        // The pole radius is about 1 - 2^-20, so 2^25 samples are 32 time constants and the
        // remainder is near e^-32 = 1e-14. The held values are used because a1 of this pair, with
        // its cosine, need not fit its word exactly.
        if (std::isnan(peak)) {
            std::vector<std::array<long double, 5>> held;
            for (const auto& w : words) held.push_back(heldValues(w));
            peak = impulseSums(held, std::size_t(1) << 25).first;
            noise = impulseSums({{1, 0, 0, held[1][3], held[1][4]}}, std::size_t(1) << 25).second;
        }
        const double last = c.sections.back().a1;
        // A bound on the peak gain may be too large, by at most the fraction above, but not too
        // small: a low figure would promise headroom that is not there.
        if (c.above > 0) {
            EXPECT_GE(r.peakGain.back(), static_cast<double>(peak)) << last;
            EXPECT_LE(r.peakGain.back(), static_cast<double>(peak * (1 + c.above))) << last;
        } else {
            EXPECT_NEAR(r.peakGain.back(), static_cast<double>(peak), c.tolerance * peak) << last;
        }
        EXPECT_NEAR(r.noiseGain.back(), static_cast<double>(noise), 1e-6 * noise) << last;
        if (c.firstNoise > 0) {
            EXPECT_NEAR(r.noiseGain[0], static_cast<double>(c.firstNoise), 1e-6 * c.firstNoise)
                << last;
        }
    }
}

TEST(AnalyzeQuantization, FindsLimitCycles) {
    // y = x + 0.4 y[n-1]: truncation toward minus infinity holds -1 for ever (floor(-0.4) = -1),
    // rounding to nearest lets it decay. With a2 = 0.95 rounding's dead band keeps a cycle.
    const std::vector<Section> firstOrder = {{1, 0, 0, 1, -0.4, 0}};
    // For rounding to nearest, the usual estimate of the dead band is 0.5 / (1 - a2) = 0.5 / 0.05
    // = 10 steps, wide enough for a cycle to persist in either rounding mode.
    const std::vector<Section> resonant = {{0.1, 0, 0, 1, -1, 0.95}};
    struct Case {
        const std::vector<Section>* sections;
        Rounding rounding;
        bool decays;
    } cases[] = {{&firstOrder, Rounding::Truncate, false},
                 {&firstOrder, Rounding::HalfUp, true},
                 {&firstOrder, Rounding::HalfEven, true},
                 {&resonant, Rounding::HalfEven, false},
                 {&resonant, Rounding::HalfUp, false}};
    for (const Case& c : cases) {
        const FixedPointFormat format{16, 64, c.rounding, true};
        const QuantizationReport r =
            AnalyzeQuantization(ToFixedPoint(*c.sections), *c.sections, format);
        EXPECT_EQ(r.zeroInputDecays, c.decays) << static_cast<int>(c.rounding);
        // The cycle's figures exist only when there is a cycle: a decaying filter reports NaN for
        // both and an empty start state.
        EXPECT_EQ(std::isnan(r.limitCyclePeakLsb), c.decays);
        EXPECT_EQ(std::isnan(r.limitCycleRmsDb), c.decays);
        EXPECT_EQ(r.limitCycleStartState.empty(), c.decays);
    }
}

TEST(AnalyzeQuantization, MeasuresTheLargestLimitCycleAndTheStateThatStartsIt) {
    // y = x + 0.4 y[n-1] truncated holds -1: 1 LSB, -90.3 dB at 16 bits. A 100 Hz Butterworth
    // low pass of order 4 at 24 bits holds a DC output of thousands of steps.
    const std::vector<Section> firstOrder = {{1, 0, 0, 1, -0.4, 0}};
    const std::vector<Section> butterworth = designSections(
        Vexa::Tessel::FamilyType::Butterworth, Vexa::Tessel::FilterType::LowPass, 4, 100);
    struct Case {
        const std::vector<Section>* sections;
        FixedPointFormat format;
    } cases[] = {{&firstOrder, {16, 64, Rounding::Truncate, true}}, {&butterworth, {}}};
    for (const Case& c : cases) {
        const std::vector<FilterCoefficients> words = ToFixedPoint(*c.sections);
        const QuantizationReport r = AnalyzeQuantization(words, *c.sections, c.format);
        // Asserted because the rest of the loop needs the start state, which is empty for a filter
        // that decays.
        ASSERT_FALSE(r.zeroInputDecays);
        // The state given starts the cycle measured: 100000 samples of zeros, then 65536.
        FixedPointCascade cascade(words, c.format);
        // The first 100000 zeros let the output settle into its cycle, and only the 65536 after
        // them are measured. The window has to match the one behind the report, since the peak is
        // compared exactly and the level to 1e-12.
        cascade.SetState(r.limitCycleStartState, 0);
        std::vector<std::int32_t> zeros(100000 + 65536, 0);
        cascade.Process(zeros);
        double peak = 0, energy = 0;
        for (std::size_t n = 100000; n < zeros.size(); ++n) {
            peak = std::max(peak, std::fabs(double(zeros[n])));
            energy += double(zeros[n]) * zeros[n];
        }
        EXPECT_EQ(r.limitCyclePeakLsb, peak);
        const double full = std::ldexp(1.0, c.format.sampleBits - 1);
        // The level is the RMS relative to full scale, 2^(sampleBits - 1) steps.
        EXPECT_NEAR(r.limitCycleRmsDb, 20 * std::log10(std::sqrt(energy / 65536) / full), 1e-12);
    }
    const QuantizationReport truncated = AnalyzeQuantization(ToFixedPoint(firstOrder), firstOrder,
                                                             {16, 64, Rounding::Truncate, true});
    EXPECT_EQ(truncated.limitCyclePeakLsb, 1.0);
    EXPECT_NEAR(truncated.limitCycleRmsDb, -20 * std::log10(32768.0), 1e-12);
    const QuantizationReport lowPass = AnalyzeQuantization(ToFixedPoint(butterworth), butterworth);
    // With a 24-bit full scale of 8388608 steps, 1000 steps is about -78 dB, so such a cycle is
    // far more than a flicker of the last bit.
    EXPECT_GT(lowPass.limitCyclePeakLsb, 1000);
    EXPECT_GT(lowPass.limitCycleRmsDb, -80);
}

TEST(AnalyzeQuantization, RefusesWhatItCannotJudge) {
    // A section that passes its input through: its words and row are valid, so each refusal below
    // comes from the one thing changed.
    const std::vector<Section> one = {{1, 0, 0, 1, 0, 0}};
    std::vector<FilterCoefficients> noField = ToFixedPoint(one);
    noField[0].SetBFormat(1, 16, 10);  // the point below the lowest fraction bit
    // One set of words against no rows: the two lists must match section by section.
    EXPECT_THROW(AnalyzeQuantization(ToFixedPoint(one), std::vector<Section>{}),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(AnalyzeQuantization(ToFixedPoint(one), one, {40, 64}),
                 Vexa::ArgumentOutOfRangeError);
    EXPECT_THROW(AnalyzeQuantization(noField, one), Vexa::ArgumentOutOfRangeError);
    // The words are good here, but a0 = 0 leaves the ideal row without a normalised form to
    // compare them with.
    EXPECT_THROW(AnalyzeQuantization(ToFixedPoint(one), std::vector<Section>{{1, 0, 0, 0, 0, 0}}),
                 Vexa::ArgumentOutOfRangeError);
}
