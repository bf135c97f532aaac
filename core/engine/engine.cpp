#include "core/engine/engine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/engine/float_mode.h"
#include "core/engine/instruction_set.h"
#include "core/engine/modulation.h"
#include "core/engine/vector_kernel.h"

namespace Dsp {

ChannelStates::ChannelStates(std::size_t channels, int maxSections)
    : sectionsPerChannel(maxSections),
      ownedHistories(channels * static_cast<std::size_t>(maxSections)),
      ownedOffsets(channels),
      histories(ownedHistories),
      offsets(ownedOffsets) {}

ChannelStates::ChannelStates(std::span<DirectFormII> histories_,
                             std::span<DenormalPrevention> offsets_, int maxSections)
    : sectionsPerChannel(maxSections), histories(histories_), offsets(offsets_) {}

void ChannelStates::reset(int firstSection) {
    for (std::size_t c = 0; c < channels(); ++c)
        for (int k = std::max(firstSection, 0); k < sectionsPerChannel; ++k) history(c)[k].reset();
}

std::size_t ChannelStates::nonFiniteChannels(int sections) const {
    std::size_t count = 0;
    for (std::size_t c = 0; c < channels(); ++c) {
        const DirectFormII* h = history(c);
        bool finite = true;
        for (int k = 0; k < sections; ++k)
            finite = finite && std::isfinite(h[k].delay1) && std::isfinite(h[k].delay2);
        count += finite ? 0 : 1;
    }
    return count;
}

namespace {

// Sections beyond this count run in groups of it, one group after another over the block: each
// section still sees the same inputs in the same order, so the result is unchanged.
constexpr int groupCapacity = 64;

// One channel's contiguous block; only the first section receives the offset. Sample i is frame
// frame + i of a ramp (see Form::at); so are the samples of every function below.
template <class Form, bool WithOffset, class Sample>
void runChannel(FormCoefficients<Form> sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* dest, std::size_t frames, double frame) {
    const int n = static_cast<int>(sections.size());
    for (std::size_t done = 0; done < frames;) {
        const int count = static_cast<int>(std::min<std::size_t>(INT_MAX, frames - done));
        if (n == 0) {  // no sections: samples pass unchanged, the offset keeps its rhythm
            if (count % 2) offset.amount = -offset.amount;
        } else if (n <= groupCapacity || std::is_same_v<Sample, double>) {
            for (int first = 0; first < n; first += groupCapacity) {
                DenormalPrevention unused;  // later groups add no offset
                if (first == 0)
                    runDirectFormIIChain<groupCapacity, WithOffset, Form>(
                        std::min(n, groupCapacity), sections.data(), h, offset, dest + done, count,
                        frame + static_cast<double>(done));
                else
                    runDirectFormIIChain<groupCapacity, false, Form>(
                        std::min(n - first, groupCapacity), sections.data() + first, h + first,
                        unused, dest + done, count, frame + static_cast<double>(done));
            }
        } else {
            // Converting samples between groups would round the intermediate signal: run the
            // block in double and convert once.
            double scratch[256];
            for (int start = 0; start < count;) {
                const int m = std::min(count - start, 256);
                Sample* part = dest + done + static_cast<std::size_t>(start);
                for (int i = 0; i < m; ++i) scratch[i] = static_cast<double>(part[i]);
                runChannel<Form, WithOffset>(sections, h, offset, scratch,
                                             static_cast<std::size_t>(m),
                                             frame + static_cast<double>(done) + start);
                for (int i = 0; i < m; ++i) part[i] = fromDouble<Sample>(scratch[i]);
                start += m;
            }
        }
        done += static_cast<std::size_t>(count);
    }
}

template <class Form, class Sample>
void runChannel(FormCoefficients<Form> sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* dest, std::size_t frames, bool denormalOffset, double frame) {
    if (denormalOffset)
        runChannel<Form, true>(sections, h, offset, dest, frames, frame);
    else
        runChannel<Form, false>(sections, h, offset, dest, frames, frame);
}

// The scalar kernel on samples `stride` apart, gathered into contiguous pieces.
template <class Form, class Sample>
void runChannel(FormCoefficients<Form> sections, DirectFormII* h, DenormalPrevention& offset,
                Sample* x, std::size_t stride, std::size_t frames, bool denormalOffset,
                double frame) {
    if (stride == 1) return runChannel<Form>(sections, h, offset, x, frames, denormalOffset, frame);
    constexpr std::size_t piece = 256;
    Sample buffer[piece];
    for (std::size_t start = 0; start < frames; start += piece) {
        const std::size_t m = std::min(piece, frames - start);
        Sample* first = x + start * stride;
        for (std::size_t i = 0; i < m; ++i) buffer[i] = first[i * stride];
        runChannel<Form>(sections, h, offset, buffer, m, denormalOffset,
                         frame + static_cast<double>(start));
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
        case InstructionSet::neon:
        case InstructionSet::simd128:
            break;
    }
#elif defined(VEXA_NEON_KERNELS)
    if (activeInstructionSet() == InstructionSet::neon) return &Vector::neonKernels();
#elif defined(VEXA_WASM_KERNELS)
    if (activeInstructionSet() == InstructionSet::simd128) return &Vector::simd128Kernels();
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
template <class Form, class Sample>
void runChannels(const Vector::Kernels* kernels, FormCoefficients<Form> sections,
                 ChannelStates& states, std::size_t first, std::size_t lanes,
                 Sample* const* channel, std::size_t stride, std::size_t frames, bool withOffset,
                 double frame) {
    const int n = static_cast<int>(sections.size());
    // One channel of a modulated cascade has its sections side by side where the pre-pass left
    // their rows out for it (modulatedSectionsInLanes), else runs on the scalar kernel.
    constexpr bool modulated = std::is_same_v<Form, ModulatedForm>;
    if (!modulated && kernels && lanes > 1 &&
        lanes <= static_cast<std::size_t>(kernels->channelsAloneWidth) &&
        static_cast<std::size_t>(n) >= 4 * lanes) {
        // A few channels leave most lanes of a vector of channels idle (vector_kernel.cpp); with
        // a long cascade, each channel alone with its sections side by side fills more.
        for (std::size_t c = 0; c < lanes; ++c)
            runChannels<Form>(kernels, sections, states, first + c, 1, channel + c, stride, frames,
                              withOffset, frame);
        return;
    }
    const bool oneChannel = lanes == 1;
    bool inLanes = false;
    if constexpr (modulated) inLanes = n > 0 && sections[0].ratio;
    const bool pays =
        kernels && (oneChannel ? (modulated ? inLanes : sectionsAcrossLanesPay(n, frames))
                               : channelsAcrossLanesPay(lanes, frames));
    // Two to four channels of a short cascade fill more lanes with all their sections side by
    // side than with the channels alone.
    const int sharedCapacity =
        kernels && lanes <= Vector::sharedVectorChannels &&
                2 * lanes <= static_cast<std::size_t>(kernels->doublesPerVector)
            ? Vector::sharedVectorsOfSections *
                  (kernels->doublesPerVector / static_cast<int>(lanes))
            : 0;
    // The shared lanes and the short-cascade kernels serve the steady structures.
    const bool shortCascade =
        pays && !oneChannel && Vector::hasShortKernels<Form> && n <= Vector::shortCascadeSections;
    const bool shared = shortCascade && n <= sharedCapacity;
    const int capacity = !pays        ? 0
                         : oneChannel ? kernels->sectionsAcrossLanesCapacity
                         : shared     ? sharedCapacity
                                      : Vector::channelsAcrossLanesSections;
    // Beyond the capacity the sections run in groups, one after another over the block, which
    // keeps the bits only when the signal between groups is double: one channel of other
    // samples goes through in pieces converted to double (each piece fills the pipelines anew).
    // So do several channels of a short cascade or of a modulated one, whose kernels exist for
    // doubles alone.
    if constexpr (!std::is_same_v<Sample, double>) {
        if ((modulated && pays) || (oneChannel ? capacity != 0 && n > capacity : shortCascade)) {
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
                runChannels<Form>(kernels, sections, states, first, lanes, pieceChannel, 1, m,
                                  withOffset, frame + static_cast<double>(start));
                forSamples(m, [&](std::size_t c, std::size_t i) {
                    channel[c][(start + i) * stride] = fromDouble<Sample>(pieceChannel[c][i]);
                });
            }
            return;
        }
    }
    if (n == 0 || capacity == 0 || (n > capacity && !std::is_same_v<Sample, double>)) {
        for (std::size_t c = 0; c < lanes; ++c)
            runChannel<Form>(sections, states.history(first + c), states.offset(first + c),
                             channel[c], stride, frames, withOffset, frame);
        return;
    }
    const auto& kernel = kernels->of<Form>().template get<Sample>();
    DirectFormII* history[Vector::channelsAcrossLanesWidth];
    DenormalPrevention* offset[Vector::channelsAcrossLanesWidth];
    DenormalPrevention unused[Vector::channelsAcrossLanesWidth];  // later groups add no offset
    for (int group = 0; group < n; group += capacity) {
        for (std::size_t c = 0; c < lanes; ++c) {
            history[c] = states.history(first + c) + group;
            offset[c] = group == 0 ? &states.offset(first + c) : &unused[c];
        }
        const Vector::Block<Form, Sample> block{sections.data() + group,
                                                std::min(capacity, n - group),
                                                static_cast<int>(lanes),
                                                channel,
                                                stride,
                                                frames,
                                                history,
                                                offset,
                                                withOffset && group == 0,
                                                frame};
        (oneChannel || shared ? kernel.sectionsAcrossLanes
         : shortCascade       ? kernel.shortCascade
                              : kernel.channelsAcrossLanes)(block);
    }
}

// Width of a channel block: what the vector kernels take at once.
std::size_t blockWidth(const Vector::Kernels* kernels) {
    return kernels ? static_cast<std::size_t>(kernels->channelCapacity) : 1;
}

// A block of channels: the frames a ramp still moves (those before its last) on coefficients
// found for each frame, then the rest on the steady coefficients. The ramp's kernels take double
// samples: other samples go through in pieces converted to double.
template <class Form, class Sample>
void runBlock(const Vector::Kernels* kernels, FormCoefficients<Form> sections,
              ChannelStates& states, std::size_t first, std::size_t lanes, Sample* const* channel,
              std::size_t stride, std::size_t frames, bool withOffset, const Ramp* ramp) {
    std::size_t ramped = 0;
    if constexpr (!std::is_same_v<Form, ModulatedForm>) {
        if (ramp && ramp->done + 1 < ramp->length && !sections.empty()) {
            using Ramping = RampingForm<Form>;
            ramped = std::min(frames, ramp->length - 1 - ramp->done);
            const FormCoefficients<Ramping> moving(ramp->sections, sections.size());
            const double frame = static_cast<double>(ramp->done + 1);
            if constexpr (std::is_same_v<Sample, double>) {
                runChannels<Ramping>(kernels, moving, states, first, lanes, channel, stride, ramped,
                                     withOffset, frame);
            } else {
                constexpr std::size_t piece = 128;
                double buffer[Vector::channelsAcrossLanesWidth][piece];
                double* pieceChannel[Vector::channelsAcrossLanesWidth];
                for (std::size_t c = 0; c < lanes; ++c) pieceChannel[c] = buffer[c];
                for (std::size_t start = 0; start < ramped; start += piece) {
                    const std::size_t m = std::min(piece, ramped - start);
                    for (std::size_t c = 0; c < lanes; ++c)
                        for (std::size_t i = 0; i < m; ++i)
                            buffer[c][i] = static_cast<double>(channel[c][(start + i) * stride]);
                    runChannels<Ramping>(kernels, moving, states, first, lanes, pieceChannel, 1, m,
                                         withOffset, frame + static_cast<double>(start));
                    for (std::size_t c = 0; c < lanes; ++c)
                        for (std::size_t i = 0; i < m; ++i)
                            channel[c][(start + i) * stride] = fromDouble<Sample>(buffer[c][i]);
                }
            }
        }
    }
    if (ramped == frames) return;
    Sample* rest[Vector::channelsAcrossLanesWidth];
    for (std::size_t c = 0; c < lanes; ++c) rest[c] = channel[c] + ramped * stride;
    runChannels<Form>(kernels, sections, states, first, lanes, rest, stride, frames - ramped,
                      withOffset, 0.0);
}

}  // namespace

bool modulatedSectionsInLanes(int sections, std::size_t frames) {
    const Vector::Kernels* kernels = vectorKernels();
    return kernels && sectionsAcrossLanesPay(sections, frames) &&
           sections <= kernels->sectionsAcrossLanesCapacity;
}

void modulationPrepass(const ModulationBlock& block) {
    if (const Vector::Kernels* kernels = vectorKernels())
        kernels->modulationPrepass(block);
    else
        modulationPrepassScalar(block);
}

template <class Sample, class Form>
void processPlanar(FormCoefficients<Form> sections, ChannelStates& states, Sample* const* channels,
                   std::size_t frames, bool denormalOffset, const Ramp* ramp) {
    const FlushDenormals flush(!denormalOffset);
    const Vector::Kernels* kernels = vectorKernels();
    const std::size_t width = blockWidth(kernels);
    for (std::size_t c = 0; c < states.channels(); c += width) {
        const std::size_t lanes = std::min(width, states.channels() - c);
        runBlock<Form>(kernels, sections, states, c, lanes, channels + c, 1, frames, denormalOffset,
                       ramp);
    }
}

template <class Sample, class Form>
void processInterleaved(FormCoefficients<Form> sections, ChannelStates& states, Sample* frames,
                        std::size_t frameCount, bool denormalOffset, const Ramp* ramp) {
    const FlushDenormals flush(!denormalOffset);
    const Vector::Kernels* kernels = vectorKernels();
    const std::size_t width = blockWidth(kernels), channels = states.channels();
    Sample* channel[Vector::channelsAcrossLanesWidth];
    for (std::size_t c = 0; c < channels; c += width) {
        const std::size_t lanes = std::min(width, channels - c);
        for (std::size_t i = 0; i < lanes; ++i) channel[i] = frames + c + i;
        runBlock<Form>(kernels, sections, states, c, lanes, channel, channels, frameCount,
                       denormalOffset, ramp);
    }
}

#define VEXA_ENGINE_INSTANTIATE(Sample, Form)                                                  \
    template void processPlanar<Sample, Form>(FormCoefficients<Form>, ChannelStates&,          \
                                              Sample* const*, std::size_t, bool, const Ramp*); \
    template void processInterleaved<Sample, Form>(FormCoefficients<Form>, ChannelStates&,     \
                                                   Sample*, std::size_t, bool, const Ramp*);
#define VEXA_ENGINE_INSTANTIATE_FORM(Form) \
    VEXA_ENGINE_INSTANTIATE(double, Form)  \
    VEXA_ENGINE_INSTANTIATE(float, Form)   \
    VEXA_ENGINE_INSTANTIATE(std::int32_t, Form)
VEXA_ENGINE_INSTANTIATE_FORM(DirectFormIIForm)
VEXA_ENGINE_INSTANTIATE_FORM(TransposedDirectFormIIForm)
VEXA_ENGINE_INSTANTIATE_FORM(StateVariableForm)
VEXA_ENGINE_INSTANTIATE_FORM(ModulatedForm)
#undef VEXA_ENGINE_INSTANTIATE_FORM
#undef VEXA_ENGINE_INSTANTIATE

}  // namespace Dsp
