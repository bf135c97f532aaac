#include "api/tessel/parameter_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/bessel_cutoff.h"
#include "core/params.h"
#include "core/pole_filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using PN = ParameterNames;
constexpr double infinity = std::numeric_limits<double>::infinity();

// How the numbers behind a range's words are shown in a message.
enum class Detail { None, HalfSampleRate, BesselCutoff, Band, BesselBand, Slope, Span };

// An interval of accepted values; `words` state it without numbers (the documentation's text).
// Every range also requires a finite value.
struct Range {
    double lo = -infinity;
    double hi = infinity;
    bool loIncluded = false;
    bool hiIncluded = false;
    const char* words = "of finite values";
    Detail detail = Detail::None;

    bool contains(double v) const {
        return std::isfinite(v) && (loIncluded ? v >= lo : v > lo) &&
               (hiIncluded ? v <= hi : v < hi);
    }
};

bool isRbjShelf(FamilyType family, FilterType type) {
    return family == FamilyType::RBJ &&
           (type == FilterType::LowShelf || type == FilterType::HighShelf);
}

Range positive() { return {0, infinity, false, false, "above 0", Detail::None}; }

// The cookbook shelf's q is the square root of (1/A + A)(1/S - 1) + 2, which stays positive
// while S < (A^2 + 1) / (A - 1)^2; at that slope q = 0 puts both poles on the unit circle.
double steepestShelfSlope(double gainDb) {
    const double a = std::pow(10.0, gainDb / 40);
    return (a * a + 1) / ((a - 1) * (a - 1));
}

double besselScale(const DesignInputs& in) {
    return Dsp::besselCutoffScale(static_cast<int>(in[PN::Order]));
}

// The bilinear transform maps a frequency f (Hz) through tan(pi f / fs): only 0 < f < fs / 2
// gives a finite, positive prewarped frequency.
Range frequencyRange(const DesignInputs& in) {
    const double halfRate = in[PN::SampleRate] / 2;
    if (in.family() == FamilyType::Bessel && in.type() == FilterType::HighPass)
        // The high pass designs at s * Frequency (s the order's -3 dB factor).
        return {0,
                halfRate / besselScale(in),
                false,
                false,
                "above 0 and below half the sample rate divided by the order's -3 dB correction "
                "factor",
                Detail::BesselCutoff};
    return {0,
            halfRate,
            false,
            false,
            "above 0 and below half the sample rate",
            Detail::HalfSampleRate};
}

// Both band edges, Frequency -+ BandwidthHz / 2, strictly inside (0, fs / 2).
Range bandRange(const DesignInputs& in) {
    const double f = in[PN::Frequency];
    const double widest = 2 * std::min(f, in[PN::SampleRate] / 2 - f);
    if (in.family() == FamilyType::Bessel && in.type() == FilterType::BandPass) {
        // The correction designs the band of centre sqrt(f^2 - h^2) and width 2h / s
        // (h = BandwidthHz / 2): its lower edge stays above 0 while h < f s / sqrt(s^2 + 1).
        const double s = besselScale(in);
        return {0,
                std::min(widest, 2 * f * s / std::sqrt(s * s + 1)),
                false,
                false,
                "above 0 and below the width that keeps both band edges (Frequency - "
                "BandwidthHz / 2 and Frequency + BandwidthHz / 2) above 0 and below half the "
                "sample rate, and keeps the lower edge of the band the order's -3 dB correction "
                "gives above 0",
                Detail::BesselBand};
    }
    return {0,
            widest,
            false,
            false,
            "above 0 and below the width that keeps both band edges (Frequency - BandwidthHz / 2 "
            "and Frequency + BandwidthHz / 2) above 0 and below half the sample rate",
            Detail::Band};
}

Range rangeOf(PN name, const DesignInputs& in) {
    const FamilyType family = in.family();
    if (family == FamilyType::Custom) return {};
    switch (name) {
        case PN::SampleRate:
        case PN::Q:
        case PN::Bandwidth:
        case PN::RippleDb:
        case PN::StopDb:
            return positive();
        case PN::Order:  // checked by the core's rule; the words are the documentation's
            return {0,
                    static_cast<double>(in.maxOrder()),
                    true,
                    true,
                    "of whole numbers from 0 to the design's largest order",
                    Detail::Span};
        case PN::Frequency:
            return frequencyRange(in);
        case PN::BandwidthHz:
            return bandRange(in);
        case PN::Slope:
            if (!isRbjShelf(family, in.type())) return positive();
            return {0,
                    steepestShelfSlope(in[PN::Gain]),
                    false,
                    false,
                    "above 0 and below the steepest slope the cookbook shelf allows for the "
                    "gain, (A^2 + 1) / (A - 1)^2 with A = 10^(Gain / 40)",
                    Detail::Slope};
        case PN::Rolloff: {
            const Dsp::ParamInfo descriptor = Dsp::ParamInfo::defaultRolloffParam();
            return {descriptor.getMinValue(),
                    descriptor.getMaxValue(),
                    true,
                    true,
                    "from the transition width descriptor's minimum to its maximum",
                    Detail::Span};
        }
        default:
            return {};
    }
}

std::string detailText(const Range& range, const DesignInputs& in) {
    const std::string hz = formatNumber(range.hi) + " Hz";
    const std::string order = formatNumber(in[PN::Order]);
    const std::string frequency = formatNumber(in[PN::Frequency]) + " Hz";
    switch (range.detail) {
        case Detail::None:
            return "";
        case Detail::HalfSampleRate:
            return " (" + hz + ")";
        case Detail::BesselCutoff:
            return " (" + hz + " for Order " + order + ")";
        case Detail::Band:
            return " (" + hz + " for Frequency " + frequency + ")";
        case Detail::BesselBand:
            return " (" + hz + " for Order " + order + " and Frequency " + frequency + ")";
        case Detail::Slope:
            if (std::isinf(range.hi)) return " (any slope for Gain 0 dB)";
            return " (" + formatNumber(range.hi) + " for Gain " + formatNumber(in[PN::Gain]) +
                   " dB)";
        case Detail::Span:
            return " (" + formatNumber(range.lo) + " to " + formatNumber(range.hi) + ")";
    }
    return "";
}

[[noreturn]] void refuse(PN name, const Range& range, const DesignInputs& in) {
    throw ArgumentOutOfRangeError(std::string(parameterName(name)) + ' ' + formatNumber(in[name]) +
                                  parameterUnit(name) + " is outside the range " + range.words +
                                  detailText(range, in));
}

// The core's own rule and message for an order ("filter order out of range: must be 0 to 50").
void checkOrder(double order, int maxOrder) {
    try {
        Dsp::orderFromParam(order, maxOrder);
    } catch (const std::invalid_argument& refused) {
        throw ArgumentOutOfRangeError(refused.what());
    }
}

}  // namespace

void checkParameters(const DesignInputs& inputs) {
    // A custom section places its poles and zeros in the z-plane: the sample rate is not read.
    const bool usesSampleRate = inputs.family() != FamilyType::Custom;
    for (int i = 0; i < inputs.count(); ++i) {
        const PN name = inputs.name(i);
        if (name == PN::SampleRate && !usesSampleRate) continue;
        const double value = inputs[name];
        if (name == PN::Order) {
            checkOrder(value, inputs.maxOrder());
            continue;
        }
        const Range range = rangeOf(name, inputs);
        if (range.contains(value)) continue;
        // The factory's own message for a Bessel band below 0 Hz, kept for the callers it has.
        if (name == PN::BandwidthHz && inputs.family() == FamilyType::Bessel &&
            inputs.type() == FilterType::BandPass && inputs[PN::Frequency] - value * 0.5 < 0)
            throw ArgumentOutOfRangeError("Lower band pass frequency is negative (fc - BW/2 < 0)!");
        refuse(name, range, inputs);
    }
}

namespace {

// Placeholder values for the documentation: only the words and the fixed limits are used.
DesignInputs placeholderInputs(FamilyType family, FilterType type) {
    DesignInputs placeholder(family, type);
    placeholder.add(PN::Order, 0);
    return placeholder;
}

}  // namespace

std::string acceptedRange(FamilyType family, FilterType type, ParameterNames name, int maxOrder) {
    if (family == FamilyType::Custom && name == PN::SampleRate) return "not read";
    const DesignInputs placeholder = placeholderInputs(family, type);
    const Range range = rangeOf(name, placeholder);
    // The words follow "outside the range" in a message; a table states the range alone.
    const std::string words = range.words;
    std::string text = words.rfind("of ", 0) == 0 ? words.substr(3) : words;
    if (range.detail == Detail::Span)
        text += name == PN::Order ? " (" + std::to_string(maxOrder) + ")"
                                  : detailText(range, placeholder);
    return text;
}

AcceptedBounds acceptedBounds(FamilyType family, FilterType type, ParameterNames name,
                              int maxOrder) {
    if (family == FamilyType::Custom && name == PN::SampleRate)
        return {-infinity, infinity, false, false, false};
    const Range range = rangeOf(name, placeholderInputs(family, type));
    if (name == PN::Order) return {0, static_cast<double>(maxOrder), true, true, false};
    const bool relative = range.detail != Detail::None && range.detail != Detail::Span;
    if (relative) return {range.lo, infinity, range.loIncluded, false, true};
    return {range.lo, range.hi, range.loIncluded, range.hiIncluded, false};
}

}  // namespace Vexa::Tessel
