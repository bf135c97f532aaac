// The chunk steps of vexa/tessel/parallel.h, for engines that run a signal's chunks elsewhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/tessel/handle/processor.h"
#include "core/engine/chunk_join.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_net.h"
#include "vexa/tessel/parallel.h"

namespace Vexa::Tessel {

namespace {

// FNV-1a over the bytes of the sections' step coefficients, the structure and the channel count:
// two designs that run differently differ here (but for a collision of 64 bits).
template <class Form>
std::uint64_t fingerprint(Dsp::FormCoefficients<Form> sections, Structure structure,
                          std::size_t channels) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    auto mix = [&](const void* bytes, std::size_t size) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ b[i]) * 0x100000001b3u;
    };
    mix(sections.data(), sections.size_bytes());
    mix(&structure, sizeof structure);
    mix(&channels, sizeof channels);
    // Zero is kept free as the mark of a start state tied to no design, which checkState accepts
    // for any design.
    return hash == 0 ? 1 : hash;
}

// Chunks need a fixed design.
template <class Processor>
Processor& fixedDesign(Processor& p) {
    // During a ramp the coefficients change from frame to frame, while the fingerprint and the
    // state transition describe a single set of them.
    if (p.rampFramesLeft() > 0)
        throw InvalidOperationError(
            "The design is ramping to another: chunks need a fixed design (let the ramp end "
            "first).");
    return p;
}

// Returns the frame count: 6 samples in 2 channels are 3 frames, and 7 samples are refused.
std::size_t checkedChunk(std::span<const double> chunk, std::size_t channels) {
    if (chunk.empty()) throw ArgumentOutOfRangeError("A chunk needs at least one frame.");
    if (chunk.size() % channels != 0)
        throw ArgumentOutOfRangeError("The chunk's " + std::to_string(chunk.size()) +
                                      " samples are not whole frames of " +
                                      std::to_string(channels) + " channels.");
    // A NaN or infinity would enter the recursive state and spread to later chunks through
    // CarryState. The whole chunk is scanned before the callers change a sample.
    for (std::size_t i = 0; i < chunk.size(); ++i)
        if (!std::isfinite(chunk[i]))
            throw ArgumentOutOfRangeError("Sample " + std::to_string(i) +
                                          " of the chunk is not finite.");
    return chunk.size() / channels;
}

void checkState(const ChunkState& state, const char* name, ChunkState::Kind kind,
                std::uint64_t design, std::size_t values) {
    // The size is tested first, so a state with no values is refused with the count it should
    // hold.
    if (state.values.size() != values)
        throw ArgumentOutOfRangeError(std::string(name) + " holds " +
                                      std::to_string(state.values.size()) +
                                      " values; this design's state holds " +
                                      std::to_string(values) + " (channels x sections x 2).");
    // A start state with design 0 passes here, which lets a signal begin from zeros without
    // knowing the fingerprint.
    if (state.design != design && !(kind == ChunkState::Kind::Start && state.design == 0))
        throw ArgumentOutOfRangeError(std::string(name) + " is the state of another design.");
    if (state.kind != kind)
        throw ArgumentOutOfRangeError(
            std::string(name) +
            (kind == ChunkState::Kind::Start
                 ? " is the end state of a chunk from the zero state, not a chunk's start state: "
                   "carry it with CarryState first."
                 : " is not the end state ZeroStateChunk gave for a chunk."));
    for (double v : state.values)
        if (!std::isfinite(v))
            throw ArgumentOutOfRangeError(std::string(name) + " holds a value that is not finite.");
}

}  // namespace

// Filters the chunk in place as if silence came before it and returns the state it ends in. The
// delays live in a local object, not in the handle's own states, so the chunks of a signal can be
// run in any order and joined afterwards.
ChunkState ZeroStateChunk(const FilterNet& design, std::span<double> chunk) {
    auto& p = fixedDesign(design.checkedProcessor());
    const std::size_t channels = p.states.channels(), n = p.numSections;
    const std::size_t frames = checkedChunk(chunk, channels);
    ChunkState end;
    end.kind = ChunkState::Kind::ZeroStateEnd;
    end.chunkFrames = frames;
    end.values.resize(channels * n * 2);
    Dsp::ChannelStates states(channels, static_cast<int>(n));
    // The form argument is there for its type alone, and the ramp is ignored because fixedDesign
    // has refused a ramping design.
    p.run([&](auto form, auto sections, const Dsp::Ramp*) {
        using Form = decltype(form);
        end.design = fingerprint<Form>(sections, p.structure, channels);
        Dsp::processInterleaved<double, Form>(sections, states, chunk.data(), frames, false);
    });
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t s = 0; s < n; ++s) {
            // Two delays per section, sections within channels. With 2 channels and 3 sections,
            // channel 1, section 2 lands at (1 * 3 + 2) * 2 = 10 and 11, the last of 12 values.
            end.values[(c * n + s) * 2] = states.history(c)[s].delay1;
            end.values[(c * n + s) * 2 + 1] = states.history(c)[s].delay2;
        }
    return end;
}

// The filter is linear, so the true state after a chunk is its zero-state end plus what remains of
// the start state after chunkFrames frames. The result is the start state of the following chunk,
// so carries go in signal order, though the chunks themselves need not.
ChunkState CarryState(const FilterNet& design, const ChunkState& start, const ChunkState& chunkEnd,
                      std::size_t chunkFrames) {
    auto& p = fixedDesign(design.checkedProcessor());
    const std::size_t channels = p.states.channels(), size = 2 * p.numSections;
    ChunkState next;
    next.values.resize(channels * size);
    p.run([&](auto form, auto sections, const Dsp::Ramp*) {
        using Form = decltype(form);
        next.design = fingerprint<Form>(sections, p.structure, channels);
        // The checks sit inside run because the fingerprint needs the form's type and the sections
        // that run hands over.
        checkState(start, "The start state", ChunkState::Kind::Start, next.design,
                   next.values.size());
        checkState(chunkEnd, "The chunk's end state", ChunkState::Kind::ZeroStateEnd, next.design,
                   next.values.size());
        // A wrong count would let the start state decay over the wrong number of frames and would
        // shift the frame position of later chunks.
        if (chunkEnd.chunkFrames != chunkFrames)
            throw ArgumentOutOfRangeError("The chunk's end state is of a chunk of " +
                                          std::to_string(chunkEnd.chunkFrames) + " frames, not " +
                                          std::to_string(chunkFrames) + ".");
        next.frame = start.frame + chunkFrames;
        Dsp::StateTransition transition;
        transition.prepare<Form>(sections);
        // A channel's values form one run of two per section, so with 3 sections channel 1 starts
        // at index 6.
        for (std::size_t c = 0; c < channels; ++c)
            transition.carry(start.values.data() + c * size, chunkEnd.values.data() + c * size,
                             chunkFrames, next.values.data() + c * size);
    });
    return next;
}

// Adds to a chunk already filtered by ZeroStateChunk the ringing its start state causes, which
// gives the output of an unbroken run. It adds in place, so it must be applied once per chunk.
void AddStartResponse(const FilterNet& design, const ChunkState& start, std::span<double> chunk) {
    auto& p = fixedDesign(design.checkedProcessor());
    const std::size_t channels = p.states.channels(), size = 2 * p.numSections;
    p.run([&](auto form, auto sections, const Dsp::Ramp*) {
        using Form = decltype(form);
        checkState(start, "The start state", ChunkState::Kind::Start,
                   fingerprint<Form>(sections, p.structure, channels), channels * size);
        const std::size_t frames = checkedChunk(chunk, channels);
        Dsp::StateTransition transition;
        transition.prepare<Form>(sections);
        // Beyond decayFrames the start state's share is treated as spent. If that is 3000 frames,
        // a chunk of 10000 has only its first 3000 changed.
        const std::size_t reached = std::min(frames, transition.decayFrames());
        // Scratch space capped at 2048 values, so its size does not grow with the chunk.
        std::vector<double> piece(std::min<std::size_t>(reached, 2048));
        std::vector<Dsp::DirectFormII> history(size / 2);
        // Samples are interleaved: channel c starts at offset c and advances by the channel count.
        for (std::size_t c = 0; c < channels; ++c)
            Dsp::addStartResponse<Form>(sections, start.values.data() + c * size, chunk.data() + c,
                                        channels, reached, piece, history);
    });
}

}  // namespace Vexa::Tessel
