#include "core/bessel.h"

#include <cmath>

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

void loadBesselPolynomial(RootFinderBase& finder, int numPoles) {
    for (int i = 0; i <= numPoles; ++i) finder.coef()[i] = reversebessel(i, numPoles);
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
        solver.solve(numPoles);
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
        const double G = std::pow(10., gainDb / 20) - 1;

        RootFinderBase& poles = *w.rootFinder;
        loadBesselPolynomial(poles, numPoles);
        poles.solve(numPoles);

        RootFinder<50> zeros;
        loadBesselPolynomial(zeros, numPoles);
        zeros.coef()[0] = reversebessel(0, numPoles) * G + reversebessel(0, numPoles);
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
