// The fixed-point cascade at 24-bit samples (64-bit accumulator, rounding half up, saturation)
// against the double engine's scalar kernel on the same Butterworth low pass, per sample per
// section. The two run in turn, block by block, so that they meet the same machine conditions;
// the fastest block of each counts, and fixed_per_double is the ratio of the two times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/instruction_set.h"
#include "vexa/quillon.h"
#include "vexa/tessel.h"

namespace {

constexpr std::size_t blockFrames = 2048;

void BM_FixedPointAgainstDouble(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int order = 2 * static_cast<int>(state.range(0));
    auto p = std::make_shared<Vexa::Tessel::ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(4000);
    const auto sections =
        Vexa::Tessel::FilterFactoryNet::CreateFilter(Vexa::Tessel::FamilyType::Butterworth,
                                                     Vexa::Tessel::FilterType::LowPass, p)
            .GetSections();
    Vexa::Quillon::FixedPointCascade fixed(Vexa::Quillon::ToFixedPoint(sections));
    std::vector<Dsp::BiquadBase::Coefficients> coefficients;
    for (const auto& s : sections) coefficients.push_back({s.b0, s.b1, s.b2, s.a1, s.a2});
    Dsp::ChannelStates states(1, static_cast<int>(sections.size()));

    std::vector<std::int32_t> input(blockFrames), integers(blockFrames);
    std::vector<double> doubles(blockFrames);
    for (std::size_t n = 0; n < blockFrames; ++n)
        input[n] =
            static_cast<std::int32_t>(std::lround(4e6 * std::sin(0.01 * static_cast<double>(n)) +
                                                  3e6 * std::sin(0.37 * static_cast<double>(n))));
    const Dsp::InstructionSet best = Dsp::activeInstructionSet();
    Dsp::forceInstructionSet(Dsp::InstructionSet::scalar);
    double fastest[2] = {INFINITY, INFINITY};
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), integers.begin());
        auto start = Clock::now();
        fixed.Process(integers);
        benchmark::ClobberMemory();
        fastest[0] = std::min(
            fastest[0], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        std::copy(input.begin(), input.end(), doubles.begin());
        double* channel = doubles.data();
        start = Clock::now();
        Dsp::processPlanar<double>(coefficients, states, &channel, blockFrames, true);
        benchmark::ClobberMemory();
        fastest[1] = std::min(
            fastest[1], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    Dsp::forceInstructionSet(best);
    const double work = static_cast<double>(blockFrames) * static_cast<double>(sections.size());
    state.counters["fixed_ns"] = fastest[0] / work;
    state.counters["double_ns"] = fastest[1] / work;
    state.counters["fixed_per_double"] = fastest[0] / fastest[1];
}

}  // namespace

BENCHMARK(BM_FixedPointAgainstDouble)->ArgName("sections")->Arg(1)->Arg(4)->Arg(8)->Arg(16);
