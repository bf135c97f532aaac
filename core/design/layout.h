// Pole/zero layouts: bounded lists of pole-zero pairs with the point at which the cascade built
// from them is gain-normalised, and the small numeric helpers the design code shares.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "core/design/math_constants.h"
#include "core/engine/biquad.h"

namespace Dsp {

// A zero at infinity: a pole without a finite zero.
inline complex_t infinity() { return complex_t(std::numeric_limits<double>::infinity(), 0); }

inline double asinh(double x) { return std::log(x + std::sqrt(x * x + 1)); }

// base^exponent for a non-negative integer exponent, by repeated squaring from the lowest bit
// (exact for the powers of two and ten the designs use).
inline double integerPower(double base, int exponent) {
    double result = 1.0;
    for (unsigned e = static_cast<unsigned>(exponent); e; e >>= 1) {
        if (e & 1) result *= base;
        if (e > 1) base *= base;
    }
    return result;
}

// A view on pole-zero pairs held elsewhere. Pair k holds poles 2k and 2k + 1; conjugate pairs
// come first and at most one single pole last. normalW is in radians per sample (0 DC, pi
// Nyquist); normalGain is the linear gain the cascade must have there. The producers keep
// within the capacity (the owning filter validates the order).
class LayoutBase {
public:
    LayoutBase() : numPoles(0), maxPoles(0), pairs(nullptr) {}
    LayoutBase(int maxPoles_, PoleZeroPair* pairs_)
        : numPoles(0), maxPoles(maxPoles_), pairs(pairs_) {}

    // Binds other's storage, keeping this layout's normal values.
    void setStorage(const LayoutBase& other) {
        numPoles = 0;
        maxPoles = other.maxPoles;
        pairs = other.pairs;
    }
    // Empties the layout; storage and normal values are kept.
    void reset() { numPoles = 0; }
    // Takes other's pairs (into this layout's storage, at least as large) and normal values.
    void copyFrom(const LayoutBase& other) {
        numPoles = other.numPoles;
        for (int k = 0; k < (numPoles + 1) / 2; ++k) std::construct_at(pairs + k, other.pairs[k]);
        normalW = other.normalW;
        normalGain = other.normalGain;
    }

    int getNumPoles() const { return numPoles; }
    int getMaxPoles() const { return maxPoles; }
    double getNormalW() const { return normalW; }
    double getNormalGain() const { return normalGain; }
    void setNormal(double w, double g) {
        normalW = w;
        normalGain = g;
    }

    const PoleZeroPair& getPair(int pairIndex) const { return pairs[pairIndex]; }
    const PoleZeroPair& operator[](int pairIndex) const { return pairs[pairIndex]; }

    // A single pole and its zero.
    void add(const complex_t& pole, const complex_t& zero) {
        std::construct_at(pairs + numPoles / 2, pole, zero);
        ++numPoles;
    }
    // The pole and the zero with their conjugates.
    void addPoleZeroConjugatePairs(const complex_t& pole, const complex_t& zero) {
        std::construct_at(pairs + numPoles / 2, pole, zero, std::conj(pole), std::conj(zero));
        numPoles += 2;
    }
    // Two poles and two zeros as they are.
    void add(const ComplexPair& poles, const ComplexPair& zeros) {
        std::construct_at(pairs + numPoles / 2, poles.first, zeros.first, poles.second,
                          zeros.second);
        numPoles += 2;
    }

private:
    int numPoles;
    int maxPoles;
    PoleZeroPair* pairs;
    double normalW = 0;
    double normalGain = 1;
};

// Storage for a layout of up to MaxPoles poles. The pairs are left unconstructed: LayoutBase
// constructs each one it adds and reads no other (zeroing two layouts of 25 pairs was a tenth
// of building a filter handle).
template <int MaxPoles>
class Layout {
    static_assert(std::is_trivially_destructible_v<PoleZeroPair>);

public:
    Layout() {}
    operator LayoutBase() { return LayoutBase(MaxPoles, pairs); }

private:
    union {
        PoleZeroPair pairs[(MaxPoles + 1) / 2];
    };
};

}  // namespace Dsp
