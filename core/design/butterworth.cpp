/*
 * Spaces poles evenly by angle on a circle, for a low pass and for a shelf with a second circle of
 * zeros. Each design is skipped while its arguments repeat.
 */
#include "core/design/butterworth.h"

#include <cmath>

namespace Dsp::Butterworth {

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles) {
    if (cachedNumPoles == numPoles) return;
    cachedNumPoles = numPoles;
    reset();
    const double n2 = 2 * numPoles;
    const int pairs = numPoles / 2;
    for (int i = 0; i < pairs; ++i) {
        const complex_t c = polar(1, doublePi_2 + (2 * i + 1) * doublePi / n2);
        addPoleZeroConjugatePairs(c, infinity());
    }
    if (numPoles & 1) add(-1, infinity());
}

AnalogLowShelf::AnalogLowShelf() : cachedNumPoles(-1) { setNormal(doublePi, 1); }

void AnalogLowShelf::design(int numPoles, double gainDb) {
    if (cachedNumPoles == numPoles && cachedGainDb == gainDb) return;
    cachedNumPoles = numPoles;
    cachedGainDb = gainDb;
    reset();
    const double n2 = numPoles * 2;
    // Each zero-to-pole radius ratio is g squared, so numPoles of them multiply to the full gain
    // at DC. For order 2 and 12 dB, g is 1.413 and the product 3.98.
    const double g = std::pow(std::pow(10., gainDb / 20), 1. / n2);
    const double gp = -1. / g;
    const double gz = -g;
    const int pairs = numPoles / 2;
    for (int i = 1; i <= pairs; ++i) {
        const double theta = doublePi * (0.5 - (2 * i - 1) / n2);
        addPoleZeroConjugatePairs(polar(gp, theta), polar(gz, theta));
    }
    if (numPoles & 1) add(gp, gz);
}

}  // namespace Dsp::Butterworth
