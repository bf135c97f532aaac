/*
 * Finds roots one at a time by Laguerre's iteration from 0 on a work copy of the coefficients,
 * dividing each root out before seeking the next. Division accumulates rounding error in the copy,
 * so the selected roots are then iterated again on the untouched coefficients and finished with
 * Newton's method in extended precision. Sorting comes last because polishing can shift the
 * imaginary parts it compares.
 */
#include "core/design/root_finder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/design/double_double.h"
#include "core/design/newton.h"

namespace Dsp {

// x is both the starting guess and the result, and its receives the number of iterations used. The
// coefficients are only read.
void RootFinderBase::laguerre(int degree, complex_t a[], complex_t& x, int& its) {
    // The last index into frac is maxIterations / 10, here 8, so a higher limit needs more entries
    // there.
    constexpr int maxIterations = 80;
    constexpr double EPS = 2.220446049250313e-16;  // relative round-off
    // Fractional steps every 10th iteration break limit cycles.
    static const double frac[] = {0.0, 0.5, 0.25, 0.75, 0.13, 0.38, 0.62, 0.88, 1.0};

    for (int iter = 1; iter <= maxIterations; ++iter) {
        its = iter;
        complex_t b = a[degree];
        double err = std::abs(b);
        complex_t d = 0, f = 0;
        const double abx = std::abs(x);
        // Horner's scheme for three values at once: b ends as p(x), d as p'(x) and f as half of
        // p''(x). The updates must run in this order, since each uses the previous value of the
        // next.
        for (int j = degree - 1; j >= 0; --j) {
            f = x * f + d;
            d = x * d + b;
            b = x * b + a[j];
            // The bound needs no correctly rounded modulus: hypot would take a third of the time.
            err = std::sqrt(std::norm(b)) + abx * err;
        }
        // err now bounds the rounding error of evaluating p(x). Once |p(x)| is no larger, further
        // steps would only follow noise.
        err *= EPS;
        if (std::abs(b) <= err) return;

        // b is nonzero here, since a zero would have returned above. For x^2 + 1 from x = 0, g is
        // 0 and h is -2, so sq is 2i and the step lands exactly on a root.
        const complex_t g = d / b;
        const complex_t g2 = g * g;
        const complex_t h = g2 - (2.0 * f) / b;
        const complex_t sq =
            std::sqrt(static_cast<double>(degree - 1) * (static_cast<double>(degree) * h - g2));
        complex_t gp = g + sq;
        const complex_t gm = g - sq;
        const double abp = std::abs(gp);
        const double abm = std::abs(gm);
        // The larger denominator gives the shorter step and avoids cancellation. If both are 0,
        // the step has length 1 + |x| in a direction that changes with iter.
        if (abp < abm) gp = gm;
        const complex_t dx = std::max(abp, abm) > 0.0
                                 ? static_cast<double>(degree) / gp
                                 : (1 + abx) * complex_t(std::cos(static_cast<double>(iter)),
                                                         std::sin(static_cast<double>(iter)));
        const complex_t x1 = x - dx;
        // The step is too small to change x, so the iteration has converged.
        if (x == x1) return;
        if (iter % 10)
            x = x1;
        else
            x -= frac[iter / 10] * dx;
    }
    throw std::logic_error("laguerre failed");
}

bool RootFinderBase::polished(int count, int j, Polish polish) const {
    if (polish != Polish::upperHalf) return polish == Polish::all;
    const complex_t x = rootArray[j], mirror = std::conj(x);
    if (!(x.imag() < 0)) return true;
    // norm is a squared distance, so this is the square of x's distance from the real axis. For x
    // = 1 - 2i it is 4: the root is skipped if another lies within 2 of 1 + 2i.
    const double distance = std::norm(mirror - x) / 4;
    for (int i = 0; i < count; ++i)
        if (i != j && std::norm(rootArray[i] - mirror) < distance) return false;
    return true;
}

namespace {

// Zeroes the extension of the coefficients on leaving, also when Laguerre's method fails.
struct ClearLow {
    std::complex<double>* low;
    int degree;
    ~ClearLow() {
        for (int j = 0; j <= degree; ++j) low[j] = 0;
    }
};

}  // namespace

void RootFinderBase::solve(int degree, Polish polish, bool doSort) {
    // polish() clears the extension as well; this guard covers a failure during deflation, before
    // polish() is reached.
    const ClearLow clearLow{coefLowArray, degree};
    for (int j = 0; j <= degree; ++j) workArray[j] = coefArray[j];

    int its;
    for (int j = degree - 1; j >= 0; --j) {
        complex_t x = 0;
        laguerre(j + 1, workArray, x, its);
        // Drops a negligible imaginary part, so that rounding dust does not spread into the
        // deflated coefficients.
        if (std::fabs(x.imag()) <= std::fabs(x.real()) * 2e-30) x = complex_t(x.real(), 0);
        rootArray[j] = x;
        // Deflate by synthetic division.
        complex_t b = workArray[j + 1];
        // The quotient moves down one index and the final b, the remainder, is dropped. Dividing
        // z^2 - 3z + 2 by the root 1 leaves -2 and 1 in workArray[0] and [1].
        for (int jj = j; jj >= 0; --jj) {
            const complex_t c = workArray[jj];
            workArray[jj] = b;
            b = x * b + c;
        }
    }

    // this-> is needed because the parameter polish hides the method.
    this->polish(degree, degree, polish, Refinement::keepClose);
    if (doSort) sort(degree);
}

// The search for a conjugate partner sees only the first count roots, so the caller must supply
// partners within that range for upperHalf to skip any.
void RootFinderBase::polish(int degree, int count, Polish which, Refinement refinement) {
    const ClearLow clearLow{coefLowArray, degree};
    int its;
    for (int j = 0; j < count; ++j)
        if (polished(count, j, which)) {
            laguerre(degree, coefArray, rootArray[j], its);
            refine(degree, rootArray[j], refinement);
        }
}

void RootFinderBase::refine(int degree, complex_t& x, Refinement refinement) const {
    constexpr double closeEnough = 1e-14;
    auto coefficient = [this](int k) {
        return ComplexDoubleDouble{{coefArray[k].real(), coefLowArray[k].real()},
                                   {coefArray[k].imag(), coefLowArray[k].imag()}};
    };
    const complex_t refined = newton(x, [&](const complex_t& at) {
        // Horner's scheme for p and p' together. Only p needs the extended precision: the
        // correction is a few units in the last place, and p' need only be accurate to a few
        // digits for it to be right.
        const DoubleDouble reParts = Exact::split(at.real()), imParts = Exact::split(at.imag());
        ComplexDoubleDouble p = coefficient(degree);
        complex_t d = 0;
        for (int k = degree - 1; k >= 0; --k) {
            // d must be updated first, as it needs p from before this coefficient is added.
            d = d * at + p.value();
            p = multiply(p, at, reParts, imParts) + coefficient(k);
        }
        return p.value() / d;
    });
    if (refinement == Refinement::always || std::abs(refined - x) > closeEnough * std::abs(x))
        x = refined;
}

RootFinderBase::complex_t RootFinderBase::eval(int degree, const complex_t& x) {
    // Only the constant term remains at 0, and returning it keeps a zero base out of the complex
    // power.
    if (x == 0.0) return coefArray[0];
    complex_t y = 0;
    for (int i = 0; i <= degree; ++i) y += coefArray[i] * std::pow(x, static_cast<double>(i));
    return y;
}

void RootFinderBase::sort(int degree) {
    for (int j = 1; j < degree; ++j) {
        const complex_t x = rootArray[j];
        int i = j - 1;
        // Insertion sort; the strict comparison is what keeps equal keys in order.
        for (; i >= 0 && rootArray[i].imag() < x.imag(); --i) rootArray[i + 1] = rootArray[i];
        rootArray[i + 1] = x;
    }
}

}  // namespace Dsp
