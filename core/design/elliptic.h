// Elliptic (Cauer): equiripple pass band (rippleDb) with its edge at 1 rad/s, finite stop-band
// zeros, and a transition width set by rolloff: selectivity xi = 5 e^(rolloff - 1) + 1. The
// stop-band attenuation follows from order, ripple and rolloff. The zeros come from a Fourier
// series of the Jacobi sine; the poles from the quadratic factors (Bairstow's method) of the
// characteristic polynomial with its variable scaled by powers of ten, each factor's root then
// refined against the polynomial in its factored form, so that poles and zeros hold to double
// precision at every order.
#pragma once

#include "core/design/layout.h"
#include "core/design/pole_filter.h"

namespace Dsp::Elliptic {

class Solver {
public:
    // The complete elliptic integral of the first kind for modulus k (arithmetic-geometric mean).
    static double ellipticK(double k);
};

// Normalised at DC: 1 for an odd order, 10^(-rippleDb/20) for an even one. A design whose series
// or factorisation does not converge (a NaN or negative ripple, a transition width far below its
// range) throws std::invalid_argument and leaves no cached arguments behind.
class AnalogLowPass : public LayoutBase {
public:
    static constexpr int maxOrder = 50;

    AnalogLowPass();
    void design(int numPoles, double rippleDb, double rolloff);

private:
    static constexpr int size = 2 * maxOrder + 1;

    void compute(int numPoles, double rippleDb, double rolloff);
    void calcsn(const double* u, double* sn, int count) const;
    void prodpoly(int sn);
    void calcfz();
    void calcfz2(int i);
    void calcqz();
    double findfact(int t);
    complex_t refineRoot(complex_t t, int found) const;

    double completeK = 0;
    double completeKPrime = 0;
    double rippleFactor = 0;
    int oddPole = 0;
    int degree = 0;
    int pairCount = 0;
    int evenDegree = 0;
    double zeroFreq[size] = {};
    double squareCoeffs[size] = {};             // G, the scaled square of the numerator polynomial
    double productCoeffs[size] = {};            // P, the product of prodpoly
    double workCoeffs[size] = {};               // scratch of prodpoly
    double numeratorCoeffs[size] = {};          // F
    double denomCoeffs[size] = {};              // H, the signed pole-side polynomial
    double combinedCoeffs[size] = {};           // D = H + G, highest power first
    double quotientB[size] = {};                // Bairstow's first quotient
    double quotientC[size] = {};                // and second quotient
    double factorConst[size] = {};              // q_k
    double zeroTerm[size] = {};                 // w_i
    double rootList[size] = {};                 // what prodpoly multiplies out
    double factorLinear[size] = {};             // p_k
    complex_t refinedRoots[maxOrder / 2] = {};  // the factors' roots, refined
    int cachedNumPoles;
    double cachedRippleDb = 0;
    double cachedRolloff = 0;
};

// setup(order, sampleRate, frequencies..., rippleDb, rolloff); Hz and dB.
using LowPassBase = PoleSetup<AnalogLowPass, LowPassMapping>;
using HighPassBase = PoleSetup<AnalogLowPass, HighPassMapping>;
using BandPassBase = PoleSetup<AnalogLowPass, BandPassMapping>;
using BandStopBase = PoleSetup<AnalogLowPass, BandStopMapping>;

template <int MaxOrder>
struct LowPass : PoleFilter<LowPassBase, MaxOrder> {};
template <int MaxOrder>
struct HighPass : PoleFilter<HighPassBase, MaxOrder> {};
template <int MaxOrder>
struct BandPass : PoleFilter<BandPassBase, MaxOrder, MaxOrder * 2> {};
template <int MaxOrder>
struct BandStop : PoleFilter<BandStopBase, MaxOrder, MaxOrder * 2> {};

}  // namespace Dsp::Elliptic
