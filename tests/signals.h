// Test signals shared by the processing tests.
#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

// n samples uniform in [-1000, 1000), the same for the same seed, converted to the sample type.
template <class Sample>
std::vector<Sample> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    std::vector<Sample> x(n);
    for (auto& v : x) v = static_cast<Sample>(u(rng));
    return x;
}

// The rms of got - want relative to the rms of want.
inline double relativeRmsError(const std::vector<double>& got, const std::vector<double>& want) {
    double e = 0, r = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        e += (got[i] - want[i]) * (got[i] - want[i]);
        r += want[i] * want[i];
    }
    return std::sqrt(e / r);
}
