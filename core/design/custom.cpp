/*
 * Turns caller-given z-plane positions into biquad sections; the Design versions read them from
 * the parameter slots and convert the gain from dB first.
 */
#include "core/design/custom.h"

#include <cmath>

namespace Dsp::Custom {

void OnePole::setup(double scale, double pole, double zero) {
    setOnePole(complex_t(pole, 0), complex_t(zero, 0));
    applyScale(scale);
}

void TwoPole::setup(double scale, double poleRho, double poleTheta, double zeroRho,
                    double zeroTheta) {
    const complex_t p = polar(poleRho, poleTheta);
    const complex_t z = polar(zeroRho, zeroTheta);
    // The conjugate partners keep the section's coefficients real.
    setTwoPole(p, z, std::conj(p), std::conj(z));
    applyScale(scale);
}

namespace Design {

void OnePole::setParams(const Params& params) {
    // A gain slot of -6 dB gives the factor 0.501.
    setup(std::pow(10, params[1] / 20), params[2], params[3]);
}

void TwoPole::setParams(const Params& params) {
    setup(std::pow(10, params[1] / 20), params[2], params[3], params[4], params[5]);
}

}  // namespace Design
}  // namespace Dsp::Custom
