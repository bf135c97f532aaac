// The parameter rules checked before a design and the guard after it: every value inside its
// range designs, every value just outside throws Vexa::ArgumentOutOfRangeError with a message
// naming the parameter, its value and the accepted range, and no design that is broken (a pole
// on or outside the unit circle, a response that is not finite) reaches a handle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

using PN = ParameterNames;
using Values = std::vector<std::pair<PN, double>>;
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
        }
    }
    return p;
}

// The message of the refusal, or "" when the design is accepted.
std::string refusal(FamilyType family, FilterType type, const Values& values) {
    try {
        const FilterNet filter = FilterFactoryNet::CreateFilter(family, type, paramsOf(values));
        EXPECT_TRUE(filter.HasFilter());
        return "";
    } catch (const Vexa::ArgumentOutOfRangeError& e) {
        return e.what();
    }
}

// The limit a message gives in its last parentheses, "(... 9004.02 Hz for ...)".
double limitIn(const std::string& message) {
    const std::size_t open = message.rfind('(');
    return open == std::string::npos ? notANumber : std::stod(message.substr(open + 1));
}

double besselScale(int order) {  // the -3 dB factor of the large-order formula
    return std::sqrt(std::log(2.0) * (2.0 * order - 1));
}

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
        {F::Butterworth, T::LowPass, with(lowPass, {{PN::Frequency, 23999.9}}),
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
         "StopDb 0 dB is outside the range above 0"},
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
         {{PN::Gain, -300}},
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
    const double steepest = (a * a + 1) / ((a - 1) * (a - 1));
    // The Bessel high pass designs at s * Frequency, which must stay below fs / 2.
    const double highest = 48000 / besselScale(21);
    // The corrected Bessel band: centre sqrt(f^2 - h^2), width 2h / s; its lower edge stays
    // above 0 while h < f s / sqrt(s^2 + 1).
    const double s7 = 2.95172214703872;
    const double widest = 2 * 5541.1 * s7 / std::sqrt(s7 * s7 + 1);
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
        {F::Bessel,
         T::HighPass,
         {{PN::SampleRate, 96000}, {PN::Order, 21}},
         PN::Frequency,
         29790.8,
         highest,
         "Frequency 29790.8 Hz is outside the range above 0 and below half the sample rate "
         "divided by the order's -3 dB correction factor (",
         " Hz for Order 21)"},
        {F::Bessel,
         T::BandPass,
         {{PN::SampleRate, 96000}, {PN::Order, 7}, {PN::Frequency, 5541.1}},
         PN::BandwidthHz,
         10977.4,
         widest,
         "BandwidthHz 10977.4 Hz " + band +
             ", and keeps the lower edge of the band the order's -3 dB correction gives above 0 (",
         " Hz for Order 7 and Frequency 5541.1 Hz)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        Values outside = c.common;
        outside.emplace_back(c.varied, c.value);
        const std::string message = refusal(c.family, c.type, outside);
        EXPECT_EQ(message.substr(0, c.prefix.size()), c.prefix);
        EXPECT_EQ(message.substr(message.size() - c.suffix.size()), c.suffix);
        EXPECT_NEAR(limitIn(message), c.limit, 1e-12 * c.limit);
        for (double inside : {0.999 * c.limit, 0.5 * c.limit}) {
            Values v = c.common;
            v.emplace_back(c.varied, inside);
            EXPECT_EQ(refusal(c.family, c.type, v), "") << inside;
        }
        Values beyond = c.common;
        beyond.emplace_back(c.varied, 1.001 * c.limit);
        EXPECT_NE(refusal(c.family, c.type, beyond), "");
    }
}

// Sound parameters whose design still breaks in double precision are refused after the design,
// with every parameter the design read; a failure inside the core arrives the same way.
TEST(DesignGuard, BrokenDesignsAreRefusedWithTheParametersThatLeadThere) {
    using F = FamilyType;
    using T = FilterType;
    struct Case {
        F family;
        T type;
        Values values;
        std::string message;
    } cases[] = {
        // A cutoff 1e-297 of the sample rate: the prewarped pole rounds onto z = 1.
        {F::Butterworth,
         T::LowPass,
         {{PN::SampleRate, 1e300}},
         "The Butterworth Low Pass designed from SampleRate 1e+300 Hz, Order 2, Frequency 2000 Hz "
         "has a pole on or outside the unit circle (section 1): these parameters do not give a "
         "sound filter."},
        {F::Bessel,
         T::LowShelf,
         {{PN::Order, 5}, {PN::Gain, 200}},
         "The Bessel Low Shelf designed from SampleRate 44100 Hz, Order 5, Frequency 2000 Hz, Gain "
         "200 dB cannot be designed (laguerre failed): these parameters do not give a sound "
         "filter."},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.family, c.type, c.values), c.message);
    // A narrow elliptic transition at a high order is sound: its poles, found to full
    // precision, stay inside the unit circle.
    EXPECT_EQ(refusal(F::Elliptic, T::LowPass,
                      {{PN::SampleRate, 32000},
                       {PN::Order, 37},
                       {PN::Frequency, 4493.6},
                       {PN::RippleDb, 9.12},
                       {PN::Rolloff, -15.44}}),
              "");
}

// A Chebyshev shelf boost too shallow for the construction is the flat shelf, as at 0 dB; cuts
// keep the construction down to where it no longer resolves the depth.
TEST(DesignGuard, TinyChebyshevShelvesAreNearlyFlat) {
    for (FamilyType family : {FamilyType::ChebyshevI, FamilyType::ChebyshevII})
        for (FilterType type : {FilterType::LowShelf, FilterType::HighShelf, FilterType::BandShelf})
            for (double gain : {1e-4, 1e-7, 1e-12, -1e-7, -1e-16})
                for (int order : {1, 4, 50}) {
                    const FilterNet shelf = FilterFactoryNet::CreateFilter(
                        family, type, paramsOf({{PN::Order, order}, {PN::Gain, gain}}));
                    for (double f : {0.0, 0.01, 0.045, 0.2, 0.5}) {
                        const double db = 20 * std::log10(std::abs(shelf.GetFrequencyResponse(f)));
                        // Within the shelf's depth of 0 dB, plus 1e-5 dB: the construction of a
                        // tiny cut loses about half the digits of its depth.
                        EXPECT_LE(std::fabs(db), std::fabs(gain) + 1e-5)
                            << static_cast<int>(family) << " " << static_cast<int>(type) << " "
                            << gain << " " << order << " " << f;
                    }
                }
}
