/*
 * Checks the descriptions of filter parameters and the array that holds parameter values. A
 * description maps between a control value, whose upper end is 1, and a native value in the
 * parameter's own unit; clamping, text output and the catalogue of predefined parameters are
 * checked on top of that mapping. Limits are tested as the conversions compute them, which need
 * not be round figures. Results are compared exactly where they must be reproducible, and with a
 * relative tolerance where a round trip may lose bits.
 */
#include "core/design/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using Dsp::ParamID;
using Dsp::ParamInfo;

TEST(ParamInfo, DefaultConstructionIsRefused) {
    // FAIL returns from the test, so reaching it means that the constructor did not throw.
    try {
        ParamInfo info;
        FAIL() << "constructed";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "invalid usage of ParamInfo");
    }
}

TEST(ParamInfo, ClampUsesTheComputedEndsOfEachConversion) {
    const ParamInfo cutoff = ParamInfo::defaultCutoffFrequencyParam();
    EXPECT_EQ(cutoff.clamp(5.0), 10.000000000000004);  // exact: log/pow round trip in base 1.5
    EXPECT_EQ(cutoff.clamp(30000.0), 22040.0);
    // Inside the range the value comes back unchanged, without the rounding of a trip through the
    // control value.
    EXPECT_EQ(cutoff.clamp(1234.5), 1234.5);

    const ParamInfo q = ParamInfo::defaultQParam();
    EXPECT_EQ(q.clamp(100.0), 16.0);
    EXPECT_EQ(q.clamp(0.01), 0.0625);
    // NaN is passed through and not replaced by one of the ends.
    EXPECT_TRUE(std::isnan(q.clamp(NAN)));

    const ParamInfo order = ParamInfo::orderParam(50);
    // Midway between 1 and 50 is 25.5; an order is a whole number, here the one above.
    EXPECT_EQ(order.toNativeValue(0.5), 26.0);
    EXPECT_EQ(order.clamp(0.2), 1.0);
    EXPECT_EQ(order.clamp(60.0), 50.0);
    EXPECT_EQ(order.getId(), ParamID::Order);
    EXPECT_EQ(order.getDefaultValue(), 2.0);
}

TEST(ParamInfo, ConversionsRoundTrip) {
    EXPECT_EQ(ParamInfo::defaultGainParam().toNativeValue(0.5), 0.0);
    EXPECT_EQ(ParamInfo::defaultSampleRateParam().toNativeValue(1.0), 192000.0);
    for (const ParamInfo& info :
         {ParamInfo::defaultCutoffFrequencyParam(), ParamInfo::defaultQParam(),
          ParamInfo::defaultSlopeParam(), ParamInfo::defaultRippleDbParam()}) {
        // The tolerance is relative to the default, which works because these four are positive:
        // 2000, 1, 1 and 0.01.
        const double v = info.getDefaultValue();
        EXPECT_NEAR(info.toNativeValue(info.toControlValue(v)), v, 1e-12 * v) << info.getName();
    }
}

TEST(ParamInfo, TextFormats) {
    const ParamInfo gain = ParamInfo::defaultGainParam();
    const ParamInfo hz = ParamInfo::defaultSampleRateParam();
    const ParamInfo real = ParamInfo::defaultQParam();
    const ParamInfo order = ParamInfo::orderParam(25);
    // Decibels show three significant digits. Hertz and orders are cut toward zero, so -0.5 gives
    // 0 without a sign. An order too large for an int is held at 2147483647 and NaN gives 0, since
    // C++ leaves converting such a double to int undefined.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {gain.toString(-6.0), "-6.00 dB"}, {gain.toString(0.5), "0.500 dB"},
        {gain.toString(48.0), "48.0 dB"},  {gain.toString(10.0), "10.0 dB"},
        {hz.toString(2000.7), "2000 Hz"},  {hz.toString(-0.5), "0 Hz"},
        {real.toString(1.0), "1.000"},     {real.toString(std::numbers::pi / 2), "1.571"},
        {order.toString(2.9), "2"},        {order.toString(1e300), "2147483647"},
        {order.toString(NAN), "0"},        {gain.toString(NAN), "nan dB"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

TEST(ParamInfo, Catalogue) {
    // Cutoff and center frequency share id, label and range, so the name alone tells them apart.
    struct Case {
        ParamInfo info;
        ParamID id;
        const char *label, *name;
        double lo, hi, byDefault;  // native ends as clamp computes them
    } cases[] = {
        {ParamInfo::defaultSampleRateParam(), ParamID::SampleRate, "Fs", "Sample Rate", 11025,
         192000, 44100},
        {ParamInfo::defaultCutoffFrequencyParam(), ParamID::Frequency, "Fc", "Cutoff Frequency", 10,
         22040, 2000},
        {ParamInfo::defaultCenterFrequencyParam(), ParamID::Frequency, "Fc", "Center Frequency", 10,
         22040, 2000},
        {ParamInfo::defaultQParam(), ParamID::Q, "Q", "Resonance", 0.0625, 16, 1},
        {ParamInfo::defaultBandwidthParam(), ParamID::Bandwidth, "BW", "Bandwidth (Octaves)",
         0.0625, 16, 1},
        {ParamInfo::defaultBandwidthHzParam(), ParamID::BandwidthHz, "BW", "Bandwidth (Hz)", 10,
         22040, 1720},
        {ParamInfo::defaultGainParam(), ParamID::Gain, "Gain", "Gain", -24, 24, -6},
        {ParamInfo::defaultSlopeParam(), ParamID::Slope, "Slope", "Slope", 0.25, 4, 1},
        {ParamInfo::defaultRippleDbParam(), ParamID::RippleDb, "Ripple", "Ripple dB", 0.001, 12,
         0.01},
        {ParamInfo::defaultStopDbParam(), ParamID::StopDb, "Stop", "Stopband dB", 3, 60, 48},
        {ParamInfo::defaultRolloffParam(), ParamID::Rolloff, "W", "Transition Width", -16, 4, 0},
        {ParamInfo::defaultPoleRhoParam(), ParamID::PoleRho, "Pd", "Pole Distance", 0, 1, 0.5},
        {ParamInfo::defaultPoleThetaParam(), ParamID::PoleTheta, "Pa", "Pole Angle", 0,
         std::numbers::pi, std::numbers::pi / 2},
        {ParamInfo::defaultZeroRhoParam(), ParamID::ZeroRho, "Pd", "Zero Distance", 0, 1, 0.5},
        {ParamInfo::defaultZeroThetaParam(), ParamID::ZeroTheta, "Pa", "Zero Angle", 0,
         std::numbers::pi, std::numbers::pi / 2},
        {ParamInfo::defaultPoleRealParam(), ParamID::PoleReal, "A1", "Pole Real", -1, 1, 0.25},
        {ParamInfo::defaultZeroRealParam(), ParamID::ZeroReal, "B1", "Zero Real", -1, 1, -0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.getId(), c.id);
        EXPECT_STREQ(c.info.getLabel(), c.label);
        EXPECT_STREQ(c.info.getName(), c.name);
        // Arguments of 1e9 lie far outside the ranges, so clamp must return its ends. The upper
        // end scales both tolerances, because a lower end of 0 would leave none.
        EXPECT_NEAR(c.info.clamp(-1e9), c.lo, 1e-12 * std::fabs(c.hi));
        EXPECT_NEAR(c.info.clamp(1e9), c.hi, 1e-12 * std::fabs(c.hi));
        EXPECT_EQ(c.info.getDefaultValue(), c.byDefault);
    }
}

TEST(Params, ClearZeroesEveryEntry) {
    Dsp::Params p;
    // Filling with i + 1 makes entry 0 nonzero as well, so an entry that clear skips is found.
    for (int i = 0; i < Dsp::maxParameters; ++i) p[i] = i + 1;
    p.clear();
    for (int i = 0; i < Dsp::maxParameters; ++i) EXPECT_EQ(p[i], 0.0);
}
