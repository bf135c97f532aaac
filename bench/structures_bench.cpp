// The structures side by side through the engine: ns per channel-section-sample of Butterworth
// cascades of 1, 4, 8 and 25 sections on 1 and 8 channels (planar double, blocks of 2048
// frames), for the Direct Form II, the transposed form and the state-variable form, steady and
// in the middle of a ramp (every frame on its own coefficients). Compare the figures of one run:
//   vexa_bench --benchmark_filter=Structure
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "core/design/design.h"
#include "core/engine/engine.h"
#include "core/engine/structures.h"

namespace {

constexpr std::size_t frames = 2048;

std::vector<Dsp::BiquadBase::Coefficients> butterworth(int sections, double hz) {
    Dsp::Butterworth::LowPass<50> f;
    f.setup(2 * sections, 48000, hz);
    std::vector<Dsp::BiquadBase::Coefficients> s;
    for (int k = 0; k < f.getNumStages(); ++k) s.push_back(f[k].normalized());
    return s;
}

template <class Form>
Dsp::FormParameters parametersOf(const Dsp::BiquadBase::Coefficients& c) {
    if constexpr (std::is_same_v<Form, Dsp::StateVariableForm>)
        return *Dsp::stateVariableParameters(c);
    else
        return Dsp::directFormParameters(c);
}

template <class Form>
typename Form::Coefficients coefficientsOf(const Dsp::FormParameters& p) {
    if constexpr (std::is_same_v<Form, Dsp::StateVariableForm>)
        return Dsp::stateVariableCoefficients(p);
    else
        return Dsp::directFormCoefficients(p);
}

// range(0): sections, range(1): channels, Ramping: every block in the middle of a ramp from a
// 1 kHz to a 4 kHz design.
template <class Form, bool Ramping>
void BM_Structure(benchmark::State& state) {
    const int sections = static_cast<int>(state.range(0));
    const std::size_t channels = static_cast<std::size_t>(state.range(1));
    const auto before = butterworth(sections, 1000), after = butterworth(sections, 4000);
    std::vector<typename Form::Coefficients> steady;
    std::vector<Dsp::RampCoefficients<double>> moving;
    for (std::size_t k = 0; k < after.size(); ++k) {
        const auto a = parametersOf<Form>(before[k]), b = parametersOf<Form>(after[k]);
        steady.push_back(coefficientsOf<Form>(b));
        Dsp::FormParameters d;
        for (std::size_t m = 0; m < d.size(); ++m) d[m] = (b[m] - a[m]) / (4.0 * frames);
        moving.push_back({a, d});
    }
    const Dsp::Ramp ramp{moving.data(), frames, 4 * frames};
    Dsp::ChannelStates states(channels, sections);
    std::vector<std::vector<double>> signal(channels, std::vector<double>(frames));
    std::vector<double*> pointers;
    for (auto& c : signal) {
        for (std::size_t i = 0; i < frames; ++i) c[i] = (i % 64) < 32 ? 0.5 : -0.5;
        pointers.push_back(c.data());
    }
    for (auto _ : state) {
        Dsp::processPlanar<double, Form>(steady, states, pointers.data(), frames, true,
                                         Ramping ? &ramp : nullptr);
        benchmark::DoNotOptimize(signal[0][0]);
    }
    const double work = static_cast<double>(state.iterations()) * static_cast<double>(frames) *
                        static_cast<double>(channels) * sections;
    state.counters["ns_per_channel_section_sample"] =
        benchmark::Counter(work, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void shapes(benchmark::internal::Benchmark* b) {
    for (const int channels : {1, 8})
        for (const int sections : {1, 4, 8, 25}) b->Args({sections, channels});
}

BENCHMARK_TEMPLATE(BM_Structure, Dsp::DirectFormIIForm, false)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Structure, Dsp::TransposedDirectFormIIForm, false)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Structure, Dsp::StateVariableForm, false)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Structure, Dsp::DirectFormIIForm, true)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Structure, Dsp::TransposedDirectFormIIForm, true)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Structure, Dsp::StateVariableForm, true)->Apply(shapes);

}  // namespace
