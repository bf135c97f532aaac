#include "api/tessel/design_guard.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>
#include <string>

#include "api/tessel/rounding_noise.h"
#include "core/filter.h"
#include "core/math_constants.h"

namespace Vexa::Tessel {

namespace {

using PN = ParameterNames;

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
std::optional<double> magnitudeAt(const Dsp::Filter& design, double normalizedFrequency) {
    std::complex<double> z1 = 1;
    if (normalizedFrequency == 0.5) {
        z1 = -1;
    } else if (normalizedFrequency != 0) {
        const double w = Dsp::doubleTwoPi * normalizedFrequency;
        z1 = {std::cos(w), -std::sin(w)};
    }
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> numerator = 1, denominator = 1;
    for (int k = 0; k < design.getNumSections(); ++k) {
        const Dsp::BiquadBase::Coefficients c = design.getSection(k).normalized();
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
bool stable(const Dsp::BiquadBase& s) {
    const Dsp::BiquadBase::Coefficients c = s.normalized();
    return std::fabs(c.a2) < 1 && std::fabs(c.a1) < 1 + c.a2;
}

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

// The level (dB) a design promises at Frequency (or its band edges), where it has one.
std::optional<double> promisedLevelDb(const DesignInputs& in) {
    const FilterType type = in.type();
    switch (in.family()) {
        case FamilyType::Butterworth:
        case FamilyType::Bessel:
        case FamilyType::Legendre:
        case FamilyType::ChebyshevI:
        case FamilyType::ChebyshevII:
        case FamilyType::Elliptic:
            if (type == FilterType::LowShelf || type == FilterType::HighShelf ||
                type == FilterType::BandShelf)
                return std::nullopt;
            if (in.family() == FamilyType::ChebyshevI || in.family() == FamilyType::Elliptic)
                return -in[PN::RippleDb];
            if (in.family() == FamilyType::ChebyshevII) return -in[PN::StopDb];
            return -10 * std::log10(2.0);
        case FamilyType::RBJ:
            switch (type) {
                case FilterType::LowPass:
                case FilterType::HighPass:
                    return 20 * std::log10(in[PN::Q]);
                case FilterType::BandPass1:
                    return 20 * std::log10(in[PN::Bandwidth]);
                case FilterType::BandPass2:
                    return 0.0;
                case FilterType::LowShelf:
                case FilterType::HighShelf:
                    return in[PN::Gain] / 2;
                case FilterType::BandShelf:
                    return in[PN::Gain];
                default:
                    return std::nullopt;
            }
        default:
            return std::nullopt;
    }
}

// The response at z = 1 (DC, side +1) or z = -1 (half the sample rate, side -1), as the cascade
// computes it (numerators and denominators multiplied apart, then divided) but in real
// arithmetic: no trigonometry, so that a redesign pays for it almost nothing.
double responseAtEnd(const Dsp::Filter& design, double side) {
    double numerator = 1;
    double denominator = 1;
    for (int k = 0; k < design.getNumSections(); ++k) {
        const Dsp::BiquadBase::Coefficients c = design.getSection(k).normalized();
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

// Double precision cannot run it: its own rounding noise would be above -120 dB of full scale
// at the output. Poles close to the unit circle (narrow transitions, high orders, frequencies
// near 0 or half the sample rate) amplify it; the custom sections are the caller's.
void checkRoundingNoise(const DesignInputs& inputs, const Dsp::Filter& design) {
    const int sections = design.getNumSections();
    if (inputs.family() == FamilyType::Custom || sections == 0) return;
    std::array<Dsp::BiquadBase::Coefficients, maxNoiseSections> coefficients;
    if (sections > maxNoiseSections) return;
    for (int k = 0; k < sections; ++k)
        coefficients[static_cast<std::size_t>(k)] = design.getSection(k).normalized();
    const double noiseDb = predictedRoundingNoiseDb(
        std::span(coefficients.data(), static_cast<std::size_t>(sections)));
    if (noiseDb <= maxRoundingNoiseDb) return;
    // Not finite: the covariances themselves are beyond double precision.
    const std::string level = std::isfinite(noiseDb)
                                  ? "at " + formatNumber(std::round(noiseDb * 10) / 10) + " dB"
                                  : "beyond what double precision can predict";
    const std::string order =
        inputs.reads(PN::Order) ? "order " + formatNumber(inputs[PN::Order]) : "these sections";
    refuse(inputs, design,
           "would put out rounding noise " + level + " of full scale (above " +
               formatNumber(maxRoundingNoiseDb) + " dB): double precision cannot run " + order +
               " with this transition (" + transition(inputs) +
               "); lower the order, or widen the transition (a wider band, a larger Rolloff or "
               "a smaller StopDb, a frequency farther from 0 and from half the sample rate)");
}

}  // namespace

void checkDesign(const DesignInputs& inputs, const Dsp::Filter& design) {
    const int sections = design.getNumSections();
    for (int k = 0; k < sections; ++k) {
        if (!finite(design.getSection(k)))
            refuse(inputs, design,
                   "has a coefficient that is not finite (section " + std::to_string(k + 1) + ")");
    }
    if (inputs.family() != FamilyType::Custom) {
        for (int k = 0; k < sections; ++k)
            if (!stable(design.getSection(k)))
                refuse(inputs, design,
                       "has a pole on or outside the unit circle (section " +
                           std::to_string(k + 1) + ")");
    }

    for (const auto& [side, where] : {std::pair{1.0, "0"}, std::pair{-1.0, "0.5"}})
        if (!std::isfinite(responseAtEnd(design, side)))
            refuse(inputs, design,
                   std::string("has a response that is not finite at ") + where +
                       " times the sample rate");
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
    const std::optional<double> promised = promisedLevelDb(inputs);
    for (int i = 0; i < points; ++i) {
        // The band designs promise their level on the edges, not the centre.
        const bool edge = !isBand(inputs) || i > 0;
        const std::optional<double> magnitude = magnitudeAt(design, at[i]);
        if (!magnitude)
            refuse(inputs, design,
                   "has a response that is not finite at " + formatNumber(at[i]) +
                       " times the sample rate");
        if (!promised || !edge || design.getNumSections() == 0) continue;
        const double db = 20 * std::log10(*magnitude);
        if (!(std::fabs(db - *promised) <= promiseToleranceDb))
            refuse(inputs, design,
                   "is " + formatNumber(std::round(db * 1000) / 1000) + " dB at " +
                       formatNumber(at[i]) + " times the sample rate, where it promises " +
                       formatNumber(std::round(*promised * 1000) / 1000) +
                       " dB: double precision cannot place it there (move the frequencies away "
                       "from 0 and half the sample rate, or lower the order)");
    }
    checkRoundingNoise(inputs, design);
}

void refuseFailedDesign(const DesignInputs& inputs, const Dsp::Filter& design, const char* reason) {
    refuse(inputs, design, "cannot be designed (" + std::string(reason) + ")");
}

}  // namespace Vexa::Tessel
