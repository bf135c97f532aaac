// The parameter rules checked before a design and the guard after it: every value inside its
// range designs, every value just outside throws Vexa::ArgumentOutOfRangeError with a message
// naming the parameter, its value and the accepted range, and no design that is broken (a pole
// on or outside the unit circle, a response that is not finite) reaches a handle.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/requirements/order_equations.h"
#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

using PN = ParameterNames;
using Values = std::vector<std::pair<PN, double>>;
// A NaN makes every ordered comparison false, so a rule written as "refuse if value <= 0" would
// let it through. The cases use it as an outside value to pin that it is refused and printed as
// "nan".
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

std::shared_ptr<ParamsNet> paramsOf(const Values& values) {
    auto p = std::make_shared<ParamsNet>();
    for (const auto& [name, v] : values) {
        switch (name) {
            case PN::SampleRate:
                p->SampleRate(v);
                break;
            case PN::Frequency:
                p->Frequency(v);
                break;
            case PN::Q:
                p->Q(v);
                break;
            case PN::Bandwidth:
                p->Bandwidth(v);
                break;
            case PN::BandwidthHz:
                p->BandwidthHz(v);
                break;
            case PN::Gain:
                p->Gain(v);
                break;
            case PN::Slope:
                p->Slope(v);
                break;
            case PN::Order:
                p->Order(static_cast<std::int32_t>(v));
                break;
            case PN::RippleDb:
                p->RippleDb(v);
                break;
            case PN::StopDb:
                p->StopDb(v);
                break;
            case PN::Rolloff:
                p->Rolloff(v);
                break;
            case PN::PoleRho:
                p->PoleRho(v);
                break;
            case PN::PoleTheta:
                p->PoleTheta(v);
                break;
            case PN::ZeroRho:
                p->ZeroRho(v);
                break;
            case PN::ZeroTheta:
                p->ZeroTheta(v);
                break;
            case PN::PoleReal:
                p->PoleReal(v);
                break;
            case PN::ZeroReal:
                p->ZeroReal(v);
                break;
            case PN::Norm:
                p->Norm(static_cast<BesselNorm>(v));
                break;
        }
    }
    return p;
}

// The message of the refusal, or "" when the design is accepted.
std::string refusal(FamilyType family, FilterType type, const Values& values) {
    // Catches the range error alone. Any other exception leaves the helper and fails the calling
    // test, so a refusal of the wrong type can't pass as a refusal.
    try {
        const FilterNet filter = FilterFactoryNet::CreateFilter(family, type, paramsOf(values));
        // An accepted design must also yield a handle that holds a filter. The check is non-fatal:
        // an empty handle marks the test as failed, but "" is still returned and the caller's loop
        // goes on.
        EXPECT_TRUE(filter.HasFilter());
        return "";
    } catch (const Vexa::ArgumentOutOfRangeError& e) {
        return e.what();
    }
}

// The limit a message gives in its last parentheses, "(... 9004.02 Hz for ...)".
double limitIn(const std::string& message) {
    // Searches from the end because a message can hold formulas with parentheses of their own, as
    // in "(A^2 + 1) / (A - 1)^2 ... (Gain / 40) (2.18 for ...)"; just the last group holds the
    // limit.
    const std::size_t open = message.rfind('(');
    // std::stod reads the number and stops at the unit or word after it. With no parenthesis the
    // result is NaN, which fails EXPECT_NEAR in the caller instead of passing for a limit.
    return open == std::string::npos ? notANumber : std::stod(message.substr(open + 1));
}

// The middle of the BandwidthHz message, shared by the two band cases; each adds its own value
// before it and its own limit after it.
const std::string band =
    "is outside the range above 0 and below the width that keeps both band edges (Frequency - "
    "BandwidthHz / 2 and Frequency + BandwidthHz / 2) above 0 and below half the sample rate";

}  // namespace

// For each rule a value inside its range that designs and one just outside, with the message.
TEST(ParameterRules, InsideDesignsAndJustOutsideIsRefusedWithItsRange) {
    using F = FamilyType;
    using T = FilterType;
    const Values lowPass = {{PN::SampleRate, 48000}, {PN::Order, 4}};
    auto with = [](Values v, std::initializer_list<std::pair<PN, double>> more) {
        v.insert(v.end(), more);
        return v;
    };
    struct Case {
        F family;
        T type;
        Values inside, outside;
        std::string message;
    } cases[] = {
        {F::Butterworth, T::LowPass, with(lowPass, {{PN::Frequency, 23999.5}}),
         with(lowPass, {{PN::Frequency, 30000}}),
         "Frequency 30000 Hz is outside the range above 0 and below half the sample rate (24000 "
         "Hz)"},
        {F::RBJ,
         T::HighPass,
         {{PN::SampleRate, 2000}, {PN::Frequency, 999}},
         {{PN::SampleRate, 2000}, {PN::Frequency, 1000}},
         "Frequency 1000 Hz is outside the range above 0 and below half the sample rate (1000 "
         "Hz)"},
        {F::Notch,
         T::LowPass,
         {{PN::SampleRate, 48000}, {PN::Frequency, 50}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 24000}},
         "Frequency 24000 Hz is outside the range above 0 and below half the sample rate (24000 "
         "Hz)"},
        // A notch's Q keeps its poles a complex pair (above about 1/2 at 50 Hz) and its width
        // Frequency / Q at least 1e-6 of the sample rate.
        {F::Notch,
         T::BandStop,
         {{PN::SampleRate, 48000}, {PN::Frequency, 50}, {PN::Q, 1.001}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 50}, {PN::Q, 0.4}},
         "Q 0.4 is outside the range above the Q whose width Frequency / Q still leaves the poles "
         "a complex pair (tan(w0 / (2 Q)) below sin(w0), w0 = 2 pi Frequency / SampleRate) and at "
         "most the Q of a width of 1e-06 of the sample rate (0.500010709091481 to "
         "1041.6666666666667 for Frequency 50 Hz and SampleRate 48000 Hz)"},
        {F::Notch,
         T::BandStop,
         {{PN::SampleRate, 48000}, {PN::Frequency, 50}, {PN::Q, 1000}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 50}, {PN::Q, 2000}},
         "Q 2000 is outside the range above the Q whose width Frequency / Q still leaves the poles "
         "a complex pair (tan(w0 / (2 Q)) below sin(w0), w0 = 2 pi Frequency / SampleRate) and at "
         "most the Q of a width of 1e-06 of the sample rate (0.500010709091481 to "
         "1041.6666666666667 for Frequency 50 Hz and SampleRate 48000 Hz)"},
        {F::Butterworth,
         T::LowPass,
         with(lowPass, {{PN::Frequency, 1000}}),
         {{PN::SampleRate, notANumber}, {PN::Frequency, 1000}},
         "SampleRate nan Hz is outside the range above 0"},
        {F::Butterworth, T::BandPass,
         with(lowPass, {{PN::Frequency, 1000}, {PN::BandwidthHz, 1999}}),
         with(lowPass, {{PN::Frequency, 1000}, {PN::BandwidthHz, 2000}}),
         "BandwidthHz 2000 Hz " + band + " (2000 Hz for Frequency 1000 Hz)"},
        {F::ChebyshevI, T::BandShelf,
         with(lowPass, {{PN::Frequency, 23000}, {PN::BandwidthHz, 1999}}),
         with(lowPass, {{PN::Frequency, 23000}, {PN::BandwidthHz, 2000}}),
         "BandwidthHz 2000 Hz " + band + " (2000 Hz for Frequency 23000 Hz)"},
        {F::RBJ,
         T::BandPass2,
         {{PN::Bandwidth, 0.0625}},
         {{PN::Bandwidth, notANumber}},
         "Bandwidth nan octaves is outside the range above 0"},
        {F::RBJ, T::AllPass, {{PN::Q, 100}}, {{PN::Q, inf}}, "Q inf is outside the range above 0"},
        {F::ChebyshevI,
         T::LowPass,
         {{PN::RippleDb, 1e-3}},
         {{PN::RippleDb, notANumber}},
         "RippleDb nan dB is outside the range above 0"},
        {F::ChebyshevII,
         T::LowPass,
         {{PN::StopDb, 40}},
         {{PN::StopDb, -40}},
         "StopDb -40 dB is outside the range above 0"},
        {F::ChebyshevII,
         T::HighShelf,
         {{PN::StopDb, 3}},
         {{PN::StopDb, 0}},
         "StopDb 0 dB is outside the range above 0 and below |Gain| (6 dB for Gain -6 dB)"},
        {F::Elliptic,
         T::BandStop,
         {{PN::Rolloff, 4}},
         {{PN::Rolloff, 4.5}},
         "Rolloff 4.5 is outside the range from the transition width descriptor's minimum to its "
         "maximum (-16 to 4)"},
        {F::Elliptic,
         T::LowPass,
         {{PN::Rolloff, -16}},
         {{PN::Rolloff, -16.5}},
         "Rolloff -16.5 is outside the range from the transition width descriptor's minimum to its "
         "maximum (-16 to 4)"},
        {F::Butterworth,
         T::LowShelf,
         {{PN::Gain, -149}},
         {{PN::Gain, inf}},
         "Gain inf dB is outside the range of finite values"},
        {F::Custom,
         T::TwoPole,
         {{PN::SampleRate, notANumber}, {PN::PoleRho, 0.5}},
         {{PN::PoleRho, notANumber}},
         "PoleRho nan is outside the range of finite values"},
        {F::Custom,
         T::OnePole,
         {{PN::ZeroReal, 3}},
         {{PN::ZeroReal, -inf}},
         "ZeroReal -inf is outside the range of finite values"},
        {F::RBJ,
         T::LowShelf,
         {{PN::Gain, 0}, {PN::Slope, 1e6}},
         {{PN::Gain, 0}, {PN::Slope, notANumber}},
         "Slope nan is outside the range above 0 and below the steepest slope the cookbook shelf "
         "allows for the gain, (A^2 + 1) / (A - 1)^2 with A = 10^(Gain / 40) (any slope for Gain "
         "0 dB)"},
        {F::Legendre,
         T::BandStop,
         {{PN::Order, 25}},
         {{PN::Order, 26}},
         "filter order out of range: must be 0 to 25"},
        {F::Bessel,
         T::BandPass,
         {{PN::Order, 2}, {PN::Frequency, 1000}, {PN::BandwidthHz, 200}},
         {{PN::Order, 2}, {PN::Frequency, 50}, {PN::BandwidthHz, 200}},
         "Lower band pass frequency is negative (fc - BW/2 < 0)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(c.family, c.type, c.inside), "");
        EXPECT_EQ(refusal(c.family, c.type, c.outside), c.message);
    }
}

// The limits that depend on other parameters: the message gives the limit for them, and values
// a hair inside it design.
TEST(ParameterRules, DerivedLimitsAreStatedForTheParametersThatSetThem) {
    using F = FamilyType;
    using T = FilterType;
    // The cookbook shelf: the square root in its q stays real below (A^2 + 1) / (A - 1)^2.
    const double a = std::pow(10.0, -21.2 / 40);
    // Worked out here independently of the library. For Gain -21.2 dB, A is about 0.295, so the
    // limit is 1.0871 / 0.4969, about 2.188, and the slope of 2.53 below lies outside it. At Gain
    // 0 dB, A is 1 and the divisor is zero, which is why that gain has no steepest slope.
    const double steepest = (a * a + 1) / ((a - 1) * (a - 1));
    // The values in common set the limit and stay fixed while one parameter, varied, is moved
    // across it. The message is split around the number, because the limit is compared numerically
    // and not as text.
    struct Case {
        F family;
        T type;
        Values common;
        PN varied;
        double value;  // outside
        double limit;
        std::string prefix, suffix;
    } cases[] = {
        {F::RBJ,
         T::LowShelf,
         {{PN::SampleRate, 48000}, {PN::Frequency, 22458.7}, {PN::Gain, -21.2}},
         PN::Slope,
         2.53,
         steepest,
         "Slope 2.53 is outside the range above 0 and below the steepest slope the cookbook shelf "
         "allows for the gain, (A^2 + 1) / (A - 1)^2 with A = 10^(Gain / 40) (",
         " for Gain -21.2 dB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Values outside = c.common;
        outside.emplace_back(c.varied, c.value);
        const std::string message = refusal(c.family, c.type, outside);
        EXPECT_EQ(message.substr(0, c.prefix.size()), c.prefix);
        EXPECT_EQ(message.substr(message.size() - c.suffix.size()), c.suffix);
        // The tolerance is relative, so the message has to print the limit to nearly full double
        // precision; a limit rounded to a few digits would fail.
        EXPECT_NEAR(limitIn(message), c.limit, 1e-12 * c.limit);
        // With a limit of 2.188 these slopes are about 2.186 and 1.094. Together with the value
        // 0.1 percent above the limit, tried further down, they show that the stated number is
        // where acceptance really ends, not just a figure in the text.
        for (double inside : {0.999 * c.limit, 0.5 * c.limit}) {
            Values v = c.common;
            v.emplace_back(c.varied, inside);
            EXPECT_EQ(refusal(c.family, c.type, v), "") << inside;
        }
        Values beyond = c.common;
        beyond.emplace_back(c.varied, 1.001 * c.limit);
        // Only the fact of a refusal is checked this close to the limit; the wording was compared
        // above with the case's own outside value.
        EXPECT_NE(refusal(c.family, c.type, beyond), "");
    }
}

// Sound parameters whose design still breaks in double precision are refused after the design,
// with every parameter the design read; a failure inside the core arrives the same way.
TEST(DesignGuard, BrokenDesignsAreRefusedWithTheParametersThatLeadThere) {
    using F = FamilyType;
    using T = FilterType;
    // Values lists just what leads to the refusal. The first case sets no Frequency, and its
    // message names 2000 Hz, the value the design would have used; its limits follow from the
    // rate, 1e-05 * 1e300 = 1e295 Hz.
    struct Case {
        F family;
        T type;
        Values values;
        std::string message;
    } cases[] = {
        // A cutoff 1e-297 of the sample rate, whose prewarped pole would round onto z = 1, and
        // a 200 dB Bessel shelf, whose root search would not converge: refused by the rules
        // before the design.
        {F::Butterworth,
         T::LowPass,
         {{PN::SampleRate, 1e300}},
         "Frequency 2000 Hz is outside the range at least 1e-05 of the sample rate from 0 and "
         "from half the sample rate (1.0000000000000001e+295 Hz to 4.9999e+299 Hz) in which the "
         "design does what it promises: closer, the rounding of poles and zeros near z = 1 or "
         "z = -1 moves the response."},
        {F::Bessel,
         T::LowShelf,
         {{PN::Order, 5}, {PN::Gain, 200}},
         "Gain 200 dB is outside the range above -150 dB and below 150 dB in which the design "
         "does what it promises: beyond, the shelf's far end loses its 0 dB (or its gain) to "
         "rounding."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.family, c.type, c.values), c.message);
    // A narrow elliptic transition at a high order: its poles, found to full precision, stay
    // inside the unit circle, but double precision cannot run it (rounding_noise_test.cpp).
    const std::string noisy = refusal(F::Elliptic, T::LowPass,
                                      {{PN::SampleRate, 32000},
                                       {PN::Order, 37},
                                       {PN::Frequency, 4493.6},
                                       {PN::RippleDb, 9.12},
                                       {PN::Rolloff, -15.44}});
    // Looks for the sentence anywhere in the message, so the text around it may change. Had the
    // design been accepted, the string would be empty and the search would fail the test.
    EXPECT_NE(noisy.find("double precision cannot run order 37 with this transition (Frequency "
                         "4493.6 Hz, SampleRate 32000 Hz, RippleDb 9.12 dB, Rolloff -15.44)"),
              std::string::npos)
        << noisy;
}

// A Chebyshev shelf (either family; the II shelves read StopDb as the depth) either reaches its
// gain, stays within its ripple depth of it at the shelf's end and never overshoots it nor
// crosses 0 dB, or, with a depth not below |Gain|, is refused naming both values and the limit.
TEST(DesignRules, ChebyshevShelvesReachTheirGainWithoutOvershootOrAreRefused) {
    // Allows for rounding in the computed response; it is far below the smallest depth tried, 0.01
    // dB, so it can't hide a ripple that is too deep.
    constexpr double tolerance = 1e-6;  // dB
    // Counted so that a change in the rule, which would move combinations from one branch to the
    // other, shows up even if each branch's own checks still pass.
    int measured = 0, refused = 0;
    for (FamilyType family : {FamilyType::ChebyshevI, FamilyType::ChebyshevII})
        for (FilterType type : {FilterType::LowShelf, FilterType::HighShelf, FilterType::BandShelf})
            for (double gain : {6.0, -6.0, 18.1, -20.0, 0.5, -0.017, 1e-4})
                for (double depth : {0.01, 0.5, 3.0, 5.99, 6.0, 27.0, 47.7})
                    for (int order : {1, 2, 5, 12}) {
                        // The depth goes in under the name that the family reads, and the expected
                        // refusal has to use the same name.
                        const PN depthName =
                            family == FamilyType::ChebyshevI ? PN::RippleDb : PN::StopDb;
                        const Values v = {{PN::SampleRate, 48000}, {PN::Order, order},
                                          {PN::Frequency, 3000},   {PN::BandwidthHz, 2000},
                                          {PN::Gain, gain},        {depthName, depth}};
                        SCOPED_TRACE(testing::Message()
                                     << static_cast<int>(family) << " " << static_cast<int>(type)
                                     << " gain " << gain << " depth " << depth << " order "
                                     << order);
                        // Equality is refused too: depth 6.0 with gain 6.0 or -6.0 takes this
                        // branch, while 5.99 is measured.
                        if (depth >= std::fabs(gain)) {
                            EXPECT_EQ(refusal(family, type, v),
                                      std::string(parameterName(depthName)) + " " +
                                          formatNumber(depth) +
                                          " dB is outside the range above 0 and below |Gain| (" +
                                          formatNumber(std::fabs(gain)) + " dB for Gain " +
                                          formatNumber(gain) + " dB)");
                            ++refused;
                            continue;
                        }
                        // Built directly and not through refusal(), because the handle is needed
                        // to measure the response. An exception here ends the test.
                        const FilterNet shelf =
                            FilterFactoryNet::CreateFilter(family, type, paramsOf(v));
                        // The response is asked for at a fraction of the sample rate, so f runs
                        // from 0 to 0.5 and 3000 Hz at 48000 Hz is 0.0625.
                        auto db = [&](double f) {
                            return 20 * std::log10(std::abs(shelf.GetFrequencyResponse(f)));
                        };
                        // Turns a cut into a boost, so one set of bounds serves both: for gain -20
                        // a response of -19 dB becomes 19, to be held between 0 and 20.
                        const double sign = gain > 0 ? 1 : -1;
                        double peak = -INFINITY;
                        // 10001 points from 0 to half the sample rate inclusive, 2.4 Hz apart at
                        // 48000 Hz. A response that is NaN fails both bounds, since its
                        // comparisons are false.
                        for (int i = 0; i <= 10000; ++i) {
                            const double g = sign * db(i / 20000.0);
                            EXPECT_LE(g, std::fabs(gain) + tolerance) << i / 20000.0;
                            EXPECT_GE(g, -tolerance) << i / 20000.0;
                            peak = std::max(peak, g);
                        }
                        // Reached between the grid's points: within the documented 0.01 dB.
                        EXPECT_NEAR(peak, std::fabs(gain), 0.01);
                        // The point where the shelf is measured against its depth: zero frequency
                        // for a low shelf, half the sample rate for a high shelf, the centre
                        // frequency for a band shelf.
                        const double end = type == FilterType::LowShelf    ? 0.0
                                           : type == FilterType::HighShelf ? 0.5
                                                                           : 3000 / 48000.0;
                        // For gain -20 and depth 3 the shelf's end must keep at least 17 dB of the
                        // cut, less the tolerance.
                        EXPECT_GE(sign * db(end), std::fabs(gain) - depth - tolerance);
                        ++measured;
                    }
    // The loops make 2 * 3 * 7 * 7 * 4 = 1176 combinations. Of the 49 gain and depth pairs, 20
    // have a depth below |Gain| (4, 4, 5, 5, 1, 1 and 0 in the order of the gains), and each runs
    // for 24 mixes of family, type and order: 480 measured, 696 refused. Changing a list changes
    // both counts.
    EXPECT_EQ(measured, 480);
    EXPECT_EQ(refused, 696);
}

// An elliptic design given StopDb: the stop band starts at the selectivity the degree equation
// gives and is attenuated there, and at every lobe beyond, by StopDb (the lobes' peaks are the
// grid's minimum); with Rolloff as well, refused; beyond what the order reaches, refused.
// The limits where double precision would make a design miss its promises: a value inside
// designs, one outside is refused naming the value, the range, its limits and the reason.
TEST(DesignRules, PrecisionLimitsAreStatedWithTheirReasons) {
    using F = FamilyType;
    using T = FilterType;
    struct Case {
        F family;
        T type;
        Values inside, outside;
        std::string message;
    } cases[] = {
        {F::Butterworth,
         T::HighPass,
         {{PN::SampleRate, 48000}, {PN::Frequency, 1}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 0.4}},
         "Frequency 0.4 Hz is outside the range at least 1e-05 of the sample rate from 0 and from "
         "half the sample rate (0.48 Hz to 23999.52 Hz)"},
        {F::Bessel,
         T::BandPass,
         {{PN::SampleRate, 48000}, {PN::Order, 4}, {PN::Frequency, 1000}, {PN::BandwidthHz, 0.1}},
         {{PN::SampleRate, 48000}, {PN::Order, 4}, {PN::Frequency, 1000}, {PN::BandwidthHz, 0.01}},
         "BandwidthHz 0.01 Hz is outside the range from 1e-06 of the sample rate to the width "
         "that keeps both band edges at least 1e-05 of the sample rate from 0 and from half the "
         "sample rate (0.048 Hz to 1999.04 Hz)"},
        {F::ChebyshevI,
         T::LowPass,
         {{PN::RippleDb, 99}},
         {{PN::RippleDb, 100}},
         "RippleDb 100 dB is outside the range above 1e-09 dB and below 100 dB"},
        {F::Elliptic,
         T::BandStop,
         {{PN::RippleDb, 1e-8}},
         {{PN::RippleDb, 1e-10}},
         "RippleDb 1e-10 dB is outside the range above 1e-09 dB and below 100 dB"},
        {F::ChebyshevII,
         T::BandPass,
         {{PN::StopDb, 190}},
         {{PN::StopDb, 400}},
         "StopDb 400 dB is outside the range above 1e-09 dB and below 200 dB"},
        {F::RBJ,
         T::BandShelf,
         {{PN::Gain, 149}},
         {{PN::Gain, -1000}},
         "Gain -1000 dB is outside the range above -150 dB and below 150 dB"},
        {F::RBJ,
         T::LowPass,
         {{PN::SampleRate, 48000}, {PN::Frequency, 1000}, {PN::Q, 1e4}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 1000}, {PN::Q, 1e9}},
         "Q 1e+09 is outside the range from sin(w0) / (2 (4 sin^2(w0 / 2) / 1e-11 - 1)) to "
         "sin(w0) / 2e-06 (w0 = 2 pi Frequency / SampleRate) (3.8142629243e-11 to "
         "65263.096"},
        {F::RBJ,
         T::BandStop,
         {{PN::SampleRate, 48000}, {PN::Frequency, 4}, {PN::Bandwidth, 100}},
         {{PN::SampleRate, 48000}, {PN::Frequency, 4}, {PN::Bandwidth, 24000}},
         "Bandwidth 24000 octaves is outside the range from sin(w0) / (2 (4 min(sin^2(w0 / 2), "
         "cos^2(w0 / 2)) / 1e-11 - 1)) to sin(w0) / 2e-06 (w0 = 2 pi Frequency / SampleRate) ("},
        {F::RBJ,
         T::BandShelf,
         {{PN::SampleRate, 37600}, {PN::Frequency, 16321.7}, {PN::Bandwidth, 6}},
         {{PN::SampleRate, 37600}, {PN::Frequency, 16321.7}, {PN::Bandwidth, 14}},
         "Bandwidth 14 octaves is outside the range above 1e-09 octaves and below 16 / (ln 2 / 2) "
         "sin(w0) / w0 octaves (w0 = 2 pi Frequency / SampleRate) (6.81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(c.family, c.type, c.inside), "");
        const std::string message = refusal(c.family, c.type, c.outside);
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        EXPECT_NE(message.find(" in which the design does what it promises: "), std::string::npos);
    }
}

// Finds the stop band's edge from the order, ripple and StopDb alone, then measures the finished
// filter there and beyond, so the design is checked against the degree equation and not against
// its own account of the edge.
TEST(DesignRules, EllipticStopDbIsTheStopBandAttenuation) {
    int checked = 0;
    for (int order : {2, 3, 5, 8, 13})
        for (double ripple : {0.1, 1.0})
            for (double stopDb : {30.0, 60.0, 90.0}) {
                SCOPED_TRACE(testing::Message()
                             << "order " << order << " ripple " << ripple << " stop " << stopDb);
                const Values v = {{PN::SampleRate, 48000},
                                  {PN::Order, order},
                                  {PN::Frequency, 3000},
                                  {PN::RippleDb, ripple},
                                  {PN::StopDb, stopDb}};
                const double rolloff = ellipticRolloff(order, ripple, stopDb);
                // The StopDb is translated to the Rolloff that would give it. Outside -16 to 4,
                // the range accepted for Rolloff itself, the order can't meet this attenuation
                // with an accepted transition, and the design must be refused.
                if (rolloff < -16 || rolloff > 4) {
                    EXPECT_NE(refusal(FamilyType::Elliptic, FilterType::LowPass, v), "");
                    continue;
                }
                const FilterNet f = FilterFactoryNet::CreateFilter(
                    FamilyType::Elliptic, FilterType::LowPass, paramsOf(v));
                // Loss is attenuation, positive downwards, and takes Hz, which it divides by the
                // rate for the response call.
                auto loss = [&](double hz) {
                    return -20 * std::log10(std::abs(f.GetFrequencyResponse(hz / 48000)));
                };
                // The helper returns how far the selectivity lies above 1, so 1 is added to get
                // the ratio of stop edge to pass edge on the analog frequency scale.
                const double xi = 1 + ellipticSelectivityExcess(order, LossLimits(ripple, stopDb));
                // The ratio holds between tangents, because the bilinear transform bends the
                // frequency axis, so the pass edge goes through tan, is scaled and comes back
                // through atan. With xi = 2, tan(pi / 16) = 0.199 becomes 0.398, which gives about
                // 5785 Hz and not 6000 Hz.
                const double stopEdge = std::atan(xi * std::tan(std::numbers::pi * 3000 / 48000)) /
                                        std::numbers::pi * 48000;
                EXPECT_NEAR(loss(stopEdge), stopDb, 1e-6);
                double lowest = INFINITY;
                for (int i = 0; i <= 4000; ++i)
                    lowest = std::min(lowest, loss(stopEdge + (24000 - stopEdge) * i / 4000));
                // The minimum runs from the edge to half the sample rate, both included. A zero of
                // the response only makes the loss very large there and can't lower the minimum.
                EXPECT_GE(lowest, stopDb - 1e-6);
                ++checked;
            }
    // Of the 30 combinations some are skipped by the Rolloff range above; this keeps the test from
    // passing with most of them skipped.
    EXPECT_GT(checked, 20);
    // Each of the two values lies within its own range, so the refusal comes from the pair and not
    // from either value.
    Values both = {{PN::Order, 4}, {PN::StopDb, 50}, {PN::Rolloff, 1}};
    EXPECT_EQ(refusal(FamilyType::Elliptic, FilterType::BandPass, both),
              "StopDb 50 dB and Rolloff 1 are both set: an elliptic design takes its stop band "
              "from one of them (StopDb fixes the attenuation, Rolloff the transition width); "
              "remove the other.");
    const std::string beyond =
        refusal(FamilyType::Elliptic, FilterType::LowPass, {{PN::Order, 2}, {PN::StopDb, 500}});
    // The count is the length of the expected text, which stops inside the next word; the two must
    // be changed together.
    EXPECT_EQ(beyond.substr(0, 45), "StopDb 500 dB is outside the range above Ripp");
    // A stop band held down by 0.5 dB would lie above the 1 dB ripple allowed in the pass band, so
    // StopDb is refused although it is positive.
    EXPECT_EQ(refusal(FamilyType::Elliptic, FilterType::LowPass,
                      {{PN::Order, 4}, {PN::RippleDb, 1}, {PN::StopDb, 0.5}})
                  .substr(0, 20),
              "StopDb 0.5 dB is out");
}

// A limit the sample rate scales is the limit its message prints: a frequency of exactly 1e-5
// of the sample rate from either end designs, whether computed in double (1e-5 * 48000 is
// 0.48000000000000004) or written as the decimal, and a value below is refused with a message
// whose printed limit lies above it and designs.
TEST(DesignRules, EdgeFrequencyLimitsAreTheLimitsTheMessagePrints) {
    for (double fs : {1.0, 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(fs);
        auto design = [&](double f) {
            return refusal(FamilyType::Butterworth, FilterType::LowPass,
                           {{PN::SampleRate, fs}, {PN::Order, 4}, {PN::Frequency, f}});
        };
        const double low = 1e-5 * fs, high = (0.5 - 1e-5) * fs;
        for (double f : {low, high, std::stod(formatNumber(std::round(low * 1e12) / 1e12)),
                         std::stod(formatNumber(std::round(high * 1e9) / 1e9))})
            EXPECT_EQ(design(f), "") << formatNumber(f);
        const double below = low * (1 - 1e-9);
        const std::string message = design(below);
        const std::size_t open = message.find("sample rate (");
        ASSERT_NE(open, std::string::npos) << message;
        const double printed = std::stod(message.substr(open + 13));
        EXPECT_GT(printed, below);
        EXPECT_EQ(design(printed), "");
    }
}

// The cookbook's low pass, high pass and band stop at a Q so low that 1 + a1 + a2 (DC) or
// 1 - a1 + a2 (half the sample rate) nears the rounding of a2 missed their 0 dB there (+0.228
// dB at DC for 2 Hz, Q 1e-12): refused naming the range; at the lowest Q accepted, the sections
// the handle runs keep the 0 dB within 0.001 dB.
TEST(DesignRules, CookbookLowQKeepsItsGainAtTheEnds) {
    using T = FilterType;
    const struct {
        T type;
        PN name;
        double frequency, q;
        const char* words;
    } cases[] = {
        {T::LowPass, PN::Q, 2, 1e-12, "from sin(w0) / (2 (4 sin^2(w0 / 2) / 1e-11 - 1))"},
        {T::LowPass, PN::Q, 100, 1e-12, "from sin(w0) / (2 (4 sin^2(w0 / 2) / 1e-11 - 1))"},
        {T::HighPass, PN::Q, 23999.5, 1e-11, "from sin(w0) / (2 (4 cos^2(w0 / 2) / 1e-11 - 1))"},
        {T::BandStop, PN::Bandwidth, 2, 1e-12,
         "from sin(w0) / (2 (4 min(sin^2(w0 / 2), cos^2(w0 / 2)) / 1e-11 - 1))"},
        {T::BandStop, PN::Bandwidth, 23999.5, 1e-11,
         "from sin(w0) / (2 (4 min(sin^2(w0 / 2), cos^2(w0 / 2)) / 1e-11 - 1))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.type) << " at " << c.frequency);
        auto values = [&](double q) {
            return Values{{PN::SampleRate, 48000}, {PN::Frequency, c.frequency}, {c.name, q}};
        };
        const std::string message = refusal(FamilyType::RBJ, c.type, values(c.q));
        EXPECT_EQ(message.rfind(std::string(parameterName(c.name)) + ' ' + formatNumber(c.q) +
                                    parameterUnit(c.name) + " is outside the range " + c.words,
                                0),
                  0u)
            << message;
        const std::size_t open = message.find("SampleRate) (");
        ASSERT_NE(open, std::string::npos);
        const double lowest = std::stod(message.substr(open + 13));
        EXPECT_GT(lowest, c.q);
        const FilterNet h =
            FilterFactoryNet::CreateFilter(FamilyType::RBJ, c.type, paramsOf(values(lowest)));
        const Section s = h.GetSections()[0];
        for (long double side : {1.0L, -1.0L}) {
            const bool promised = side > 0 ? c.type != T::HighPass : c.type != T::LowPass;
            if (!promised) continue;
            const long double gain = (s.b0 + side * s.b1 + s.b2) / (s.a0 + side * s.a1 + s.a2);
            EXPECT_NEAR(20 * std::log10(static_cast<double>(std::fabs(gain))), 0, 0.001) << side;
        }
    }
}

// Custom sections whose gain squares beyond double precision (a zero at 1e300: the power
// response |H|^2 evaluated to infinity) are refused naming the gain; below 1e154 they design,
// and their power response is finite at every frequency.
TEST(DesignGuard, CustomSectionsWhosePowerOverflowsAreRefused) {
    using T = FilterType;
    const struct {
        T type;
        Values values;
        const char* refusedAt;  // null: accepted
    } cases[] = {
        {T::OnePole, {{PN::Gain, 6}, {PN::PoleReal, 0.5}, {PN::ZeroReal, 1e300}}, "0"},
        {T::OnePole, {{PN::Gain, 150}, {PN::PoleReal, 0.5}, {PN::ZeroReal, 1e300}}, "0"},
        {T::OnePole, {{PN::Gain, 6}, {PN::PoleReal, -0.5}, {PN::ZeroReal, -1e300}}, "0"},
        {T::TwoPole, {{PN::PoleRho, 0.5}, {PN::ZeroRho, 1e100}, {PN::ZeroTheta, 3}}, "0"},
        {T::OnePole, {{PN::Gain, 6}, {PN::PoleReal, 0.5}, {PN::ZeroReal, 1e150}}, nullptr},
        {T::OnePole, {{PN::Gain, 6}, {PN::PoleReal, 1e300}, {PN::ZeroReal, 1e300}}, nullptr},
    };
    for (const auto& c : cases) {
        const std::string message = refusal(FamilyType::Custom, c.type, c.values);
        SCOPED_TRACE(message);
        if (c.refusedAt) {
            EXPECT_NE(message.find(std::string(" at ") + c.refusedAt +
                                   " times the sample rate, beyond 1e154: its square, the power "
                                   "response, is not finite in double precision"),
                      std::string::npos)
                << message;
            continue;
        }
        EXPECT_EQ(message, "");
        const FilterNet h =
            FilterFactoryNet::CreateFilter(FamilyType::Custom, c.type, paramsOf(c.values));
        for (int i = 0; i <= 64; ++i)
            EXPECT_TRUE(std::isfinite(std::norm(h.GetFrequencyResponse(i / 128.0)))) << i;
    }
}
