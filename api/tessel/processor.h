// What a filter handle runs: its own copy of the sections' coefficients and the running state of
// every channel, both sized once for the largest section count the handle can reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/filter.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

struct FilterNet::Processor {
    using Coefficients = Dsp::BiquadBase::Coefficients;

    Processor(const Dsp::Filter& design, std::size_t channelCount)
        : coefficients(static_cast<std::size_t>(design.getMaxSections())),
          states(makeStates(channelCount, design.getMaxSections())),
          channelOrder(channelCount) {
        load(design);
    }

    Processor(std::vector<Coefficients> sections, std::size_t channelCount)
        : coefficients(std::move(sections)),
          numSections(coefficients.size()),
          states(makeStates(channelCount, static_cast<int>(coefficients.size()))),
          channelOrder(channelCount) {}

    // Takes the design's current sections; allocates nothing. The histories of sections that
    // remain keep running, those of sections the design did not have before start from zero.
    void load(const Dsp::Filter& design) {
        const std::size_t previous = numSections;
        numSections = static_cast<std::size_t>(design.getNumSections());
        for (std::size_t k = 0; k < numSections; ++k)
            coefficients[k] = design.getSection(static_cast<int>(k)).normalized();
        states.reset(static_cast<int>(std::min(previous, numSections)));
    }

    // A channel count whose states would not fit in memory is refused before any size
    // computation can wrap.
    static Dsp::ChannelStates makeStates(std::size_t channelCount, int maxSections) {
        const std::size_t perChannel =
            static_cast<std::size_t>(std::max(maxSections, 1)) * sizeof(Dsp::DirectFormII) +
            sizeof(Dsp::DenormalPrevention);
        if (channelCount > static_cast<std::size_t>(PTRDIFF_MAX) / perChannel)
            throw ArgumentOutOfRangeError(
                "The channel count is too large for the memory it needs.");
        return Dsp::ChannelStates(channelCount, maxSections);
    }

    Dsp::SectionCoefficients sections() const { return {coefficients.data(), numSections}; }

    std::vector<Coefficients> coefficients;
    std::size_t numSections = 0;
    Dsp::ChannelStates states;
    // Room to sort one call's channel arrays, without allocating, to find two that are the same.
    std::vector<const void*> channelOrder;
};

}  // namespace Vexa::Tessel
