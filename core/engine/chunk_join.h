// Joining chunks of a signal that were filtered from the zero state. A cascade of a fixed design
// is linear in its state and its input in every structure, so the state after a frame without
// input is A s for one matrix A (2 x sections square), found here from the structure's own step
// on unit states; a chunk's end state is its zero-state end plus A^frames times its start state,
// and its output its zero-state output plus the start state's response without input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/design/double_double.h"
#include "core/engine/engine.h"
#include "core/engine/sample.h"

namespace Dsp {

// A cascade's state as one vector: section k's two state numbers at 2k and 2k + 1.
// One frame of the cascade without input or offset, in place; returns the frame's output. T is
// double, or DoubleDouble for the transition matrix.
template <class Form, class T>
T freeStep(FormCoefficients<Form> sections, T* state) {
    T x = 0.0;
    for (std::size_t k = 0; k < sections.size(); ++k)
        x = Form::step(sections[k], state[2 * k], state[2 * k + 1], x, T(0.0));
    return x;
}

// Adds to `frames` samples `stride` apart the response of the cascade's state `start` (2 x
// sections values) without input, rounding each sum once to the sample type. The engine's
// kernels run it, a piece of piece.size() frames at a time through `piece`, on `history` (one
// per section).
template <class Form, class Sample>
void addStartResponse(FormCoefficients<Form> sections, const double* start, Sample* out,
                      std::size_t stride, std::size_t frames, std::span<double> piece,
                      std::span<DirectFormII> history) {
    const std::size_t n = sections.size();
    for (std::size_t k = 0; k < n; ++k) history[k] = {start[2 * k], start[2 * k + 1]};
    DenormalPrevention noOffset;
    ChannelStates state(history.first(n), std::span<DenormalPrevention>(&noOffset, 1),
                        static_cast<int>(n));
    for (std::size_t done = 0; done < frames;) {
        const std::size_t count = std::min(piece.size(), frames - done);
        double* response = piece.data();
        std::fill_n(response, count, 0.0);
        processPlanar<double, Form>(sections, state, &response, count, false);
        for (std::size_t i = 0; i < count; ++i) {
            Sample& sample = out[(done + i) * stride];
            sample = fromDouble<Sample>(static_cast<double>(sample) + response[i]);
        }
        done += count;
    }
}

// The state-transition matrix of one design, its power for a chunk length and the frames a start
// state's response needs. The matrix, its powers and the carried states are found in
// double-double: with poles near z = 1 the entries of A^frames are far larger than the state they
// give (their terms cancel), and double precision would lose the state. Storage grows with the
// section count and is kept: preparing the same or a smaller design again allocates nothing.
class StateTransition {
public:
    // Finds the matrix of these sections in Form's structure, unless it holds it already.
    template <class Form>
    void prepare(FormCoefficients<Form> sections) {
        const std::size_t bytes = sections.size_bytes();
        if (form == &formTag<Form> && key.size() == bytes &&
            (bytes == 0 || std::memcmp(key.data(), sections.data(), bytes) == 0))
            return;
        form = &formTag<Form>;
        key.resize(bytes);
        if (bytes > 0) std::memcpy(key.data(), sections.data(), bytes);
        n = 2 * sections.size();
        step.resize(n * n);
        for (std::size_t j = 0; j < n; ++j) {
            DoubleDouble* column = unit(j);
            freeStep<Form>(sections, column);
            for (std::size_t i = 0; i < n; ++i) step[i * n + j] = column[i];
        }
        findDecay();
        powerFrames = SIZE_MAX;  // the kept power was another design's
    }

    std::size_t size() const { return n; }
    // Frames after which the response of any start state s stays below 2^-56 of the first
    // output's scale (the sum of |output row| times max |s|): frames beyond those are rounding.
    // SIZE_MAX for a design whose response does not decay so (poles on or near the unit circle).
    std::size_t decayFrames() const { return decay; }
    // out = zeroEnd + A^frames start (out may be zeroEnd); A^frames is kept for the next call of
    // the same length.
    void carry(const double* start, const double* zeroEnd, std::size_t frames, double* out);

private:
    template <class>
    static constexpr char formTag = 0;

    DoubleDouble* unit(std::size_t j);
    void findDecay();
    void preparePower(std::size_t frames);

    const void* form = nullptr;
    std::vector<unsigned char> key;
    std::size_t n = 0, decay = 0, powerFrames = 0;
    std::vector<DoubleDouble> step, power, base, product, vector;
};

}  // namespace Dsp
