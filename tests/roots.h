// Compares sets of poles or zeros with reference roots listed once per conjugate pair.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/design/layout.h"
#include "reference.h"

namespace roots {

using complex_t = std::complex<double>;

// Every pole (or zero) of a layout's pairs in use; zeros at infinity are left out.
inline std::vector<complex_t> ofLayout(const Dsp::LayoutBase& layout, bool zeros) {
    std::vector<complex_t> out;
    const int numPoles = layout.getNumPoles();
    for (int i = 0; i < (numPoles + 1) / 2; ++i) {
        const Dsp::ComplexPair& pair = zeros ? layout[i].zeros : layout[i].poles;
        const bool single = (numPoles & 1) && i == numPoles / 2;
        for (const complex_t& c : single ? std::vector<complex_t>{pair.first}
                                         : std::vector<complex_t>{pair.first, pair.second})
            if (std::isfinite(c.real())) out.push_back(c);
    }
    return out;
}

// Reference rows give one root of each conjugate pair (im > 0) and real roots once.
inline std::vector<complex_t> withConjugates(const std::vector<complex_t>& listed) {
    std::vector<complex_t> out;
    for (const complex_t& c : listed) {
        out.push_back(c);
        if (c.imag() != 0) out.push_back(std::conj(c));
    }
    return out;
}

// Largest distance of a reference root to its nearest computed root, relative to
// max(floor, |root|); the counts must agree.
inline double worstRelativeDistance(const std::vector<complex_t>& computed,
                                    const std::vector<complex_t>& reference, double floor = 1) {
    if (computed.size() != reference.size()) return INFINITY;
    double worst = 0;
    for (const complex_t& r : reference) {
        double nearest = INFINITY;
        for (const complex_t& c : computed) nearest = std::min(nearest, std::abs(c - r));
        worst = std::max(worst, nearest / std::max(floor, std::abs(r)));
    }
    return worst;
}

// The reference roots of one family grouped by (order, p1, p2, kind).
using PrototypeKey = std::tuple<int, double, double, std::string>;
inline std::map<PrototypeKey, std::vector<complex_t>> prototypes(
    const std::string& family, const std::string& table = "analog_prototypes.tsv") {
    std::map<PrototypeKey, std::vector<complex_t>> out;
    for (const auto& r : reference::readTable(table))
        if (r.str("family") == family)
            out[{static_cast<int>(r.num("order")), r.num("p1"), r.num("p2"), r.str("kind")}]
                .push_back(complex_t(r.num("re"), r.num("im")));
    return out;
}

}  // namespace roots
