/*
 * Exercises the chain of biquad stages and the layouts that feed it. A transform turns an analog
 * layout of poles and zeros into a digital one, setLayout() makes stages from a digital layout and
 * scales them to its normal gain, and a separate state filters samples through them. The state,
 * not the cascade, carries the delays and the alternating offset, so one loaded cascade can be run
 * from several fresh states. Template arguments fix the storage sizes, and band transforms need
 * twice the analog size.
 */
#include "core/engine/cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/design/layout.h"
#include "core/design/transforms.h"

using namespace Dsp;

namespace {

// A cascade over its own storage, loadable from any layout.
template <int MaxStages>
struct TestCascade : Cascade {
    // The base is built before storage, so the stages can only be handed over in the body, once
    // storage exists.
    TestCascade() { setCascadeStorage(storage.getCascadeStorage()); }
    CascadeStages<MaxStages> storage;
};

using State = CascadeStages<32>::State<DirectFormII>;

}  // namespace

TEST(Layout, PairsSinglePoleAndInfinity) {
    Layout<5> storage;
    LayoutBase layout = storage;
    layout.setNormal(1.5, 2.0);
    layout.addPoleZeroConjugatePairs({-0.5, 0.5}, infinity());
    layout.addPoleZeroConjugatePairs({-0.2, 0.9}, {0, 2});
    layout.add(-0.7, infinity());
    EXPECT_EQ(layout.getNumPoles(), 5);
    EXPECT_FALSE(layout[0].isSinglePole());
    EXPECT_FALSE(layout[1].isSinglePole());
    EXPECT_TRUE(layout[2].isSinglePole());
    EXPECT_EQ(layout[0].zeros.first, infinity());
    EXPECT_EQ(layout[0].zeros.second, infinity());  // (+inf, -0) compares equal
    // Comparison cannot tell -0 from 0, so the sign bit is what shows the second zero to be the
    // conjugate.
    EXPECT_TRUE(std::signbit(layout[0].zeros.second.imag()));
    layout.reset();
    EXPECT_EQ(layout.getNumPoles(), 0);
    // reset() drops the roots but keeps the normalisation, so a reused layout needs setNormal()
    // again if its normal point or gain differs.
    EXPECT_EQ(layout.getNormalW(), 1.5);
    EXPECT_EQ(layout.getNormalGain(), 2.0);
}

TEST(Cascade, SetLayoutScalesToTheNormalGain) {
    Layout<5> storage;
    LayoutBase layout = storage;
    layout.addPoleZeroConjugatePairs(polar(0.9, 0.3), polar(1.0, 2.0));
    layout.addPoleZeroConjugatePairs(polar(0.5, 1.3), complex_t(-1, 0));
    layout.add(0.3, -0.5);
    layout.setNormal(0.7, 3.0);
    TestCascade<3> c;
    c.setLayout(layout);
    EXPECT_EQ(c.getNumStages(), 3);
    EXPECT_EQ(c[2].getA2(), 0);  // the single pole is a one-pole section
    // The normal frequency is in radians per sample and response() takes cycles per sample, hence
    // the division by two pi.
    EXPECT_NEAR(std::abs(c.response(0.7 / doubleTwoPi)), 3.0, 1e-14);

    const complex_t before = c.response(0.1);
    c.applyScale(8);
    EXPECT_NEAR(std::abs(c.response(0.1) - 8. * before), 0, 1e-13 * std::abs(before));
    EXPECT_EQ(c.getPoleZeros().size(), 3u);

    TestCascade<3> empty;
    EXPECT_EQ(empty.response(0.2), complex_t(1, 0));
}

TEST(Cascade, IntegerSamplesTruncateAfterTheOffset) {
    Layout<2> storage;
    LayoutBase layout = storage;
    layout.addPoleZeroConjugatePairs(complex_t(0, 0), complex_t(0, 0));  // y = x
    layout.setNormal(0, 1);
    TestCascade<1> c;
    c.setLayout(layout);
    CascadeStages<1>::State<DirectFormII> s;
    std::vector<std::int32_t> data = {5, 5, 5, 5};
    s.process(4, data.data(), c);
    // The offset starts negative: 5 - 1e-8 truncates to 4, then 5 + 1e-8 to 5, and so on.
    EXPECT_EQ(data, (std::vector<std::int32_t>{4, 5, 4, 5}));
}

// Random stable chains of every length against the per-sample chain, as one block, sample by
// sample and in uneven splits, for each sample type. This covers the unrolled kernels (up to
// eight stages) and the pipelined loop with its filling and draining steps.
template <class Sample>
void expectBlocksEqualPerSample(int numStages, const std::vector<Sample>& input) {
    Layout<64> storage;
    LayoutBase layout = storage;
    // The pole radius stays within 0.05 to 0.95, so the poles are inside the unit circle for any k
    // and even the longest chain is stable.
    for (int k = 0; k < numStages; ++k)
        layout.addPoleZeroConjugatePairs(polar(0.5 + 0.45 * std::sin(k + 1.0), 0.2 + 0.1 * k),
                                         polar(1.0, 2.5 - 0.05 * k));
    layout.setNormal(0, 1);
    TestCascade<32> c;
    c.setLayout(layout);

    State reference;
    std::vector<Sample> expected = input;
    for (Sample& x : expected) x = reference.process(x, c);

    for (std::size_t split :
         {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(37), input.size()}) {
        // Each split needs a new state, since delays left by the previous run would alter the
        // output.
        State s;
        std::vector<Sample> out = input;
        for (std::size_t i = 0; i < out.size(); i += split)
            s.process(static_cast<int>(std::min(split, out.size() - i)), out.data() + i, c);
        ASSERT_EQ(out, expected) << numStages << " stages, blocks of " << split;
        EXPECT_EQ(s.amount, reference.amount);
    }
}

TEST(Cascade, BlocksEqualThePerSampleChain) {
    std::vector<double> d(300);
    std::vector<float> f(300);
    std::vector<std::int32_t> i(300);
    for (std::size_t n = 0; n < d.size(); ++n) {
        d[n] = std::sin(0.37 * static_cast<double>(n)) + (n == 0 ? 1.0 : 0.0);
        f[n] = static_cast<float>(d[n]);
        i[n] = static_cast<std::int32_t>(d[n] * 1e6);
    }
    // 8 and 9 lie on either side of the switch from unrolled kernels to the pipelined loop, and 32
    // fills the cascade's storage.
    for (int stages : {1, 2, 3, 4, 5, 7, 8, 9, 13, 25, 32}) {
        expectBlocksEqualPerSample(stages, d);
        expectBlocksEqualPerSample(stages, f);
        expectBlocksEqualPerSample(stages, i);
    }
}

TEST(Cascade, NoStagesPassSamplesUnchanged) {
    Layout<2> storage;
    LayoutBase layout = storage;
    layout.setNormal(0, 1);
    TestCascade<1> c;
    c.setLayout(layout);
    CascadeStages<1>::State<DirectFormII> s;
    std::vector<double> data = {1.5, -2.0, 3.25};
    s.process(3, data.data(), c);
    EXPECT_EQ(data, (std::vector<double>{1.5, -2.0, 3.25}));
    // Three samples flip the sign three times from its positive start, so it ends negative
    // although no stage used it.
    EXPECT_EQ(s.amount, -1e-8);  // the offset keeps its rhythm
    EXPECT_EQ(c.response(0.3), complex_t(1, 0));
}

TEST(Cascade, ResetKeepsTheOffsetSign) {
    State s;
    s.ac();
    s.reset();
    EXPECT_EQ(s.amount, -1e-8);
}

TEST(Transforms, MapRootsAndNormalPoints) {
    Layout<3> analogStorage;
    LayoutBase analog = analogStorage;
    analog.addPoleZeroConjugatePairs(polar(1, 2.3), infinity());
    analog.add(-1, infinity());
    analog.setNormal(0, 1);
    Layout<6> digitalStorage;
    LayoutBase digital = digitalStorage;

    // The bilinear map is z = (1 + s) / (1 - s) with s scaled by f, which also sends a zero at
    // infinity to -1.
    LowPassTransform(0.25, digital, analog);  // f = tan(pi/4) = 1: pole -1 maps to 0
    EXPECT_EQ(digital.getNumPoles(), 3);
    EXPECT_NEAR(std::abs(digital[1].poles.first), 0, 1e-16);
    EXPECT_EQ(digital[0].zeros.first, complex_t(-1, 0));

    // High pass reverses the axis: zeros at infinity land on 1 and the normal point 0 moves to pi.
    // Each transform replaces what digital held before.
    HighPassTransform(0.1, digital, analog);
    EXPECT_EQ(digital[0].zeros.first, complex_t(1, 0));
    EXPECT_EQ(digital.getNormalW(), doublePi);

    BandPassTransform(0.1, 0.05, digital, analog);
    EXPECT_EQ(digital.getNumPoles(), 6);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(digital[i].isSinglePole());
    // Even the single analog pole becomes a pair, with its zero at infinity split into -1 and 1.
    EXPECT_EQ(digital[2].zeros.first, complex_t(-1, 0));
    EXPECT_EQ(digital[2].zeros.second, complex_t(1, 0));
    const double lo = doubleTwoPi * 0.1 - doublePi * 0.05, hi = lo + doubleTwoPi * 0.05;
    EXPECT_NEAR(digital.getNormalW(), 2 * std::atan(std::sqrt(std::tan(lo / 2) * std::tan(hi / 2))),
                1e-15);

    BandStopTransform(0.1, 0.05, digital, analog);
    EXPECT_NEAR(std::abs(digital[0].zeros.first), 1, 1e-15);  // the notch lies on the circle
    EXPECT_EQ(digital[0].zeros.second, std::conj(digital[0].zeros.first));
    EXPECT_EQ(digital.getNormalW(), doublePi);
    // The choice turns exactly at 0.25: there the gain is normalised at 0, and just below it at
    // pi, the end farther from the notch.
    BandStopTransform(0.25, 0.05, digital, analog);
    EXPECT_EQ(digital.getNormalW(), 0);
    BandStopTransform(std::nextafter(0.25, 0), 0.05, digital, analog);
    EXPECT_EQ(digital.getNormalW(), doublePi);

    Layout<2> shelfStorage;
    LayoutBase shelf = shelfStorage;
    shelf.setNormal(doublePi, 1);
    HighPassTransform(0.1, digital, shelf);
    EXPECT_EQ(digital.getNormalW(), 0);
}

TEST(Transforms, BandEdgesAreClamped) {
    Layout<2> analogStorage;
    LayoutBase analog = analogStorage;
    analog.addPoleZeroConjugatePairs(polar(1, 2.3), infinity());
    analog.setNormal(0, 1);
    Layout<4> digitalStorage;
    LayoutBase digital = digitalStorage;
    // Lower edge below 1e-8 starts at 1e-8, upper edge past pi - 1e-8 ends there.
    BandPassTransform(0.01, 0.5, digital, analog);
    // Without the clamp the lower edge would be 0.02 * pi - 0.5 * pi, below zero, and the square
    // root of the negative tangent product would be NaN.
    const double lo = 1e-8, hi = doubleTwoPi * 0.01 - doublePi * 0.5 + doubleTwoPi * 0.5;
    EXPECT_NEAR(digital.getNormalW(), 2 * std::atan(std::sqrt(std::tan(lo / 2) * std::tan(hi / 2))),
                1e-15);
    BandPassTransform(0.45, 0.3, digital, analog);
    // The unclamped upper edge would be 0.9 * pi + 0.3 * pi, past Nyquist. Once clamped, its half
    // lies just under pi / 2, where tan is about 2e8 and magnifies rounding, so the tolerance is
    // wider than above.
    const double lo2 = doubleTwoPi * 0.45 - doublePi * 0.3, hi2 = std::numbers::pi - 1e-8;
    EXPECT_NEAR(digital.getNormalW(),
                2 * std::atan(std::sqrt(std::tan(lo2 / 2) * std::tan(hi2 / 2))), 1e-12);
}
