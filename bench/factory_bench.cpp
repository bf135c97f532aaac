// The time CreateFilter takes against what it has to do at least: one design of the core (the
// core filter made and designed once from the same values) and one checked design (the same
// with the parameter rules before and the guard after). For comparison, the former way of
// designing: the defaults, then one design more for each value the set holds. All run in turn,
// iteration by iteration, so that they meet the same machine conditions; the ratios compare the
// fastest runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "api/tessel/design/design_table.h"
#include "api/tessel/design/designer.h"
#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

void BM_CreateFilter(benchmark::State& state, FamilyType family, FilterType type, int order) {
    using Clock = std::chrono::steady_clock;
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(48000);
    params->Order(order);
    params->Frequency(2000);
    params->BandwidthHz(800);
    params->RippleDb(0.5);
    params->StopDb(48);
    params->Q(0.8);
    const DesignEntry& entry = *findDesign(family, type);
    const Dsp::Params merged = mergeParams(*entry.make(), family, type, *params);
    double best[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
    auto timed = [&](int which, auto&& run) {
        const auto start = Clock::now();
        run();
        best[which] = std::min(
            best[which], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        timed(0, [&] {
            FilterNet handle = FilterFactoryNet::CreateFilter(family, type, params);
            benchmark::DoNotOptimize(handle.HasFilter());
        });
        timed(1, [&] {
            auto core = entry.make();
            core->setParams(merged);
            benchmark::DoNotOptimize(core->getNumSections());
        });
        timed(2, [&] {
            auto core = entry.make();
            designFilter(*core, family, type, *params);
            benchmark::DoNotOptimize(core->getNumSections());
        });
        timed(3, [&] {
            auto core = entry.make();
            core->setParams(core->getDefaultParams());
            for (int i = 0; i < core->getNumParams(); ++i)
                if (params->ContainsDspFilterParameter(core->getParamInfo(i).getId()))
                    core->setParam(i, merged[i]);
            benchmark::DoNotOptimize(core->getNumSections());
        });
    }
    state.counters["create_us"] = best[0] / 1000;
    state.counters["core_us"] = best[1] / 1000;
    state.counters["vs_core"] = best[0] / best[1];
    state.counters["vs_checked"] = best[0] / best[2];
    state.counters["stepwise_vs_core"] = best[3] / best[1];
}

const auto registered = [] {
    struct Case {
        const char* name;
        FamilyType family;
        FilterType type;
        int order;
    } cases[] = {
        {"rbj_lowpass", FamilyType::RBJ, FilterType::LowPass, 0},
        {"butterworth_lowpass/2", FamilyType::Butterworth, FilterType::LowPass, 2},
        {"butterworth_lowpass/8", FamilyType::Butterworth, FilterType::LowPass, 8},
        {"butterworth_bandpass/8", FamilyType::Butterworth, FilterType::BandPass, 8},
        {"chebyshev1_lowpass/4", FamilyType::ChebyshevI, FilterType::LowPass, 4},
        {"chebyshev2_highpass/6", FamilyType::ChebyshevII, FilterType::HighPass, 6},
        {"elliptic_lowpass/4", FamilyType::Elliptic, FilterType::LowPass, 4},
        {"elliptic_lowpass/6", FamilyType::Elliptic, FilterType::LowPass, 6},
        {"elliptic_lowpass/8", FamilyType::Elliptic, FilterType::LowPass, 8},
        {"elliptic_lowpass/16", FamilyType::Elliptic, FilterType::LowPass, 16},
        {"bessel_lowpass/4", FamilyType::Bessel, FilterType::LowPass, 4},
        {"bessel_lowpass/8", FamilyType::Bessel, FilterType::LowPass, 8},
        {"bessel_lowpass/16", FamilyType::Bessel, FilterType::LowPass, 16},
        {"bessel_lowpass/25", FamilyType::Bessel, FilterType::LowPass, 25},
        {"legendre_lowpass/6", FamilyType::Legendre, FilterType::LowPass, 6},
        {"legendre_lowpass/8", FamilyType::Legendre, FilterType::LowPass, 8},
        {"legendre_lowpass/16", FamilyType::Legendre, FilterType::LowPass, 16},
        {"legendre_lowpass/25", FamilyType::Legendre, FilterType::LowPass, 25},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark((std::string("create_filter<") + c.name + ">").c_str(),
                                     BM_CreateFilter, c.family, c.type, c.order);
    return true;
}();

}  // namespace
