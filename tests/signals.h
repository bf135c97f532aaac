// Test signals shared by the processing tests.
#pragma once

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
