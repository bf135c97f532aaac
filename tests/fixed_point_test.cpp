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

__extension__ typedef __int128 i128;

// The export's words read as its hardware does: B an 18-bit field in bits 14..31 with 16
// fraction bits, A a 35-bit field in bits 0..34 with 33 fraction bits.
i128 signedField(std::uint64_t word, int lowest, int width) {
    const i128 field = static_cast<i128>((word >> lowest) & ((std::uint64_t(1) << width) - 1));
    return field >= (i128(1) << (width - 1)) ? field - (i128(1) << width) : field;
}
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
    const i128 m = i128(1) << bits;
    i128 r = v % m;
    if (r < 0) r += m;
    return r >= m / 2 ? r - m : r;
}

// floor(v / 2^s) by division, and the rounding modes from the quotient and remainder.
i128 roundedQuotient(i128 v, int s, Rounding mode) {
    const i128 d = i128(1) << s;
    i128 q = v / d, r = v % d;
    if (r < 0) {
        q -= 1;
        r += d;
    }
    if (mode == Rounding::Truncate) return q;
    if (2 * r > d) return q + 1;
    if (2 * r < d) return q;
    return mode == Rounding::HalfUp ? q + 1 : q + (q % 2 != 0);
}

// The datapath sample by sample, every section in turn: exact products in 128 bits.
struct Model {
    Model(const std::vector<FilterCoefficients>& c, FixedPointFormat f) : format(f) {
        for (const auto& s : c) words.push_back(modelWords(s));
        x.assign(c.size(), {0, 0});
        y.assign(c.size(), {0, 0});
    }
    std::int32_t step(std::int32_t in) {
        i128 v = in;
        const i128 lo = -(i128(1) << (format.sampleBits - 1)), hi = -lo - 1;
        for (std::size_t k = 0; k < words.size(); ++k) {
            const ModelWords& w = words[k];
            const i128 exact =
                (w.b[0] * v + w.b[1] * x[k][0] + w.b[2] * x[k][1]) * (i128(1) << 17) -
                (w.a[0] * y[k][0] + w.a[1] * y[k][1]);
            const i128 acc = wrapTo(exact, format.accumulatorBits);
            const i128 q = roundedQuotient(acc, 33, format.rounding);
            const i128 out = format.saturate ? std::clamp(q, lo, hi) : wrapTo(q, format.sampleBits);
            overflows += acc != exact || out != q;
            x[k] = {v, x[k][0]};
            y[k] = {out, y[k][0]};
            v = out;
        }
        return static_cast<std::int32_t>(v);
    }
    FixedPointFormat format;
    std::vector<ModelWords> words;
    std::vector<std::array<i128, 2>> x, y;
    std::uint64_t overflows = 0;
};

std::vector<Section> designSections(Vexa::Tessel::FamilyType family, Vexa::Tessel::FilterType type,
                                    int order, double hz) {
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
    const std::int64_t full = std::int64_t(1) << (bits - 1);
    std::mt19937_64 random(bits);
    std::uniform_int_distribution<std::int64_t> any(-full, full - 1);
    std::vector<std::int32_t> noise(3000), runs(3000), sines(3000);
    for (std::size_t n = 0; n < 3000; ++n) {
        noise[n] = static_cast<std::int32_t>(any(random));
        runs[n] = static_cast<std::int32_t>((n / 700) % 2 ? -full : full - 1);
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
    std::mt19937 random(7);
    int runs = 0, overflowing = 0;
    for (const auto& words : cascades)
        for (int bits : {16, 24, 32})
            for (int accumulator : {40, 49, 57, 64})
                for (Rounding rounding : {Rounding::Truncate, Rounding::HalfUp, Rounding::HalfEven})
                    for (bool saturate : {true, false}) {
                        const FixedPointFormat format{bits, accumulator, rounding, saturate};
                        for (const auto& input : signals(bits)) {
                            Model model(words, format);
                            std::vector<std::int32_t> expected = input;
                            for (auto& v : expected) v = model.step(v);
                            FixedPointCascade whole(words, format), blocks(words, format);
                            std::vector<std::int32_t> one = input, split = input;
                            whole.Process(one);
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
