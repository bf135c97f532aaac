// What a filter handle runs: its own copy of the design's coefficients and the running state of
// every channel, both sized once for the design's largest section count.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/engine.h"
#include "core/filter.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

struct FilterNet::Processor {
    Processor(const Dsp::Filter& design, std::size_t channelCount)
        : coefficients(static_cast<std::size_t>(design.getMaxSections())),
          states(channelCount, design.getMaxSections()) {
        load(design);
    }

    // Takes the design's current sections; allocates nothing.
    void load(const Dsp::Filter& design) {
        numSections = static_cast<std::size_t>(design.getNumSections());
        for (std::size_t k = 0; k < numSections; ++k)
            coefficients[k] = design.getSection(static_cast<int>(k)).normalized();
    }

    Dsp::SectionCoefficients sections() const { return {coefficients.data(), numSections}; }

    template <class Sample>
    void processPlanar(Sample* const* channels, std::size_t frames) {
        Dsp::processPlanar(sections(), states, channels, frames, denormalOffset);
    }

    template <class Sample>
    void processOneChannel(std::span<Sample> data) {
        if (data.empty()) throw IndexOutOfRangeError("Cannot process an empty sample array.");
        Sample* channel = data.data();
        processPlanar(&channel, data.size());
    }

    std::vector<Dsp::BiquadBase::Coefficients> coefficients;
    std::size_t numSections = 0;
    Dsp::ChannelStates states;
    bool denormalOffset = true;
};

}  // namespace Vexa::Tessel
