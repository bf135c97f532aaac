#include "core/engine.h"

#include <algorithm>
#include <climits>
#include <type_traits>
#include <utility>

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
// Chains of up to this many sections run fully unrolled with their state in registers.
constexpr int maxUnrolled = 8;

template <bool WithOffset, class Sample, int... I>
bool runUnrolled(int n, const BiquadBase::Coefficients* c, DirectFormII* h,
                 DenormalPrevention& offset, Sample* dest, int count,
                 std::integer_sequence<int, I...>) {
    return ((n == I + 1 && (runDirectFormII<I + 1, WithOffset>(std::integral_constant<int, I + 1>(),
                                                               c, h, offset, dest, count),
                            true)) ||
            ...);
}

// One group of at most groupCapacity sections over a block of at most INT_MAX samples.
template <bool WithOffset, class Sample>
void runGroup(int n, const BiquadBase::Coefficients* c, DirectFormII* h, DenormalPrevention& offset,
              Sample* dest, int count) {
    if (!runUnrolled<WithOffset>(n, c, h, offset, dest, count,
                                 std::make_integer_sequence<int, maxUnrolled>()))
        runDirectFormII<groupCapacity, WithOffset>(n, c, h, offset, dest, count);
}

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
                    runGroup<WithOffset>(std::min(n, groupCapacity), sections.data(), h, offset,
                                         dest + done, count);
                else
                    runGroup<false>(std::min(n - first, groupCapacity), sections.data() + first,
                                    h + first, unused, dest + done, count);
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

}  // namespace

template <class Sample>
void processPlanar(SectionCoefficients sections, ChannelStates& states, Sample* const* channels,
                   std::size_t frames, bool denormalOffset) {
    for (std::size_t c = 0; c < states.channels(); ++c)
        runChannel(sections, states.history(c), states.offset(c), channels[c], frames,
                   denormalOffset);
}

template <class Sample>
void processInterleaved(SectionCoefficients sections, ChannelStates& states, Sample* frames,
                        std::size_t frameCount, bool denormalOffset) {
    const std::size_t channels = states.channels();
    if (channels == 1) {
        runChannel(sections, states.history(0), states.offset(0), frames, frameCount,
                   denormalOffset);
        return;
    }
    // Each channel gathered into a contiguous piece, filtered, and scattered back.
    constexpr std::size_t piece = 256;
    Sample buffer[piece];
    for (std::size_t start = 0; start < frameCount; start += piece) {
        const std::size_t m = std::min(piece, frameCount - start);
        Sample* first = frames + start * channels;
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t i = 0; i < m; ++i) buffer[i] = first[i * channels + c];
            runChannel(sections, states.history(c), states.offset(c), buffer, m, denormalOffset);
            for (std::size_t i = 0; i < m; ++i) first[i * channels + c] = buffer[i];
        }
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
