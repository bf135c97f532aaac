/*
 * Places analog poles and zeros on ellipses for an equiripple low pass and a shelf. Both designs
 * return early when the arguments match the previous call. Otherwise they reset the layout, add
 * the conjugate pairs and finish an odd order with a real entry.
 */
#include "core/chebyshev_one.h"

#include <cmath>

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
        // For order 4, k is -3 and -1, so a is -67.5 and -22.5 degrees. cos(a) stays positive, and
        // the negative sv keeps the poles in the left half plane.
        const int k = 1 - numPoles + 2 * j;
        const double a = k * doublePi / m;
        addPoleZeroConjugatePairs(complex_t(std::cos(a) * sv, std::sin(a) * cv), infinity());
    }
    // DC falls on a ripple peak for odd orders and in a trough for even ones, where 1 dB of ripple
    // gives 0.891.
    if (numPoles & 1) {
        add(sv, infinity());
        setNormal(0, 1);
    } else {
        setNormal(0, std::pow(10, rippleDb / -20.0));
    }
}

AnalogLowShelf::AnalogLowShelf() : cachedNumPoles(-1) { setNormal(doublePi, 1); }

void AnalogLowShelf::design(int numPoles, double gainDb, double rippleDb) {
    if (cachedNumPoles == numPoles && cachedRippleDb == rippleDb && cachedGainDb == gainDb) return;
    // Stored before the sign change and clamp below, so the next call compares the caller's own
    // values.
    cachedNumPoles = numPoles;
    cachedRippleDb = rippleDb;
    cachedGainDb = gainDb;
    reset();

    const double m = 2 * numPoles;
    const int pairs = numPoles / 2;
    if (gainDb == 0) {
        // The construction degenerates (eps = 0); its limit is a flat response. Zeros on poles
        // on the unit circle keep the stage count of the order.
        for (int j = 0; j < pairs; ++j) {
            const double a = (2 * j + 1) * doublePi / m;
            const complex_t c(-std::sin(a), std::cos(a));
            addPoleZeroConjugatePairs(c, c);
        }
        if (numPoles & 1) add(-1, -1);
        return;
    }

    gainDb = -gainDb;
    // Limiting the ripple to the depth and giving it the gain's sign keeps Gb between G and 1, so
    // the square root's argument is not negative. For 6 dB with 1 dB ripple, G is 0.501 and Gb
    // 0.562.
    if (rippleDb >= std::fabs(gainDb)) rippleDb = std::fabs(gainDb);
    if (gainDb < 0) rippleDb = -rippleDb;

    const double G = std::pow(10., gainDb / 20);
    const double Gb = std::pow(10., (gainDb - rippleDb) / 20);
    const double g0 = std::pow(1., 1. / numPoles);
    const double eps = Gb != 1 ? std::sqrt((G * G - Gb * Gb) / (Gb * Gb - 1)) : G - 1;
    const double s = std::sqrt(1 / (eps * eps) + 1);
    const double u = std::log(std::pow(s * Gb + G / eps, 1. / numPoles) / g0);
    const double v = std::log(std::pow(1 / eps + s, 1. / numPoles));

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
