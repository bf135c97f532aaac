// The vector kernels of the processing engine. One source (vector_kernel.cpp) is compiled once
// per instruction set; the engine picks a set at run time and calls its kernels through this
// table, once per block. Every kernel gives the bits of the scalar reference kernel.
//
// The kernels take plain pointers: compiled with wider instruction sets than the rest of the
// library, they call no inline function shared with it (the linker might keep their copy).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/biquad.h"

namespace Dsp::Vector {

// A block of samples for a kernel: `lanes` channels, sample i of channel c at
// channel[c][i * stride], each channel with its `sectionCount` histories and its offset.
template <class Sample>
struct Block {
    const BiquadBase::Coefficients* sections;
    int sectionCount;
    int lanes;
    Sample* const* channel;
    std::size_t stride;
    std::size_t frames;
    DirectFormII* const* history;
    DenormalPrevention* const* offset;
    bool withOffset;
};

template <class Sample>
struct KernelsFor {
    // One channel (lanes == 1), its sections side by side in the vector lanes;
    // 1 <= sectionCount <= sectionsAcrossLanesCapacity. Or, doubles only, 2 to
    // sharedVectorChannels channels (at most half a vector of them) with the sections of all of
    // them side by side; 1 <= sectionCount <= sharedVectorsOfSections * (doublesPerVector /
    // lanes).
    void (*sectionsAcrossLanes)(const Block<Sample>& block);
    // 1 <= lanes <= channelCapacity channels side by side in the vector lanes;
    // 1 <= sectionCount <= channelsAcrossLanesSections.
    void (*channelsAcrossLanes)(const Block<Sample>& block);
    // The same for 1 <= sectionCount <= shortCascadeSections, the state in registers; doubles
    // only (null for other samples).
    void (*shortCascade)(const Block<Sample>& block);
};

struct Kernels {
    KernelsFor<double> f64;
    KernelsFor<float> f32;
    KernelsFor<std::int32_t> i32;
    int doublesPerVector;
    int sectionsAcrossLanesCapacity;
    int channelCapacity;

    template <class Sample>
    const KernelsFor<Sample>& get() const {
        if constexpr (std::is_same_v<Sample, double>)
            return f64;
        else if constexpr (std::is_same_v<Sample, float>)
            return f32;
        else
            return i32;
    }
};

// Sections and channels per call of channelsAcrossLanes (its state lives on the stack).
constexpr int channelsAcrossLanesSections = 64;
constexpr int channelsAcrossLanesWidth = 16;
// Channels whose sections can share vectors, and the vectors of sections of their calls.
constexpr int sharedVectorChannels = 4;
constexpr int sharedVectorsOfSections = 2;
// Sections per call of shortCascade.
constexpr int shortCascadeSections = 4;

// Defined only where built (x86-64); each is the table of one instruction set.
const Kernels& sse2Kernels();
const Kernels& avx2Kernels();
const Kernels& avx512Kernels();

}  // namespace Dsp::Vector
