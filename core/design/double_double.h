// Double-double arithmetic: a value held as the unevaluated sum hi + lo of two doubles, about
// 32 significant digits. The designs use it where double precision is not enough: coefficients
// that need more than 53 bits and polynomials evaluated near their ill-conditioned roots.
// Products use Dekker's splitting, so the results do not depend on fused multiply-adds.
#pragma once

#include <complex>

namespace Dsp {

struct DoubleDouble {
    double hi = 0;
    double lo = 0;

    constexpr DoubleDouble() = default;
    constexpr DoubleDouble(double v) : hi(v) {}  // every double is a double-double
    constexpr DoubleDouble(double h, double l) : hi(h), lo(l) {}

    double value() const { return hi + lo; }
};

namespace Exact {

// a + b = s + error exactly.
inline DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// As twoSum, for |a| >= |b|.
inline DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a = hi + lo with each half at most 26 bits wide.
inline DoubleDouble split(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// a * b = p + error exactly (barring overflow), from the halves of a and b.
inline DoubleDouble twoProduct(double a, const DoubleDouble& aParts, double b,
                               const DoubleDouble& bParts) {
    const double p = a * b;
    const double e = ((aParts.hi * bParts.hi - p) + aParts.hi * bParts.lo + aParts.lo * bParts.hi) +
                     aParts.lo * bParts.lo;
    return {p, e};
}

inline DoubleDouble twoProduct(double a, double b) { return twoProduct(a, split(a), b, split(b)); }

}  // namespace Exact

inline DoubleDouble operator+(const DoubleDouble& a, const DoubleDouble& b) {
    const DoubleDouble s = Exact::twoSum(a.hi, b.hi);
    return Exact::fastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

inline DoubleDouble operator-(const DoubleDouble& a) { return {-a.hi, -a.lo}; }
inline DoubleDouble operator-(const DoubleDouble& a, const DoubleDouble& b) { return a + (-b); }

// The product with a double whose halves the caller has split once.
inline DoubleDouble multiply(const DoubleDouble& a, double b, const DoubleDouble& bParts) {
    const DoubleDouble p = Exact::twoProduct(a.hi, Exact::split(a.hi), b, bParts);
    return Exact::fastTwoSum(p.hi, p.lo + a.lo * b);
}

inline DoubleDouble operator*(const DoubleDouble& a, double b) {
    return multiply(a, b, Exact::split(b));
}

inline DoubleDouble operator*(const DoubleDouble& a, const DoubleDouble& b) {
    const DoubleDouble p = Exact::twoProduct(a.hi, b.hi);
    return Exact::fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble operator/(const DoubleDouble& a, const DoubleDouble& b) {
    const double q1 = a.hi / b.hi;
    const DoubleDouble r = a - b * q1;
    const double q2 = r.hi / b.hi;
    const DoubleDouble r2 = r - b * q2;
    return Exact::fastTwoSum(q1, q2) + DoubleDouble(r2.hi / b.hi);
}

// A complex number with double-double parts.
struct ComplexDoubleDouble {
    DoubleDouble re, im;

    std::complex<double> value() const { return {re.value(), im.value()}; }
};

inline ComplexDoubleDouble operator+(const ComplexDoubleDouble& a, const ComplexDoubleDouble& b) {
    return {a.re + b.re, a.im + b.im};
}

// a * x for a complex double x given with the split halves of its parts.
inline ComplexDoubleDouble multiply(const ComplexDoubleDouble& a, const std::complex<double>& x,
                                    const DoubleDouble& reParts, const DoubleDouble& imParts) {
    return {multiply(a.re, x.real(), reParts) - multiply(a.im, x.imag(), imParts),
            multiply(a.re, x.imag(), imParts) + multiply(a.im, x.real(), reParts)};
}

}  // namespace Dsp
