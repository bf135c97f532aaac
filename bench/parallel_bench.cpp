// One long signal on several cores, and the in-core method, against today's one-channel kernel.
// - BM_ParallelOneChannel: one channel of 2^27 doubles through 8 sections (a Butterworth low
//   pass of order 16), Process (threads 0 in the name) and ProcessParallel on 1, 2, 4 and 8
//   threads: the speed over one thread, target at least 0.6 T.
// - BM_ParallelManyChannels / BM_MemoryCopy: 64 channels of 2^21 doubles through 4 sections on 8
//   threads, and a copy of the same bytes (memcpy, one thread per share, the same threads):
//   bytes per second of each, the filter's as a fraction of the copy's.
// - BM_InCore: one channel of 2^22 doubles through 1, 2 and 4 sections, Process against
//   ProcessParallel on one thread (blocks side by side in vector lanes): target at least 2 times.
// Run pinned, e.g. taskset -c 0-11 build/default/bench/vexa_bench --benchmark_filter=Parallel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

FilterNet lowPass(int order, std::size_t channels = 1) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(order);
    p->Frequency(4000);
    return FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p,
                                          channels);
}

std::vector<double> noise(std::size_t n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> x(n);
    for (double& v : x) v = u(rng);
    return x;
}

// threads 0: Process.
void runOneChannel(benchmark::State& state, int order, std::size_t frames) {
    const auto threads = static_cast<unsigned>(state.range(0));
    FilterNet f = lowPass(order);
    std::vector<double> x = noise(frames);
    for (auto _ : state) {
        if (threads == 0)
            f.Process(std::span<double>(x));
        else
            f.ProcessParallel(std::span<double>(x), {threads, 0});
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}

void BM_ParallelOneChannel(benchmark::State& state) { runOneChannel(state, 16, 1u << 27); }
BENCHMARK(BM_ParallelOneChannel)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_InCore(benchmark::State& state) {
    runOneChannel(state, 2 * static_cast<int>(state.range(1)), 1u << 22);
}
BENCHMARK(BM_InCore)
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t manyChannels = 64, manyFrames = 1u << 21;
constexpr unsigned manyThreads = 8;

void BM_ParallelManyChannels(benchmark::State& state) {
    FilterNet f = lowPass(8, manyChannels);
    std::vector<std::vector<double>> x(manyChannels, noise(manyFrames));
    std::vector<double*> channels;
    for (auto& c : x) channels.push_back(c.data());
    for (auto _ : state) {
        f.ProcessPlanarParallel(std::span<double* const>(channels), manyFrames, {manyThreads, 0});
        benchmark::DoNotOptimize(channels.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * manyChannels * manyFrames * sizeof(double)));
}
BENCHMARK(BM_ParallelManyChannels)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes read and written by the same number of threads: what memory allows.
void BM_MemoryCopy(benchmark::State& state) {
    std::vector<std::vector<double>> from(manyChannels, noise(manyFrames)),
        to(manyChannels, std::vector<double>(manyFrames));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < manyThreads; ++t)
            threads.emplace_back([&, t] {
                for (std::size_t c = manyChannels * t / manyThreads;
                     c < manyChannels * (t + 1) / manyThreads; ++c)
                    std::memcpy(to[c].data(), from[c].data(), manyFrames * sizeof(double));
            });
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * manyChannels * manyFrames * sizeof(double)));
}
BENCHMARK(BM_MemoryCopy)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
