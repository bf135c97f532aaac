// Per-frame modulation against the steady state-variable structure and against a Redesign before
// every frame, through the filter handle: ns per channel-section-sample of Butterworth cascades
// of 1, 4 and 8 sections on 1 and 8 channels (planar double, blocks of 2048 frames, the frequency
// following a sine between 250 Hz and 4 kHz), and ns per sample of an RBJ low pass and an
// 8th-order Butterworth low pass redesigned before every frame. Compare the figures of one run:
//   vexa_bench --benchmark_filter=Modulat
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

constexpr std::size_t frames = 2048;
constexpr double fs = 48000;

std::shared_ptr<ParamsNet> lowPass(int order, double hz) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(fs);
    p->Order(order);
    p->Frequency(hz);
    p->Q(0.7);
    return p;
}

std::vector<double> lfo() {
    std::vector<double> f(frames);
    for (std::size_t i = 0; i < frames; ++i)
        f[i] = 1000 * std::exp2(2 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 1024));
    return f;
}

struct Channels {
    std::vector<std::vector<double>> signal;
    std::vector<double*> pointers;
    explicit Channels(std::size_t count) : signal(count, std::vector<double>(frames)) {
        for (auto& c : signal) {
            for (std::size_t i = 0; i < frames; ++i) c[i] = (i % 64) < 32 ? 0.5 : -0.5;
            pointers.push_back(c.data());
        }
    }
};

void perChannelSectionSample(benchmark::State& state, double channelSections) {
    const double work =
        static_cast<double>(state.iterations()) * static_cast<double>(frames) * channelSections;
    state.counters["ns_per_channel_section_sample"] =
        benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// range(0): sections, range(1): channels.
template <bool Modulated>
void BM_Modulation(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::size_t channels = static_cast<std::size_t>(state.range(1));
    FilterNet h = FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass,
                                                 lowPass(2 * sections, 1000), channels,
                                                 Structure::StateVariable);
    Channels c(channels);
    const auto f = lfo();
    const Modulation m{f.data()};
    for (auto _ : state) {
        if constexpr (Modulated)
            h.ProcessPlanarModulated(std::span<double* const>(c.pointers), frames, m);
        else
            h.ProcessPlanar(std::span<double* const>(c.pointers), frames);
        benchmark::DoNotOptimize(c.signal[0][0]);
    }
    perChannelSectionSample(state, static_cast<double>(channels) * sections);
}

void shapes(benchmark::internal::Benchmark* b) {
    for (const int channels : {1, 8})
        for (const int sections : {1, 4, 8}) b->Args({sections, channels});
}
BENCHMARK(BM_Modulation<false>)->Name("BM_ModulationSteady")->Apply(shapes);
BENCHMARK(BM_Modulation<true>)->Name("BM_ModulationModulated")->Apply(shapes);

// The baseline: a Redesign before every frame (range(0): 0 for the RBJ low pass, else the
// Butterworth order), modulated with the same frequencies beside it.
template <bool Modulated>
void BM_ModulationPerFrame(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const FamilyType family = order == 0 ? FamilyType::RBJ : FamilyType::Butterworth;
    FilterNet h = FilterFactoryNet::CreateFilter(family, FilterType::LowPass, lowPass(order, 1000),
                                                 1, Structure::StateVariable);
    Channels c(1);
    const auto f = lfo();
    std::vector<std::shared_ptr<ParamsNet>> sets;
    for (const double hz : f) sets.push_back(lowPass(order, hz));
    for (auto _ : state) {
        if constexpr (Modulated) {
            h.ProcessModulated(std::span(c.signal[0]), Modulation{f.data()});
        } else {
            for (std::size_t i = 0; i < frames; ++i) {
                h.Redesign(sets[i]);
                h.Process(std::span(c.signal[0].data() + i, 1));
            }
        }
        benchmark::DoNotOptimize(c.signal[0][0]);
    }
    perChannelSectionSample(state, 1);
}
BENCHMARK(BM_ModulationPerFrame<false>)->Name("BM_ModulationRedesignEveryFrame")->Arg(0)->Arg(8);
BENCHMARK(BM_ModulationPerFrame<true>)->Name("BM_ModulationPerFrameModulated")->Arg(0)->Arg(8);

}  // namespace
