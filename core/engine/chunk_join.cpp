#include "core/engine/chunk_join.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Dsp {

namespace {

// c = a b, all n x n row-major; c is neither a nor b.
void multiply(const DoubleDouble* a, const DoubleDouble* b, DoubleDouble* c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        DoubleDouble* row = c + i * n;
        std::fill(row, row + n, DoubleDouble());
        for (std::size_t k = 0; k < n; ++k) {
            const DoubleDouble aik = a[i * n + k];
            if (aik.hi == 0)
                continue;  // most of a cascade's matrix: later sections feed no earlier one
            for (std::size_t j = 0; j < n; ++j) row[j] = row[j] + aik * b[k * n + j];
        }
    }
}

// The largest sum of |a_ij| over a row: the norm the state's largest value grows by.
double rowNorm(const DoubleDouble* a, std::size_t n) {
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (std::size_t j = 0; j < n; ++j) sum += std::abs(a[i * n + j].value());
        largest = std::max(largest, sum);  // NaN stays out of max: checked by the caller
        if (!std::isfinite(sum)) return sum;
    }
    return largest;
}

}  // namespace

DoubleDouble* StateTransition::unit(std::size_t j) {
    vector.assign(n, DoubleDouble());
    vector[j] = 1;
    return vector.data();
}

// With P = A^M, M the first power of two whose norm r is at most 1/4, and G the product of
// max(1, |A^(2^i)|) for the smaller powers (a bound of |A^j| for every j < M), every
// |A^(qM + j)| <= G r^q: the response is below 2^-56 from q M frames on, q = (log2 G + 56) /
// -log2 r.
void StateTransition::findDecay() {
    decay = n == 0 ? 0 : SIZE_MAX;
    if (n == 0) return;
    base = step;
    product.resize(n * n);
    double logGrowth = 0;
    for (std::size_t i = 0, frames = 1; i < 48; ++i, frames *= 2) {
        const double r = rowNorm(base.data(), n);
        if (!std::isfinite(r)) return;
        if (r <= 0.25) {
            const double q = r == 0 ? 1 : std::ceil((logGrowth + 56) / -std::log2(r));
            if (q * static_cast<double>(frames) < 0x1p62)
                decay = static_cast<std::size_t>(q) * frames;
            return;
        }
        logGrowth += std::log2(std::max(1.0, r));
        multiply(base.data(), base.data(), product.data(), n);
        base.swap(product);
    }
}

void StateTransition::preparePower(std::size_t frames) {
    if (frames == powerFrames && power.size() == n * n) return;
    power.assign(n * n, DoubleDouble());
    for (std::size_t i = 0; i < n; ++i) power[i * n + i] = 1;
    base = step;
    product.resize(n * n);
    for (std::size_t e = frames; e > 0; e >>= 1) {
        if (e & 1) {
            multiply(power.data(), base.data(), product.data(), n);
            power.swap(product);
        }
        if (e > 1) {
            multiply(base.data(), base.data(), product.data(), n);
            base.swap(product);
        }
    }
    powerFrames = frames;
}

void StateTransition::carry(const double* start, const double* zeroEnd, std::size_t frames,
                            double* out) {
    preparePower(frames);
    vector.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        DoubleDouble sum = zeroEnd[i];
        for (std::size_t j = 0; j < n; ++j) sum = sum + power[i * n + j] * start[j];
        vector[i] = sum;
    }
    for (std::size_t i = 0; i < n; ++i) out[i] = vector[i].value();
}

}  // namespace Dsp
