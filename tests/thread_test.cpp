// Eight threads at once create, redesign and run filters of every family and type from
// parameter sets they share (read concurrently, never written), each on its own filters. Run
// under ThreadSanitizer by the tsan preset; every thread's output must equal the one computed
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "vexa/tessel.h"

using namespace Vexa::Tessel;

namespace {

// One output per design and set, computed on one thread: the responses at a few frequencies
// and the last samples of a block; an empty entry for a refused or absent design.
using Outputs = std::vector<std::vector<double>>;

std::vector<std::shared_ptr<const ParamsNet>> sharedSets() {
    std::vector<std::shared_ptr<const ParamsNet>> sets;
    for (int order : {1, 4, 13}) {
        auto p = std::make_shared<ParamsNet>();
        p->SampleRate(48000);
        p->Order(order);
        p->Frequency(1500.0 * order);
        p->BandwidthHz(300);
        p->Gain(order % 2 ? 6 : -9);
        p->RippleDb(0.5);
        p->Q(0.9);
        p->Bandwidth(0.7);
        p->PoleRho(0.9);
        p->ZeroRho(0.7);
        sets.push_back(std::move(p));
    }
    return sets;
}

Outputs runAll(const std::vector<std::shared_ptr<const ParamsNet>>& sets) {
    Outputs out;
    for (int family = 0; family <= 8; ++family)
        for (int type = 0; type <= 11; ++type)
            for (const auto& set : sets) {
                std::vector<double> result;
                try {
                    // The factory shares the set with the handle it returns; it does not write it.
                    // Each structure in turn.
                    FilterNet filter = FilterFactoryNet::CreateFilter(
                        static_cast<FamilyType>(family), static_cast<FilterType>(type),
                        std::const_pointer_cast<ParamsNet>(set), 1,
                        static_cast<Structure>((family + type) % 3));
                    if (filter.HasFilter()) {
                        // Redesigned from the next set and back (with a ramp where the order
                        // stays), then run.
                        const auto& other = sets[(&set - sets.data() + 1) % sets.size()];
                        try {
                            filter.Redesign(std::const_pointer_cast<ParamsNet>(other));
                        } catch (const Vexa::ArgumentOutOfRangeError&) {
                        }
                        try {
                            filter.Redesign(std::const_pointer_cast<ParamsNet>(set), 300);
                        } catch (const Vexa::InvalidOperationError&) {
                            filter.Redesign(std::const_pointer_cast<ParamsNet>(set));
                        }
                        for (double f : {0.0, 0.01, 0.1, 0.5})
                            result.push_back(std::abs(filter.GetFrequencyResponse(f)));
                        std::vector<double> block(512);
                        for (std::size_t i = 0; i < block.size(); ++i)
                            block[i] = std::sin(0.05 * static_cast<double>(i));
                        filter.Process(block);
                        result.insert(result.end(), block.end() - 8, block.end());
                    }
                } catch (const Vexa::ArgumentOutOfRangeError&) {
                }
                out.push_back(std::move(result));
            }
    return out;
}

}  // namespace

TEST(Threads, EightThreadsCreateAndRunEveryFamilyFromSharedSets) {
    const auto sets = sharedSets();
    const Outputs alone = runAll(sets);
    // 46 designs (and the notch for each of the 12 types) from 3 sets, a few refused.
    EXPECT_GT(std::count_if(alone.begin(), alone.end(), [](const auto& r) { return !r.empty(); }),
              150);
    std::vector<Outputs> results(8);
    std::vector<std::thread> threads;
    for (Outputs& r : results) threads.emplace_back([&r, &sets] { r = runAll(sets); });
    for (std::thread& t : threads) t.join();
    for (const Outputs& r : results) EXPECT_EQ(r, alone);
}

namespace {

// Four threads at once, each with a handle of its own sharing its work over four threads of the
// handle's pool, call after call (reusing the pool), then destroy it (joining the pool): each
// output equals Process's within rounding.
TEST(Threads, ParallelCallsOnHandlesOfTheirOwnMatchProcess) {
    auto p = std::make_shared<ParamsNet>();
    p->SampleRate(48000);
    p->Order(4);
    p->Frequency(2000);
    constexpr std::size_t frames = 70000;
    std::vector<double> input(frames);
    for (std::size_t i = 0; i < frames; ++i) input[i] = std::sin(0.001 * double(i * i % 100003));
    std::vector<double> want = input;
    FilterNet serial =
        FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
    serial.Process(std::span<double>(want));
    std::vector<double> worst(4, 0.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < worst.size(); ++t)
        threads.emplace_back([&, t] {
            for (int call = 0; call < 3; ++call) {
                FilterNet f =
                    FilterFactoryNet::CreateFilter(FamilyType::Butterworth, FilterType::LowPass, p);
                for (int again = 0; again < 2; ++again) {
                    f.ResetState();
                    std::vector<double> x = input;
                    f.ProcessParallel(std::span<double>(x), {4, 0});
                    for (std::size_t i = 0; i < frames; ++i)
                        worst[t] = std::max(worst[t], std::abs(x[i] - want[i]));
                }
            }
        });
    for (std::thread& t : threads) t.join();
    for (const double w : worst) EXPECT_LE(w, 1e-12);
}

}  // namespace
