#include "core/engine.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <utility>

#include "core/float_mode.h"
#include "core/instruction_set.h"
#include "core/vector_kernel.h"

namespace Dsp {

ChannelStates::ChannelStates(std::size_t channels, int maxSections)
    : sectionsPerChannel(maxSections),
      histories(channels * static_cast<std::size_t>(maxSections)),
      offsets(channels) {}

void ChannelStates::reset(int firstSection) {
    for (std::size_t c = 0; c < channels(); ++c)
        for (int k = std::max(firstSection, 0); k < sectionsPerChannel; ++k) history(c)[k].reset();
}

namespace {

// Sections beyond this count run in groups of it, one group after another over the block: each
// section still sees the same inputs in the same order, so the result is unchanged.
constexpr int groupCapacity = 64;

// One channel's contiguous block; only the first section receives the offset.
template <bool WithOffset, class Sample>
void runChannel(SectionCoefficients sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* dest, std::size_t frames) {
    const int n = static_cast<int>(sections.size());
    for (std::size_t done = 0; done < frames;) {
        const int count = static_cast<int>(std::min<std::size_t>(INT_MAX, frames - done));
        if (n == 0) {  // no sections: samples pass unchanged, the offset keeps its rhythm
            if (count % 2) offset.amount = -offset.amount;
        } else if (n <= groupCapacity || std::is_same_v<Sample, double>) {
            for (int first = 0; first < n; first += groupCapacity) {
                DenormalPrevention unused;  // later groups add no offset
                if (first == 0)
                    runDirectFormIIChain<groupCapacity, WithOffset>(
                        std::min(n, groupCapacity), sections.data(), h, offset, dest + done, count);
                else
                    runDirectFormIIChain<groupCapacity, false>(std::min(n - first, groupCapacity),
                                                               sections.data() + first, h + first,
                                                               unused, dest + done, count);
            }
        } else {
            // Converting samples between groups would round the intermediate signal: run the
            // block in double and convert once.
            double scratch[256];
            for (int start = 0; start < count;) {
                const int m = std::min(count - start, 256);
                Sample* part = dest + done + static_cast<std::size_t>(start);
                for (int i = 0; i < m; ++i) scratch[i] = static_cast<double>(part[i]);
                runChannel<WithOffset>(sections, h, offset, scratch, static_cast<std::size_t>(m));
                for (int i = 0; i < m; ++i) part[i] = fromDouble<Sample>(scratch[i]);
                start += m;
            }
        }
        done += static_cast<std::size_t>(count);
    }
}

template <class Sample>
void runChannel(SectionCoefficients sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* dest, std::size_t frames, bool denormalOffset) {
    if (denormalOffset)
        runChannel<true>(sections, h, offset, dest, frames);
    else
        runChannel<false>(sections, h, offset, dest, frames);
}

// The scalar kernel on samples `stride` apart, gathered into contiguous pieces.
template <class Sample>
void runChannel(SectionCoefficients sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* x, std::size_t stride, std::size_t frames, bool denormalOffset) {
    if (stride == 1) return runChannel(sections, h, offset, x, frames, denormalOffset);
    constexpr std::size_t piece = 256;
    Sample buffer[piece];
    for (std::size_t start = 0; start < frames; start += piece) {
        const std::size_t m = std::min(piece, frames - start);
        Sample* first = x + start * stride;
        for (std::size_t i = 0; i < m; ++i) buffer[i] = first[i * stride];
        runChannel(sections, h, offset, buffer, m, denormalOffset);
        for (std::size_t i = 0; i < m; ++i) first[i * stride] = buffer[i];
    }
}

const Vector::Kernels* vectorKernels() {
#if defined(VEXA_X86_KERNELS)
    switch (activeInstructionSet()) {
        case InstructionSet::sse2:
            return &Vector::sse2Kernels();
        case InstructionSet::avx2:
            return &Vector::avx2Kernels();
        case InstructionSet::avx512:
            return &Vector::avx512Kernels();
        case InstructionSet::scalar:
            break;
    }
#endif
    return nullptr;
}

// Where the vector kernels pay off, measured with the "short" cases of
// bench/processing_bench.cpp (engine against its scalar kernel, blocks of 1 to 64 frames, with
// AVX-512 and AVX2): below these the scalar kernel is as fast or faster, since a vector kernel
// gathers the state into vectors and fills and drains a pipeline once per call.
// One channel: from 3 sections (at 2 both wait on the same recursion, ~12 cycles a sample) and
// from max(16, 2 sections) frames (2 (sections - 1) steps fill the pipeline).
bool sectionsAcrossLanesPay(int sections, std::size_t frames) {
    return sections >= 3 &&
           frames >= std::max<std::size_t>(16, 2 * static_cast<std::size_t>(sections));
}
// Several channels: from 128 samples in all (8 channels: 16 frames, 2 channels: 64).
bool channelsAcrossLanesPay(std::size_t channels, std::size_t frames) {
    return frames * channels >= 128;
}

// Channels [first, first + lanes) of `states`, sample i of the c-th at channel[c][i * stride]:
// on a vector kernel where one applies, else channel by channel on the scalar kernel.
template <class Sample>
void runChannels(const Vector::Kernels* kernels, SectionCoefficients sections,
                 ChannelStates& states, std::size_t first, std::size_t lanes,
                 Sample* const* channel, std::size_t stride, std::size_t frames, bool withOffset) {
    const int n = static_cast<int>(sections.size());
    if (kernels && lanes > 1 && 2 * lanes <= static_cast<std::size_t>(kernels->doublesPerVector) &&
        static_cast<std::size_t>(n) >= 4 * lanes) {
        // A few channels leave most lanes of a vector of channels idle; with a long cascade,
        // each channel alone with its sections side by side fills more.
        for (std::size_t c = 0; c < lanes; ++c)
            runChannels(kernels, sections, states, first + c, 1, channel + c, stride, frames,
                        withOffset);
        return;
    }
    const bool oneChannel = lanes == 1;
    const bool pays = kernels && (oneChannel ? sectionsAcrossLanesPay(n, frames)
                                             : channelsAcrossLanesPay(lanes, frames));
    // Two to four channels of a short cascade fill more lanes with all their sections side by
    // side than with the channels alone.
    const int sharedCapacity =
        kernels && lanes <= Vector::sharedVectorChannels &&
                2 * lanes <= static_cast<std::size_t>(kernels->doublesPerVector)
            ? Vector::sharedVectorsOfSections *
                  (kernels->doublesPerVector / static_cast<int>(lanes))
            : 0;
    const bool shared =
        pays && !oneChannel && n <= Vector::shortCascadeSections && n <= sharedCapacity;
    const int capacity = !pays        ? 0
                         : oneChannel ? kernels->sectionsAcrossLanesCapacity
                         : shared     ? sharedCapacity
                                      : Vector::channelsAcrossLanesSections;
    // Beyond the capacity the sections run in groups, one after another over the block, which
    // keeps the bits only when the signal between groups is double: one channel of other
    // samples goes through in pieces converted to double (each piece fills the pipelines anew).
    // So do several channels of a short cascade, whose kernels exist for doubles alone.
    if constexpr (!std::is_same_v<Sample, double>) {
        if (capacity != 0 && (oneChannel ? n > capacity : n <= Vector::shortCascadeSections)) {
            constexpr std::size_t room = 2048;  // doubles, 16 KiB
            const std::size_t piece = room / lanes;
            double buffer[room];
            double* pieceChannel[Vector::channelsAcrossLanesWidth];
            for (std::size_t c = 0; c < lanes; ++c) pieceChannel[c] = buffer + c * piece;
            // Planar channel by channel, interleaved frame by frame: in the order of memory.
            auto forSamples = [&](std::size_t m, auto visit) {
                if (stride == 1) {
                    for (std::size_t c = 0; c < lanes; ++c)
                        for (std::size_t i = 0; i < m; ++i) visit(c, i);
                } else {
                    for (std::size_t i = 0; i < m; ++i)
                        for (std::size_t c = 0; c < lanes; ++c) visit(c, i);
                }
            };
            for (std::size_t start = 0; start < frames; start += piece) {
                const std::size_t m = std::min(piece, frames - start);
                forSamples(m, [&](std::size_t c, std::size_t i) {
                    pieceChannel[c][i] = static_cast<double>(channel[c][(start + i) * stride]);
                });
                runChannels(kernels, sections, states, first, lanes, pieceChannel, 1, m,
                            withOffset);
                forSamples(m, [&](std::size_t c, std::size_t i) {
                    channel[c][(start + i) * stride] = fromDouble<Sample>(pieceChannel[c][i]);
                });
            }
            return;
        }
    }
    if (n == 0 || capacity == 0 || (n > capacity && !std::is_same_v<Sample, double>)) {
        for (std::size_t c = 0; c < lanes; ++c)
            runChannel(sections, states.history(first + c), states.offset(first + c), channel[c],
                       stride, frames, withOffset);
        return;
    }
    const auto& kernel = kernels->get<Sample>();
    DirectFormII* history[Vector::channelsAcrossLanesWidth];
    DenormalPrevention* offset[Vector::channelsAcrossLanesWidth];
    DenormalPrevention unused[Vector::channelsAcrossLanesWidth];  // later groups add no offset
    for (int group = 0; group < n; group += capacity) {
        for (std::size_t c = 0; c < lanes; ++c) {
            history[c] = states.history(first + c) + group;
            offset[c] = group == 0 ? &states.offset(first + c) : &unused[c];
        }
        const Vector::Block<Sample> block{sections.data() + group,
                                          std::min(capacity, n - group),
                                          static_cast<int>(lanes),
                                          channel,
                                          stride,
                                          frames,
                                          history,
                                          offset,
                                          withOffset && group == 0};
        (oneChannel || shared                ? kernel.sectionsAcrossLanes
         : n <= Vector::shortCascadeSections ? kernel.shortCascade
                                             : kernel.channelsAcrossLanes)(block);
    }
}

// Width of a channel block: what the vector kernels take at once.
std::size_t blockWidth(const Vector::Kernels* kernels) {
    return kernels ? static_cast<std::size_t>(kernels->channelCapacity) : 1;
}

}  // namespace

template <class Sample>
void processPlanar(SectionCoefficients sections, ChannelStates& states, Sample* const* channels,
                   std::size_t frames, bool denormalOffset) {
    const FlushDenormals flush(!denormalOffset);
    const Vector::Kernels* kernels = vectorKernels();
    const std::size_t width = blockWidth(kernels);
    for (std::size_t c = 0; c < states.channels(); c += width)
        runChannels(kernels, sections, states, c, std::min(width, states.channels() - c),
                    channels + c, 1, frames, denormalOffset);
}

template <class Sample>
void processInterleaved(SectionCoefficients sections, ChannelStates& states, Sample* frames,
                        std::size_t frameCount, bool denormalOffset) {
    const FlushDenormals flush(!denormalOffset);
    const Vector::Kernels* kernels = vectorKernels();
    const std::size_t width = blockWidth(kernels), channels = states.channels();
    Sample* channel[Vector::channelsAcrossLanesWidth];
    for (std::size_t c = 0; c < channels; c += width) {
        const std::size_t lanes = std::min(width, channels - c);
        for (std::size_t i = 0; i < lanes; ++i) channel[i] = frames + c + i;
        runChannels(kernels, sections, states, c, lanes, channel, channels, frameCount,
                    denormalOffset);
    }
}

#define VEXA_ENGINE_INSTANTIATE(Sample)                                                      \
    template void processPlanar<Sample>(SectionCoefficients, ChannelStates&, Sample* const*, \
                                        std::size_t, bool);                                  \
    template void processInterleaved<Sample>(SectionCoefficients, ChannelStates&, Sample*,   \
                                             std::size_t, bool);
VEXA_ENGINE_INSTANTIATE(double)
VEXA_ENGINE_INSTANTIATE(float)
VEXA_ENGINE_INSTANTIATE(std::int32_t)
#undef VEXA_ENGINE_INSTANTIATE

}  // namespace Dsp
