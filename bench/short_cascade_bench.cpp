// Short cascades on a few channels, what equalisers and crossovers run: 1, 2 and 4 sections of a
// Butterworth low pass on 2, 4, 8 and 16 channels, planar and interleaved, double and float. Each
// case runs, block by block in turn, the engine on the best instruction set (or the one named by
// --instruction-set=), the engine forced to its scalar kernel, and the runtime-length baseline:
// channel after channel, each sample through the sections in turn, with the section count a
// value known only at run time, as a program that takes its filter from a design writes it. The
// outputs of the three are compared bit for bit before timing; the fastest block of each
// counts. vs_runtime is the baseline's time over the engine's, target the ratio the engine must
// reach (0: none set).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/butterworth_sections.h"
#include "core/engine/engine.h"
#include "core/engine/instruction_set.h"
#include "core/engine/sample.h"

namespace {

using Section = Dsp::BiquadBase::Coefficients;

constexpr int frames = 2048;  // per channel and block
constexpr int maxSections = 4;

struct BaselineState {
    double d1[maxSections] = {};
    double d2[maxSections] = {};
    double offset = Dsp::anti_denormal_vsa;
};

// Samples `stride` apart; the sections' count n is not known to the compiler.
template <class Sample>
[[gnu::noinline]] void runtimeLength(const Section* s, int n, BaselineState& st, Sample* x,
                                     std::size_t stride, int count) {
    for (int i = 0; i < count; ++i) {
        st.offset = -st.offset;
        double y = static_cast<double>(x[i * stride]);
        for (int k = 0; k < n; ++k) {
            const double w =
                ((y - s[k].a1 * st.d1[k]) - s[k].a2 * st.d2[k]) + (k == 0 ? st.offset : 0.0);
            y = (s[k].b1 * st.d1[k] + s[k].b0 * w) + s[k].b2 * st.d2[k];
            st.d2[k] = st.d1[k];
            st.d1[k] = w;
        }
        x[i * stride] = Dsp::fromDouble<Sample>(y);
    }
}

template <class Sample>
struct Case {
    Case(int sections_, int channels_, bool interleaved_)
        : sections(Bench::butterworthSections(sections_)),
          channels(channels_),
          interleaved(interleaved_),
          engine(static_cast<std::size_t>(channels_), sections_),
          scalar(static_cast<std::size_t>(channels_), sections_),
          baseline(static_cast<std::size_t>(channels_)) {
        for (auto& b : buffers) {
            b.resize(static_cast<std::size_t>(frames * channels));
            for (std::size_t i = 0; i < b.size(); ++i)
                b[i] = static_cast<Sample>(0.5 * std::sin(0.01 * static_cast<double>(i)) +
                                           0.3 * std::sin(0.37 * static_cast<double>(i)));
        }
    }

    // The engine's instruction set for implementation `which` (0 engine, 1 its scalar kernel,
    // 2 the baseline).
    static void prepare(int which) {
        static const Dsp::InstructionSet best = Dsp::activeInstructionSet();
        Dsp::forceInstructionSet(which == 1 ? Dsp::InstructionSet::scalar : best);
    }

    // Implementation `which` over one block.
    void process(int which) {
        prepare(which);
        Sample* x = buffers[which].data();
        const std::size_t stride = interleaved ? static_cast<std::size_t>(channels) : 1;
        auto channel = [&](int c) {
            return x + (interleaved ? static_cast<std::size_t>(c)
                                    : static_cast<std::size_t>(c) * frames);
        };
        if (which == 2) {
            for (int c = 0; c < channels; ++c)
                runtimeLength(sections.data(), static_cast<int>(sections.size()),
                              baseline[static_cast<std::size_t>(c)], channel(c), stride, frames);
            return;
        }
        Dsp::ChannelStates& states = which == 0 ? engine : scalar;
        if (interleaved) {
            Dsp::processInterleaved<Sample>(sections, states, x, frames, true);
        } else {
            Sample* pointers[16];
            for (int c = 0; c < channels; ++c) pointers[c] = channel(c);
            Dsp::processPlanar<Sample>(sections, states, pointers, frames, true);
        }
    }

    std::vector<Section> sections;
    int channels;
    bool interleaved;
    Dsp::ChannelStates engine, scalar;
    std::vector<BaselineState> baseline;
    std::vector<Sample> buffers[3];
};

// The engine's targets, as ratios to the runtime-length baseline (double).
double target(int sections, int channels, bool interleaved) {
    if (channels == 8 && !interleaved) return sections == 4 ? 9 : 8;
    if (channels == 16 && interleaved) return 9;
    if (channels == 2 && interleaved) return sections == 1 ? 2.2 : sections == 2 ? 2.5 : 4;
    return 0;
}

template <class Sample>
void BM_ShortCascade(benchmark::State& state, int sections, int channels, bool interleaved) {
    using Clock = std::chrono::steady_clock;
    Case<Sample> c(sections, channels, interleaved);
    for (int block = 0; block < 3; ++block)
        for (int which = 0; which < 3; ++which) c.process(which);
    if (c.buffers[0] != c.buffers[1] || c.buffers[1] != c.buffers[2]) {
        state.SkipWithError("outputs differ");
        return;
    }
    double best[3] = {INFINITY, INFINITY, INFINITY};
    for (auto _ : state)
        for (int which = 0; which < 3; ++which) {
            const auto start = Clock::now();
            c.process(which);
            benchmark::ClobberMemory();
            best[which] =
                std::min(best[which],
                         std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    Case<Sample>::prepare(0);
    const double work = static_cast<double>(frames) * channels * sections;
    state.counters["engine_ns"] = best[0] / work;
    state.counters["scalar_ns"] = best[1] / work;
    state.counters["runtime_ns"] = best[2] / work;
    state.counters["vs_runtime"] = best[2] / best[0];
    state.counters["vs_scalar"] = best[1] / best[0];
    state.counters["target"] =
        std::is_same_v<Sample, double> ? target(sections, channels, interleaved) : 0;
}

template <class Sample>
void registerCases(const char* type) {
    for (const bool interleaved : {false, true})
        for (int channels : {2, 4, 8, 16})
            for (int sections : {1, 2, 4})
                benchmark::RegisterBenchmark(
                    (std::string("short_cascade<") + type + ">/" + std::to_string(sections) + "/" +
                     std::to_string(channels) + "ch/" + (interleaved ? "interleaved" : "planar"))
                        .c_str(),
                    BM_ShortCascade<Sample>, sections, channels, interleaved);
}

const bool registered = [] {
    registerCases<double>("double");
    registerCases<float>("float");
    return true;
}();

}  // namespace
