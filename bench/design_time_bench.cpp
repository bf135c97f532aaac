// The time a design takes through the interface, its checks included: CreateFilter (a handle
// allocated and designed) and Redesign (the same handle designed again, nothing allocated) of an
// 8th-order Butterworth and an 8th-order elliptic low pass. Where libliquid is installed the same
// designs by its public design call (second-order sections) run beside them, for comparison in
// one run. Each iteration alternates between two cutoffs, so that no row designs one set twice
// in a row; the elliptic rows marked new_prototype alternate the ripple too, so that no design
// finds its analog prototype already made (as it does when only the frequency changes).
#include <benchmark/benchmark.h>

#include <memory>

#include "vexa/tessel.h"

#ifdef VEXA_BENCH_LIQUID
#include <liquid/liquid.h>

#include <complex>  // before libliquid's header, which then takes its complex types from it
#endif

namespace {

using namespace Vexa::Tessel;

constexpr double sampleRate = 48000;
constexpr double cutoffs[2] = {2000, 2100};
constexpr double ripplesDb[2] = {0.5, 0.6};
constexpr double stopDb = 48;
constexpr int order = 8;

std::shared_ptr<ParamsNet> lowPass(FamilyType family, double cutoff, double rippleDb) {
    auto params = std::make_shared<ParamsNet>();
    params->SampleRate(sampleRate);
    params->Order(order);
    params->Frequency(cutoff);
    if (family == FamilyType::Elliptic) {
        params->RippleDb(rippleDb);
        params->StopDb(stopDb);
    }
    return params;
}

// The two sets a row alternates between.
struct Alternating {
    std::shared_ptr<ParamsNet> sets[2];
    Alternating(FamilyType family, bool newPrototype)
        : sets{lowPass(family, cutoffs[0], ripplesDb[0]),
               lowPass(family, cutoffs[1], ripplesDb[newPrototype ? 1 : 0])} {}
};

void BM_CreateFilter(benchmark::State& state, FamilyType family, bool newPrototype) {
    const Alternating alternating(family, newPrototype);
    const auto& params = alternating.sets;
    std::size_t i = 0;
    for (auto _ : state) {
        FilterNet handle =
            FilterFactoryNet::CreateFilter(family, FilterType::LowPass, params[i ^= 1]);
        benchmark::DoNotOptimize(handle.HasFilter());
    }
}

void BM_Redesign(benchmark::State& state, FamilyType family, bool newPrototype) {
    const Alternating alternating(family, newPrototype);
    const auto& params = alternating.sets;
    FilterNet handle = FilterFactoryNet::CreateFilter(family, FilterType::LowPass, params[0]);
    std::size_t i = 0;
    for (auto _ : state) {
        handle.Redesign(params[i ^= 1]);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_CreateFilter, butterworth_lowpass_8, FamilyType::Butterworth, false);
BENCHMARK_CAPTURE(BM_CreateFilter, elliptic_lowpass_8, FamilyType::Elliptic, false);
BENCHMARK_CAPTURE(BM_CreateFilter, elliptic_lowpass_8_new_prototype, FamilyType::Elliptic, true);
BENCHMARK_CAPTURE(BM_Redesign, butterworth_lowpass_8, FamilyType::Butterworth, false);
BENCHMARK_CAPTURE(BM_Redesign, elliptic_lowpass_8, FamilyType::Elliptic, false);
BENCHMARK_CAPTURE(BM_Redesign, elliptic_lowpass_8_new_prototype, FamilyType::Elliptic, true);

#ifdef VEXA_BENCH_LIQUID
// The peer's design of the same filter: its cutoff normalised to the sample rate, the
// coefficients written as second-order sections into arrays of the caller.
void BM_LiquidDesign(benchmark::State& state, liquid_iirdes_filtertype family, bool newPrototype) {
    constexpr unsigned sections = (order + 1) / 2;
    float b[3 * sections], a[3 * sections];
    std::size_t i = 0;
    for (auto _ : state) {
        i ^= 1;
        liquid_iirdes(family, LIQUID_IIRDES_LOWPASS, LIQUID_IIRDES_SOS, order,
                      static_cast<float>(cutoffs[i] / sampleRate), 0.0f,
                      static_cast<float>(ripplesDb[newPrototype ? i : 0]), stopDb, b, a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(a);
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_LiquidDesign, butterworth_lowpass_8, LIQUID_IIRDES_BUTTER, false);
BENCHMARK_CAPTURE(BM_LiquidDesign, elliptic_lowpass_8, LIQUID_IIRDES_ELLIP, false);
BENCHMARK_CAPTURE(BM_LiquidDesign, elliptic_lowpass_8_new_prototype, LIQUID_IIRDES_ELLIP, true);
#endif

}  // namespace
