// The time to design a low pass of each family at orders 4, 16 and the family maximum, and
// samples per second through Butterworth low passes of several orders, for double, float and
// int32 samples: the library's process path against two hand-written baselines of the same
// Direct Form II arithmetic, (a) each sample through every stage in turn and (b) a
// software-pipelined loop in which stage k works on sample t - k at step t. Before timing, the
// three outputs are checked to be bit-identical. The three run in turn, block by block, so that
// they meet the same machine conditions; a summary gives the fastest block's ns per sample of
// each and the ratio of the library's rate to the faster baseline's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/design.h"
#include "core/sample.h"

namespace {

constexpr int blockSize = 4096;
constexpr int orders[] = {2, 8, 16, 50};
constexpr int maxStages = 25;

using LowPass = Dsp::FilterDesign<Dsp::Butterworth::Design::LowPass<50>, 1, Dsp::DirectFormII>;

struct Section {
    double b0, b1, b2, a1, a2;
};

// The normalised coefficients of an order-n Butterworth low pass at 1 kHz / 48 kHz.
struct Design {
    explicit Design(int order) {
        Dsp::Butterworth::LowPass<50> f;
        f.setup(order, 48000, 1000);
        for (int k = 0; k < f.getNumStages(); ++k) {
            const auto c = f[k].normalized();
            sections.push_back({c.b0, c.b1, c.b2, c.a1, c.a2});
        }
    }
    std::vector<Section> sections;
};

std::unique_ptr<LowPass> libraryFilter(int order) {
    auto f = std::make_unique<LowPass>();
    Dsp::Params p = f->getDefaultParams();
    p[0] = 48000;
    p[1] = order;
    p[2] = 1000;
    f->setParams(p);
    return f;
}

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
        case 4:
            return Baseline<4, Sample>::run(s.data(), st, x, count);
        case 8:
            return Baseline<8, Sample>::run(s.data(), st, x, count);
        case 25:
            return Baseline<25, Sample>::run(s.data(), st, x, count);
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

// Runs three blocks through each implementation and compares the outputs bit for bit.
template <class Sample>
bool outputsIdentical(int order) {
    const Design d(order);
    auto library = libraryFilter(order);
    BaselineState a, b;
    std::vector<Sample> xl = testSignal<Sample>(3 * blockSize), xa = xl, xb = xl;
    for (int block = 0; block < 3; ++block) {
        Sample* channel = xl.data() + block * blockSize;
        library->process(blockSize, &channel);
        run<Straightforward>(d.sections, a, xa.data() + block * blockSize, blockSize);
        run<Pipelined>(d.sections, b, xb.data() + block * blockSize, blockSize);
    }
    return xl == xa && xa == xb;
}

// One case: each iteration runs one block through the library and through each baseline, in
// turn, so that all three meet the same machine conditions; the fastest block of each counts.
template <class Sample>
void BM_Processing(benchmark::State& state, int order) {
    using Clock = std::chrono::steady_clock;
    auto library = libraryFilter(order);
    const Design d(order);
    BaselineState a, b;
    std::vector<Sample> xl = testSignal<Sample>(blockSize), xa = xl, xb = xl;
    double best[3] = {INFINITY, INFINITY, INFINITY};
    auto timed = [&](int which, auto&& run) {
        const auto start = Clock::now();
        run();
        benchmark::ClobberMemory();
        best[which] = std::min(
            best[which], std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    };
    for (auto _ : state) {
        timed(0, [&] {
            Sample* channel = xl.data();
            library->process(blockSize, &channel);
        });
        timed(1, [&] { run<Straightforward>(d.sections, a, xa.data(), blockSize); });
        timed(2, [&] { run<Pipelined>(d.sections, b, xb.data(), blockSize); });
    }
    state.SetItemsProcessed(state.iterations() * blockSize * 3);
    state.counters["library_ns"] = best[0] / blockSize;
    state.counters["straight_ns"] = best[1] / blockSize;
    state.counters["pipelined_ns"] = best[2] / blockSize;
    state.counters["ratio"] =
        std::min(best[1], best[2]) / best[0];  // library rate / faster baseline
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
    for (int order : orders) {
        const std::string suffix = std::string("<") + type + ">/" + std::to_string(order);
        benchmark::RegisterBenchmark(("processing" + suffix).c_str(), BM_Processing<Sample>, order);
    }
}

template <class Sample>
bool checkOutputs(const char* type) {
    bool ok = true;
    for (int order : orders) {
        const bool same = outputsIdentical<Sample>(order);
        std::printf("output %-6s order %2d: %s\n", type, order,
                    same ? "bit-identical to both baselines" : "DIFFERS");
        ok = ok && same;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Every type is checked and reported, whatever the others gave.
    const bool doubles = checkOutputs<double>("double");
    const bool floats = checkOutputs<float>("float");
    const bool ints = checkOutputs<std::int32_t>("int32");
    const bool identical = doubles && floats && ints;
    registerCases<double>("double");
    registerCases<float>("float");
    registerCases<std::int32_t>("int32");
    registerDesign<Dsp::Butterworth::Design::LowPass<50>>("butterworth", 50);
    registerDesign<Dsp::ChebyshevI::Design::LowPass<50>>("chebyshev1", 50);
    registerDesign<Dsp::ChebyshevII::Design::LowPass<50>>("chebyshev2", 50);
    registerDesign<Dsp::Elliptic::Design::LowPass<50>>("elliptic", 50, 500);
    registerDesign<Dsp::Bessel::Design::LowPass<25>>("bessel", 25, 200);
    registerDesign<Dsp::Legendre::Design::LowPass<25>>("legendre", 25);

    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-8s %5s %8s %12s %12s %12s %8s\n", "type", "order", "stages", "library",
                "straight", "pipelined", "ratio");
    bool fastEnough = true;
    for (const char* type : {"double", "float", "int32"}) {
        for (int order : orders) {
            const std::string suffix = std::string("<") + type + ">/" + std::to_string(order);
            const auto it = reporter.cases.find("processing" + suffix);
            if (it == reporter.cases.end()) continue;
            auto value = [&](const char* counter) { return it->second.at(counter).value; };
            const double ratio = value("ratio");
            std::printf("%-8s %5d %8d %9.2f ns %9.2f ns %9.2f ns %8.2f\n", type, order,
                        (order + 1) / 2, value("library_ns"), value("straight_ns"),
                        value("pipelined_ns"), ratio);
            if (ratio < 0.9) fastEnough = false;
        }
    }
    std::printf("\n%s\n", identical ? "outputs bit-identical" : "OUTPUTS DIFFER");
    std::printf("%s\n", fastEnough ? "library >= 0.90 of the faster baseline in every case"
                                   : "library below 0.90 of the faster baseline in some case");
    benchmark::Shutdown();
    return identical ? 0 : 1;
}
