// How much rounding noise a cascade of second-order sections puts out when run in double
// precision: the guard refuses designs whose noise would swamp their output, and a handle
// reports it for its own sections.
#pragma once

#include <span>

#include "core/engine/biquad.h"

namespace Vexa::Tessel {

// Up to this many sections (the largest design's) the prediction allocates nothing.
inline constexpr int maxNoiseSections = 50;

// The predicted rounding-noise power at the output, in dB relative to a full-scale (unit
// variance, white) input, of the sections run in Direct Form II in double precision. Each
// section's rounding is taken as white noise of variance (2^-53 s)^2, s the RMS of the value
// rounded (the section's recursive state, and its output), carried to the output by its noise
// gain (the sum of h^2 from there to the output). The variances come from the cascade's
// stationary covariances, solved exactly section by section (Stein equations of 2 x 2 blocks),
// not from impulse responses, whose length grows without bound as poles near the unit circle.
// -infinity for no sections; +infinity when a pole lies on or outside the unit circle (the
// noise grows without bound) or the covariances are beyond double precision. Allocates
// nothing up to maxNoiseSections sections; takes time in the square of the count.
double predictedRoundingNoiseDb(std::span<const Dsp::BiquadBase::Coefficients> sections);

// An upper bound of the exact rounding-noise power that predictedRoundingNoiseDb predicts
// (relative to a full-scale input, not in dB) from each section's exact peak gains on the unit
// circle (a variance is at most the squared peak of its path's response); +infinity where it
// gives none: a section whose denominator comes within 1e-10 of zero on the unit circle (the
// bound's own rounding would matter), or noise that may lie below 1e-200 (whose prediction
// rounds to no positive power). Linear in the count of sections where the prediction is
// quadratic: the guard settles with it the designs far from its limit.
double roundingNoiseBound(std::span<const Dsp::BiquadBase::Coefficients> sections);

}  // namespace Vexa::Tessel
