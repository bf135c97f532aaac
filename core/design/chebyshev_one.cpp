#include "core/design/chebyshev_one.h"

#include <cmath>

#include "core/design/params.h"

namespace Dsp::ChebyshevI {

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) {}

void AnalogLowPass::design(int numPoles, double rippleDb) {
    if (cachedNumPoles == numPoles && cachedRippleDb == rippleDb) return;
    cachedNumPoles = numPoles;
    cachedRippleDb = rippleDb;
    reset();

    const double x = 1 / std::sqrt(1 / std::exp(rippleDb * (-0.1) * doubleLn10) - 1);  // 1 / eps
    const double mu = std::log(std::sqrt(x * x + 1) + x) / numPoles;
    const double sv = -std::sinh(mu);
    const double cv = std::cosh(mu);
    const double m = 2 * numPoles;
    const int pairs = numPoles / 2;
    for (int j = 0; j < pairs; ++j) {
        const int k = 1 - numPoles + 2 * j;
        const double a = k * doublePi / m;
        addPoleZeroConjugatePairs(complex_t(std::cos(a) * sv, std::sin(a) * cv), infinity());
    }
    if (numPoles & 1) {
        add(sv, infinity());
        setNormal(0, 1);
    } else {
        setNormal(0, std::pow(10, rippleDb / -20.0));
    }
}

AnalogLowShelf::AnalogLowShelf() : cachedNumPoles(-1) { setNormal(doublePi, 1); }

// A shelf boost shallower than the smallest ripple the family describes (0.001 dB) has its ripple
// limited to its depth, where the construction's Gb = 1 branch does not tend to the flat limit
// (10^-7 dB came out as +300 dB at DC); within that depth the flat response is the shelf. A gain
// of 0 dB is flat exactly.
bool AnalogLowShelf::isFlat(double gainDb, double rippleDb) {
    const double finest = ParamInfo::defaultRippleDbParam().getMinValue();
    return gainDb == 0 || (gainDb > 0 && gainDb < finest && rippleDb >= gainDb);
}

// Zeros on poles on the unit circle: gain 1 everywhere, with the stage count of the order.
void AnalogLowShelf::designFlat(int numPoles) {
    const double m = 2 * numPoles;
    for (int j = 0; j < numPoles / 2; ++j) {
        const double a = (2 * j + 1) * doublePi / m;
        const complex_t c(-std::sin(a), std::cos(a));
        addPoleZeroConjugatePairs(c, c);
    }
    if (numPoles & 1) add(-1, -1);
}

void AnalogLowShelf::design(int numPoles, double gainDb, double rippleDb) {
    if (cachedNumPoles == numPoles && cachedRippleDb == rippleDb && cachedGainDb == gainDb) return;
    cachedNumPoles = numPoles;
    cachedRippleDb = rippleDb;
    cachedGainDb = gainDb;
    reset();

    if (isFlat(gainDb, rippleDb)) {
        designFlat(numPoles);
        return;
    }
    gainDb = -gainDb;
    if (rippleDb >= std::fabs(gainDb)) rippleDb = std::fabs(gainDb);
    if (gainDb < 0) rippleDb = -rippleDb;

    const double G = std::pow(10., gainDb / 20);
    const double Gb = std::pow(10., (gainDb - rippleDb) / 20);
    const double g0 = std::pow(1., 1. / numPoles);
    const double eps = Gb != 1 ? std::sqrt((G * G - Gb * Gb) / (Gb * Gb - 1)) : G - 1;
    const double s = std::sqrt(1 / (eps * eps) + 1);
    const double u = std::log(std::pow(s * Gb + G / eps, 1. / numPoles) / g0);
    const double v = std::log(std::pow(1 / eps + s, 1. / numPoles));

    if (!std::isfinite(u) || !std::isfinite(v)) {
        // The depth is below what the construction resolves in double precision.
        designFlat(numPoles);
        return;
    }

    const double m = 2 * numPoles;
    const int pairs = numPoles / 2;
    const double sinh_u = std::sinh(u);
    const double sinh_v = std::sinh(v);
    const double cosh_u = std::cosh(u);
    const double cosh_v = std::cosh(v);
    for (int j = 0; j < pairs; ++j) {
        const double a = (2 * j + 1) * doublePi / m;
        const double sn = std::sin(a);
        const double cs = std::cos(a);
        addPoleZeroConjugatePairs(complex_t(-sn * sinh_u, cs * cosh_u),
                                  complex_t(-sn * sinh_v, cs * cosh_v));
    }
    if (numPoles & 1) add(-sinh_u, -sinh_v);
}

}  // namespace Dsp::ChebyshevI
