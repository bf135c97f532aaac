#include "core/design/legendre.h"

#include <cmath>

namespace Dsp::Legendre {

// Three-term recurrence k P_k = (2k - 1) x P_(k-1) - (k - 1) P_(k-2), by coefficients.
void PolynomialFinderBase::legendreExact(int n) {
    DoubleDouble* const p = legendreCoeffs;
    for (int j = 0; j <= n; ++j) p[j] = olderCoeffs[j] = previousCoeffs[j] = 0.0;
    p[0] = 1.0;
    for (int k = 1; k <= n; ++k) {
        for (int j = 0; j <= k; ++j) {
            olderCoeffs[j] = previousCoeffs[j];
            previousCoeffs[j] = p[j];
            p[j] = 0.0;
        }
        const DoubleDouble divisor(k);
        for (int j = k - 2; j >= 0; j -= 2) p[j] = -(olderCoeffs[j] * (k - 1.0)) / divisor;
        for (int j = k; j >= 1; j -= 2)
            p[j] = (previousCoeffs[j - 1] * (2.0 * k - 1)) / divisor + p[j];
    }
}

void PolynomialFinderBase::legendre(double* p, int n) {
    legendreExact(n);
    for (int j = 0; j <= n; ++j) p[j] = legendreCoeffs[j].value();
}

// The weights a_i of the sum S = sum a_i P_i share one irrational factor: a_i = (2i + 1) / c
// with c^2 = 2 (k + 1)^2 (odd n) or (k + 1)(k + 2) (even n, every other i). S^2 is rational,
// so S is summed with the integers 2i + 1 and its square divided by c^2.
void PolynomialFinderBase::solve(int n) {
    const int k = (n - 1) / 2;
    DoubleDouble* const a = weights;
    DoubleDouble* const S = sumCoeffs;
    DoubleDouble* const V = integrandCoeffs;

    for (int i = 0; i <= k; ++i)
        a[i] = (n & 1) || ((i & 1) == (k & 1)) ? DoubleDouble(2 * i + 1.0) : DoubleDouble(0.0);
    const DoubleDouble cSquared =
        (n & 1) ? DoubleDouble(2.0 * (k + 1) * (k + 1)) : DoubleDouble(1.0 * (k + 1) * (k + 2));

    for (int i = 0; i <= n + 1; ++i) S[i] = 0.0;
    for (int i = 0; i <= k; ++i) {
        legendreExact(i);
        for (int j = 0; j <= i; ++j) S[j] = legendreCoeffs[j] * a[i] + S[j];
    }

    for (int i = 0; i <= 2 * k + 2; ++i) V[i] = 0.0;
    for (int i = 0; i <= k; ++i)
        for (int j = 0; j <= k; ++j) V[i + j] = S[i] * S[j] + V[i + j];
    for (int i = 0; i <= 2 * k; ++i) V[i] = V[i] / cSquared;

    if (!(n & 1))
        for (int i = 2 * k; i >= 0; --i) V[i + 1] = V[i] + V[i + 1];  // times (1 + x)

    for (int i = n - 1; i >= 0; --i) V[i + 1] = V[i] / DoubleDouble(i + 1.0);  // integral from 0
    V[0] = 0.0;

    // Substitute x -> 2x - 1, S holding the powers (2x - 1)^j; the constant term is never
    // accumulated (the integral from -1 cancels it). L takes the place of the P_i.
    DoubleDouble* const L = legendreCoeffs;
    for (int i = 0; i <= n + 1; ++i) S[i] = L[i] = 0.0;
    S[0] = -1.0;
    S[1] = 2.0;
    for (int j = 1; j <= n; ++j) {
        if (j > 1) {
            DoubleDouble old = S[0];
            S[0] = -S[0];
            for (int t = 1; t <= j; ++t) {
                const DoubleDouble current = S[t];
                S[t] = old * 2.0 - current;
                old = current;
            }
        }
        for (int t = j; t >= 1; --t) L[t] = V[j] * S[t] + L[t];
    }

    if (!(n & 1)) L[1] = 0.0;
    for (int i = 0; i <= n; ++i) {
        resultCoeffs[i] = L[i].value();
        resultLow[i] = (L[i] - resultCoeffs[i]).value();
    }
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

        // The poles are the left half plane roots of 1 + L(-s^2), of degree 2n: s = -sqrt(u)
        // for the n roots u of 1 + L(-u), found at half the degree and polished against the
        // polynomial in s (the design takes the upper half of them), each to the double nearest
        // to it wherever the extended precision finds that.
        RootFinderBase& solver = *w.rootFinder;
        const double* low = w.polyFinder->coefLow();
        RootFinderBase::complex_t* coef = solver.coef();
        RootFinderBase::complex_t* coefLow = solver.coefLow();
        coef[0] = L[0] + 1.0;
        for (int i = 1; i <= n; ++i) coef[i] = (i & 1) ? -L[i] : L[i];
        solver.solve(n, RootFinderBase::Polish::none, false);
        RootFinderBase::complex_t* root = solver.root();
        for (int i = 0; i < n; ++i) root[i] = -std::sqrt(root[i]);

        coefLow[0] = low[0];
        for (int i = n; i >= 1; --i) {
            coef[2 * i] = (i & 1) ? -L[i] : L[i];
            coefLow[2 * i] = (i & 1) ? -low[i] : low[i];
        }
        for (int i = 1; i < 2 * n; i += 2) coef[i] = coefLow[i] = 0.0;
        solver.polish(2 * n, n, RootFinderBase::Polish::upperHalf,
                      RootFinderBase::Refinement::always);

        // Right-half-plane (or NaN) roots are dropped.
        int kept = 0;
        for (int i = 0; i < n; ++i)
            if (root[i].real() <= 0) root[kept++] = root[i];
        solver.sort(n);

        const int pairs = n / 2;
        for (int i = 0; i < pairs; ++i) addPoleZeroConjugatePairs(root[i], infinity());
        if (n & 1) add(root[pairs].real(), infinity());
    });
}

}  // namespace Dsp::Legendre
