/*
 * Checks three layers in the order a caller meets them: a parameter set that remembers what was
 * written to it, a factory that turns a set into a filter, and the handle that runs the filter.
 * Most tests fill a ParamsNet, pass it to FilterFactoryNet::CreateFilter and judge the returned
 * FilterNet by its frequency response, its sections or the samples it rewrites in place. Expected
 * values come from closed formulas or from a second filter built another way. Every test builds
 * its own sets and handles, so the order in which they run does not matter.
 */
#include "vexa/tessel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "core/design/params.h"

using namespace Vexa::Tessel;
using Dsp::ParamID;

namespace {

// Passes only if the call throws Error, or a type derived from it, with exactly this message.
// ADD_FAILURE records a failure without throwing, so a call that returns normally does not end the
// test. An exception of another type is not caught here and leaves the helper.
template <class Error>
void expectError(const std::function<void()>& call, const char* message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// Returns a new set on every call, holding just the two values the RBJ, Butterworth and Notch
// tests need. A test may therefore add a Q or an order to its set without affecting another one.
std::shared_ptr<ParamsNet> params(double sampleRate, double frequency) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(sampleRate);
    p->Frequency(frequency);
    return p;
}

}  // namespace

TEST(ParamsNet, NewSetHoldsNothing) {
    ParamsNet p;
    EXPECT_TRUE(p.GetContainedParameterNames().empty());
    // The lookup by id returns 0.0 for an absent parameter, where the named getters throw. A
    // stored 0.0 looks the same, so only the Contains methods can tell the two apart.
    for (int id = 0; id <= 16; ++id) {
        EXPECT_FALSE(p.ContainsParameter(static_cast<ParameterNames>(id)));
        EXPECT_FALSE(p.ContainsDspFilterParameter(static_cast<ParamID>(id)));
        EXPECT_EQ(p.GetParameterForDspFilterParameter(static_cast<ParamID>(id)), 0.0);
    }
}

TEST(ParamsNet, GettersOfUnwrittenParametersAndRefusedValues) {
    ParamsNet p;
    // All the lambdas capture the same p. The rows stay independent only because a refused value
    // leaves nothing behind: a setter that stored one would break its own row's second get and the
    // final check for an empty set.
    struct Case {
        std::function<void()> get;
        const char* notSet;
        std::function<void()> refuse;  // empty: the setter checks nothing
        const char* invalid;
    } cases[] = {
        {[&] { p.SampleRate(); }, "Sample rate has not been set!", [&] { p.SampleRate(0.0); },
         "Invalid sample rate!"},
        {[&] { p.Frequency(); }, "Frequency has not been set!", [&] { p.Frequency(-1.0); },
         "Invalid frequency!"},
        {[&] { p.Q(); }, "Q has not been set!", [&] { p.Q(-0.0); }, "Invalid Q!"},
        {[&] { p.Bandwidth(); }, "Bandwidth has not been set!", [&] { p.Bandwidth(0.0); },
         "Invalid Bandwidth!"},
        {[&] { p.BandwidthHz(); }, "BandwidthHz has not been set!", [&] { p.BandwidthHz(-5.0); },
         "Invalid BandwidthHz!"},
        {[&] { p.Gain(); }, "Gain has not been set!", {}, nullptr},
        {[&] { p.Slope(); }, "Slope has not been set!", [&] { p.Slope(0.0); }, "Invalid Slope!"},
        {[&] { p.Order(); }, "Order has not been set!", [&] { p.Order(-1); }, "Invalid Order!"},
        {[&] { p.RippleDb(); }, "RippleDb has not been set!", [&] { p.RippleDb(0.0); },
         "Invalid RippleDb!"},
        {[&] { p.StopDb(); }, "StopDb has not been set!", {}, nullptr},
        {[&] { p.Rolloff(); }, "Rolloff has not been set!", {}, nullptr},
        {[&] { p.PoleRho(); }, "PoleRho has not been set!", {}, nullptr},
        {[&] { p.PoleTheta(); }, "PoleTheta has not been set!", {}, nullptr},
        {[&] { p.ZeroRho(); }, "ZeroRho has not been set!", {}, nullptr},
        {[&] { p.ZeroTheta(); }, "ZeroTheta has not been set!", {}, nullptr},
        {[&] { p.PoleReal(); }, "PoleReal has not been set!", {}, nullptr},
        {[&] { p.ZeroReal(); }, "ZeroReal has not been set!", {}, nullptr},
    };
    for (const Case& c : cases) {
        expectError<Vexa::InvalidOperationError>(c.get, c.notSet);
        // An empty std::function tests false. Calling it would throw std::bad_function_call, so
        // rows without a range check stop after their first get.
        if (c.refuse) {
            expectError<Vexa::ArgumentOutOfRangeError>(c.refuse, c.invalid);
            expectError<Vexa::InvalidOperationError>(c.get, c.notSet);  // nothing stored
        }
    }
    // A refused write must not register the parameter's name either, so the list is checked as
    // well as the values.
    EXPECT_TRUE(p.GetContainedParameterNames().empty());
}

TEST(ParamsNet, AcceptedValuesAndFirstWriteOrder) {
    ParamsNet p;
    p.Q(2.0);
    p.SampleRate(48000.0);
    // Writing Q again replaces its value but keeps its place: the list below still starts with Q,
    // then SampleRate, and holds Q once.
    p.Q(3.0);
    p.SampleRate(NAN);  // NaN is not <= 0
    // Zero is the lowest order accepted, while the table above has -1 refused. Gain, StopDb and
    // PoleRho take negative or zero values unchecked.
    p.Order(0);
    p.Gain(-6.0);
    p.StopDb(-1.0);
    p.PoleRho(0.0);
    EXPECT_EQ(p.GetContainedParameterNames(),
              (std::vector<ParameterNames>{ParameterNames::Q, ParameterNames::SampleRate,
                                           ParameterNames::Order, ParameterNames::Gain,
                                           ParameterNames::StopDb, ParameterNames::PoleRho}));
    EXPECT_EQ(p.Q(), 3.0);
    // NaN compares unequal to itself, so EXPECT_EQ could not confirm the stored value.
    EXPECT_TRUE(std::isnan(p.SampleRate()));
    EXPECT_EQ(p.Order(), 0);
    EXPECT_EQ(p.Gain(), -6.0);
    EXPECT_EQ(p.StopDb(), -1.0);
    EXPECT_EQ(p.PoleRho(), 0.0);

    ParamsNet f;
    f.Frequency(2000.0);
    EXPECT_TRUE(f.ContainsDspFilterParameter(ParamID::Frequency));
    EXPECT_EQ(f.GetParameterForDspFilterParameter(ParamID::Frequency), 2000.0);
    EXPECT_FALSE(f.ContainsDspFilterParameter(ParamID::Q));
    EXPECT_EQ(f.GetParameterForDspFilterParameter(ParamID::Q), 0.0);
}

TEST(Factory, UnsupportedPairsYieldAHandleWithoutFilter) {
    // Covers three ways to miss: a known family without the type, a family value outside the enum,
    // and a type value outside it. None of them is an error at creation.
    const std::pair<FamilyType, FilterType> pairs[] = {
        {FamilyType::RBJ, FilterType::BandPass},
        {FamilyType::RBJ, FilterType::OnePole},
        {FamilyType::Custom, FilterType::LowPass},
        {static_cast<FamilyType>(42), FilterType::LowPass},
        {FamilyType::RBJ, static_cast<FilterType>(-3)},
    };
    for (const auto& [family, type] : pairs) {
        auto p = std::make_shared<ParamsNet>();
        FilterNet h = FilterFactoryNet::CreateFilter(family, type, p);
        EXPECT_FALSE(h.HasFilter());
        EXPECT_EQ(h.GetFilterParameters(), p);
        // Resetting a handle without a filter must do nothing: an exception here would fail the
        // test.
        h.ResetState();
        // The buffer is not empty on purpose. Process also refuses empty arrays, with a different
        // error, which would hide the one expected here.
        std::vector<double> data(4, 1.0);
        const char* message =
            "This filter handle holds no filter: the family does not offer this filter type.";
        expectError<Vexa::InvalidOperationError>([&] { h.Process(std::span<double>(data)); },
                                                 message);
        expectError<Vexa::InvalidOperationError>([&] { h.GetFrequencyResponse(0.1); }, message);
    }
    EXPECT_THROW(FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass, nullptr),
                 std::invalid_argument);
}

TEST(Factory, NotchAtItsFrequency) {
    // The notch family ignores the type, so even the value 99 gives a filter, whereas RBJ with an
    // unknown type gives an empty handle.
    for (FilterType type :
         {FilterType::LowPass, FilterType::OnePole, static_cast<FilterType>(99)}) {
        FilterNet notch =
            FilterFactoryNet::CreateFilter(FamilyType::Notch, type, params(48000.0, 50.0));
        // Fatal, because asking an empty handle for its response throws.
        ASSERT_TRUE(notch.HasFilter());
        EXPECT_NEAR(std::abs(notch.GetFrequencyResponse(50.0 / 48000.0)), 0, 1e-12);
        // Frequencies are in cycles per sample, so 0.25 is 12 kHz here. With zeros on the circle
        // and poles at 0.98, both close to z = 1, the gain at z = j is about 2 / 1.9604 = 1.020,
        // which is why the tolerance is 0.03.
        EXPECT_NEAR(std::abs(notch.GetFrequencyResponse(0.25)), 1, 0.03);  // pole radius 0.98
    }
    auto onlyFrequency = std::make_shared<ParamsNet>();
    onlyFrequency->Frequency(50.0);
    expectError<Vexa::InvalidOperationError>(
        [&] {
            FilterFactoryNet::CreateFilter(FamilyType::Notch, FilterType::LowPass, onlyFrequency);
        },
        "Sample rate has not been set!");
    // With both values missing the frequency is the one reported, so this and the call above
    // together fix the order in which the design reads them.
    expectError<Vexa::InvalidOperationError>(
        [&] {
            FilterFactoryNet::CreateFilter(FamilyType::Notch, FilterType::LowPass,
                                           std::make_shared<ParamsNet>());
        },
        "Frequency has not been set!");
}

// With Q, the notch of width Frequency / Q: its section is b = g (1, -2 cos w0, 1), a = (1, -2 g
// cos w0, 2 g - 1) with g = 1 / (1 + tan(w0 / (2 Q))), 0 dB at DC and half the sample rate, and
// its -3.01 dB points the edges w = acos(cos(dw / 2) cos w0) -+ dw / 2, dw = w0 / Q (where
// tan(w1 / 2) tan(w2 / 2) = tan(w0 / 2)^2 and w2 - w1 = dw). Without Q: poles at radius 0.98.
TEST(Factory, NotchWidthIsFrequencyOverQ) {
    // The rows reach from 3 Hz to 23 kHz, just below half the sample rate, and from very wide (Q
    // 0.7) to very narrow (Q 100), where rounding and frequency warping weigh most.
    struct Case {
        double fs, frequency, q;
    } cases[] = {{48000, 50, 30},   {48000, 50, 0.7},    {44100, 1000, 0.7}, {48000, 10000, 2},
                 {96000, 20000, 5}, {48000, 23000, 100}, {48000, 3, 50}};
    const double halfPowerDb = -10 * std::log10(2.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, Q " << c.q);
        auto p = params(c.fs, c.frequency);
        // Writing Q is what selects the design by width; a set without it gets the fixed pole
        // radius checked at the end.
        p->Q(c.q);
        const FilterNet notch =
            FilterFactoryNet::CreateFilter(FamilyType::Notch, FilterType::BandStop, p);
        const double w0 = 2 * std::numbers::pi * c.frequency / c.fs;
        // For 50 Hz and Q 30 at 48 kHz, w0 = 0.006545, the tangent is 0.000109 and g = 0.999891.
        // The squared pole radius 2 g - 1 is then 0.999782, far closer to the circle than 0.98.
        const double g = 1 / (1 + std::tan(w0 / (2 * c.q)));
        const std::vector<Section> sections = notch.GetSections();
        // Fatal, because the next line indexes the vector.
        ASSERT_EQ(sections.size(), 1u);
        const Section& s = sections[0];
        const double expected[] = {g, -2 * g * std::cos(w0), g,
                                   1, -2 * g * std::cos(w0), 2 * g - 1};
        const double got[] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], expected[i], 1e-14) << i;
        const double dw = w0 / c.q;
        // The edges are not centred on w0. For 50 Hz and Q 0.7 the width is 71.4 Hz and the centre
        // about 61.4 Hz, giving edges near 25.7 and 97.2 Hz, whose product is 50 squared.
        const double centre = std::acos(std::cos(dw / 2) * std::cos(w0));
        for (double edge : {centre - dw / 2, centre + dw / 2}) {
            const double db =
                20 *
                std::log10(std::abs(notch.GetFrequencyResponse(edge / (2 * std::numbers::pi))));
            EXPECT_NEAR(db, halfPowerDb, 1e-5);
        }
        // To the rounding of coefficients whose poles lie w0^2 from z = 1 and 1 - g from the
        // circle.
        EXPECT_NEAR(std::abs(notch.GetFrequencyResponse(0)), 1, 1e-8);
        EXPECT_LT(std::abs(notch.GetFrequencyResponse(c.frequency / c.fs)), 1e-6);
    }
    // The 50 Hz notch of Q 30 is 1.67 Hz wide: 100 Hz passes within 0.01 dB (radius 0.98: -13 dB).
    auto p = params(48000.0, 50.0);
    p->Q(30.0);
    const FilterNet narrow =
        FilterFactoryNet::CreateFilter(FamilyType::Notch, FilterType::BandStop, p);
    EXPECT_GT(20 * std::log10(std::abs(narrow.GetFrequencyResponse(100.0 / 48000))), -0.01);
    // Without Q the section of today: zeros on the circle, poles at radius 0.98, bit for bit.
    const FilterNet plain = FilterFactoryNet::CreateFilter(FamilyType::Notch, FilterType::BandStop,
                                                           params(48000.0, 50.0));
    // Builds the same notch by hand from the custom family: 0 dB gain, and poles and zeros at the
    // same angle.
    auto custom = std::make_shared<ParamsNet>();
    custom->SampleRate(48000.0);
    custom->Gain(0.0);
    custom->PoleRho(0.98);
    custom->ZeroRho(1.0);
    // The comparison below is exact, so the order of these operations matters: dividing by the
    // rate first and then multiplying by 2 pi fixes the rounding of the angle, and another
    // grouping could change the last bit.
    custom->PoleTheta(50.0 / 48000.0 * (2 * 3.141592653589793));
    custom->ZeroTheta(50.0 / 48000.0 * (2 * 3.141592653589793));
    const FilterNet reference =
        FilterFactoryNet::CreateFilter(FamilyType::Custom, FilterType::TwoPole, custom);
    const Section a = plain.GetSections()[0], b = reference.GetSections()[0];
    EXPECT_EQ(std::vector<double>({a.b0, a.b1, a.b2, a.a1, a.a2}),
              std::vector<double>({b.b0, b.b1, b.b2, b.a1, b.a2}));
}

TEST(Factory, CopiesOnlyWhatTheDesignDescribes) {
    auto p = params(48000.0, 1000.0);
    p->Gain(12.0);  // no gain slot in a low pass
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass, p);
    // Default Q 1: the low pass has gain Q at its cutoff.
    EXPECT_NEAR(std::abs(h.GetFrequencyResponse(1000.0 / 48000.0)), 1.0, 1e-12);
    // If the unused 12 dB gain reached the filter, this would read about 3.98 instead of 1.
    EXPECT_NEAR(std::abs(h.GetFrequencyResponse(0.0)), 1.0, 1e-12);
    p->Frequency(5000.0);  // visible through the handle, not applied to the filter
    EXPECT_EQ(h.GetFilterParameters()->Frequency(), 5000.0);
    EXPECT_NEAR(std::abs(h.GetFrequencyResponse(1000.0 / 48000.0)), 1.0, 1e-12);
}

// Runs one new filter over the input, cut into consecutive blocks. The splits must not add up to
// more than the input size, since the spans are not checked against it, and samples beyond their
// sum come back unfiltered. No split may be 0, because Process refuses an empty array.
template <class Sample>
std::vector<Sample> processInBlocks(const std::vector<Sample>& input,
                                    std::vector<std::size_t> splits) {
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass,
                                                 params(48000.0, 1000.0));
    std::vector<Sample> out = input;
    std::size_t at = 0;
    for (std::size_t n : splits) {
        h.Process(std::span<Sample>(out.data() + at, n));
        at += n;
    }
    return out;
}

TEST(FilterNet, BlocksGiveTheOutputOfOneBlock) {
    std::vector<double> d(1000);
    std::vector<std::int32_t> i(1000);
    for (std::size_t n = 0; n < d.size(); ++n) {
        d[n] = std::sin(0.05 * static_cast<double>(n)) * 1e4;
        i[n] = static_cast<std::int32_t>(d[n]);
    }
    // Compared exactly: the state carried from one call to the next must not change even the last
    // bit. Both lists of splits add up to the full 1000 samples.
    EXPECT_EQ(processInBlocks(d, {1000}), processInBlocks(d, {1, 499, 3, 497}));
    EXPECT_EQ(processInBlocks(i, {1000}), processInBlocks(i, {7, 993}));
}

TEST(FilterNet, IntegerSamplesSaturateAndEmptyArraysAreRefused) {
    // Pole and zero both lie at 0 and cancel, leaving a plain gain of 20 dB, a factor of 10, with
    // no memory between samples. This design needs no sample rate or frequency.
    auto p = std::make_shared<ParamsNet>();
    p->Gain(20.0);
    p->PoleReal(0.0);
    p->ZeroReal(0.0);
    FilterNet gain10 = FilterFactoryNet::CreateFilter(FamilyType::Custom, FilterType::OnePole, p);
    std::vector<std::int32_t> data = {1, -1, 300000000, -300000000,
                                      std::numeric_limits<std::int32_t>::max()};
    gain10.Process(std::span<std::int32_t>(data));
    // An input of 1 gives 9, not 10, because the result falls just short of 10 and the conversion
    // drops the fraction; -1 mirrors it. 300000000 times 10 is beyond 2147483647, so it stops at
    // the limit instead of wrapping. The lowest value is written as a difference because
    // 2147483648 does not fit in an int.
    EXPECT_EQ(data, (std::vector<std::int32_t>{9, -9, 2147483647, -2147483647 - 1, 2147483647}));
    std::vector<double> empty;
    EXPECT_THROW(gain10.Process(std::span<double>(empty)), Vexa::IndexOutOfRangeError);
    EXPECT_THROW(FilterFactoryNet::CreateFilterAndTestFilter(std::span<double>(empty)),
                 Vexa::IndexOutOfRangeError);
}

TEST(FilterNet, ResetRepeatsTheOutputUpToTheOffset) {
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::RBJ, FilterType::LowPass,
                                                 params(48000.0, 1000.0));
    std::vector<double> first(256, 1.0), second(256, 1.0);
    h.Process(std::span<double>(first));
    h.ResetState();
    h.Process(std::span<double>(second));
    // A tolerance rather than equality, unlike the block test: the handle adds a tiny alternating
    // offset, and the two runs need only agree up to it.
    for (std::size_t n = 0; n < first.size(); ++n) EXPECT_NEAR(first[n], second[n], 1e-7);
}

TEST(Factory, SelfTestRunsTheFixedLowPass) {
    std::vector<double> data(400, 1.0);
    FilterFactoryNet::CreateFilterAndTestFilter(std::span<double>(data));
    EXPECT_NEAR(data.back(), 1.0, 1e-3);  // settled at unity DC gain
    // Starting from rest, the first output is only a small part of the unit step; a value near 1
    // would mean the data had passed unfiltered.
    EXPECT_LT(data.front(), 0.01);
}

TEST(Factory, ButterworthRowsAndOrderRange) {
    for (FilterType type :
         {FilterType::LowPass, FilterType::HighPass, FilterType::BandPass, FilterType::BandStop,
          FilterType::LowShelf, FilterType::HighShelf, FilterType::BandShelf}) {
        FilterNet h =
            FilterFactoryNet::CreateFilter(FamilyType::Butterworth, type, params(48000.0, 1000.0));
        EXPECT_TRUE(h.HasFilter());
    }
    // The types Butterworth does not offer yield an empty handle, not an error, even though the
    // set is complete.
    for (FilterType type : {FilterType::BandPass1, FilterType::BandPass2, FilterType::AllPass,
                            FilterType::TwoPole, FilterType::OnePole})
        EXPECT_FALSE(
            FilterFactoryNet::CreateFilter(FamilyType::Butterworth, type, params(48000.0, 1000.0))
                .HasFilter());

    // Only the sample rate and frequency given: default order 2, so -3 dB at the cutoff.
    auto p = params(48000.0, 1000.0);
    p->Q(5.0);  // no Q slot: ignored
    FilterNet lp = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
    EXPECT_NEAR(std::abs(lp.GetFrequencyResponse(0.0)), 1.0, 1e-12);
    // Had the Q of 5 been used, a second-order low pass would show about +14 dB here.
    EXPECT_NEAR(20 * std::log10(std::abs(lp.GetFrequencyResponse(1000.0 / 48000.0))), -3.0103,
                1e-4);

    // The setter refuses only negative orders, so 51 is stored without complaint and the upper
    // limit is enforced when the filter is designed.
    p->Order(51);
    expectError<Vexa::ArgumentOutOfRangeError>(
        [&] { FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::BandPass, p); },
        "filter order out of range: must be 0 to 50");
    // Order 0 is valid and gives a filter that changes nothing. Samples and response are compared
    // exactly, so not even the tiny offset may be left in the output.
    p->Order(0);
    FilterNet passThrough =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
    std::vector<double> data = {0.25, -3.0, 7.5};
    passThrough.Process(std::span<double>(data));
    EXPECT_EQ(data, (std::vector<double>{0.25, -3.0, 7.5}));
    EXPECT_EQ(passThrough.GetFrequencyResponse(0.2), std::complex<double>(1, 0));
}
