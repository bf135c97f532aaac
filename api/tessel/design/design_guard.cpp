#include "api/tessel/design/design_guard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/tessel/design/rounding_noise.h"
#include "api/tessel/requirements/order_equations.h"
#include "core/design/math_constants.h"
#include "core/filter.h"

namespace Vexa::Tessel {

namespace {

using PN = ParameterNames;
using Coefficients = Dsp::BiquadBase::Coefficients;
using Sections = std::span<const Coefficients>;

bool finite(const std::complex<double>& c) {
    return std::isfinite(c.real()) && std::isfinite(c.imag());
}

double largestPart(const std::complex<double>& c) {
    return std::max(std::fabs(c.real()), std::fabs(c.imag()));
}

// The response at a normalised frequency as the filter evaluates it (the product of the
// sections' numerators over the product of their denominators), with z^-1 taken exactly at DC
// and half the sample rate and from one sine and cosine elsewhere: the check runs on every
// design, and the full evaluation's trigonometry and complex division would cost as much as a
// low-order design itself. Null when it is not finite.
std::optional<double> magnitudeAt(Sections sections, double normalizedFrequency) {
    std::complex<double> z1 = 1;
    if (normalizedFrequency == 0.5) {
        z1 = -1;
    } else if (normalizedFrequency != 0) {
        const double w = Dsp::doubleTwoPi * normalizedFrequency;
        z1 = {std::cos(w), -std::sin(w)};
    }
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> numerator = 1, denominator = 1;
    for (const Coefficients& c : sections) {
        numerator *= c.b0 + c.b1 * z1 + c.b2 * z2;
        denominator *= 1.0 + c.a1 * z1 + c.a2 * z2;
    }
    // The ratio's magnitude lies within a factor sqrt(2) of the ratio of the largest parts.
    const double den = largestPart(denominator);
    if (!(finite(numerator) && finite(denominator) && den > 0 &&
          largestPart(numerator) / den < std::numeric_limits<double>::max() / 2))
        return std::nullopt;
    return std::abs(numerator) / std::abs(denominator);
}

bool finite(const Dsp::BiquadBase& s) {
    const Dsp::BiquadBase::Coefficients c = s.normalized();
    return std::isfinite(s.getA0()) && s.getA0() != 0 && std::isfinite(c.b0) &&
           std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) && std::isfinite(c.a2);
}

// Both roots of z^2 + a1 z + a2 strictly inside the unit circle (the stability triangle:
// |a2| < 1 and |a1| < 1 + a2), decided on the coefficients the filter runs on.
bool stable(const Coefficients& c) { return std::fabs(c.a2) < 1 && std::fabs(c.a1) < 1 + c.a2; }

std::string designName(const DesignInputs& inputs, const Dsp::Filter& design) {
    return inputs.family() == FamilyType::Notch ? std::string("Notch") : design.getName();
}

[[noreturn]] void refuse(const DesignInputs& inputs, const Dsp::Filter& design,
                         const std::string& fault) {
    throw ArgumentOutOfRangeError("The " + designName(inputs, design) + " designed from " +
                                  inputs.describe() + " " + fault +
                                  ": these parameters do not give a sound filter.");
}

bool isBand(const DesignInputs& inputs) { return inputs.reads(PN::BandwidthHz); }

// The largest gain at DC or half the sample rate a design may have: its square (every power
// and energy computed from the response) stays below the largest double, 1.8e308. Only custom
// sections reach it (a zero at 1e300).
constexpr double largestGain = 1e154;

// A level the design promises at a frequency (normalised): within [lowDb, highDb].
struct Promise {
    double at;
    double lowDb, highDb;
};

// The levels at Frequency (or the band edges) every design but the custom and notch ones
// promises, the elliptic low and high passes' attenuation at their stop edge, and the pole
// shelves' gain at their shelf end (within the ripple depth for the Chebyshev shelves), and
// the pass bands' ends at DC or half the sample rate. At most five.
int promisesOf(const DesignInputs& in, Promise* out) {
    if (!in.reads(PN::Frequency) || !in.reads(PN::SampleRate)) return 0;
    const FilterType type = in.type();
    const FamilyType family = in.family();
    const double fs = in[PN::SampleRate];
    const double f = in[PN::Frequency] / fs;
    const double half = isBand(in) ? in[PN::BandwidthHz] / 2 / fs : 0;
    int n = 0;
    auto at = [&](double where, double low, double high) { out[n++] = {where, low, high}; };
    auto level = [&](double db) {
        if (isBand(in)) {
            at(f - half, db, db);
            at(f + half, db, db);
        } else {
            at(f, db, db);
        }
    };
    const bool shelf = type == FilterType::LowShelf || type == FilterType::HighShelf ||
                       type == FilterType::BandShelf;
    switch (family) {
        case FamilyType::Butterworth:
        case FamilyType::Bessel:
        case FamilyType::Legendre:
        case FamilyType::ChebyshevI:
        case FamilyType::ChebyshevII:
        case FamilyType::Elliptic: {
            if (in[PN::Order] == 0) return 0;
            if (shelf) {
                const double pi = Dsp::doublePi;
                const double end = type == FilterType::LowShelf ? 0
                                   : type == FilterType::HighShelf
                                       ? 0.5
                                       : std::atan(std::sqrt(std::tan(pi * (f - half)) *
                                                             std::tan(pi * (f + half)))) /
                                             pi;
                const double gain = in[PN::Gain];
                double depth = 0;
                if (family == FamilyType::ChebyshevI) depth = in[PN::RippleDb];
                if (family == FamilyType::ChebyshevII) depth = in[PN::StopDb];
                if (gain == 0) return 0;
                at(end, gain > 0 ? gain - depth : gain, gain > 0 ? gain : gain + depth);
                return n;
            }
            const int order = static_cast<int>(in[PN::Order]);
            const bool rippled = family == FamilyType::ChebyshevI || family == FamilyType::Elliptic;
            if (rippled)
                level(-in[PN::RippleDb]);
            else if (family == FamilyType::ChebyshevII)
                level(-in[PN::StopDb]);
            else if (family != FamilyType::Bessel ||
                     in[PN::Norm] == static_cast<double>(BesselNorm::Magnitude))
                level(-10 * std::log10(2.0));
            // The pass band's ends: 0 dB, or the ripple's trough at even orders.
            const double passEnd = rippled && order % 2 == 0 ? -in[PN::RippleDb] : 0;
            if (type == FilterType::LowPass || type == FilterType::BandStop)
                at(0, passEnd, passEnd);
            if (type == FilterType::HighPass || type == FilterType::BandStop)
                at(0.5, passEnd, passEnd);
            if (family == FamilyType::Elliptic && order >= 2 &&
                (type == FilterType::LowPass || type == FilterType::HighPass)) {
                const double ripple = in[PN::RippleDb];
                const bool byStop = in.reads(PN::StopDb);
                const double excess =
                    byStop ? ellipticSelectivityExcess(order, LossLimits(ripple, in[PN::StopDb]))
                           : ellipticSelectivityExcessOf(in[PN::Rolloff]);
                const double stop = byStop ? in[PN::StopDb] : ellipticStopDb(order, ripple, excess);
                const double w = std::tan(Dsp::doublePi * f);
                const double edge =
                    type == FilterType::LowPass ? w * (1 + excess) : w / (1 + excess);
                at(std::atan(edge) / Dsp::doublePi, -stop, -stop);
            }
            return n;
        }
        case FamilyType::RBJ:
            switch (type) {
                case FilterType::LowPass:
                case FilterType::HighPass:
                    level(20 * std::log10(in[PN::Q]));
                    break;
                case FilterType::BandPass1:
                    level(20 * std::log10(in[PN::Bandwidth]));
                    break;
                case FilterType::BandPass2:
                    level(0);
                    break;
                case FilterType::LowShelf:
                case FilterType::HighShelf:
                    level(in[PN::Gain] / 2);
                    break;
                case FilterType::BandShelf:
                    level(in[PN::Gain]);
                    break;
                default:
                    break;
            }
            return n;
        default:
            return 0;
    }
}

// A response already evaluated at a frequency (normalised), finite.
struct Evaluated {
    double at;
    double magnitude;
};

// Refuses a design whose response misses a promised level by more than promiseToleranceDb.
// A promise at a frequency of `known` takes the magnitude found there.
void checkPromises(const DesignInputs& inputs, const Dsp::Filter& design, Sections sections,
                   std::span<const Evaluated> known) {
    Promise promises[5];
    const int count = promisesOf(inputs, promises);
    for (int i = 0; i < count; ++i) {
        const Promise& p = promises[i];
        const auto found = std::find_if(known.begin(), known.end(),
                                        [&](const Evaluated& e) { return e.at == p.at; });
        const std::optional<double> magnitude =
            found != known.end() ? found->magnitude : magnitudeAt(sections, p.at);
        if (!magnitude)
            refuse(inputs, design,
                   "has a response that is not finite at " + formatNumber(p.at) +
                       " times the sample rate");
        const double db = 20 * std::log10(*magnitude);
        if (db >= p.lowDb - promiseToleranceDb && db <= p.highDb + promiseToleranceDb) continue;
        auto rounded = [](double v) { return formatNumber(std::round(v * 1000) / 1000); };
        refuse(inputs, design,
               "is " + rounded(db) + " dB at " + formatNumber(p.at) +
                   " times the sample rate, where it promises " +
                   (p.lowDb == p.highDb ? rounded(p.lowDb)
                                        : rounded(p.lowDb) + " to " + rounded(p.highDb)) +
                   " dB: double precision cannot place it there (move the frequencies away from 0 "
                   "and half the sample rate, or lower the order)");
    }
}

// The response at z = 1 (DC, side +1) or z = -1 (half the sample rate, side -1), as the cascade
// computes it (numerators and denominators multiplied apart, then divided) but in real
// arithmetic: no trigonometry, so that a redesign pays for it almost nothing.
double responseAtEnd(Sections sections, double side) {
    double numerator = 1;
    double denominator = 1;
    for (const Coefficients& c : sections) {
        numerator *= (c.b0 + side * c.b1) + c.b2;
        denominator *= (1 + side * c.a1) + c.a2;
    }
    return numerator / denominator;
}

// What sets how close the design's poles come to the unit circle, for the message.
std::string transition(const DesignInputs& inputs) {
    std::string text;
    auto add = [&](PN name) {
        if (!inputs.reads(name)) return;
        text += (text.empty() ? "" : ", ") + std::string(parameterName(name)) + ' ' +
                formatNumber(inputs[name]) + parameterUnit(name);
    };
    for (PN name :
         {PN::Frequency, PN::BandwidthHz, PN::SampleRate, PN::RippleDb, PN::StopDb, PN::Rolloff})
        add(name);
    return text;
}

// Double precision cannot run it: its own rounding noise would be above maxRoundingNoiseDb of
// full scale at the output, which is then wrong by more than 0.1%. Poles close to the unit circle
// (narrow transitions, high orders, frequencies near 0 or half the sample rate) amplify it; the
// custom sections are the caller's.
void checkRoundingNoise(const DesignInputs& inputs, const Dsp::Filter& design, Sections sections) {
    if (inputs.family() == FamilyType::Custom || sections.empty()) return;
    if (sections.size() > maxNoiseSections) return;
    // Settled by the bound where it lies 20 dB (a factor 100, room for the prediction's own
    // rounding) below the limit.
    static const double settled = std::pow(10.0, (maxRoundingNoiseDb - 20) / 10);
    if (roundingNoiseBound(sections) <= settled) return;
    const double noiseDb = predictedRoundingNoiseDb(sections);
    if (noiseDb <= maxRoundingNoiseDb) return;
    // Not finite: the covariances themselves are beyond double precision.
    const std::string level = std::isfinite(noiseDb)
                                  ? "at " + formatNumber(std::round(noiseDb * 10) / 10) + " dB"
                                  : "beyond what double precision can predict";
    const std::string order =
        inputs.reads(PN::Order) ? "order " + formatNumber(inputs[PN::Order]) : "these sections";
    refuse(inputs, design,
           "would put out rounding noise " + level + " of full scale (above " +
               formatNumber(maxRoundingNoiseDb) +
               " dB, output wrong by more than 0.1%): double "
               "precision cannot run " +
               order + " with this transition (" + transition(inputs) +
               "); lower the order, or widen the transition (a wider band, a larger Rolloff or "
               "a smaller StopDb, a frequency farther from 0 and from half the sample rate)");
}

}  // namespace

void checkDesign(const DesignInputs& inputs, const Dsp::Filter& design) {
    const int count = design.getNumSections();
    for (int k = 0; k < count; ++k) {
        if (!finite(design.getSection(k)))
            refuse(inputs, design,
                   "has a coefficient that is not finite (section " + std::to_string(k + 1) + ")");
    }
    // The coefficients the filter runs on, divided by a0 once for every check: on the stack up
    // to the largest design's count.
    std::array<Coefficients, maxNoiseSections> fixed;
    std::vector<Coefficients> more;
    Coefficients* stored = fixed.data();
    if (count > maxNoiseSections) {
        more.resize(static_cast<std::size_t>(count));
        stored = more.data();
    }
    for (int k = 0; k < count; ++k) stored[k] = design.getSection(k).normalized();
    const Sections sections(stored, static_cast<std::size_t>(count));
    if (inputs.family() != FamilyType::Custom) {
        for (int k = 0; k < count; ++k)
            if (!stable(sections[static_cast<std::size_t>(k)]))
                refuse(inputs, design,
                       "has a pole on or outside the unit circle (section " +
                           std::to_string(k + 1) + ")");
    }

    for (const auto& [side, where] : {std::pair{1.0, "0"}, std::pair{-1.0, "0.5"}}) {
        const double end = responseAtEnd(sections, side);
        if (!std::isfinite(end))
            refuse(inputs, design,
                   std::string("has a response that is not finite at ") + where +
                       " times the sample rate");
        if (std::fabs(end) > largestGain)
            refuse(inputs, design,
                   "has a gain of " + formatNumber(std::fabs(end)) + " at " + where +
                       " times the sample rate, beyond 1e154: its square, the power response, "
                       "is not finite in double precision");
    }
    // The frequencies the design was asked for (normalised).
    double at[3];
    int points = 0;
    if (inputs.reads(PN::Frequency) && inputs.reads(PN::SampleRate)) {
        const double fs = inputs[PN::SampleRate];
        const double f = inputs[PN::Frequency];
        at[points++] = f / fs;
        if (isBand(inputs)) {
            const double half = inputs[PN::BandwidthHz] / 2;
            at[points++] = (f - half) / fs;
            at[points++] = (f + half) / fs;
        }
    }
    Evaluated evaluated[3];
    for (int i = 0; i < points; ++i) {
        const std::optional<double> magnitude = magnitudeAt(sections, at[i]);
        if (!magnitude)
            refuse(inputs, design,
                   "has a response that is not finite at " + formatNumber(at[i]) +
                       " times the sample rate");
        evaluated[i] = {at[i], *magnitude};
    }
    checkPromises(inputs, design, sections, std::span(evaluated, static_cast<std::size_t>(points)));
    checkRoundingNoise(inputs, design, sections);
}

void refuseFailedDesign(const DesignInputs& inputs, const Dsp::Filter& design, const char* reason) {
    refuse(inputs, design, "cannot be designed (" + std::string(reason) + ")");
}

}  // namespace Vexa::Tessel
