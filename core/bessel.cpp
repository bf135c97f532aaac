#include "core/bessel.h"

#include <cmath>

#include "core/double_double.h"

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

double halfPowerFrequency(const LayoutBase& allPole) {
    const int numPoles = allPole.getNumPoles();
    if (numPoles == 0) return 1;
    // log |H(jw)|^-2 - ln 2 = sum over the poles p of ln(((w - Im p)^2 + Re p^2) / |p|^2) - ln 2,
    // each complex pole counted with its conjugate: Newton's steps from the large-order estimate,
    // a handful at every order.
    double w = std::sqrt(std::log(2.0) * (2.0 * numPoles - 1));
    for (int iteration = 0; iteration < 100; ++iteration) {
        double f = -std::log(2.0);
        double df = 0;
        auto term = [&](complex_t p) {
            const double d = w - p.imag();
            const double q = d * d + p.real() * p.real();
            f += std::log(q / std::norm(p));
            df += 2 * d / q;
        };
        const int pairs = numPoles / 2;
        for (int i = 0; i < pairs; ++i) {
            term(allPole[i].poles.first);
            term(std::conj(allPole[i].poles.first));
        }
        if (numPoles & 1) term(allPole[pairs].poles.first);
        const double step = f / df;
        w -= step;
        if (std::fabs(step) <= 1e-15 * w) break;
    }
    return w;
}

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles, WorkspaceBase& w) { design(numPoles, w, false); }

void AnalogLowPass::design(int numPoles, WorkspaceBase& w, bool halfPowerAtOne) {
    if (cachedNumPoles == numPoles) return;
    cachedNumPoles = numPoles;
    reset();
    designOrForget(cachedNumPoles, [&] {
        RootFinderBase& solver = *w.rootFinder;
        loadBesselPolynomial(solver, numPoles);
        solver.solve(numPoles, RootFinderBase::Polish::upperHalf);
        const int pairs = numPoles / 2;
        auto addPoles = [&](double scale) {
            reset();
            for (int i = 0; i < pairs; ++i)
                addPoleZeroConjugatePairs(solver.root()[i] * scale, infinity());
            if (numPoles & 1) add(solver.root()[pairs].real() * scale, infinity());
        };
        addPoles(1);
        if (halfPowerAtOne) addPoles(1 / halfPowerFrequency(*this));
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
