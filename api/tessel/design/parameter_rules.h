// The range of every parameter where a design is sound, checked before the design runs. Each
// limit comes from the design's mathematics: the bilinear transform needs every frequency it
// maps strictly between 0 and half the sample rate, the cookbook shelf a real square root, the
// ripple and stop-band formulas a positive attenuation, the Bessel corrections a corrected band
// that still lies inside that interval.
#pragma once

#include <string>

#include "api/tessel/design/design_inputs.h"

namespace Vexa::Tessel {

// Throws Vexa::ArgumentOutOfRangeError for the first value, in reading order, outside its
// range: "Frequency 30000 Hz is outside the range above 0 and below half the sample rate
// (24000 Hz)". Every rule also refuses NaN and infinities.
void checkParameters(const DesignInputs& inputs);

// The accepted range of a parameter of a design, in words, for the documentation ("above 0 and
// below half the sample rate", "finite values"). maxOrder is the design's largest order.
std::string acceptedRange(FamilyType family, FilterType type, ParameterNames name, int maxOrder);

// The same range as numbers: the limits that hold whatever the other values are. A limit that
// other values set (half the sample rate, the widest band, the steepest shelf) is infinite here;
// `relative` tells that the words name one.
struct AcceptedBounds {
    double lo, hi;
    bool loIncluded, hiIncluded;
    bool relative;
};
AcceptedBounds acceptedBounds(FamilyType family, FilterType type, ParameterNames name,
                              int maxOrder);

}  // namespace Vexa::Tessel
