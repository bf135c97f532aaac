// What a filter handle runs: its own copy of the sections' coefficients, their parameters in the
// handle's structure with the ramp between two designs, and the running state of every channel,
// all sized once for the largest section count the handle can reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/structures.h"
#include "core/filter.h"
#include "vexa/errors.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

struct FilterNet::Processor {
    using Coefficients = Dsp::BiquadBase::Coefficients;

    Processor(const Dsp::Filter& design, std::size_t channelCount, Structure structure_)
        : Processor(std::vector<Coefficients>(static_cast<std::size_t>(design.getMaxSections())),
                    false, channelCount, structure_) {
        prepare(design);
        load(design, 0);
    }

    Processor(std::vector<Coefficients> sections, std::size_t channelCount, Structure structure_)
        : Processor(std::move(sections), true, channelCount, structure_) {
        prepare(std::span<const Coefficients>(coefficients.data(), numSections));
        commit(0);
    }

    // The form parameters of the design's sections, kept aside for load(); a section the
    // structure cannot run throws Vexa::ArgumentOutOfRangeError and changes nothing else.
    void prepare(const Dsp::Filter& design) {
        pendingSections = static_cast<std::size_t>(design.getNumSections());
        for (std::size_t k = 0; k < pendingSections; ++k)
            pending[k] = formParameters(design.getSection(static_cast<int>(k)).normalized(), k);
    }

    // Takes the design prepare() saw; allocates nothing. The states of sections that remain
    // keep running, those of sections the design did not have before start from zero. With
    // rampFrames > 0 (same section count), the sections move to the design over that many
    // frames from where they stand.
    void load(const Dsp::Filter& design, std::size_t rampFrames) {
        const std::size_t previous = numSections;
        numSections = pendingSections;
        for (std::size_t k = 0; k < numSections; ++k)
            coefficients[k] = design.getSection(static_cast<int>(k)).normalized();
        states.reset(static_cast<int>(std::min(previous, numSections)));
        commit(rampFrames);
    }

    template <class Sample>
    void processPlanar(Sample* const* channels, std::size_t frames, bool denormalOffset) {
        run([&](auto form, auto sections, const Dsp::Ramp* ramp) {
            Dsp::processPlanar<Sample, decltype(form)>(sections, states, channels, frames,
                                                       denormalOffset, ramp);
        });
        advance(frames);
    }

    template <class Sample>
    void processInterleaved(Sample* frames, std::size_t frameCount, bool denormalOffset) {
        run([&](auto form, auto sections, const Dsp::Ramp* ramp) {
            Dsp::processInterleaved<Sample, decltype(form)>(sections, states, frames, frameCount,
                                                            denormalOffset, ramp);
        });
        advance(frameCount);
    }

    std::size_t rampFramesLeft() const { return rampLength - rampDone; }
    void endRamp() { rampDone = rampLength = 0; }

    // Where section k stands, in the structure's parameters: the frame the ramp runs next, or
    // the design.
    Dsp::FormParameters current(std::size_t k) const {
        if (rampLength == 0) return target[k];
        Dsp::FormParameters p;
        for (std::size_t m = 0; m < p.size(); ++m)
            p[m] = ramp[k].from[m] + ramp[k].step[m] * static_cast<double>(rampDone);
        return p;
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

    Structure structure;
    std::vector<Coefficients> coefficients;  // the sections of the design, normalised
    std::size_t numSections = 0;
    // Per section: the parameters in the structure of the design (target), of a prepared one
    // (pending), and the ramp's start and increment per frame.
    std::vector<Dsp::FormParameters> target, pending;
    std::vector<Dsp::RampCoefficients<double>> ramp;
    std::size_t pendingSections = 0;
    std::vector<Dsp::StateVariableCoefficients<double>> stateVariable;  // steady, of target
    std::size_t rampDone = 0, rampLength = 0;  // no ramp runs when both are 0
    Dsp::ChannelStates states;
    // Room to sort one call's channel arrays, without allocating, to find two that are the same.
    std::vector<const void*> channelOrder;

private:
    // All the given sections run (loaded), or none yet (storage for a design).
    Processor(std::vector<Coefficients> sections, bool loaded, std::size_t channelCount,
              Structure structure_)
        : structure(structure_),
          coefficients(std::move(sections)),
          numSections(loaded ? coefficients.size() : 0),
          target(coefficients.size()),
          pending(coefficients.size()),
          ramp(coefficients.size()),
          stateVariable(coefficients.size()),
          states(makeStates(channelCount, static_cast<int>(coefficients.size()))),
          channelOrder(channelCount) {}

    void prepare(std::span<const Coefficients> sections) {
        pendingSections = sections.size();
        for (std::size_t k = 0; k < sections.size(); ++k)
            pending[k] = formParameters(sections[k], k);
    }

    Dsp::FormParameters formParameters(const Coefficients& section, std::size_t index) const {
        if (structure != Structure::StateVariable) return Dsp::directFormParameters(section);
        if (const auto p = Dsp::stateVariableParameters(section)) return *p;
        throw ArgumentOutOfRangeError(
            "Section " + std::to_string(index) +
            " has a pole on or outside the unit circle: the state-variable structure cannot run "
            "it.");
    }

    void commit(std::size_t rampFrames) {
        for (std::size_t k = 0; k < numSections; ++k) {
            if (rampFrames > 0) {
                Dsp::RampCoefficients<double>& r = ramp[k];
                r.from = current(k);
                for (std::size_t m = 0; m < r.from.size(); ++m)
                    r.step[m] = (pending[k][m] - r.from[m]) / static_cast<double>(rampFrames);
            }
            target[k] = pending[k];
            stateVariable[k] = Dsp::stateVariableCoefficients(target[k]);
        }
        rampDone = 0;
        rampLength = rampFrames;
    }

    void advance(std::size_t frames) {
        rampDone += std::min(frames, rampFramesLeft());
        if (rampDone == rampLength) endRamp();
    }

    template <class Run>
    void run(Run runForm) {
        const Dsp::Ramp moving{ramp.data(), rampDone, rampLength};
        const Dsp::Ramp* running = rampLength > 0 ? &moving : nullptr;
        switch (structure) {
            case Structure::DirectFormII:
                return runForm(Dsp::DirectFormIIForm(), sections(), running);
            case Structure::TransposedDirectFormII:
                return runForm(Dsp::TransposedDirectFormIIForm(), sections(), running);
            case Structure::StateVariable:
                return runForm(Dsp::StateVariableForm(),
                               Dsp::FormCoefficients<Dsp::StateVariableForm>(stateVariable.data(),
                                                                             numSections),
                               running);
        }
    }
};

}  // namespace Vexa::Tessel
