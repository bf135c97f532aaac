#include "core/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace Dsp;

namespace {

// Stable random sections (poles of radius below 0.95), a fresh set per seed.
std::vector<BiquadBase::Coefficients> randomSections(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<BiquadBase::Coefficients> s(static_cast<std::size_t>(count));
    for (auto& c : s) {
        const double r = 0.95 * std::abs(u(rng)), theta = 3.0 * std::abs(u(rng));
        c = {u(rng), u(rng), u(rng), -2 * r * std::cos(theta), r * r};
    }
    return s;
}

template <class Sample>
std::vector<Sample> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    std::vector<Sample> x(n);
    for (auto& v : x) v = static_cast<Sample>(u(rng));
    return x;
}

// The plain chain, one sample through every section in turn: the definition of the result.
template <class Sample>
void naiveChain(const std::vector<BiquadBase::Coefficients>& s, std::vector<DirectFormII>& h,
                double& offset, bool withOffset, Sample* x, std::size_t n, std::size_t stride) {
    for (std::size_t i = 0; i < n; ++i) {
        offset = -offset;
        double v = static_cast<double>(x[i * stride]);
        for (std::size_t k = 0; k < s.size(); ++k)
            v = directFormIIStep(s[k], h[k].delay1, h[k].delay2, v,
                                 k == 0 && withOffset ? offset : 0.0);
        x[i * stride] = fromDouble<Sample>(v);
    }
}

template <class Sample>
void expectPlanarAndInterleavedMatchTheChain() {
    for (const int sections : {0, 1, 2, 3, 8, 9, 25, 50, 64, 65, 130}) {
        for (const std::size_t channels : {1u, 3u}) {
            for (const bool withOffset : {true, false}) {
                const auto s = randomSections(sections, static_cast<unsigned>(sections));
                const std::size_t frames = 700;
                // Reference: each channel alone, sample by sample.
                std::vector<std::vector<Sample>> expected;
                for (std::size_t c = 0; c < channels; ++c) {
                    auto x = randomSignal<Sample>(frames, static_cast<unsigned>(c + 7));
                    std::vector<DirectFormII> h(s.size());
                    double offset = anti_denormal_vsa;
                    naiveChain(s, h, offset, withOffset, x.data(), frames, 1);
                    expected.push_back(x);
                }
                // Planar and interleaved, in uneven blocks.
                ChannelStates planarStates(channels, sections + 2);
                ChannelStates interleavedStates(channels, sections + 2);
                std::vector<std::vector<Sample>> planar;
                std::vector<Sample> interleaved(frames * channels);
                for (std::size_t c = 0; c < channels; ++c) {
                    planar.push_back(randomSignal<Sample>(frames, static_cast<unsigned>(c + 7)));
                    for (std::size_t i = 0; i < frames; ++i)
                        interleaved[i * channels + c] = planar[c][i];
                }
                for (std::size_t start = 0, block = 1; start < frames;
                     start += block, block = block * 3 + 1) {
                    const std::size_t m = std::min(block, frames - start);
                    std::vector<Sample*> pointers;
                    for (auto& p : planar) pointers.push_back(p.data() + start);
                    processPlanar<Sample>(s, planarStates, pointers.data(), m, withOffset);
                    processInterleaved<Sample>(
                        s, interleavedStates, interleaved.data() + start * channels, m, withOffset);
                }
                for (std::size_t c = 0; c < channels; ++c)
                    for (std::size_t i = 0; i < frames; ++i) {
                        ASSERT_EQ(planar[c][i], expected[c][i])
                            << sections << " sections, channel " << c << ", sample " << i;
                        ASSERT_EQ(interleaved[i * channels + c], expected[c][i])
                            << sections << " sections, channel " << c << ", sample " << i;
                    }
            }
        }
    }
}

}  // namespace

TEST(Engine, DoubleMatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<double>();
}
TEST(Engine, FloatMatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<float>();
}
TEST(Engine, Int32MatchesThePlainChainBitForBit) {
    expectPlanarAndInterleavedMatchTheChain<std::int32_t>();
}

TEST(Engine, ResetClearsHistoryFromASectionOnAndKeepsTheOffset) {
    ChannelStates states(2, 3);
    for (std::size_t c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k) states.history(c)[k] = {1.0, 2.0};
    states.offset(1).ac();
    states.reset(1);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(states.history(c)[0].delay1, 1.0);
        EXPECT_EQ(states.history(c)[1].delay1, 0.0);
        EXPECT_EQ(states.history(c)[2].delay2, 0.0);
    }
    EXPECT_EQ(states.offset(1).amount, -anti_denormal_vsa);
}
