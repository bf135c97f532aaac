/*
 * Checks the filter containers around the RBJ designs: how parameters are looked up, set and
 * copied, and how blocks of samples pass through a design and its state. Parameters are addressed
 * by slot or by identity, and a change shows up in response(), which the tests use to tell whether
 * the filter was designed again. Processing takes an array of channel pointers and overwrites the
 * samples in place, with state carried from block to block until reset().
 */
#include "core/filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/design/rbj.h"

using namespace Dsp;

namespace {
using LowPass = FilterDesign<RBJ::Design::LowPass, 1, DirectFormII>;
using BandPass = FilterDesign<RBJ::Design::BandPass1, 1, DirectFormII>;
using LowShelf = FilterDesign<RBJ::Design::LowShelf, 1, DirectFormII>;
constexpr int orderId = static_cast<int>(ParamID::Order);
constexpr int frequencyId = static_cast<int>(ParamID::Frequency);
}  // namespace

TEST(Filter, DefaultParamsOfTheLowPass) {
    LowPass f;
    const Params p = f.getDefaultParams();
    // Slots past the three this filter uses must read as zero.
    const double expected[] = {44100, 2000, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < maxParameters; ++i) EXPECT_EQ(p[i], expected[i]);
}

TEST(Filter, ParameterSlotsByIdentity) {
    LowPass f;
    f.setParams(f.getDefaultParams());
    const complex_t before = f.response(0.1);
    // An identity the filter lacks is reported as -1, not as an error.
    EXPECT_EQ(f.findParamId(orderId), -1);
    f.setParamById(orderId, 7);  // no such slot: nothing changes
    EXPECT_EQ(f.response(0.1), before);
    EXPECT_EQ(f.findParamId(frequencyId), 1);
    f.setParamById(frequencyId, 1000);
    EXPECT_EQ(f.getParam(1), 1000);
    EXPECT_NE(f.response(0.1), before);

    // Valid slots are 0 to 2, so 3 is the first one past the end; -1 tests the lower side.
    for (int bad : {3, 8, -1}) {
        try {
            f.getParamInfo(bad);
            FAIL() << bad;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "invalid usage of ParamInfo");
        }
    }
}

TEST(Filter, CopyParamsClampsToTheReceivingRanges) {
    LowShelf shelf;
    Params p = shelf.getDefaultParams();
    p[0] = 8000;   // below the sample rate range
    p[1] = 30000;  // above the frequency range
    shelf.setParams(p);
    EXPECT_EQ(shelf.getParam(0), 8000);  // setParams does not clamp

    BandPass band;
    // Values are matched by identity and then limited to the receiver's ranges: 8000 rises to
    // 11025 and 30000 drops to 22040.
    band.copyParamsFrom(&shelf);
    EXPECT_EQ(band.getParam(0), 11025);
    EXPECT_EQ(band.getParam(1), 22040);
    EXPECT_EQ(band.getParam(2), 1);  // no counterpart: default bandwidth

    // Moves a slot away from its default, so that the copy from null has something to restore.
    band.setParam(0, 8000);
    EXPECT_EQ(band.getParam(0), 8000);
    band.copyParamsFrom(nullptr);
    const Params defaults = band.getDefaultParams();
    for (int i = 0; i < band.getNumParams(); ++i) EXPECT_EQ(band.getParam(i), defaults[i]);
    // Comparing with a freshly designed filter shows that the copy also recomputed the
    // coefficients, not just the stored parameters.
    BandPass designed;
    designed.setParams(designed.getDefaultParams());
    EXPECT_EQ(band.response(0.05), designed.response(0.05));
}

TEST(Filter, ProcessingThroughTheContainer) {
    LowPass f;
    f.setParams(f.getDefaultParams());
    EXPECT_EQ(f.getNumChannels(), 1);
    std::vector<double> untouched = {1, 2, 3};
    double* channel = untouched.data();
    // A count of zero must leave the buffer alone.
    f.process(0, &channel);
    EXPECT_EQ(untouched, (std::vector<double>{1, 2, 3}));

    // An odd count leaves the offset at -1e-8, so after reset the next block starts with +1e-8:
    // only the offset's sign differs.
    std::vector<double> once(63, 1.0);
    channel = once.data();
    f.process(63, &channel);
    f.reset();
    std::vector<double> again(63, 1.0);
    channel = again.data();
    f.process(63, &channel);
    for (int i = 0; i < 63; ++i) EXPECT_NEAR(again[i], once[i], 1e-7);
    EXPECT_NE(again, once);
}

TEST(SimpleFilter, ProcessesWithoutDispatch) {
    SimpleFilter<RBJ::LowPass, 1, DirectFormII> simple;
    // These are the container's default values, so both paths run the same design and must agree
    // exactly, even in float.
    simple.setup(44100, 2000, 1);
    LowPass container;
    container.setParams(container.getDefaultParams());
    std::vector<float> a(100, 0.5f), b(100, 0.5f);
    float* ca = a.data();
    float* cb = b.data();
    simple.process(100, &ca);
    container.process(100, &cb);
    EXPECT_EQ(a, b);
}

TEST(ChannelsState, ChannelsRunIndependently) {
    RBJ::Design::LowPass design;
    Params p;
    p.clear();
    p[0] = 48000;
    p[1] = 1000;
    p[2] = 0.7;
    design.setParams(p);
    // Each channel needs its own history: with a shared one, the right channel would start from
    // where the left ended and the outputs would differ.
    ChannelsState<2, Biquad::State<DirectFormII>> state;
    std::vector<double> left(50, 1.0), right(50, 1.0);
    double* channels[] = {left.data(), right.data()};
    state.process(50, channels, design);
    EXPECT_EQ(left, right);
}
