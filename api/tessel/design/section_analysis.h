// What a cascade of normalised second-order sections describes: its response, poles, zeros and
// group delay, computed from the coefficients alone; and the check of sections a caller gives.
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "core/engine/engine.h"
#include "vexa/tessel/sections.h"

namespace Vexa::Tessel {

// normalizedFrequency: frequency / sample rate.
std::complex<double> sectionsResponse(Dsp::SectionCoefficients sections,
                                      double normalizedFrequency);
PolesZeros sectionsPolesZeros(Dsp::SectionCoefficients sections);
// In samples; NaN where the response is zero.
double sectionsGroupDelay(Dsp::SectionCoefficients sections, double normalizedFrequency);

// The rows divided by their a0. Throws Vexa::ArgumentOutOfRangeError for an empty list, a0 == 0
// or a coefficient that is not finite, given or after the division.
std::vector<Dsp::BiquadBase::Coefficients> normalizeSections(std::span<const Section> sections);

Section toSection(const Dsp::BiquadBase::Coefficients& c);

}  // namespace Vexa::Tessel
