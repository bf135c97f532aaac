// The LV2 plugin run by a host (lilv, from the bundle on LV2_PATH): its CV modulation against
// ProcessModulated, host changes without clicks or allocation, the kinds it refuses.
#if defined(__GNUC__) && !defined(__clang__)
// g++ cannot see that the replaced operator new pairs with the replaced delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <vector>

#include "host.h"
#include "vexa/tessel.h"

// Every operator new of the process (the plugin's too: the host's executable defines it).
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (counting) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace Vexa::Tessel;
constexpr double rate = 48000;

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> x(n);
    for (auto& v : x) v = u(rng);
    return x;
}

std::vector<float> sine(std::size_t n, double hz, double amplitude) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate));
    return x;
}

double largestStep(const std::vector<float>& x, std::size_t from) {
    double largest = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i)
        largest = std::max(largest, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return largest;
}

// A design as the plugin's controls name it, and the same set for the factory.
struct Design {
    const char* name;
    float family, type, order, frequency, q, ripple, stop, gain;
    FamilyType familyType;
    FilterType filterType;
    void (*fill)(ParamsNet&);
};

void setControls(Lv2Test::Host& host, const Design& d) {
    host.set("family", d.family);
    host.set("type", d.type);
    host.set("order", d.order);
    host.set("frequency", d.frequency);
    host.set("q", d.q);
    host.set("ripple", d.ripple);
    host.set("stop", d.stop);
    host.set("gain", d.gain);
}

FilterNet factoryHandle(const Design& d) {
    auto set = std::make_shared<ParamsNet>();
    set->SampleRate(rate);
    set->Frequency(d.frequency);
    d.fill(*set);
    return FilterFactoryNet::CreateFilter(d.familyType, d.filterType, set, 2,
                                          Structure::StateVariable);
}

const Design designs[] = {
    {"Butterworth low pass 4", 2, 0, 4, 1000, 0.7071f, 0.5f, 60, 6, FamilyType::Butterworth,
     FilterType::LowPass, [](ParamsNet& p) { p.Order(4); }},
    {"elliptic low pass 8", 5, 0, 8, 1000, 0.7071f, 0.5f, 60, 6, FamilyType::Elliptic,
     FilterType::LowPass,
     [](ParamsNet& p) {
         p.Order(8);
         p.RippleDb(0.5);
         p.StopDb(60);
     }},
    {"Chebyshev I band pass 3", 3, 2, 3, 1500, 2, 1, 60, 6, FamilyType::ChebyshevI,
     FilterType::BandPass,
     [](ParamsNet& p) {
         p.Order(3);
         p.RippleDb(1);
         p.BandwidthHz(750);
     }},
    {"Chebyshev II high shelf 5", 4, 7, 5, 1000, 0.7071f, 0.5f, 20, -12, FamilyType::ChebyshevII,
     FilterType::HighShelf,
     [](ParamsNet& p) {
         p.Order(5);
         p.Gain(-12);
         p.StopDb(6);  // the plugin keeps the shelves' depth at most half of |Gain|
     }},
    {"RBJ peaking", 0, 8, 4, 1000, 2, 0.5f, 60, 12, FamilyType::RBJ, FilterType::BandShelf,
     [](ParamsNet& p) {
         p.Gain(12);
         const double w0 = 2 * std::numbers::pi * 1000 / rate;
         p.Bandwidth(2 / std::numbers::ln2 * std::asinh(0.25) * std::sin(w0) / w0);
     }},
    {"RBJ low pass", 0, 0, 4, 1000, 4, 0.5f, 60, 6, FamilyType::RBJ, FilterType::LowPass,
     [](ParamsNet& p) { p.Q(4); }},
};

// The frequency CV, octaves around the control: a 3 Hz sine two octaves each way.
TEST(Lv2Plugin, CvMovesTheFrequencyAsProcessModulated) {
    constexpr std::size_t n = 24000;
    std::vector<float> cv(n);
    std::vector<double> hz(n);
    for (const Design& d : designs) {
        SCOPED_TRACE(d.name);
        for (std::size_t i = 0; i < n; ++i) {
            cv[i] = static_cast<float>(2 * std::sin(2 * std::numbers::pi * 3 * i / rate));
            hz[i] = std::exp2(std::log2(static_cast<double>(d.frequency)) + cv[i]);
        }
        auto left = noise(n, 1), right = noise(n, 2);
        auto expectedLeft = left, expectedRight = right;
        Lv2Test::Host host(rate);
        setControls(host, d);
        host.run(left, right, cv, 300, [](std::size_t) {});
        EXPECT_EQ(host.get("accepted"), 1.0f);

        FilterNet reference = factoryHandle(d);
        ASSERT_TRUE(reference.CanModulate());
        float* const channels[] = {expectedLeft.data(), expectedRight.data()};
        Modulation m;
        m.frequencyHz = hz.data();
        const std::vector<double> q(n, d.q);  // the peaking filter keeps its Q as it moves
        if (d.filterType == FilterType::BandShelf) m.q = q.data();
        reference.ProcessPlanarModulated(std::span<float* const>(channels), n, m);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            worst = std::max({worst, std::fabs(static_cast<double>(left[i]) - expectedLeft[i]),
                              std::fabs(static_cast<double>(right[i]) - expectedRight[i])});
        EXPECT_LE(worst, 1e-6);  // absolute, for samples within [-1, 1]
    }
}

// Host changes between blocks glide (the frequency, Q, ripple and gain) or crossfade (family,
// type and order): the largest step between samples stays near the steady output's, where
// jumping there at once puts a step many times larger in the output.
TEST(Lv2Plugin, HostChangesDoNotClick) {
    struct Change {
        const char* name;
        double toneHz;
        std::vector<std::pair<const char*, float>> before, after;
        bool clicksAtOnce = false;  // with no glide (what the test would see of a click)
    };
    const Change changes[] = {
        {"RBJ low shelf gain -20 to +20 dB",
         100,
         {{"family", 0}, {"type", 6}, {"gain", -20}},
         {{"gain", 20}},
         true},
        {"RBJ low pass, Q 2, 2 kHz to 300 Hz",
         100,
         {{"family", 0}, {"type", 0}, {"frequency", 2000}, {"q", 2}},
         {{"frequency", 300}}},
        {"Butterworth low pass 4 to elliptic 8",
         200,
         {{"family", 2}, {"order", 4}, {"frequency", 400}},
         {{"family", 5}, {"order", 8}, {"frequency", 2000}}},
        {"Chebyshev I low shelf gain -24 to 0 dB, ripple 3 dB",
         100,
         {{"family", 3}, {"type", 6}, {"gain", -24}, {"ripple", 3}, {"frequency", 500}},
         {{"gain", -1}}},
        {"Butterworth high pass to band pass",
         1000,
         {{"family", 2}, {"type", 1}, {"frequency", 5000}},
         {{"type", 2}, {"frequency", 1000}, {"q", 1}}},
    };
    constexpr std::size_t n = 24000, changeAt = 12000;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        auto runWith = [&](float glideMs) {
            Lv2Test::Host host(rate);
            host.set("glide", glideMs);
            for (const auto& [symbol, value] : c.before) host.set(symbol, value);
            auto left = sine(n, c.toneHz, 0.25), right = left;
            host.run(left, right, {}, 256, [&](std::size_t frame) {
                if (frame >= changeAt)
                    for (const auto& [symbol, value] : c.after) host.set(symbol, value);
            });
            EXPECT_EQ(host.get("accepted"), 1.0f);
            return left;
        };
        const auto glided = runWith(20);
        const double steady = std::max(
            largestStep(std::vector<float>(glided.begin() + 6000, glided.begin() + changeAt), 0),
            largestStep(glided, n - 2000));
        EXPECT_LT(largestStep(glided, 6000), 1.25 * steady);
        if (c.clicksAtOnce) {
            EXPECT_GT(largestStep(runWith(0), 6000), 4 * steady);
        }
    }
}

// A type the family does not offer keeps the last design running, and says so.
TEST(Lv2Plugin, AnUnofferedTypeKeepsTheLastDesign) {
    constexpr std::size_t n = 4096;
    auto left = noise(n, 3), right = noise(n, 4);
    auto keptLeft = left, keptRight = right;
    Lv2Test::Host changed(rate), kept(rate);
    setControls(changed, designs[1]);
    setControls(kept, designs[1]);
    changed.run(left, right, {}, 512, [&](std::size_t frame) {
        if (frame == 2048) changed.set("type", 6);  // elliptic low shelf
    });
    kept.run(keptLeft, keptRight, {}, 512, [](std::size_t) {});
    EXPECT_EQ(changed.get("accepted"), 0.0f);
    EXPECT_EQ(left, keptLeft);
    EXPECT_EQ(right, keptRight);
}

// Every control changes, with the CV moving, in blocks as a host runs them: no run allocates.
TEST(Lv2Plugin, RunAllocatesNothing) {
    constexpr std::size_t n = 48000, block = 128;
    auto left = noise(n, 5), right = noise(n, 6);
    std::vector<float> cv(n);
    for (std::size_t i = 0; i < n; ++i)
        cv[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 5 * i / rate));
    counting = true;  // the hook sees the plugin's allocations: instantiating it allocates
    Lv2Test::Host host(rate);
    counting = false;
    EXPECT_GT(allocations.exchange(0), 0);
    const std::vector<std::pair<const char*, float>> steps = {
        {"frequency", 3000}, {"q", 3},      {"type", 2},         {"ripple", 2},  {"family", 3},
        {"order", 9},        {"gain", -10}, {"type", 6},         {"family", 4},  {"stop", 40},
        {"type", 9},         {"family", 5}, {"type", 1},         {"order", 16},  {"stop", 90},
        {"family", 0},       {"type", 8},   {"gain", 15},        {"q", 0.3f},    {"type", 3},
        {"frequency", 100},  {"family", 1}, {"type", 6},         {"glide", 0},   {"order", 1},
        {"family", 6},       {"type", 5},   {"frequency", 8000}, {"glide", 200}, {"family", 2}};
    std::size_t next = 0;
    std::vector<float> cvBlock(block);
    for (std::size_t done = 0; done < n; done += block) {
        if (done % 1536 == 0 && next < steps.size()) {
            host.set(steps[next].first, steps[next].second);
            ++next;
        }
        std::copy(cv.begin() + done, cv.begin() + done + block, cvBlock.begin());
        counting = true;
        host.runBlock(left.data() + done, right.data() + done, cvBlock.data(), block);
        counting = false;
    }
    EXPECT_EQ(next, steps.size());
    EXPECT_EQ(allocations.load(), 0);
    for (float s : left) ASSERT_TRUE(std::isfinite(s));
}

}  // namespace
