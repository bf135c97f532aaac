// Where a Bessel prototype is 3 dB down, so that a design can place that point on the requested
// frequency instead of the prototype's own scaling.
#pragma once

#include <cmath>

namespace Dsp {

// The half-power frequency (rad/s) of the Bessel prototype of the order, relative to its own
// scaling: divide a low pass cutoff by it, multiply a high pass cutoff. Orders 1 to 10 from the
// table, higher orders from the large-order approximation sqrt(ln 2 (2n - 1)); order 0 (and
// below) has no poles to correct: 1.
inline double besselCutoffScale(int order) {
    constexpr double table[] = {1.0,
                                1.36165412871613,
                                1.75567236868121,
                                2.11391767490422,
                                2.42741070215263,
                                2.70339506120292,
                                2.95172214703872,
                                3.17961723751065,
                                3.39169313891166,
                                3.59098059456916};
    if (order > 10) return std::sqrt(std::log(2.0) * (2.0 * order - 1));
    if (order < 1) return 1.0;
    return table[order - 1];
}

}  // namespace Dsp
