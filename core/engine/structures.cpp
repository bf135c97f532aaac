#include "core/engine/structures.h"

#include <algorithm>
#include <cmath>

namespace Dsp {

namespace {

// The quadratic p2 u^2 + p1 u + p0 in u = (1 - z^-1) / (1 + z^-1), times (1 + z^-1)^2, as the
// coefficients of z^0, z^-1 and z^-2; and back.
struct Quadratic {
    double p0, p1, p2;
};
Quadratic inZ(const Quadratic& u) {
    return {u.p2 + u.p1 + u.p0, 2 * (u.p0 - u.p2), u.p2 - u.p1 + u.p0};
}
Quadratic inU(const Quadratic& z) {
    return {z.p0 + z.p1 + z.p2, 2 * (z.p0 - z.p2), z.p0 - z.p1 + z.p2};
}

}  // namespace

std::optional<FormParameters> stateVariableParameters(const BiquadBase::Coefficients& s) {
    // Both poles lie strictly inside the unit circle exactly when all three coefficients of the
    // denominator in u are positive (the stability triangle |a2| < 1, |a1| < 1 + a2).
    const Quadratic a = inU({1, s.a1, s.a2}), b = inU({s.b0, s.b1, s.b2});
    if (!(a.p0 > 0 && a.p1 > 0 && a.p2 > 0)) return std::nullopt;
    // u = g s makes the denominator a.p2 g^2 s^2 + a.p1 g s + a.p0, proportional to
    // s^2 + k s + 1; the numerator divided by a.p0 then gives the mixes.
    const double g = std::sqrt(a.p0 / a.p2);
    const double k = a.p1 / std::sqrt(a.p0 * a.p2);
    const double m0 = b.p2 / a.p2;
    const double m1 = b.p1 * g / a.p0 - m0 * k;
    const double m2 = b.p0 / a.p0 - m0;
    const FormParameters p = {g, k, m0, m1, m2};
    for (const double v : p)
        if (!std::isfinite(v)) return std::nullopt;
    return p;
}

BiquadBase::Coefficients stateVariableSection(const FormParameters& p) {
    const double g = p[0], k = p[1], m0 = p[2], m1 = p[3], m2 = p[4];
    // s = u / g, both polynomials times g^2.
    const Quadratic a = inZ({g * g, k * g, 1}), b = inZ({(m0 + m2) * g * g, (m0 * k + m1) * g, m0});
    return {b.p0 / a.p0, b.p1 / a.p0, b.p2 / a.p0, a.p1 / a.p0, a.p2 / a.p0};
}

std::optional<std::array<double, 2>> stateWithFreeResponse(const FreeResponse& u,
                                                           const FreeResponse& v,
                                                           const FreeResponse& y, double scale) {
    const double nu = std::hypot(u[0].value(), u[1].value()),
                 nv = std::hypot(v[0].value(), v[1].value());
    const DoubleDouble det = u[0] * v[1] - u[1] * v[0];
    std::array<double, 2> s;
    // Responses nearer to parallel would need a state far larger than the response, and its
    // rounding would show in the output.
    if (std::abs(det.value()) > 1e-8 * nu * nv) {
        s = {((v[1] * y[0] - v[0] * y[1]) / det).value(),
             ((u[0] * y[1] - u[1] * y[0]) / det).value()};
    } else {
        // The states reach the multiples of one response at most: y must be one of them, to
        // within the rounding it was computed with.
        const bool onFirst = nu >= nv;
        const FreeResponse& w = onFirst ? u : v;
        const double size = onFirst ? nu : nv;
        const DoubleDouble t =
            size > 0 ? (w[0] * y[0] + w[1] * y[1]) / DoubleDouble(size * size) : DoubleDouble();
        const double residual = std::hypot((y[0] - t * w[0]).value(), (y[1] - t * w[1]).value());
        if (!(residual <= 1e-10 * scale)) return std::nullopt;
        s = onFirst ? std::array<double, 2>{t.value(), 0.0} : std::array<double, 2>{0.0, t.value()};
    }
    // A state a trillion times its response holds it only through the rounding of the
    // coefficients (a zero that cancels a pole to within it): its rounding would be the output.
    if (!(std::max(std::abs(s[0]), std::abs(s[1])) <= 1e12 * scale)) return std::nullopt;
    return s;
}

}  // namespace Dsp
