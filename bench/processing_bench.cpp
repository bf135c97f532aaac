// The time to design a low pass of each family at orders 4, 16 and the family maximum, and the
// processing engine's speed: ns per sample per section through Butterworth cascades of 1 to 50
// sections, for 1, 2, 8 and 16 channels (planar), double, float and int32 samples. Four
// implementations of the same Direct Form II arithmetic run each case: the engine on the best
// instruction set of this processor (or the one named by --instruction-set=scalar|sse2|avx2|
// avx512|neon), the engine forced to its scalar kernel, and two hand-written baselines run channel
// after channel, (a) each sample through every stage in turn and (b) a software-pipelined loop
// in which stage k works on sample t - k at step t. Before timing, the four outputs are checked
// to be bit-identical. They run in turn, block by block, so that they meet the same machine
// conditions; the fastest block of each counts. The summary gives the figures with the ratio
// of the pipelined baseline's time to the engine's, and the engine's speed targets.
//
// --print-sections=N prints the normalised coefficients of the N-section cascade, one section
// a line as "b0 b1 b2 a1 a2", and exits (scripts/compare-scipy runs scipy on them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/butterworth_sections.h"
#include "core/design/design.h"
#include "core/engine/engine.h"
#include "core/engine/instruction_set.h"
#include "core/engine/sample.h"

namespace {

constexpr int longBlock = 2048;  // frames per channel and block
constexpr int sectionCounts[] = {1, 2, 4, 8, 16, 25, 50};
constexpr int channelCounts[] = {1, 2, 8, 16};
constexpr int maxStages = 50;

using Section = Dsp::BiquadBase::Coefficients;

struct BaselineState {
    double d1[maxStages] = {};
    double d2[maxStages] = {};
    double offset = 1e-8;
};

// Both baselines take their stage count as a constant, so the compiler can keep as much state
// in registers as fits; run() picks the instance for the cascades measured here.
template <template <int, class> class Baseline, class Sample>
void run(const std::vector<Section>& s, BaselineState& st, Sample* x, int count) {
    switch (s.size()) {
        case 1:
            return Baseline<1, Sample>::run(s.data(), st, x, count);
        case 2:
            return Baseline<2, Sample>::run(s.data(), st, x, count);
        case 4:
            return Baseline<4, Sample>::run(s.data(), st, x, count);
        case 8:
            return Baseline<8, Sample>::run(s.data(), st, x, count);
        case 16:
            return Baseline<16, Sample>::run(s.data(), st, x, count);
        case 25:
            return Baseline<25, Sample>::run(s.data(), st, x, count);
        case 50:
            return Baseline<50, Sample>::run(s.data(), st, x, count);
        default:
            std::abort();
    }
}
// (a) Each sample through every stage in turn, the state in locals.
template <int n, class Sample>
struct Straightforward {
    static void run(const Section* s, BaselineState& st, Sample* x, int count) {
        double d1[maxStages], d2[maxStages];
        for (int k = 0; k < n; ++k) {
            d1[k] = st.d1[k];
            d2[k] = st.d2[k];
        }
        double v = st.offset;
        for (int i = 0; i < count; ++i) {
            v = -v;
            double y = static_cast<double>(x[i]);
            for (int k = 0; k < n; ++k) {
                const double w = ((y - s[k].a1 * d1[k]) - s[k].a2 * d2[k]) + (k == 0 ? v : 0.0);
                y = (s[k].b1 * d1[k] + s[k].b0 * w) + s[k].b2 * d2[k];
                d2[k] = d1[k];
                d1[k] = w;
            }
            x[i] = Dsp::fromDouble<Sample>(y);
        }
        st.offset = v;
        for (int k = 0; k < n; ++k) {
            st.d1[k] = d1[k];
            st.d2[k] = d2[k];
        }
    }
};

// (b) Software-pipelined: at step t stage k works on sample t - k; in[k] holds its input.
template <int n, class Sample>
struct Pipelined {
    static void run(const Section* s, BaselineState& st, Sample* x, int count) {
        double d1[maxStages], d2[maxStages], in[maxStages + 1];
        for (int k = 0; k < n; ++k) {
            d1[k] = st.d1[k];
            d2[k] = st.d2[k];
        }
        double v = st.offset;
        for (int t = 0; t < count + n - 1; ++t) {
            const int first = t - count + 1 > 0 ? t - count + 1 : 0;  // stages with a sample
            const int last = t < n - 1 ? t : n - 1;
            if (t < count) in[0] = static_cast<double>(x[t]);
            for (int k = last; k >= first; --k) {
                double vsa = 0.0;
                if (k == 0) vsa = v = -v;
                const double w = ((in[k] - s[k].a1 * d1[k]) - s[k].a2 * d2[k]) + vsa;
                const double y = (s[k].b1 * d1[k] + s[k].b0 * w) + s[k].b2 * d2[k];
                d2[k] = d1[k];
                d1[k] = w;
                if (k == n - 1)
                    x[t - k] = Dsp::fromDouble<Sample>(y);
                else
                    in[k + 1] = y;
            }
        }
        st.offset = v;
        for (int k = 0; k < n; ++k) {
            st.d1[k] = d1[k];
            st.d2[k] = d2[k];
        }
    }
};

template <class Sample>
std::vector<Sample> testSignal(int count) {
    std::vector<Sample> x(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double v =
            0.5 * std::sin(0.01 * i) + 0.3 * std::sin(0.37 * i) + 0.1 * std::sin(2.1 * i);
        x[static_cast<std::size_t>(i)] = std::is_same_v<Sample, std::int32_t>
                                             ? static_cast<Sample>(v * 1e9)
                                             : static_cast<Sample>(v);
    }
    return x;
}

// The four implementations over `channels` planar channels of the same signal.
template <class Sample>
struct Implementations {
    Implementations(int sections, int channels, int frames_ = longBlock)
        : frames(frames_),
          sections(Bench::butterworthSections(sections)),
          engine(static_cast<std::size_t>(channels), sections),
          scalar(static_cast<std::size_t>(channels), sections),
          straight(static_cast<std::size_t>(channels)),
          pipelined(static_cast<std::size_t>(channels)) {
        for (auto& buffer : buffers)
            for (int c = 0; c < channels; ++c) buffer.push_back(testSignal<Sample>(frames_));
    }

    // Sets up the engine's instruction set for implementation `which` (outside the timing).
    static void prepare(int which) {
        static const Dsp::InstructionSet best = Dsp::activeInstructionSet();
        Dsp::forceInstructionSet(which == 1 ? Dsp::InstructionSet::scalar : best);
    }

    // Implementation `which` over the next block of every channel, after prepare(which).
    void process(int which) {
        std::vector<std::vector<Sample>>& x = buffers[which];
        std::vector<Sample*> pointers;
        for (auto& channel : x) pointers.push_back(channel.data());
        switch (which) {
            case 0:
                Dsp::processPlanar<Sample>(sections, engine, pointers.data(), frames, true);
                break;
            case 1:
                Dsp::processPlanar<Sample>(sections, scalar, pointers.data(), frames, true);
                break;
            case 2:
                for (std::size_t c = 0; c < x.size(); ++c)
                    run<Straightforward>(sections, straight[c], pointers[c], frames);
                break;
            default:
                for (std::size_t c = 0; c < x.size(); ++c)
                    run<Pipelined>(sections, pipelined[c], pointers[c], frames);
        }
    }

    bool identical() const {
        return buffers[0] == buffers[1] && buffers[1] == buffers[2] && buffers[2] == buffers[3];
    }

    int frames;
    std::vector<Section> sections;
    Dsp::ChannelStates engine, scalar;
    std::vector<BaselineState> straight, pipelined;
    std::vector<std::vector<Sample>> buffers[4];
};

constexpr const char* implementationNames[] = {"engine_ns", "scalar_ns", "straight_ns",
                                               "pipelined_ns"};

// Three blocks through each implementation, compared bit for bit.
template <class Sample>
bool outputsIdentical(int sections, int channels) {
    Implementations<Sample> implementations(sections, channels);
    for (int block = 0; block < 3; ++block)
        for (int which = 0; which < 4; ++which) {
            implementations.prepare(which);
            implementations.process(which);
        }
    implementations.prepare(0);
    return implementations.identical();
}

// One case: each iteration runs one block through every implementation in turn; the fastest
// block of each counts, in ns per sample per section (per channel).
template <class Sample>
void BM_Processing(benchmark::State& state, int sections, int channels) {
    using Clock = std::chrono::steady_clock;
    Implementations<Sample> implementations(sections, channels);
    double best[4] = {INFINITY, INFINITY, INFINITY, INFINITY};
    for (auto _ : state) {
        for (int which = 0; which < 4; ++which) {
            implementations.prepare(which);
            const auto start = Clock::now();
            implementations.process(which);
            benchmark::ClobberMemory();
            best[which] =
                std::min(best[which],
                         std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    const double work = static_cast<double>(longBlock) * channels * sections;
    implementations.prepare(0);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(work) * 4);
    for (int which = 0; which < 4; ++which)
        state.counters[implementationNames[which]] = best[which] / work;
    state.counters["ratio"] = best[3] / best[0];  // engine's rate / pipelined baseline's
}

// Short blocks, the engine against its scalar kernel alone: where the vector kernels start to
// pay off (the crossover in core/engine/engine.cpp).
void BM_ShortBlocks(benchmark::State& state, int sections, int channels, int blockFrames) {
    using Clock = std::chrono::steady_clock;
    Implementations<double> implementations(sections, channels, blockFrames);
    double best[2] = {INFINITY, INFINITY};
    for (auto _ : state) {
        for (int which = 0; which < 2; ++which) {
            implementations.prepare(which);
            const auto start = Clock::now();
            for (int repeat = 0; repeat < 64; ++repeat) implementations.process(which);
            benchmark::ClobberMemory();
            best[which] =
                std::min(best[which],
                         std::chrono::duration<double, std::nano>(Clock::now() - start).count());
        }
    }
    implementations.prepare(0);
    const double work = 64.0 * blockFrames * channels * sections;
    state.counters["engine_ns"] = best[0] / work;
    state.counters["scalar_ns"] = best[1] / work;
    state.counters["speedup"] = best[1] / best[0];
}

std::string caseName(const char* type, int sections, int channels) {
    return std::string("processing<") + type + ">/" + std::to_string(sections) + "/" +
           std::to_string(channels) + "ch";
}

// A complete design of a fresh low pass of the given order: prototype (root finding and its
// refinement in extended precision, elliptic series and factorisation included), transform and
// cascade. The highest orders show their time budget beside the time.
template <class Design>
void BM_Design(benchmark::State& state, int order, double budgetUs) {
    Dsp::Params p = Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>().getDefaultParams();
    p[1] = order;
    for (auto _ : state) {
        Design design;
        design.setParams(p);
        benchmark::DoNotOptimize(design.getNumStages());
    }
    if (budgetUs > 0) state.counters["budget_us"] = budgetUs;
}

template <class Design>
void registerDesign(const char* family, int maxOrder, double budgetUs = 0) {
    for (int order : {4, 16, maxOrder})
        benchmark::RegisterBenchmark(
            (std::string("design<") + family + ">/" + std::to_string(order)).c_str(),
            BM_Design<Design>, order, order == maxOrder ? budgetUs : 0)
            ->Unit(benchmark::kMicrosecond);
}

// Keeps the counters of every processing case for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.counters.count("ratio"))
                cases[r.run_name.function_name] = r.counters;
    }
    std::map<std::string, benchmark::UserCounters> cases;
};

template <class Sample>
void registerCases(const char* type) {
    for (int channels : channelCounts)
        for (int sections : sectionCounts)
            benchmark::RegisterBenchmark(caseName(type, sections, channels).c_str(),
                                         BM_Processing<Sample>, sections, channels);
}

void registerShortBlocks() {
    const int shapes[][2] = {{2, 1}, {8, 1}, {25, 1}, {1, 2}, {1, 8}, {8, 8}};
    for (const auto& shape : shapes)
        for (int blockFrames : {1, 2, 4, 8, 16, 32, 64})
            benchmark::RegisterBenchmark(
                ("short<double>/" + std::to_string(shape[0]) + "/" + std::to_string(shape[1]) +
                 "ch/" + std::to_string(blockFrames))
                    .c_str(),
                BM_ShortBlocks, shape[0], shape[1], blockFrames);
}

template <class Sample>
bool checkOutputs(const char* type) {
    bool ok = true;
    for (int channels : channelCounts)
        for (int sections : sectionCounts) {
            const bool same = outputsIdentical<Sample>(sections, channels);
            if (!same)
                std::printf("output %-6s %2d sections %2d channels: DIFFERS\n", type, sections,
                            channels);
            ok = ok && same;
        }
    std::printf("output %-6s: %s\n", type,
                ok ? "engine, scalar kernel and both baselines bit-identical" : "DIFFERS");
    return ok;
}

// Takes the options of this program out of the arguments; false if one is wrong.
bool readOptions(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--instruction-set=", 0) == 0) {
            const std::string name = arg.substr(std::strlen("--instruction-set="));
            bool found = false;
            for (const auto set : Dsp::instructionSets)
                if (name == Dsp::instructionSetName(set)) {
                    found = Dsp::forceInstructionSet(set);
                    if (!found) std::fprintf(stderr, "%s is not available here\n", name.c_str());
                }
            if (!found) return false;
        } else if (arg.rfind("--print-sections=", 0) == 0) {
            for (const Section& c : Bench::butterworthSections(
                     std::atoi(arg.c_str() + std::strlen("--print-sections="))))
                std::printf("%.17g %.17g %.17g %.17g %.17g\n", c.b0, c.b1, c.b2, c.a1, c.a2);
            std::exit(0);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

// The engine's speed targets, as ratios to the pipelined baseline of the same run (double).
bool reportTargets(const SummaryReporter& reporter) {
    auto value = [&](int sections, int channels, const char* counter) {
        const auto it = reporter.cases.find(caseName("double", sections, channels));
        return it == reporter.cases.end() ? NAN : it->second.at(counter).value;
    };
    struct Target {
        const char* what;
        double figure, bound;
        bool atMost;
    };
    const Target targets[] = {
        {"1 channel, 25 sections: engine / pipelined rate", value(25, 1, "ratio"), 4.0, false},
        {"1 channel, 8 sections: engine / pipelined rate", value(8, 1, "ratio"), 2.5, false},
        {"1 channel, 4 sections: engine / pipelined rate", value(4, 1, "ratio"), 1.6, false},
        // "No slower": the same scalar kernel, within the timing noise of a few per cent.
        {"1 channel, 1 section: engine / pipelined rate", value(1, 1, "ratio"), 0.97, false},
        {"8 channels, 25 sections: per channel-section, engine / 1-channel pipelined rate",
         value(25, 1, "pipelined_ns") / value(25, 8, "engine_ns"), 8.0, false},
        {"8 channels, 1 section: engine ns per channel-sample", value(1, 8, "engine_ns"), 1.2,
         true},
    };
    bool met = true;
    std::printf("\ntargets (%s):\n", Dsp::instructionSetName(Dsp::activeInstructionSet()));
    for (const Target& t : targets) {
        if (std::isnan(t.figure)) continue;
        const bool ok = t.atMost ? t.figure <= t.bound : t.figure >= t.bound;
        std::printf("  %-78s %6.2f (%s %.2f) %s\n", t.what, t.figure,
                    t.atMost ? "<=" : ">=", t.bound, ok ? "met" : "MISSED");
        met = met && ok;
    }
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    if (!readOptions(argc, argv)) return 2;
    // Every type is checked and reported, whatever the others gave.
    const bool doubles = checkOutputs<double>("double");
    const bool floats = checkOutputs<float>("float");
    const bool ints = checkOutputs<std::int32_t>("int32");
    const bool identical = doubles && floats && ints;
    registerCases<double>("double");
    registerCases<float>("float");
    registerCases<std::int32_t>("int32");
    registerShortBlocks();
    registerDesign<Dsp::Butterworth::Design::LowPass<50>>("butterworth", 50);
    registerDesign<Dsp::ChebyshevI::Design::LowPass<50>>("chebyshev1", 50);
    registerDesign<Dsp::ChebyshevII::Design::LowPass<50>>("chebyshev2", 50);
    registerDesign<Dsp::Elliptic::Design::LowPass<50>>("elliptic", 50, 500);
    registerDesign<Dsp::Bessel::Design::LowPass<25>>("bessel", 25, 200);
    registerDesign<Dsp::Legendre::Design::LowPass<25>>("legendre", 25);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nns per sample per section (per channel); ratio = pipelined / engine time\n");
    std::printf("%-8s %8s %8s %10s %10s %10s %10s %7s\n", "type", "sections", "channels", "engine",
                "scalar", "straight", "pipelined", "ratio");
    for (const char* type : {"double", "float", "int32"})
        for (int channels : channelCounts)
            for (int sections : sectionCounts) {
                const auto it = reporter.cases.find(caseName(type, sections, channels));
                if (it == reporter.cases.end()) continue;
                auto value = [&](const char* counter) { return it->second.at(counter).value; };
                std::printf("%-8s %8d %8d %10.3f %10.3f %10.3f %10.3f %7.2f\n", type, sections,
                            channels, value("engine_ns"), value("scalar_ns"), value("straight_ns"),
                            value("pipelined_ns"), value("ratio"));
            }
    reportTargets(reporter);
    std::printf("\n%s\n", identical ? "outputs bit-identical" : "OUTPUTS DIFFER");
    benchmark::Shutdown();
    return identical ? 0 : 1;
}
