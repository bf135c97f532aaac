/*
 * Builds the analog prototype by computing Chebyshev poles on an ellipse, reflecting them through
 * the unit circle and pairing them with zeros on the imaginary axis, unless the arguments repeat.
 */
#include "core/design/chebyshev_two.h"

#include <cmath>

namespace Dsp::ChebyshevII {

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles, double stopBandDb) {
    if (cachedNumPoles == numPoles && cachedStopBandDb == stopBandDb) return;
    cachedNumPoles = numPoles;
    cachedStopBandDb = stopBandDb;
    reset();

    const double x = 1 / std::sqrt(1 / (std::exp(stopBandDb * 0.1 * doubleLn10) - 1));
    const double mu = std::log(std::sqrt(x * x + 1) + x) / numPoles;
    const double sv = -std::sinh(mu);
    const double cv = std::cosh(mu);
    const double step = doublePi / (2 * numPoles);
    const int pairs = numPoles / 2;
    for (int j = 0; j < pairs; ++j) {
        // With numPoles = 3, k = -2: the angle is -60 degrees and the zero sits at 1 / cos(30
        // degrees) = 1.155.
        const int k = 1 - numPoles + 2 * j;
        const double a = k * step;
        const double re = std::cos(a) * sv;
        const double im = std::sin(a) * cv;
        const double d = im * im + re * re;
        // The point re + i im reflected through the unit circle.
        addPoleZeroConjugatePairs(complex_t(re / d, im / d),
                                  complex_t(0, 1 / std::cos((k + numPoles) * step)));
    }
    // An odd order leaves the ellipse's real point sv unpaired; its reflection is 1 / sv.
    if (numPoles & 1) add(1 / sv, infinity());
}

}  // namespace Dsp::ChebyshevII
