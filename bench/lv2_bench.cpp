// The LV2 plugin's processing (plugins/lv2/stereo_filter.h) against the library calls it makes,
// ns per frame of stereo float blocks of 256 frames at 48 kHz: steady (the plugin runs
// ProcessPlanar), with the frequency CV moving (ProcessPlanarModulated, one frequency a frame),
// and while a family change crossfades (two handles). Compare the figures of one run:
//   vexa_lv2_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "plugins/lv2/stereo_filter.h"
#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;
constexpr double rate = 48000;
constexpr std::size_t block = 256;

// range(0): the elliptic low pass's order.
VexaLv2::Controls controlsOf(const benchmark::State& state) {
    VexaLv2::Controls c;
    c.family = 5;
    c.order = static_cast<float>(state.range(0));
    c.frequency = 1000;
    return c;
}

std::vector<float> lfo(std::size_t n) {  // two octaves each way at 3 Hz
    std::vector<float> cv(n);
    for (std::size_t i = 0; i < n; ++i)
        cv[i] = static_cast<float>(2 * std::sin(2 * std::numbers::pi * 3 * i / rate));
    return cv;
}

// Cv: the CV moves; Crossfading: every block in the middle of a change of family.
template <bool Cv, bool Crossfading>
void BM_Lv2Plugin(benchmark::State& state) {
    VexaLv2::StereoFilter plugin(rate);
    auto controls = controlsOf(state);
    controls.glideMs = 1e9f;  // held at its 500 ms: the crossfade lasts
    std::vector<float> left(block, 0.25f), right(block, -0.25f);
    const auto cv = lfo(block);
    const float* const in[] = {left.data(), right.data()};
    float* const out[] = {left.data(), right.data()};
    plugin.run(controls, in, out, nullptr, block);
    if (Crossfading) controls.family = 2;
    for (auto _ : state) {
        plugin.run(controls, in, out, Cv ? cv.data() : nullptr, block);
        if (Crossfading) controls.family = controls.family == 2 ? 5 : 2;  // a fresh change
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
}

// The library alone: the same design's handle, ProcessPlanar or ProcessPlanarModulated.
template <bool Cv>
void BM_Lv2Library(benchmark::State& state) {
    auto set = std::make_shared<ParamsNet>();
    set->SampleRate(rate);
    set->Frequency(1000);
    set->Order(static_cast<std::int32_t>(state.range(0)));
    set->RippleDb(0.5);
    set->StopDb(60);
    auto filter = FilterFactoryNet::CreateFilter(FamilyType::Elliptic, FilterType::LowPass, set, 2,
                                                 Structure::StateVariable);
    std::vector<float> left(block, 0.25f), right(block, -0.25f);
    const auto cv = lfo(block);
    std::vector<double> hz(block);
    for (std::size_t i = 0; i < block; ++i) hz[i] = 1000 * std::exp2(cv[i]);
    float* const channels[] = {left.data(), right.data()};
    Modulation m;
    m.frequencyHz = hz.data();
    for (auto _ : state) {
        if (Cv)
            filter.ProcessPlanarModulated(std::span<float* const>(channels), block, m);
        else
            filter.ProcessPlanar(std::span<float* const>(channels), block);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * block));
}

void orders(benchmark::internal::Benchmark* b) {
    for (int order : {2, 8}) b->Arg(order);
}

BENCHMARK(BM_Lv2Library<false>)->Apply(orders);
BENCHMARK(BM_Lv2Plugin<false, false>)->Apply(orders);
BENCHMARK(BM_Lv2Library<true>)->Apply(orders);
BENCHMARK(BM_Lv2Plugin<true, false>)->Apply(orders);
BENCHMARK(BM_Lv2Plugin<true, true>)->Apply(orders);

}  // namespace

BENCHMARK_MAIN();
