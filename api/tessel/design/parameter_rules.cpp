#include "api/tessel/design/parameter_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "api/tessel/requirements/order_equations.h"
#include "core/design/params.h"
#include "core/design/pole_filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using PN = ParameterNames;
constexpr double infinity = std::numeric_limits<double>::infinity();

// How the numbers behind a range's words are shown in a message.
enum class Detail {
    None,
    HalfSampleRate,
    Band,
    Slope,
    ShelfDepth,
    Span,
    Limits,
    Ratio,
    Ratios,
    NotchQ
};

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

bool isChebyshevShelf(FamilyType family, FilterType type) {
    return (family == FamilyType::ChebyshevI || family == FamilyType::ChebyshevII) &&
           (type == FilterType::LowShelf || type == FilterType::HighShelf ||
            type == FilterType::BandShelf);
}

// A Chebyshev shelf ripples between Gain and Gain -+ its ripple depth (RippleDb, or StopDb for
// the Chebyshev II shelves): a depth of |Gain| or more puts the band edge at 0 dB, where the
// construction degenerates (+114 dB at DC for a 0.017 dB shelf). Gain 0 is the flat response.
Range shelfDepthRange(const DesignInputs& in) {
    const double gain = std::fabs(in[PN::Gain]);
    return {0,     gain == 0 ? infinity : gain, false,
            false, "above 0 and below |Gain|",  Detail::ShelfDepth};
}

Range positive() { return {0, infinity, false, false, "above 0", Detail::None}; }

// The cookbook shelf's q is the square root of (1/A + A)(1/S - 1) + 2, which stays positive
// while S < (A^2 + 1) / (A - 1)^2; at that slope q = 0 puts both poles on the unit circle.
double steepestShelfSlope(double gainDb) {
    const double a = std::pow(10.0, gainDb / 40);
    return (a * a + 1) / ((a - 1) * (a - 1));
}

// The bilinear transform maps a frequency f (Hz) through tan(pi f / fs): only 0 < f < fs / 2
// gives a finite, positive prewarped frequency.
Range frequencyRange(const DesignInputs& in) {
    return {0,
            in[PN::SampleRate] / 2,
            false,
            false,
            "above 0 and below half the sample rate",
            Detail::HalfSampleRate};
}

// Both band edges, Frequency -+ BandwidthHz / 2, strictly inside (0, fs / 2).
Range bandRange(const DesignInputs& in) {
    const double f = in[PN::Frequency];
    return {0,
            2 * std::min(f, in[PN::SampleRate] / 2 - f),
            false,
            false,
            "above 0 and below the width that keeps both band edges (Frequency - BandwidthHz / 2 "
            "and Frequency + BandwidthHz / 2) above 0 and below half the sample rate",
            Detail::Band};
}

// A notch of width Frequency / Q keeps its poles a complex pair while tan(w0 / (2 Q)) < sin(w0)
// (w0 = 2 pi Frequency / SampleRate), and stays within rounding of what it promises while the
// width is at least narrowestBand of the sample rate.
Range notchQRange(const DesignInputs& in) {
    const double f = in[PN::Frequency];
    const double w0 = Dsp::doubleTwoPi * f / in[PN::SampleRate];
    return {w0 / (2 * std::atan(std::sin(w0))),
            f / (1e-6 * in[PN::SampleRate]),
            false,
            true,
            "above the Q whose width Frequency / Q still leaves the poles a complex pair "
            "(tan(w0 / (2 Q)) below sin(w0), w0 = 2 pi Frequency / SampleRate) and at most the Q "
            "of a width of 1e-06 of the sample rate",
            Detail::NotchQ};
}

Range rangeOf(PN name, const DesignInputs& in) {
    const FamilyType family = in.family();
    if (family == FamilyType::Custom) return {};
    switch (name) {
        case PN::RippleDb:
        case PN::StopDb:
            if (isChebyshevShelf(family, in.type())) return shelfDepthRange(in);
            return positive();
        case PN::Q:
            if (family == FamilyType::Notch) return notchQRange(in);
            return positive();
        case PN::SampleRate:
        case PN::Bandwidth:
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
    const std::string frequency = formatNumber(in[PN::Frequency]) + " Hz";
    switch (range.detail) {
        case Detail::None:
            return "";
        case Detail::HalfSampleRate:
            return " (" + hz + ")";
        case Detail::Band:
            return " (" + hz + " for Frequency " + frequency + ")";
        case Detail::Slope:
            if (std::isinf(range.hi)) return " (any slope for Gain 0 dB)";
            return " (" + formatNumber(range.hi) + " for Gain " + formatNumber(in[PN::Gain]) +
                   " dB)";
        case Detail::ShelfDepth:
            if (std::isinf(range.hi)) return " (any depth for Gain 0 dB)";
            return " (" + formatNumber(range.hi) + " dB for Gain " + formatNumber(in[PN::Gain]) +
                   " dB)";
        case Detail::Span:
            return " (" + formatNumber(range.lo) + " to " + formatNumber(range.hi) + ")";
        case Detail::Ratio:
            return " (" + formatNumber(range.hi) + " for Frequency " + frequency + ")";
        case Detail::Ratios:
            return " (" + formatNumber(range.lo) + " to " + formatNumber(range.hi) +
                   " for Frequency " + frequency + ")";
        case Detail::Limits:
            return " (" + formatNumber(range.lo) + " Hz to " + formatNumber(range.hi) + " Hz)";
        case Detail::NotchQ:
            return " (" + formatNumber(range.lo) + " to " + formatNumber(range.hi) +
                   " for Frequency " + frequency + " and SampleRate " +
                   formatNumber(in[PN::SampleRate]) + " Hz)";
    }
    return "";
}

// Where each design does what its documentation promises (within 0.01 dB), found by scanning
// every family and type over each parameter (tests/fuzz/design_scan.cpp): inside the ranges
// above, these limits keep the rounding of double precision out of the response. Each returns
// a range with its words and reason; `applies` false where the parameter has no such limit.
struct Precision {
    bool applies = false;
    Range range;
    const char* reason = "";
};

bool isShelf(FilterType type) {
    return type == FilterType::LowShelf || type == FilterType::HighShelf ||
           type == FilterType::BandShelf;
}

// Frequencies within this fraction of the sample rate of 0 or of half the sample rate put
// poles and zeros so close to z = 1 or z = -1 that their rounding moves the response at the
// design's frequencies by more than 0.01 dB (first seen at orders 25 to 50, some 1e-6 of fs).
constexpr double edgeMargin = 1e-5;
// Bands narrower than this fraction of the sample rate: the same, between the band's poles.
constexpr double narrowestBand = 1e-6;
constexpr double largestGainDb = 150;
constexpr double smallestRippleDb = 1e-9;
constexpr double largestRippleDb = 100;
constexpr double largestStopDb = 200;
constexpr double smallestOctaves = 1e-9;
constexpr double smallestAlpha = 1e-6;
// The cookbook's low pass, high pass and band stop at a low Q: alpha = sin(w0) / (2 Q) grows,
// a2 = (1 - alpha) / (1 + alpha) nears -1, and 1 + a1 + a2 = 4 sin^2(w0 / 2) / (1 + alpha) (DC;
// 1 - a1 + a2 = 4 cos^2(w0 / 2) / (1 + alpha) at half the sample rate) shrinks toward the
// rounding of a2, 1.1e-16, which then moves the gain there by its ratio to the sum (-0.5 dB at
// 2 Hz, 48 kHz, Q 1e-12). Kept at least this, the gain there is within 0.0003 dB.
constexpr double smallestEndSum = 1e-11;
constexpr double largestShelfArgument = 16;

// The limits a message prints and the rules compare with the same: a limit that the sample
// rate scales (1e-5 of 48000 Hz is 0.48000000000000004 Hz in double) rounded to 12 significant
// digits, so that the value printed as the limit is accepted.
double roundedLimit(double limit) {
    if (!std::isfinite(limit) || limit == 0) return limit;
    const int digits = 11 - static_cast<int>(std::floor(std::log10(std::fabs(limit))));
    const double scale = std::pow(10.0, std::abs(digits));  // exact up to 1e22
    return digits >= 0 ? std::round(limit * scale) / scale : std::round(limit / scale) * scale;
}

// Every design at one sample rate asks for the same few limits: the thread's last four are
// kept, matched bit for bit.
double shownLimit(double limit) {
    struct Shown {
        double limit = 0, shown = 0;
    };
    thread_local Shown last[4];
    thread_local unsigned next = 0;
    for (const Shown& s : last)
        if (std::memcmp(&s.limit, &limit, sizeof limit) == 0) return s.shown;
    const double shown = roundedLimit(limit);
    last[next++ % 4] = {limit, shown};
    return shown;
}

// The cookbook Q (Bandwidth for the band stop) at which 1 + a1 + a2 (`atDc`) or 1 - a1 + a2
// reaches smallestEndSum, for w0 = 2 pi Frequency / SampleRate.
double smallestCookbookQ(double w0, bool atDc, bool atHalf) {
    const double s = std::sin(w0 / 2), c = std::cos(w0 / 2);
    const double end = std::min(atDc ? s * s : 1.0, atHalf ? c * c : 1.0);
    return std::sin(w0) / (2 * (4 * end / smallestEndSum - 1));
}

Precision precisionOf(PN name, const DesignInputs& in) {
    const FamilyType family = in.family();
    if (family == FamilyType::Custom) return {};
    const double fs = in[PN::SampleRate];
    switch (name) {
        case PN::Frequency:
            if (in.reads(PN::BandwidthHz)) return {};  // the band edges carry the limit
            return {true,
                    {shownLimit(edgeMargin * fs), shownLimit((0.5 - edgeMargin) * fs), true, true,
                     "at least 1e-05 of the sample rate from 0 and from half the sample rate",
                     Detail::Limits},
                    "closer, the rounding of poles and zeros near z = 1 or z = -1 moves the "
                    "response"};
        case PN::BandwidthHz: {
            // Both band edges at least edgeMargin fs inside, and the band at least
            // narrowestBand fs wide.
            const double f = in[PN::Frequency];
            return {true,
                    {shownLimit(std::max(narrowestBand * fs, 0.0)),
                     shownLimit(2 * std::min(f - edgeMargin * fs, (0.5 - edgeMargin) * fs - f)),
                     true, true,
                     "from 1e-06 of the sample rate to the width that keeps both band edges at "
                     "least 1e-05 of the sample rate from 0 and from half the sample rate",
                     Detail::Limits},
                    "a narrower band, or an edge closer to 0 or to half the sample rate, puts "
                    "poles so close to the unit circle that their rounding moves the response"};
        }
        case PN::Gain:
            if (!isShelf(in.type())) return {};
            return {true,
                    {-largestGainDb, largestGainDb, false, false, "above -150 dB and below 150 dB",
                     Detail::None},
                    "beyond, the shelf's far end loses its 0 dB (or its gain) to rounding"};
        case PN::RippleDb:
            return {true,
                    {smallestRippleDb, largestRippleDb, false, false,
                     "above 1e-09 dB and below 100 dB", Detail::None},
                    "outside, the ripple factor's rounding moves the pass band's edge"};
        case PN::StopDb:
            if (family != FamilyType::ChebyshevII) return {};
            return {true,
                    {smallestRippleDb, largestStopDb, false, false,
                     "above 1e-09 dB and below 200 dB", Detail::None},
                    "outside, the stop band's zeros and poles cancel below double precision, or "
                    "its ripple factor rounds"};
        case PN::Q:
        case PN::Bandwidth:
            if (family != FamilyType::RBJ || in.type() == FilterType::AllPass) return {};
            if (in.type() != FilterType::BandShelf) {
                // The cookbook's alpha = sin(w0) / (2 Q) (the band pass and band stop sections
                // take Bandwidth as their Q).
                const double w0 = Dsp::doubleTwoPi * in[PN::Frequency] / fs;
                const double highest = shownLimit(std::sin(w0) / (2 * smallestAlpha));
                const FilterType type = in.type();
                const bool atDc = type == FilterType::LowPass || type == FilterType::BandStop;
                const bool atHalf = type == FilterType::HighPass || type == FilterType::BandStop;
                if (!atDc && !atHalf)
                    return {true,
                            {0, highest, false, true,
                             "above 0 and at most sin(2 pi Frequency / SampleRate) / 2e-06",
                             Detail::Ratio},
                            "a higher Q puts alpha = sin(w0) / (2 Q) below 1e-06, where the poles "
                            "sit within rounding of the unit circle and of the zeros"};
                const char* words =
                    atDc && atHalf
                        ? "from sin(w0) / (2 (4 min(sin^2(w0 / 2), cos^2(w0 / 2)) / 1e-11 - 1)) "
                          "to sin(w0) / 2e-06 (w0 = 2 pi Frequency / SampleRate)"
                    : atDc ? "from sin(w0) / (2 (4 sin^2(w0 / 2) / 1e-11 - 1)) to sin(w0) / 2e-06 "
                             "(w0 = 2 pi Frequency / SampleRate)"
                           : "from sin(w0) / (2 (4 cos^2(w0 / 2) / 1e-11 - 1)) to sin(w0) / "
                             "2e-06 (w0 = 2 pi Frequency / SampleRate)";
                const char* reason =
                    atDc && atHalf
                        ? "a higher Q puts alpha = sin(w0) / (2 Q) below 1e-06, where the poles "
                          "sit within rounding of the unit circle and of the zeros; a lower Q "
                          "puts 1 + a1 + a2 or 1 - a1 + a2 below 1e-11 (a pole that close to "
                          "z = 1 or z = -1), where the rounding of a2 moves the gain at DC or at "
                          "half the sample rate"
                    : atDc ? "a higher Q puts alpha = sin(w0) / (2 Q) below 1e-06, where the poles "
                             "sit within rounding of the unit circle and of the zeros; a lower Q "
                             "puts 1 + a1 + a2 below 1e-11 (a pole that close to z = 1), where "
                             "the rounding of a2 moves the gain at DC"
                           : "a higher Q puts alpha = sin(w0) / (2 Q) below 1e-06, where the "
                             "poles sit within rounding of the unit circle and of the zeros; a "
                             "lower Q puts 1 - a1 + a2 below 1e-11 (a pole that close to z = -1), "
                             "where the rounding of a2 moves the gain at half the sample rate";
                return {true,
                        {shownLimit(smallestCookbookQ(w0, atDc, atHalf)), highest, true, true,
                         words, Detail::Ratios},
                        reason};
            }
            {
                // The band shelf's alpha is sinh((ln 2 / 2) Bandwidth w0 / sin(w0)) sin(w0):
                // its argument kept below 16 keeps 1 -+ alpha / A from cancelling.
                const double w0 = Dsp::doubleTwoPi * in[PN::Frequency] / fs;
                return {true,
                        {smallestOctaves,
                         largestShelfArgument / (std::numbers::ln2 / 2) * std::sin(w0) / w0, false,
                         false,
                         "above 1e-09 octaves and below 16 / (ln 2 / 2) sin(w0) / w0 octaves "
                         "(w0 = 2 pi Frequency / SampleRate)",
                         Detail::Ratio},
                        "outside, the cookbook's alpha rounds the gain at Frequency or the 0 dB "
                        "at the ends"};
            }
        default:
            return {};
    }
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

// An elliptic design given StopDb runs at the Rolloff that attenuates its stop band by exactly
// StopDb: StopDb must lie above RippleDb and within the attenuations the order and ripple reach
// across Rolloff's range (an order below 2 has no stop-band zeros: above RippleDb only).
void checkEllipticStopDb(const DesignInputs& in) {
    const double stopDb = in[PN::StopDb];
    const double rippleDb = in[PN::RippleDb];
    const int order = static_cast<int>(in[PN::Order]);
    const Dsp::ParamInfo rolloff = Dsp::ParamInfo::defaultRolloffParam();
    auto rolloffAt = [&](double db) { return ellipticRolloff(order, rippleDb, db); };
    if (std::isfinite(stopDb) && stopDb > rippleDb &&
        (order < 2 || (rolloffAt(stopDb) >= rolloff.getMinValue() &&
                       rolloffAt(stopDb) <= rolloff.getMaxValue())))
        return;
    std::string limits = "above RippleDb (" + formatNumber(rippleDb) + " dB)";
    if (order >= 2 && std::isfinite(rippleDb) && rippleDb > 0) {
        // The attenuation is monotonic in the Rolloff it needs: bisection on its logarithm.
        auto stopFor = [&](double target) {
            double lo = std::log(rippleDb), hi = std::log(1e6);
            for (int i = 0; i < 200; ++i) {
                const double mid = (lo + hi) / 2;
                (rolloffAt(std::exp(mid)) < target ? lo : hi) = mid;
            }
            return std::exp(hi);
        };
        limits = "from " + formatNumber(stopFor(rolloff.getMinValue())) + " to " +
                 formatNumber(stopFor(rolloff.getMaxValue())) + " dB for Order " +
                 formatNumber(order) + " and RippleDb " + formatNumber(rippleDb) + " dB";
    }
    throw ArgumentOutOfRangeError(
        "StopDb " + formatNumber(stopDb) +
        " dB is outside the range above RippleDb that the elliptic design reaches within its "
        "transition widths (Rolloff " +
        formatNumber(rolloff.getMinValue()) + " to " + formatNumber(rolloff.getMaxValue()) +
        "): " + limits + "; change StopDb or the order.");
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
        if (name == PN::StopDb && inputs.family() == FamilyType::Elliptic) {
            checkEllipticStopDb(inputs);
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
    // Then the limits of double precision, once every value is in its range.
    for (int i = 0; i < inputs.count(); ++i) {
        const PN name = inputs.name(i);
        if (name == PN::StopDb && inputs.family() == FamilyType::Elliptic) continue;
        const Precision p = precisionOf(name, inputs);
        if (!p.applies || p.range.contains(inputs[name])) continue;
        throw ArgumentOutOfRangeError(std::string(parameterName(name)) + ' ' +
                                      formatNumber(inputs[name]) + parameterUnit(name) +
                                      " is outside the range " + p.range.words +
                                      detailText(p.range, inputs) + " in which the design does " +
                                      "what it promises: " + p.reason + ".");
    }
}

std::string acceptedRange(FamilyType family, FilterType type, ParameterNames name, int maxOrder) {
    if (family == FamilyType::Custom && name == PN::SampleRate) return "not read";
    if (name == PN::Norm) return "Magnitude (\"mag\"), Phase (\"phase\") or Delay (\"delay\")";
    if (family == FamilyType::Elliptic && name == PN::StopDb)
        return "above RippleDb, within the attenuations the order and ripple reach across "
               "Rolloff's range (-16 to 4); orders below 2 have no stop-band zeros and do not "
               "read it";
    // Placeholder values: only the words are used, and none of the limits is evaluated here.
    DesignInputs placeholder(family, type);
    placeholder.add(PN::Order, 0);
    const Range range = rangeOf(name, placeholder);
    // The words follow "outside the range" in a message; a table states the range alone.
    const std::string words = range.words;
    std::string text = words.rfind("of ", 0) == 0 ? words.substr(3) : words;
    if (range.detail == Detail::Span)
        text += name == PN::Order ? " (" + std::to_string(maxOrder) + ")"
                                  : detailText(range, placeholder);
    const Precision p = precisionOf(name, placeholder);
    if (p.applies) text += "; " + std::string(p.range.words) + " (" + p.reason + ")";
    return text;
}

AcceptedBounds acceptedBounds(FamilyType family, FilterType type, ParameterNames name,
                              int maxOrder) {
    AcceptedBounds bounds{-infinity, infinity, false, false, false};
    if (family == FamilyType::Custom && name == PN::SampleRate) return bounds;
    if (name == PN::Order) return {0, static_cast<double>(maxOrder), true, true, false};
    if (name == PN::Norm) return {0, 2, true, true, false};  // the enumerators' numbers
    // The elliptic attenuation follows RippleDb, the order and Rolloff's range.
    if (family == FamilyType::Elliptic && name == PN::StopDb)
        return {0, infinity, false, false, true};
    // A limit that other values set counts only as the floor of 0 it starts from.
    const auto narrow = [&bounds](const Range& r) {
        const bool relative = r.detail != Detail::None && r.detail != Detail::Span;
        bounds.relative = bounds.relative || relative;
        if ((!relative || r.lo == 0) &&
            (r.lo > bounds.lo || (r.lo == bounds.lo && bounds.loIncluded && !r.loIncluded))) {
            bounds.lo = r.lo;
            bounds.loIncluded = r.loIncluded;
        }
        if (!relative &&
            (r.hi < bounds.hi || (r.hi == bounds.hi && bounds.hiIncluded && !r.hiIncluded))) {
            bounds.hi = r.hi;
            bounds.hiIncluded = r.hiIncluded;
        }
    };
    DesignInputs placeholder(family, type);
    placeholder.add(PN::Order, 0);
    narrow(rangeOf(name, placeholder));
    const Precision p = precisionOf(name, placeholder);
    if (p.applies) narrow(p.range);
    return bounds;
}

}  // namespace Vexa::Tessel
