#include "api/tessel/design/section_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using complex_t = std::complex<double>;

// c0 + c1 z^-1 + c2 z^-2 and its z^-1 derivative term c1 z^-1 + 2 c2 z^-2.
complex_t poly(double c0, double c1, double c2, complex_t z1, complex_t z2) {
    return c0 + c1 * z1 + c2 * z2;
}
complex_t rampedPoly(double c1, double c2, complex_t z1, complex_t z2) {
    return c1 * z1 + 2.0 * c2 * z2;
}

// The roots of c[0] + c[1] z + ... + c[degree] z^degree, degree 0 to 2, c[degree] != 0.
void appendRoots(const double* coefficients, int degree, std::vector<complex_t>& roots) {
    if (degree == 1) {
        roots.emplace_back(-coefficients[0] / coefficients[1], 0.0);
    } else if (degree == 2) {
        // Scaled by the power of two that brings the largest coefficient near 1, so that the
        // discriminant cannot overflow; exact (a coefficient pushed below the normal range aside),
        // so the roots keep their bits wherever it did not overflow.
        const double largest = std::max(
            {std::abs(coefficients[0]), std::abs(coefficients[1]), std::abs(coefficients[2])});
        const int e = std::isfinite(largest) ? std::ilogb(largest) : 0;
        const double c[3] = {std::ldexp(coefficients[0], -e), std::ldexp(coefficients[1], -e),
                             std::ldexp(coefficients[2], -e)};
        const double disc = c[1] * c[1] - 4.0 * c[2] * c[0];
        if (disc >= 0) {
            // The root of larger magnitude first, the other from the product: no cancellation.
            const double q = -0.5 * (c[1] + std::copysign(std::sqrt(disc), c[1]));
            const double r1 = q / c[2];
            const double r2 = q != 0 ? c[0] / q : 0.0;
            roots.emplace_back(r1, 0.0);
            roots.emplace_back(r2, 0.0);
        } else {
            const double re = -c[1] / (2.0 * c[2]);
            const double im = std::sqrt(-disc) / (2.0 * std::abs(c[2]));
            roots.emplace_back(re, im);
            roots.emplace_back(re, -im);
        }
    }
}

std::string sectionError(std::size_t index, const char* what) {
    return "Section " + std::to_string(index) + " " + what;
}

}  // namespace

std::complex<double> sectionsResponse(Dsp::SectionCoefficients sections,
                                      double normalizedFrequency) {
    const auto [z1, z2] = Dsp::unitDelays(normalizedFrequency);
    complex_t h = 1.0;
    for (const auto& s : sections)
        h *= poly(s.b0, s.b1, s.b2, z1, z2) / poly(1.0, s.a1, s.a2, z1, z2);
    return h;
}

double sectionsGroupDelay(Dsp::SectionCoefficients sections, double normalizedFrequency) {
    const auto [z1, z2] = Dsp::unitDelays(normalizedFrequency);
    // The delay of c0 + c1 z^-1 + c2 z^-2 at z = e^jw is Re(sum k c_k z^-k / sum c_k z^-k).
    double delay = 0;
    for (const auto& s : sections) {
        const complex_t num = poly(s.b0, s.b1, s.b2, z1, z2);
        if (num == 0.0) return std::numeric_limits<double>::quiet_NaN();
        const complex_t den = poly(1.0, s.a1, s.a2, z1, z2);
        delay += (rampedPoly(s.b1, s.b2, z1, z2) / num).real() -
                 (rampedPoly(s.a1, s.a2, z1, z2) / den).real();
    }
    return delay;
}

PolesZeros sectionsPolesZeros(Dsp::SectionCoefficients sections) {
    PolesZeros pz{{}, {}, 1.0};
    for (const auto& s : sections) {
        // In powers of z: numerator b0 z^2 + b1 z + b2, denominator z^2 + a1 z + a2.
        double num[3] = {s.b2, s.b1, s.b0};
        double den[3] = {s.a2, s.a1, 1.0};
        int denDegree = 2;
        // A first-order section has a pole and a zero at z = 0 that cancel.
        while (denDegree > 0 && num[0] == 0 && den[0] == 0) {
            num[0] = num[1], num[1] = num[2], num[2] = 0;
            den[0] = den[1], den[1] = den[2], den[2] = 0;
            --denDegree;
        }
        int numDegree = denDegree;
        while (numDegree > 0 && num[numDegree] == 0) --numDegree;
        pz.gain *= num[numDegree];
        if (num[numDegree] != 0) appendRoots(num, numDegree, pz.zeros);
        appendRoots(den, denDegree, pz.poles);
    }
    return pz;
}

std::vector<Dsp::BiquadBase::Coefficients> normalizeSections(std::span<const Section> sections) {
    if (sections.empty()) throw ArgumentOutOfRangeError("The list of sections is empty.");
    std::vector<Dsp::BiquadBase::Coefficients> out;
    out.reserve(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        for (double v : {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2})
            if (!std::isfinite(v))
                throw ArgumentOutOfRangeError(
                    sectionError(i, "has a coefficient that is not finite."));
        if (s.a0 == 0) throw ArgumentOutOfRangeError(sectionError(i, "has a0 == 0."));
        const Dsp::BiquadBase::Coefficients c = {s.b0 / s.a0, s.b1 / s.a0, s.b2 / s.a0, s.a1 / s.a0,
                                                 s.a2 / s.a0};
        for (double v : {c.b0, c.b1, c.b2, c.a1, c.a2})
            if (!std::isfinite(v))
                throw ArgumentOutOfRangeError(
                    sectionError(i, "has a coefficient that is not finite once divided by a0."));
        out.push_back(c);
    }
    return out;
}

Section toSection(const Dsp::BiquadBase::Coefficients& c) {
    return {c.b0, c.b1, c.b2, 1.0, c.a1, c.a2};
}

}  // namespace Vexa::Tessel
