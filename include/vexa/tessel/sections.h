// A filter as data: its second-order sections, and its poles, zeros and gain.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <complex>
#include <vector>

namespace Vexa::Tessel {

// One second-order section, normalised so that a0 == 1:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
// (the row order and signs of a scipy "sos" row; the overall gain is folded into the first
// section).
struct Section {
    double b0, b1, b2, a0, a1, a2;
};

// The digital filter as H(z) = gain * prod(z - zeros[i]) / prod(z - poles[i]); each complex
// pair is listed as both members.
struct PolesZeros {
    std::vector<std::complex<double>> poles, zeros;
    double gain;
};

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
