#include "core/design/bessel.h"

#include <cmath>

#include "core/design/double_double.h"

namespace Dsp::Bessel {

double fact(int n) {
    if (n == 0) return 1;
    double y = n;
    for (double m = n - 1; m > 0; --m) y = m * y;
    return y;
}

double reversebessel(int k, int n) {
    return fact(2 * n - k) / (integerPower(2.0, n - k) * (fact(k) * fact(n - k)));
}

namespace {

// The coefficients as the design computes them, each with what it misses of the exact integer
// (up to 106 bits at order 25), the constant term scaled by constantScale. The exact values
// come from a_n = 1 down by the ratio a_(k-1) / a_k = k (2n - k + 1) / (2 (n - k + 1)).
void loadBesselPolynomial(RootFinderBase& finder, int numPoles, double constantScale = 1) {
    DoubleDouble exact = 1.0;
    for (int k = numPoles; k > 0; --k) {
        finder.coef()[k] = reversebessel(k, numPoles);
        finder.coefLow()[k] = (exact - finder.coef()[k].real()).value();
        exact = exact * static_cast<double>(k * (2 * numPoles - k + 1)) /
                DoubleDouble(2.0 * (numPoles - k + 1));
    }
    const double c0 = reversebessel(0, numPoles);
    finder.coef()[0] = (c0 * (constantScale - 1)) + c0;
    finder.coefLow()[0] = (exact * constantScale - finder.coef()[0].real()).value();
}

}  // namespace

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles, WorkspaceBase& w) {
    if (cachedNumPoles == numPoles) return;
    cachedNumPoles = numPoles;
    reset();
    designOrForget(cachedNumPoles, [&] {
        RootFinderBase& solver = *w.rootFinder;
        loadBesselPolynomial(solver, numPoles);
        solver.solve(numPoles, RootFinderBase::Polish::upperHalf);
        const int pairs = numPoles / 2;
        for (int i = 0; i < pairs; ++i) addPoleZeroConjugatePairs(solver.root()[i], infinity());
        if (numPoles & 1) add(solver.root()[pairs].real(), infinity());
    });
}

AnalogLowShelf::AnalogLowShelf() : cachedNumPoles(-1) { setNormal(doublePi, 1); }

void AnalogLowShelf::design(int numPoles, double gainDb, WorkspaceBase& w) {
    if (cachedNumPoles == numPoles && cachedGainDb == gainDb) return;
    cachedNumPoles = numPoles;
    cachedGainDb = gainDb;
    reset();
    designOrForget(cachedNumPoles, [&] {
        RootFinderBase& poles = *w.rootFinder;
        loadBesselPolynomial(poles, numPoles);
        poles.solve(numPoles);

        RootFinder<50> zeros;
        loadBesselPolynomial(zeros, numPoles, std::pow(10., gainDb / 20));
        zeros.solve(numPoles);

        const int pairs = numPoles / 2;
        const complex_t* p = poles.root();
        const complex_t* z = zeros.root();
        // Sorted by imaginary part, an even-order cut's two real zeros (found with rounding-level
        // imaginary parts of either sign) sit in the middle; a conjugate pair there would share
        // its real part. Two real zeros form the last pair as they are, instead of one of them
        // with its "conjugate".
        const bool realMiddleZeros = !(numPoles & 1) && pairs > 0 &&
                                     std::fabs(z[pairs - 1].imag()) + std::fabs(z[pairs].imag()) <
                                         std::fabs(z[pairs - 1].real() - z[pairs].real());
        const int conjugatePairs = realMiddleZeros ? pairs - 1 : pairs;
        for (int i = 0; i < conjugatePairs; ++i) addPoleZeroConjugatePairs(p[i], z[i]);
        if (realMiddleZeros)
            add(ComplexPair(p[pairs - 1], std::conj(p[pairs - 1])),
                ComplexPair(z[pairs - 1].real(), z[pairs].real()));
        if (numPoles & 1) add(p[pairs].real(), z[pairs].real());
    });
}

}  // namespace Dsp::Bessel
