// The engine measured as published IIR figures are, so that users can set ours beside theirs:
// (a) cascades of 1 to 64 notch sections (the notch family's section: zeros on the unit circle,
//     poles at radius 0.98) over 4,096-sample blocks, in MFLOPS counted as 9 flops (5 multiplies,
//     4 adds) per section-sample, whatever the structure runs, and in ns per section-sample;
//     1, 2, 8 and 64 channels (planar; the flops of every channel count);
// (b) Butterworth low passes of 3 and 10 sections over one signal of 10^6 samples, one call each:
//     the time per call, per sample and per section-sample.
// Float and double samples (the engine computes in double for both). docs/performance.md gives
// the commands and this machine's figures:
//   vexa_bench --benchmark_filter='BM_NotchCascade|BM_LongSignal'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "bench/butterworth_sections.h"
#include "core/design/custom.h"
#include "core/design/math_constants.h"
#include "core/engine/engine.h"

namespace {

using Section = Dsp::BiquadBase::Coefficients;

constexpr std::size_t notchBlock = 4096;
constexpr std::size_t longSignal = 1000000;
constexpr double flopsPerSectionSample = 9;

// Section k notches 100 + 300 k Hz at 48 kHz (64 sections stay below 19.3 kHz).
std::vector<Section> notchSections(int count) {
    std::vector<Section> s;
    for (int k = 0; k < count; ++k) {
        const double w = (100.0 + 300.0 * k) / 48000 * Dsp::doubleTwoPi;
        Dsp::Custom::TwoPole notch;
        notch.setup(1.0, 0.98, w, 1.0, w);
        s.push_back(notch.normalized());
    }
    return s;
}

template <class Sample>
std::vector<Sample> testSignal(std::size_t count, std::size_t channel) {
    std::vector<Sample> x(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i + 17 * channel);
        x[i] = static_cast<Sample>(0.5 * std::sin(0.01 * t) + 0.3 * std::sin(0.37 * t));
    }
    return x;
}

// Planar channels of one length, and their pointers.
template <class Sample>
struct Channels {
    Channels(std::size_t count, std::size_t frames) {
        for (std::size_t c = 0; c < count; ++c) samples.push_back(testSignal<Sample>(frames, c));
        for (auto& c : samples) pointers.push_back(c.data());
    }
    std::vector<std::vector<Sample>> samples;
    std::vector<Sample*> pointers;
};

// range(0): sections, range(1): channels. Each iteration filters the next block in place.
template <class Sample>
void BM_NotchCascade(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::size_t channels = static_cast<std::size_t>(state.range(1));
    const std::vector<Section> notches = notchSections(sections);
    Dsp::ChannelStates states(channels, sections);
    Channels<Sample> x(channels, notchBlock);
    for (auto _ : state) {
        Dsp::processPlanar<Sample>(notches, states, x.pointers.data(), notchBlock, true);
        benchmark::ClobberMemory();
    }
    const double work = static_cast<double>(state.iterations()) * static_cast<double>(notchBlock) *
                        static_cast<double>(channels) * sections;
    state.counters["MFLOPS"] =
        benchmark::Counter(work * flopsPerSectionSample / 1e6, benchmark::Counter::kIsRate);
    state.counters["ns_per_section_sample"] =
        benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): sections. Each iteration is one call over the whole signal, from the same input
// and a fresh state (the copy and reset are not timed).
template <class Sample>
void BM_LongSignal(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::vector<Section> lowPass = Bench::butterworthSections(sections);
    const std::vector<Sample> input = testSignal<Sample>(longSignal, 0);
    Channels<Sample> x(1, longSignal);
    Dsp::ChannelStates states(1, sections);
    for (auto _ : state) {
        state.PauseTiming();
        x.samples[0] = input;
        states.reset();
        state.ResumeTiming();
        Dsp::processPlanar<Sample>(lowPass, states, x.pointers.data(), longSignal, true);
        benchmark::ClobberMemory();
    }
    const double samples = static_cast<double>(state.iterations()) * longSignal;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_section_sample"] = benchmark::Counter(
        samples * sections, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["MFLOPS"] = benchmark::Counter(samples * sections * flopsPerSectionSample / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void notchShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sections", "channels"});
    for (const int channels : {1, 2, 8, 64})
        for (const int sections : {1, 2, 4, 8, 16, 32, 64}) b->Args({sections, channels});
}

void longShapes(benchmark::internal::Benchmark* b) {
    b->ArgName("sections")->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_NotchCascade, double)->Apply(notchShapes);
BENCHMARK_TEMPLATE(BM_NotchCascade, float)->Apply(notchShapes);
BENCHMARK_TEMPLATE(BM_LongSignal, double)->Apply(longShapes);
BENCHMARK_TEMPLATE(BM_LongSignal, float)->Apply(longShapes);

}  // namespace
