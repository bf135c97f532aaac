// Whole-signal work through the public interface: zero-phase filtering against its baseline, two
// plain passes over the same samples (what it costs beyond them is the padding, the steady-state
// starts and the copies), and designing from requirements against creating the design it returns
// (its cost in designs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

FilterNet lowPass() {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(8);
    p->Frequency(1000);
    return FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
}

// Deterministic, so both filtering benchmarks get identical input for a given length. The squared
// index is reduced modulo 9973 before the sine: up to i = 99 it is unchanged (9801), at i = 100 it
// wraps from 10000 to 27, giving sin(0.27). The sequence repeats every 9973 samples.
std::vector<double> noise(std::size_t n) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = std::sin(0.01 * static_cast<double>(i * i % 9973));
    return x;
}

void BM_FilterForwardBackward(benchmark::State& state) {
    const FilterNet f = lowPass();
    const std::vector<double> input = noise(static_cast<std::size_t>(state.range(0)));
    std::vector<double> x;
    for (auto _ : state) {
        // Filtering overwrites x, so each iteration starts from a fresh copy; otherwise it would
        // filter the previous result again. The copy is timed here and in the plain passes alike.
        x = input;
        FilterForwardBackward(f, x);
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TwoPlainPasses(benchmark::State& state) {
    FilterNet f = lowPass();
    const std::vector<double> input = noise(static_cast<std::size_t>(state.range(0)));
    std::vector<double> x;
    for (auto _ : state) {
        x = input;
        // Without the reset, an iteration would start from the state the previous one left behind.
        f.ResetState();
        f.Process(x);
        // Reversed, the second pass runs backwards in time; the last reversal restores the order.
        std::reverse(x.begin(), x.end());
        f.ResetState();
        f.Process(x);
        std::reverse(x.begin(), x.end());
        benchmark::DoNotOptimize(x.data());
    }
    // Samples count once although they pass twice, as in the forward-backward case, so the two
    // rates compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Static storage is needed: the captures below name these objects in functions that run after
// registration.
const Requirements lowPassNeed{FilterType::LowPass, 48000, {1000, 0}, {1200, 0}, 1, 60};
const Requirements gentleNeed{FilterType::LowPass, 48000, {1000, 0}, {10000, 0}, 1, 40};

void BM_DesignFor(benchmark::State& state, FamilyType family, const Requirements& need) {
    for (auto _ : state) benchmark::DoNotOptimize(DesignFor(family, need));
}

void BM_CreateFilter(benchmark::State& state, FamilyType family, const Requirements& need) {
    // Designed once outside the loop, so only the creation is timed.
    const auto params = DesignFor(family, need);
    for (auto _ : state)
        benchmark::DoNotOptimize(FilterFactoryNet::CreateFilter(family, need.filterType, params));
}

}  // namespace

BENCHMARK(BM_FilterForwardBackward)->Arg(1000)->Arg(100000);
BENCHMARK(BM_TwoPlainPasses)->Arg(1000)->Arg(100000);
// Each DesignFor case needs a CreateFilter case with the same family and requirements, or their
// ratio means nothing.
BENCHMARK_CAPTURE(BM_DesignFor, elliptic, FamilyType::Elliptic, lowPassNeed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateFilter, elliptic, FamilyType::Elliptic, lowPassNeed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesignFor, butterworth, FamilyType::Butterworth, lowPassNeed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateFilter, butterworth, FamilyType::Butterworth, lowPassNeed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_DesignFor, bessel, FamilyType::Bessel, gentleNeed)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CreateFilter, bessel, FamilyType::Bessel, gentleNeed)
    ->Unit(benchmark::kMicrosecond);
