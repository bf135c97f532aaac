// Newton's method to the limit of double precision, for a root that is already close: the
// final polish of the designs' roots, with a correction evaluated more exactly than the
// double-precision search that found the root.
#pragma once

#include <cmath>
#include <complex>
#include <limits>

namespace Dsp {

// x -= correction(x) until the correction falls to a few units in the last place of x, or
// stops shrinking (then it is rounding noise, or the root is multiple, and is not applied).
// Quadratic convergence needs a handful of steps; at most 20 are taken.
template <class Correction>
std::complex<double> newton(std::complex<double> x, Correction correction) {
    constexpr double converged = 4 * std::numeric_limits<double>::epsilon();
    double previous = INFINITY;
    for (int step = 0; step < 20; ++step) {
        const std::complex<double> dx = correction(x);
        const double size = std::abs(dx);
        if (!(size < previous)) break;
        x -= dx;
        if (size <= converged * std::abs(x)) break;
        previous = size;
    }
    return x;
}

}  // namespace Dsp
