// Parameter sets, names and comparisons shared by the tests of filter handles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/tessel/design/design_table.h"
#include "parameter_sets.h"
#include "signals.h"
#include "vexa/tessel.h"

namespace {

using namespace Vexa::Tessel;

std::string nameOf(const DesignEntry& e) {
    return e.family == FamilyType::Notch ? "Notch" : e.make()->getName();
}

// Block lengths that add up to n, cut at random points (empty blocks included).
std::vector<std::size_t> randomSplits(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::size_t> splits;
    for (std::size_t done = 0; done < n;) {
        const std::size_t len = std::min<std::size_t>(n - done, rng() % 97);
        splits.push_back(len);
        done += len;
    }
    return splits;
}

template <class T>
bool sameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Each channel of a handle of `channels` channels (make(channels)) equals a one-channel handle
// (make(1)) fed that channel alone, planar or interleaved, with blocks split at random points;
// beforeBlock(handle, frame) runs on every handle before each block.
template <class Sample, class Make, class BeforeBlock>
void expectChannelsMatchOneChannelHandles(Make make, std::size_t channels, bool interleaved,
                                          BeforeBlock beforeBlock) {
    constexpr std::size_t frames = 1500;
    const auto splits = randomSplits(frames, static_cast<unsigned>(channels));
    std::vector<std::vector<Sample>> alone(channels), planar(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        alone[c] = planar[c] = randomSignal<Sample>(frames, static_cast<unsigned>(100 + c));
        FilterNet single = make(1);
        std::size_t at = 0;
        for (const std::size_t len : splits) {
            beforeBlock(single, at);
            if (len) single.Process(std::span<Sample>(alone[c].data() + at, len));
            at += len;
        }
    }
    FilterNet multi = make(channels);
    ASSERT_EQ(multi.ChannelCount(), channels);
    std::vector<Sample> frameData(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels; ++c) frameData[i * channels + c] = planar[c][i];
    std::size_t at = 0;
    for (const std::size_t len : splits) {
        beforeBlock(multi, at);
        if (interleaved) {
            multi.ProcessInterleaved(
                std::span<Sample>(frameData.data() + at * channels, len * channels));
        } else {
            std::vector<Sample*> pointers;
            for (auto& ch : planar) pointers.push_back(ch.data() + at);
            multi.ProcessPlanar(std::span<Sample* const>(pointers), len);
        }
        at += len;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<Sample> got = planar[c];
        if (interleaved)
            for (std::size_t i = 0; i < frames; ++i) got[i] = frameData[i * channels + c];
        EXPECT_TRUE(sameBits(got, alone[c])) << "channel " << c << " of " << channels;
    }
}

}  // namespace
