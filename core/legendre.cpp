/*
 * Designs an analog all-pole low pass whose squared magnitude goes as 1 / (1 + L(w^2)), where L is
 * the integral of a squared sum of Legendre polynomials. solve() builds that sum with legendre()
 * and leaves L in resultCoeffs; design() turns L into a polynomial in s, finds its roots and keeps
 * those of the left half plane as poles. Each solve overwrites the same work arrays, so its result
 * must be used before the next.
 */
#include "core/legendre.h"

#include <cmath>

namespace Dsp::Legendre {

namespace {
double m_sqrt2() { return 1.4142135623730951; }
}  // namespace

// Three-term recurrence k P_k = (2k - 1) x P_{k-1} - (k - 1) P_{k-2}, by coefficients.
void PolynomialFinderBase::legendre(double* p, int n) {
    if (n == 0) {
        p[0] = 1.0;
        return;
    }
    if (n == 1) {
        p[0] = 0.0;
        p[1] = 1.0;
        return;
    }
    p[0] = -0.5;
    p[1] = 0.0;
    p[2] = 1.5;
    if (n == 2) return;

    for (int i = 0; i <= n; ++i) olderCoeffs[i] = previousCoeffs[i] = 0.0;
    // P_1 = x. The first pass (k = 3) moves it to olderCoeffs and P_2 from p to previousCoeffs,
    // giving 2.5 x^3 - 1.5 x.
    previousCoeffs[1] = 1.0;

    for (int k = 3; k <= n; ++k) {
        for (int j = 0; j <= k; ++j) {
            olderCoeffs[j] = previousCoeffs[j];
            previousCoeffs[j] = p[j];
            p[j] = 0.0;
        }
        for (int j = k - 2; j >= 0; j -= 2) p[j] -= (olderCoeffs[j] * (k - 1)) / k;
        for (int j = k; j >= 1; j -= 2) p[j] = (previousCoeffs[j - 1] * (2 * k - 1)) / k + p[j];
    }
}

void PolynomialFinderBase::solve(int n) {
    const int k = (n - 1) / 2;
    double* const a = weights;
    double* const S = sumCoeffs;
    double* const V = integrandCoeffs;
    double* const L = resultCoeffs;

    if (n & 1) {
        // Scaled so that S^2 integrates to 1 over [-1, 1], hence L(1) = 1; n = 3 ends as L = x -
        // 3x^2 + 3x^3.
        for (int i = 0; i <= k; ++i) a[i] = (i * 2.0 + 1.0) / ((k + 1.0) * m_sqrt2());
    } else {
        for (int i = 0; i <= k; ++i) a[i] = 0.0;
        const double c = std::sqrt(static_cast<double>((k + 2) * (k + 1)));
        // Only indices of k's parity get a weight, so x S^2 is odd and adds nothing to the
        // integral over [-1, 1].
        for (int i = (k & 1) ? 1 : 0; i <= k; i += 2) a[i] = (2 * i + 1) / c;
    }

    for (int i = 0; i <= n; ++i) S[i] = L[i] = 0.0;

    S[0] = a[0];
    if (k >= 1) S[1] = a[1];
    for (int i = 2; i <= k; ++i) {
        legendre(legendreCoeffs, i);
        for (int j = 0; j <= i; ++j) S[j] = (legendreCoeffs[j] * a[i]) + S[j];
    }

    for (int i = 0; i <= 2 * k + 2; ++i) V[i] = 0.0;
    for (int i = 0; i <= k; ++i)
        for (int j = 0; j <= k; ++j) V[i + j] = (S[i] * S[j]) + V[i + j];

    if (!(n & 1))
        for (int i = 2 * k; i >= 0; --i) V[i + 1] = V[i] + V[i + 1];  // times (1 + x)

    // Downwards, so that V[i] is read before it is overwritten.
    for (int i = n - 1; i >= 0; --i) V[i + 1] = V[i] / (i + 1.0);  // integral from 0
    V[0] = 0.0;

    // Substitute x -> 2x - 1; the constant term is never accumulated.
    for (int i = 0; i <= n + 1; ++i) S[i] = 0.0;
    // S is reused for the coefficients of (2x - 1)^j: the pass for j = 2 turns -1 + 2x into 1 - 4x
    // + 4x^2.
    S[0] = -1.0;
    S[1] = 2.0;
    for (int j = 1; j <= n; ++j) {
        if (j > 1) {
            double old = S[0];
            S[0] = -S[0];
            for (int t = 1; t <= j; ++t) {
                const double current = S[t];
                S[t] = (old * 2.0) - current;
                old = current;
            }
        }
        for (int t = j; t >= 1; --t) L[t] = (V[j] * S[t]) + L[t];
    }

    // The factor 1 + x makes the integrand zero at x = -1, so this term is zero but for rounding.
    if (!(n & 1)) L[1] = 0.0;
}

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles, WorkspaceBase& w) {
    if (cachedNumPoles == numPoles) return;
    cachedNumPoles = numPoles;
    reset();
    designOrForget(cachedNumPoles, [&] {
        const int n = numPoles;
        w.polyFinder->solve(n);
        const double* L = w.polyFinder->coef();

        // 1 + L(-s^2), degree 2n.
        RootFinderBase& solver = *w.rootFinder;
        RootFinderBase::complex_t* coef = solver.coef();
        coef[0] = L[0] + 1.0;
        coef[1] = 0.0;
        for (int i = 1; i <= n; ++i) {
            // Odd powers of -s^2 change sign: n = 3 gives 1 - s^2 - 3s^4 - 3s^6.
            coef[2 * i] = (i & 1) ? -L[i] : L[i];
            if (i < n) coef[2 * i + 1] = 0.0;
        }
        solver.solve(2 * n);

        // The left half plane, in the current order; right-half-plane (or NaN) roots are dropped.
        RootFinderBase::complex_t* root = solver.root();
        int kept = 0;
        for (int i = 0; i < 2 * n; ++i)
            if (root[i].real() <= 0) root[kept++] = root[i];
        solver.sort(n);

        // Sorted by falling imaginary part, the first n / 2 roots are the upper halves of the
        // pairs; for odd n the real root comes next.
        const int pairs = n / 2;
        for (int i = 0; i < pairs; ++i) addPoleZeroConjugatePairs(root[i], infinity());
        if (n & 1) add(root[pairs].real(), infinity());
    });
}

}  // namespace Dsp::Legendre
