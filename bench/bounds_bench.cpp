// What this processor allows the engine's Direct Form II step, measured, for the bounds in
// docs/performance.md:
// - BM_DependentIntegerAdd: ns per add of a chain of dependent integer adds, one cycle each on
//   the cores we run on: the clock.
// - BM_DependentAdd, BM_DependentMultiply: ns per double add (multiply) of a dependent chain,
//   their latencies. A section's feedback path, w = ((x - a1 w1) - a2 w2) + offset, is one
//   multiply and three adds long: one channel's recursion can go no faster.
// - BM_SectionStepThroughput (x86-64 with AVX-512): ns per lane of the step's 5 multiplies and
//   5 adds on independent 8-lane vectors, no loads or stores: what many channels can reach.
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int chain = 4096;

void BM_DependentIntegerAdd(benchmark::State& state) {
    std::uint64_t x = 0;
    const std::uint64_t step = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < chain; ++i) {
            x += step;
            asm volatile("" : "+r"(x));  // keeps the adds from being folded into one
        }
    }
    benchmark::DoNotOptimize(x);
    state.counters["ns_per_operation"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * chain,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0) is the operand: 1 keeps a product at 1 and a sum of normal numbers.
template <bool Multiply>
void BM_DependentFloatingPoint(benchmark::State& state) {
    double x = 1;
    const double operand = static_cast<double>(state.range(0));
    for (auto _ : state) {
        // Without reassociation (no fast-math) each operation waits for the one before.
        for (int i = 0; i < chain; ++i) x = Multiply ? x * operand : x + operand;
        benchmark::DoNotOptimize(x);
    }
    state.counters["ns_per_operation"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * chain,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DependentAdd(benchmark::State& state) { BM_DependentFloatingPoint<false>(state); }
void BM_DependentMultiply(benchmark::State& state) { BM_DependentFloatingPoint<true>(state); }

BENCHMARK(BM_DependentIntegerAdd)->Arg(1);
BENCHMARK(BM_DependentAdd)->Arg(1);
BENCHMARK(BM_DependentMultiply)->Arg(1);

#if defined(__x86_64__)
using Lanes8 = double __attribute__((vector_size(64)));
constexpr int vectors = 7;  // independent recursions: enough to hide the step's latency

// One Direct Form II step of one vector, its output its next input; `older` (w[n-2]) takes the
// new w, so that two steps with the histories' roles swapped need no register copies.
[[gnu::target("avx512f"), gnu::always_inline]] inline void sectionStep(Lanes8& x,
                                                                       const Lanes8& newer,
                                                                       Lanes8& older,
                                                                       const Lanes8 (&c)[6]) {
    const Lanes8 last = c[4] * older;
    older = ((x - c[0] * newer) - c[1] * older) + c[5];
    x = (c[3] * newer + c[2] * older) + last;
}

// `steps` steps of each vector (an even number); coefficients near `gain` (0.1 keeps every
// value near a normal fixed point), each its own so that no product is shared: a1 a2 b0 b1 b2
// and the offset. Returns a sum so that nothing is dead.
[[gnu::target("avx512f"), gnu::noinline]] double sectionSteps(int steps, double gain) {
    Lanes8 d1[vectors], d2[vectors], x[vectors];
    for (int v = 0; v < vectors; ++v) {
        d1[v] = d2[v] = Lanes8{} + 0.25 * v;
        x[v] = Lanes8{} + 1.0;
    }
    const Lanes8 a1 = Lanes8{} + gain;
    const Lanes8 c[6] = {a1, a1 * 1.1, a1 * 1.2, a1 * 1.3, a1 * 1.4, Lanes8{} + 1e-3};
    for (int i = 0; i < steps; i += 2) {
        for (int v = 0; v < vectors; ++v) sectionStep(x[v], d1[v], d2[v], c);
        for (int v = 0; v < vectors; ++v) sectionStep(x[v], d2[v], d1[v], c);
    }
    double sum = 0;
    for (int v = 0; v < vectors; ++v)
        for (int j = 0; j < 8; ++j) sum += x[v][j];
    return sum;
}

void BM_SectionStepThroughput(benchmark::State& state) {
    double gain = 0.1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gain);  // a fresh operand for every call: no call is hoisted
        benchmark::DoNotOptimize(sectionSteps(chain, gain));
    }
    state.counters["ns_per_section_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * chain * vectors * 8,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    if (__builtin_cpu_supports("avx512f"))
        benchmark::RegisterBenchmark("BM_SectionStepThroughput", BM_SectionStepThroughput);
    return true;
}();
#endif

}  // namespace
