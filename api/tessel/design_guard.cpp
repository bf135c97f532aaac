#include "api/tessel/design_guard.h"

#include <cmath>
#include <complex>
#include <string>

#include "core/filter.h"

namespace Vexa::Tessel {

namespace {

using PN = ParameterNames;

bool finite(const std::complex<double>& c) {
    return std::isfinite(c.real()) && std::isfinite(c.imag());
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

    // DC, half the sample rate, and the frequencies the design was asked for (normalised).
    double at[5] = {0.0, 0.5};
    int points = 2;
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
    for (int i = 0; i < points; ++i)
        if (!finite(design.response(at[i])))
            refuse(inputs, design,
                   "has a response that is not finite at " + formatNumber(at[i]) +
                       " times the sample rate");
}

void refuseFailedDesign(const DesignInputs& inputs, const Dsp::Filter& design, const char* reason) {
    refuse(inputs, design, "cannot be designed (" + std::string(reason) + ")");
}

}  // namespace Vexa::Tessel
