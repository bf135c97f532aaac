/*
 * Filters a whole signal in place twice, forwards and then backwards, so the phase shifts of the
 * two passes cancel and the magnitude response applies twice. The filter's sections are copied out
 * and checked first, then the signal is extended at both ends in a separate buffer. Both passes
 * run over that buffer, each seeded from its own first sample, and the middle is copied back at
 * the end. The caller's samples therefore stay untouched when a check throws.
 */
#include "vexa/tessel/forward_backward.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/steady_state.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using Coefficients = Dsp::BiquadBase::Coefficients;

std::vector<Coefficients> sectionsOf(const FilterNet& filter) {
    if (filter.ChannelCount() != 1)
        throw InvalidOperationError("FilterForwardBackward filters one channel; this handle has " +
                                    std::to_string(filter.ChannelCount()) + ".");
    std::vector<Coefficients> sections;
    for (const Section& s : filter.GetSections())
        sections.push_back({s.b0, s.b1, s.b2, s.a1, s.a2});
    if (!Dsp::hasSteadyState(sections))
        throw InvalidOperationError(
            "FilterForwardBackward needs a steady state to start from: a section it passes DC to "
            "has a pole at z = 1.");
    return sections;
}

// The pad is three times the filter's effective length in taps. One full second-order section
// gives 3 * (2 + 1 - 0) = 9; with both b2 and a2 zero it gives 3 * (2 + 1 - 1) = 6. The smaller
// count is taken because the length shrinks only when numerator and denominator both do.
std::size_t defaultPadLength(std::span<const Coefficients> sections) {
    const auto count = [&](auto zero) {
        return static_cast<std::size_t>(std::count_if(sections.begin(), sections.end(), zero));
    };
    const std::size_t b2Zero = count([](const Coefficients& c) { return c.b2 == 0; });
    const std::size_t a2Zero = count([](const Coefficients& c) { return c.a2 == 0; });
    return 3 * (2 * sections.size() + 1 - std::min(b2Zero, a2Zero));
}

// One pass over the whole of `signal`, started from the steady state for its first sample (from
// rest when that sample is not finite or its state would overflow: the output is then not finite
// either way).
void filterFromSteadyState(std::span<const Coefficients> sections, Dsp::ChannelStates& states,
                           std::vector<double>& signal) {
    if (!Dsp::setSteadyState(sections, states.history(0), signal.front())) states.reset();
    double* channel = signal.data();
    Dsp::processPlanar(sections, states, &channel, signal.size(), false);
}

void forwardBackward(std::span<const Coefficients> sections, std::span<double> data,
                     std::size_t pad) {
    const std::size_t n = data.size();
    // The extension reads up to data[pad], so n must exceed pad. This also refuses an empty
    // signal, even with pad 0, before data[0] or front() is read.
    if (n <= pad)
        throw ArgumentOutOfRangeError("FilterForwardBackward: the signal of " + std::to_string(n) +
                                      " samples must be longer than the pad length (" +
                                      std::to_string(pad) + " samples)");
    std::vector<double> extended(n + 2 * pad);
    std::copy(data.begin(), data.end(), extended.begin() + static_cast<std::ptrdiff_t>(pad));
    // Each end is reflected through its end sample, which keeps level and slope continuous: 1, 2,
    // 4 with pad 2 becomes -2, 0, 1, 2, 4, 6, 7.
    for (std::size_t k = 1; k <= pad; ++k) {
        extended[pad - k] = 2 * data[0] - data[k];
        extended[pad + n - 1 + k] = 2 * data[n - 1] - data[n - 1 - k];
    }
    Dsp::ChannelStates states(1, static_cast<int>(std::max<std::size_t>(sections.size(), 1)));
    filterFromSteadyState(sections, states, extended);
    std::reverse(extended.begin(), extended.end());
    filterFromSteadyState(sections, states, extended);
    // The backward pass's output runs from the end: sample i of data is at n + pad - 1 - i.
    for (std::size_t i = 0; i < n; ++i) data[i] = extended[n + pad - 1 - i];
}

}  // namespace

void FilterForwardBackward(const FilterNet& filter, std::span<double> data) {
    const std::vector<Coefficients> sections = sectionsOf(filter);
    forwardBackward(sections, data, defaultPadLength(sections));
}

void FilterForwardBackward(const FilterNet& filter, std::span<double> data, std::size_t padLength) {
    // The temporary vector lives until the full call ends, so the span over it stays valid.
    forwardBackward(sectionsOf(filter), data, padLength);
}

}  // namespace Vexa::Tessel
