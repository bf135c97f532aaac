// One long signal filtered on several cores, and the chunk steps for engines that run chunks
// elsewhere (processes, machines).
//
// The cascade of a fixed design is linear in its state and its input, in every structure. So a
// chunk's output is its output from the zero state plus the response of its start state to no
// input, and its end state is its end state from the zero state plus the start state carried
// through the chunk (the one-step state-transition matrix, 2 x sections square, to the power of
// the chunk's length). Chunks run from the zero state side by side; the states are carried in
// order, one small matrix-vector product a chunk; each chunk then adds the response of its start
// state, over the frames where that response is above rounding (bounded from the norms of the
// matrix's powers), or over the whole chunk for designs whose response does not decay within it
// (poles very near the unit circle: still exact, slower). Exact within rounding, not the bits of
// Process.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vexa/export.h"

namespace Vexa::Tessel {

class FilterNet;

struct ParallelOptions {
    unsigned threads = 0;         // 0: std::thread::hardware_concurrency()
    std::size_t chunkFrames = 0;  // 0: chosen by the library
};

// A state between chunks, for ZeroStateChunk, CarryState and AddStartResponse: per channel, per
// section, the structure's two state numbers (as FilterState orders them). The members after
// `values` let the steps refuse a state of another design, or one used in the wrong place; a
// state built by hand (values only, the rest left as they are) is taken as the start of a
// signal, of the design it is given with.
struct ChunkState {
    std::vector<double> values;
    // A fingerprint of the design (its sections, structure and channel count) the state belongs
    // to; 0 for a state built by hand.
    std::uint64_t design = 0;
    // What the state is: the start state of a chunk (carried, or built by hand), or the end state
    // of a chunk filtered from the zero state, and then that chunk's frame count.
    enum class Kind : std::uint8_t { Start, ZeroStateEnd } kind = Kind::Start;
    std::size_t chunkFrames = 0;
    // A start state's frame in the signal (the frames carried to it), so that an engine can check
    // a chunk's place before adding its start response; 0 for a state built by hand.
    std::size_t frame = 0;
};

// Filters a chunk in place from the zero state and returns its end state (Kind::ZeroStateEnd).
// The chunk holds frames one after another, the channels of a frame side by side (as
// ProcessInterleaved); the design's own state is neither used nor changed. The steps run without
// the alternating anti-denormal offset (a chunk does not know its place in the signal): joined,
// they give the output of a handle with SetDenormalOffset(false). A chunk that is empty or not a
// multiple of ChannelCount() frames, or holds a sample that is not finite, throws
// Vexa::ArgumentOutOfRangeError before anything changes; a handle whose design is ramping (a
// Redesign with rampFrames still running) or holds no filter throws Vexa::InvalidOperationError.
VEXA_EXPORT ChunkState ZeroStateChunk(const FilterNet& design, std::span<double> chunk);
// The start state of the next chunk: chunkEnd (ZeroStateChunk's result for the chunk of
// chunkFrames frames that start begins) plus start carried through those frames. A state of
// another design or size, a start that is a chunk's end or a chunkEnd that is not one, a
// chunkEnd of another frame count, or values that are not finite throw
// Vexa::ArgumentOutOfRangeError.
VEXA_EXPORT ChunkState CarryState(const FilterNet& design, const ChunkState& start,
                                  const ChunkState& chunkEnd, std::size_t chunkFrames);
// Adds to a chunk that ZeroStateChunk filtered the response of its start state, which completes
// its output. The errors of CarryState for start, and those of ZeroStateChunk for the chunk.
VEXA_EXPORT void AddStartResponse(const FilterNet& design, const ChunkState& start,
                                  std::span<double> chunk);

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
