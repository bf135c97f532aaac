/*
 * Tests one second-order section from pole placement through coefficients and frequency response
 * to filtered samples. A DF2State holds two delays and a 1e-8 offset whose sign flips before each
 * sample, so an expected output depends on how many samples that state has already processed. The
 * per-sample call serves as the definition, and block processing must match it bit for bit,
 * including the offset it leaves behind.
 */
#include "core/engine/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

using namespace Dsp;

namespace {
using DF2State = BiquadBase::State<DirectFormII>;
constexpr double pi = std::numbers::pi;
}  // namespace

TEST(PoleZeroPair, SinglePoleMeansBothSecondMembersZero) {
    EXPECT_TRUE(PoleZeroPair().isSinglePole());
    EXPECT_TRUE(PoleZeroPair({0.5, 0}, {-1, 0}).isSinglePole());
    EXPECT_TRUE(PoleZeroPair({0.5, 0}, {-1, 0}, {-0.0, 0}, {0, -0.0}).isSinglePole());
    EXPECT_FALSE(PoleZeroPair({0.5, 0}, {-1, 0}, {0.5, 0}, {0, 0}).isSinglePole());
    // NaN compares unequal to zero, so a NaN second zero counts as present, while the signed zeros
    // above compare equal to zero.
    EXPECT_FALSE(PoleZeroPair({0.5, 0}, {-1, 0}, {0, 0}, {NAN, 0}).isSinglePole());
}

TEST(Biquad, SetCoefficientsNormalisesByA0) {
    Biquad b;
    b.setCoefficients(2, 1, 0.5, 4, 2, 1);
    EXPECT_EQ(b.getA0(), 2);
    EXPECT_EQ(b.getA1(), 1);
    EXPECT_EQ(b.getA2(), 0.5);
    EXPECT_EQ(b.getB0(), 4);
    EXPECT_EQ(b.getB1(), 2);
    EXPECT_EQ(b.getB2(), 1);
    // The getters give back the unscaled values, while normalized() divides by a0: with a0 = 2, b0
    // = 4 becomes 2 and a2 = 0.5 becomes 0.25.
    const auto c = b.normalized();
    EXPECT_EQ(c.a1, 0.5);
    EXPECT_EQ(c.a2, 0.25);
    EXPECT_EQ(c.b0, 2);
    EXPECT_EQ(c.b1, 1);
    EXPECT_EQ(c.b2, 0.5);
}

TEST(Biquad, IdentityPassesInputPlusTheAlternatingOffset) {
    Biquad b;
    b.setIdentity();
    for (double f : {0.0, 0.1, 0.25, 0.5}) EXPECT_EQ(b.response(f), complex_t(1, 0));
    DF2State s;
    EXPECT_EQ(s.process(1.0, b), 1.0 - 1e-8);
    EXPECT_EQ(s.process(1.0, b), 1.0 + 1e-8);
    EXPECT_EQ(s.process(0.0, b), -1e-8);
}

TEST(Biquad, OnePoleSection) {
    Biquad b;
    b.setOnePole({0.5, 0.7}, {-1, 0.3});  // imaginary parts ignored
    EXPECT_EQ(b.getA1(), -0.5);
    EXPECT_EQ(b.getA2(), 0);
    EXPECT_EQ(b.getB1(), 1);
    EXPECT_EQ(b.getB2(), 0);
    // At frequency 0, z = 1, so the response is (1 + 1) / (1 - 0.5) = 4.
    EXPECT_EQ(b.response(0), complex_t(4, 0));
    const auto pz = b.getPoleZeros();
    ASSERT_EQ(pz.size(), 1u);
    EXPECT_EQ(pz[0].poles.first, complex_t(0.5, 0));
    EXPECT_EQ(pz[0].zeros.first, complex_t(-1, 0));
    EXPECT_TRUE(pz[0].isSinglePole());
}

TEST(Biquad, TwoPoleSectionAndItsPolesBack) {
    const complex_t p = polar(0.9, pi / 4);
    const complex_t z = polar(1.0, pi / 2);
    Biquad b;
    b.setTwoPole(p, z, std::conj(p), std::conj(z));
    EXPECT_EQ(b.getA1(), -2 * 0.9 * std::cos(pi / 4));
    EXPECT_DOUBLE_EQ(b.getA2(), 0.81);
    const BiquadPoleState bps(b);
    EXPECT_NEAR(std::abs(bps.poles.first - std::conj(p)), 0, 1e-15);  // negative imaginary first
    EXPECT_NEAR(std::abs(bps.poles.second - p), 0, 1e-15);
    EXPECT_NEAR(std::abs(bps.zeros.second - z), 0, 1e-15);
    EXPECT_EQ(bps.gain, 1);

    // Two real poles, decided independently of the zeros.
    b.setTwoPole({0.5, 0}, {0, 1}, {-0.25, 0}, {0, -1});
    // The denominator is (1 - 0.5/z)(1 + 0.25/z), so a1 = -(0.5 - 0.25) and a2 = 0.5 * -0.25.
    EXPECT_EQ(b.getA1(), -0.25);
    EXPECT_EQ(b.getA2(), -0.125);
    EXPECT_EQ(b.getB1(), 0);
    EXPECT_EQ(b.getB2(), 1);
}

TEST(Biquad, ScaleAndNyquist) {
    Biquad b;
    b.setCoefficients(1, -0.3, 0.2, 0.5, 0.25, 0.125);
    const complex_t before = b.response(0.13);
    b.applyScale(0.5);
    EXPECT_NEAR(std::abs(b.response(0.13) - 0.5 * before), 0, 1e-16);
    // z = -1: (b0 - b1 + b2) / (1 - a1 + a2)
    EXPECT_NEAR(std::abs(b.response(0.5) - complex_t(0.5 * (0.5 - 0.25 + 0.125) / 1.5)), 0, 1e-15);
}

TEST(Biquad, ZeroInputProducesOnlyTheOffsetsResponse) {
    Biquad b;
    b.setCoefficients(1, -0.5, 0.25, 1, 0, 0);
    DF2State s;
    EXPECT_EQ(s.process(0.0, b), -1e-8);  // w = -1e-8, y = b0 w
    EXPECT_EQ(s.delay1, -1e-8);
}

// The block loop against the per-sample definition, in one block, sample by sample and in uneven
// splits, for each sample type.
template <class Sample>
void expectBlocksEqualSampleBySample(const std::vector<Sample>& input) {
    Biquad b;
    b.setCoefficients(1.2, -1.1, 0.5, 0.3, 0.6, 0.3);
    std::vector<Sample> expected = input;
    DF2State reference;
    for (Sample& x : expected) x = reference.process(x, b);

    for (int split : {1, 3, 7, 1000}) {
        DF2State s;
        std::vector<Sample> out = input;
        for (std::size_t i = 0; i < out.size(); i += static_cast<std::size_t>(split)) {
            // The last block is cut to what is left: 200 samples in blocks of 7 end with one of 4,
            // and a split of 1000 gives a single block of 200.
            const int n = static_cast<int>(std::min<std::size_t>(split, out.size() - i));
            s.process(n, out.data() + i, b);
        }
        EXPECT_EQ(out, expected) << "blocks of " << split;
        // Equal samples alone would not reveal a block loop that leaves the wrong offset sign for
        // the next call.
        EXPECT_EQ(s.amount, reference.amount);
    }
}

TEST(DirectFormII, BlocksEqualSampleBySample) {
    std::vector<double> d;
    std::vector<float> f;
    std::vector<std::int32_t> i;
    for (int n = 0; n < 200; ++n) {
        d.push_back(std::sin(0.1 * n) + (n == 3));
        f.push_back(static_cast<float>(d.back()));
        i.push_back(static_cast<std::int32_t>(1e6 * d.back()));
    }
    expectBlocksEqualSampleBySample(d);
    expectBlocksEqualSampleBySample(f);
    expectBlocksEqualSampleBySample(i);
}

TEST(DirectFormII, IntegerOutputTruncatesAndSaturates) {
    Biquad gain;
    DF2State s;
    struct Case {
        double gain;
        std::int32_t in, out;
    } cases[] = {
        {0.58, 5, 2},  // 2.9 -> 2 (offset -1e-8 first)
        {-0.58, 5, -2},
        {1.0, 5, 4},  // 5 - 1e-8 truncates to 4
        {1.0, 5, 5},  // +1e-8
        {1e3, 2147483647, 2147483647},
        {1e3, -2147483647, -2147483647 - 1},
    };
    // One state serves every case, so the offset sign follows the table order: minus for the
    // first, plus for the second, and so on. Reordering or inserting a case changes whether 1.0 *
    // 5 gives 4 or 5.
    for (const Case& c : cases) {
        gain.setCoefficients(1, 0, 0, c.gain, 0, 0);
        EXPECT_EQ(s.process(c.in, gain), c.out) << c.gain << " * " << c.in;
    }
    // Dividing by a0 = 0 makes 0/0, and a NaN result must become 0, since converting NaN to an
    // integer is undefined in C++.
    gain.setCoefficients(0, 0, 0, 1, 0, 0);  // NaN coefficients
    EXPECT_EQ(s.process(7, gain), 0);
}

TEST(DirectFormII, ResetKeepsTheOffsetAlternating) {
    Biquad b;
    b.setIdentity();
    DF2State s;
    s.process(0.0, b);  // -1e-8
    s.reset();
    EXPECT_EQ(s.delay1, 0);
    EXPECT_EQ(s.delay2, 0);
    // The sample before the reset used -1e-8, so this one uses +1e-8; a reset that also restored
    // the sign would give -1e-8 again.
    EXPECT_EQ(s.process(0.0, b), 1e-8);
}
