#include "core/design/elliptic.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/design/math_constants.h"
#include "core/design/newton.h"

namespace Dsp::Elliptic {

namespace {

// Far above what any design in double precision needs (the series needs under a hundred terms,
// Bairstow a few dozen steps per factor); reaching them means the design cannot converge.
constexpr int maxSeriesTerms = 10000;
constexpr int maxBairstowSteps = 100000;

[[noreturn]] void refuse() {
    throw std::invalid_argument(
        "elliptic design does not converge: check the ripple (dB, > 0) and the transition width");
}

// The last prototype this thread designed. A new design of the same order, ripple and
// transition (a bank of filters, a handle per voice, a frequency that alone changes) takes it:
// the bits its own series and root finding would give, as a design depends on its arguments
// alone.
struct LastPrototype {
    int numPoles = -1;
    double rippleDb = 0, rolloff = 0;
    PoleZeroPair pairs[(AnalogLowPass::maxOrder + 1) / 2];
    LayoutBase layout{AnalogLowPass::maxOrder, pairs};
};
thread_local LastPrototype lastPrototype;

// Compared bit for bit: -0 and NaN arguments must not borrow another's prototype.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

double Solver::ellipticK(double k) {
    double a = 1.0;
    double b = std::sqrt(1 - k * k);
    double c = 1 - b;
    // c shrinks quadratically; the loop ends on its first non-decrease (or on NaN).
    double cPrevious;
    do {
        cPrevious = c;
        c = (a - b) * 0.5;
        const double aNext = (b + a) * 0.5;
        b = std::sqrt(b * a);
        a = aNext;
    } while (c < cPrevious);
    return doublePi / (a + a);
}

AnalogLowPass::AnalogLowPass() : cachedNumPoles(-1) { setNormal(0, 1); }

void AnalogLowPass::design(int numPoles, double rippleDb, double rolloff) {
    if (numPoles == cachedNumPoles && rippleDb == cachedRippleDb && rolloff == cachedRolloff)
        return;
    cachedNumPoles = numPoles;
    cachedRippleDb = rippleDb;
    cachedRolloff = rolloff;
    LastPrototype& last = lastPrototype;
    if (numPoles == last.numPoles && same(rippleDb, last.rippleDb) && same(rolloff, last.rolloff)) {
        copyFrom(last.layout);
        return;
    }
    reset();
    designOrForget(cachedNumPoles, [&] { compute(numPoles, rippleDb, rolloff); });
    last.numPoles = numPoles;
    last.rippleDb = rippleDb;
    last.rolloff = rolloff;
    last.layout.copyFrom(*this);
}

void AnalogLowPass::compute(int numPoles, double rippleDb, double rolloff) {
    const double e2 = std::pow(10.0, rippleDb / 10.0) - 1.0;
    const double xi = std::exp(rolloff - 1.0) * 5.0 + 1.0;
    completeK = Solver::ellipticK(1.0 / xi);
    completeKPrime = Solver::ellipticK(std::sqrt(1.0 - 1.0 / (xi * xi)));

    const int m = numPoles / 2;
    double u[maxOrder / 2] = {};
    for (int i = 1; i <= m; ++i) {
        const int j = (numPoles & 1) ? 2 * i : 2 * i - 1;
        u[i - 1] = (j * completeK) / numPoles;
    }
    calcsn(u, zeroFreq, m);
    for (int i = 1; i <= m; ++i)
        zeroFreq[i - 1] = 1.0 / ((doubleTwoPi / completeK) * zeroFreq[i - 1]);

    oddPole = numPoles % 2;
    for (int i = 1; i <= m; ++i) {
        const double z = zeroFreq[m - i];
        zeroTerm[i] = std::sqrt(1.0 - 1.0 / (z * z));
    }
    rippleFactor = std::sqrt(e2);
    pairCount = m;
    degree = 2 * m + oddPole;
    evenDegree = 2 * (degree / 2);
    const int n = degree;

    calcfz();
    calcqz();
    if (n & 1) squareCoeffs[2 * n] = 0.0;
    for (int j = 0; j <= n; ++j) combinedCoeffs[n - j] = denomCoeffs[2 * j] + squareCoeffs[2 * j];

    const double y0 = findfact(n);

    for (int k = 1; k <= m; ++k) {
        // The factor's root in t = y / 10, refined, gives the factor back exactly.
        const double p = factorLinear[k] / 10.0, q = factorConst[k] / 100.0;
        const complex_t t = refineRoot(0.5 * (std::sqrt(complex_t(p * p - 4 * q)) - p), k - 1);
        refinedRoots[k - 1] = t;
        // t = 1 + 1 / s^2 for the pole s in the left half plane.
        const complex_t s = -1.0 / std::sqrt(t - 1.0);
        const complex_t pole(s.real(), std::fabs(s.imag()));
        addPoleZeroConjugatePairs(pole, complex_t(0, zeroFreq[k - 1]));
    }
    if (y0 != 0) {
        const double t0 = refineRoot(y0 * 0.1, m).real();
        const double pole = -1.0 / std::sqrt(t0 - 1.0);
        add(pole, infinity());
    }
    setNormal(0, (numPoles & 1) ? 1.0 : std::pow(10.0, rippleDb / -20.0));
}

// The characteristic polynomial in t = 1 + 1 / s^2 in its factored form,
// sigma (t - 1)^r prod (t - w_i^2)^2 + eps^2 E(x)^2 with x^2 = t and E the even part of
// P(x) = (x + 1)^r prod (x + w_i)^2, is evaluated to the rounding of its factors, which its
// multiplied-out coefficients are not at high orders. Newton's method on it, from a root of a
// factor Bairstow found, with the derivative from the logarithmic derivatives of the products.
complex_t AnalogLowPass::refineRoot(complex_t t, int found) const {
    const double sigma = oddPole ? -1.0 : 1.0;
    const double e2 = rippleFactor * rippleFactor;
    return newton(t, [&](const complex_t& at) {
        const complex_t x = std::sqrt(at);
        complex_t A = sigma, P = 1.0, Q = 1.0;   // Q(x) = P(-x)
        complex_t dA = 0.0, dP = 0.0, dQ = 0.0;  // their logarithmic derivatives
        if (oddPole) {
            A *= at - 1.0;
            P *= x + 1.0;
            Q *= 1.0 - x;
            dA += 1.0 / (at - 1.0);
            dP += 1.0 / (x + 1.0);
            dQ += 1.0 / (1.0 - x);
        }
        for (int i = 1; i <= pairCount; ++i) {
            const double w = zeroTerm[i];
            const complex_t a = at - w * w, p = x + w, q = w - x;
            A *= a * a;
            P *= p * p;
            Q *= q * q;
            dA += 2.0 / a;
            dP += 2.0 / p;
            dQ += 2.0 / q;
        }
        const complex_t E = 0.5 * (P + Q);
        const complex_t dE = 0.5 * (P * dP - Q * dQ);  // dE/dx
        const complex_t D = A + e2 * (E * E);
        const complex_t dD = A * dA + e2 * (E * dE) / x;  // dD/dt, dx/dt = 1 / (2x)
        // The roots refined before, and their conjugates, divided out (Maehly): a start
        // closer to one of them than to its own root still finds its own.
        complex_t deflation = 0.0;
        for (int i = 0; i < found; ++i)
            deflation += 1.0 / (at - refinedRoots[i]) + 1.0 / (at - std::conj(refinedRoots[i]));
        return D / (dD - D * deflation);
    });
}

// sn(u) k K / (2 pi) for the modulus k = 1 / xi, from the Fourier series in the nome, for
// each of count arguments: they share the series' powers of the nome, computed once.
void AnalogLowPass::calcsn(const double* u, double* sn, int count) const {
    if (count == 0) return;
    const double q = std::exp(completeKPrime * (-doublePi) / completeK);
    double v[maxOrder / 2];
    double h = std::pow(q, 0.5);
    for (int i = 0; i < count; ++i) {
        v[i] = (u[i] * doublePi_2) / completeK;
        sn[i] = std::sin(v[i]) * h / (1 - h * h);
    }
    // Summed until the terms fall below the rounding of the first one (its sine is at least
    // sin(pi / (2 maxOrder)), so the sum is known to the precision of a double).
    const double negligible = h * 1e-18;
    if (h > negligible) {
        for (int j = 1;; ++j) {
            if (j > maxSeriesTerms) refuse();
            h = std::pow(q, j + 0.5);
            for (int i = 0; i < count; ++i)
                sn[i] = std::sin((2 * j + 1) * v[i]) * h / (1 - h * h) + sn[i];
            if (h < negligible) break;  // a NaN h continues until the bound
        }
    }
}

// The product of (x + rootList[k]) for k = 1..sn, ascending coefficients.
void AnalogLowPass::prodpoly(int sn) {
    double* const P = productCoeffs;
    double* const T = workCoeffs;
    P[0] = rootList[1];
    P[1] = 1.0;
    for (int i = 2; i <= sn; ++i) {
        T[0] = rootList[i] * P[0];
        for (int j = 1; j <= i - 1; ++j) T[j] = rootList[i] * P[j] + P[j - 1];
        for (int j = 0; j <= i - 1; ++j) P[j] = T[j];
        P[i] = 1.0;
    }
}

void AnalogLowPass::calcfz() {
    const int m = pairCount;
    int i = 1;
    if (oddPole) rootList[i++] = 1.0;
    for (int k = 1; k <= m; ++k) rootList[i++] = zeroTerm[k];
    for (int k = 1; k <= m; ++k) rootList[i++] = zeroTerm[k];
    prodpoly(degree);
    for (int j = 0; j <= 2 * m; j += 2) numeratorCoeffs[j] = productCoeffs[j] * rippleFactor;
    for (int j = 0; j <= 4 * m; j += 2) calcfz2(j);
}

void AnalogLowPass::calcfz2(int i) {
    const int m = pairCount;
    const int lo = i <= 2 * m ? 0 : i - 2 * m;
    const int hi = i <= 2 * m ? i : 2 * m;
    const double scale = integerPower(10.0, degree - i / 2);
    squareCoeffs[i] = 0.0;
    for (int p = lo; p <= hi; p += 2)
        squareCoeffs[i] = (numeratorCoeffs[i - p] * scale) * numeratorCoeffs[p] + squareCoeffs[i];
}

void AnalogLowPass::calcqz() {
    const int m = pairCount;
    const int r = oddPole;
    if (r) rootList[1] = -10.0;
    for (int i = 1; i <= m; ++i) rootList[r + i] = (zeroTerm[i] * (-10.0)) * zeroTerm[i];
    for (int i = 1; i <= m; ++i) rootList[r + m + i] = rootList[r + i];
    prodpoly(degree);
    const double sign = r ? -1.0 : 1.0;
    for (int j = 0; j <= degree; ++j) denomCoeffs[2 * j] = productCoeffs[j] * sign;
}

// Bairstow's method on combinedCoeffs[0..t] (highest power first): quadratic factors
// x^2 + p x + q into factorLinear / factorConst; returns the negated real root of an odd t.
double AnalogLowPass::findfact(int t) {
    double* const a = combinedCoeffs;
    double* const b = quotientB;
    double* const c = quotientC;
    const double leading = a[0];
    for (int k = 1; k <= t; ++k) a[k] = a[k] / leading;
    c[0] = 1.0;
    b[0] = 1.0;
    a[0] = 1.0;
    int counter = 0;
    while (t > 2) {
        ++counter;
        double p = 0.0, q = 0.0;
        double dp, dq;
        int steps = 0;
        do {
            if (++steps > maxBairstowSteps) refuse();
            b[1] = a[1] - p;
            c[1] = b[1] - p;
            for (int j = 1; j <= t - 1; ++j) b[j + 1] = (a[j + 1] - p * b[j]) - b[j - 1] * q;
            for (int j = 1; j <= t - 2; ++j) c[j + 1] = (b[j + 1] - c[j] * p) - c[j - 1] * q;
            double den = (b[t - 1] - c[t - 1]) * c[t - 3] + c[t - 2] * c[t - 2];
            if (den == 0.0) den = 0.001;
            dp = (c[t - 2] * b[t - 1] - c[t - 3] * b[t]) / den;
            p = dp + p;
            dq = (c[t - 2] * b[t] - (c[t - 1] - b[t - 1]) * b[t - 1]) / den;
            q = dq + q;
        } while (!(std::fabs(dq + dp) < 1e-06));  // a NaN correction has not converged
        factorLinear[counter] = p;
        factorConst[counter] = q;
        a[1] = a[1] - p;
        t -= 2;
        for (int j = 1; j <= t - 1; ++j) a[j + 1] = a[j + 1] - (a[j - 1] * q + a[j] * p);
    }
    if (t == 2) {
        ++counter;
        factorLinear[counter] = a[1];
        factorConst[counter] = a[2];
    } else if (t == 1) {
        return -a[1];
    }
    return 0.0;
}

}  // namespace Dsp::Elliptic
