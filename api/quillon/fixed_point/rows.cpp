/*
 * Checks a section and divides it by its a0, then finds poles from such a row by solving its
 * denominator as a quadratic. The radius is taken over those roots and is 0 for an empty span.
 */
#include "api/quillon/fixed_point/rows.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/design/double_double.h"
#include "core/number_text.h"
#include "vexa/errors.h"

namespace Vexa::Quillon {

std::array<double, 5> normalisedRow(const Vexa::Tessel::Section& s, std::size_t index) {
    const auto refuse = [index](const std::string& what) {
        throw ArgumentOutOfRangeError("Section " + std::to_string(index) + " coefficient " + what);
    };
    static constexpr const char* names[] = {"b0", "b1", "b2", "a0", "a1", "a2"};
    const double row[] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
    // Runs before the a0 test and the divisions, so a NaN or infinity is reported under its own
    // coefficient's name.
    for (int k = 0; k < 6; ++k)
        if (!std::isfinite(row[k]))
            refuse(std::string(names[k]) + " = " + Dsp::formatNumber(row[k]) + " is not finite.");
    if (s.a0 == 0) refuse("a0 = 0: the row cannot be normalised.");
    return {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0, s.a2 / s.a0};
}

// The roots of z^2 + a1 z + a2, with the discriminant (a1 / 2)^2 - a2 from an exact square so
// that poles close together (narrow low passes) keep their separation.
std::array<std::complex<double>, 2> poles(const Row& r) {
    const double p = r[3] / 2;
    const Dsp::DoubleDouble square = Dsp::Exact::twoProduct(p, p);
    // Near a double root the subtraction cancels the leading digits, so the square's rounding
    // error, held in lo, is added last.
    const double d = (square.hi - r[4]) + square.lo;
    if (d < 0) {
        const double im = std::sqrt(-d);
        return {std::complex<double>(-p, im), std::complex<double>(-p, -im)};
    }
    // Taking the root with p's sign makes both terms add, never cancel; the other root follows
    // from the product a2. With a1 = -3, a2 = 2: p = -1.5, d = 0.25, t = 2, and 2 / 2 = 1.
    const double t = -p - std::copysign(std::sqrt(d), p);
    // t is 0 only when both roots are 0, where the division would give NaN.
    return {std::complex<double>(t), std::complex<double>(t == 0 ? 0.0 : r[4] / t)};
}

double largestRadius(std::span<const Row> rows) {
    double radius = 0;
    for (const Row& r : rows)
        for (const auto& z : poles(r)) radius = std::max(radius, std::abs(z));
    return radius;
}

}  // namespace Vexa::Quillon
