#include "api/tessel/bessel_correction.h"

#include <cmath>

namespace Vexa::Tessel {

namespace {

// The frequencies, relative to the prototype's own scaling, at which the Bessel prototypes of
// orders 1 to 10 are 3 dB down.
constexpr double besselCutoffFrequencyScalingFactor[] = {1.0,
                                                         1.36165412871613,
                                                         1.75567236868121,
                                                         2.11391767490422,
                                                         2.42741070215263,
                                                         2.70339506120292,
                                                         2.95172214703872,
                                                         3.17961723751065,
                                                         3.39169313891166,
                                                         3.59098059456916};

}  // namespace

double scalingValueForBesselNormalization(std::int32_t order) {
    if (order > 10) return std::sqrt(std::log(2.0) * (2.0 * order - 1));
    if (order < 1) return 1.0;
    return besselCutoffFrequencyScalingFactor[order - 1];
}

}  // namespace Vexa::Tessel
