// What a filter handle runs: its own copy of the sections' coefficients, their parameters in the
// handle's structure with the ramp between two designs, and the running state of every channel,
// all sized once for the largest section count the handle can reach.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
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
        : Processor(static_cast<std::size_t>(design.getMaxSections()), channelCount, structure_) {
        prepare(design);
        load(design, 0);
    }

    Processor(std::span<const Coefficients> sections, std::size_t channelCount,
              Structure structure_)
        : Processor(sections.size(), channelCount, structure_) {
        std::copy(sections.begin(), sections.end(), coefficients.begin());
        numSections = sections.size();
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

    Dsp::SectionCoefficients sections() const { return {coefficients.data(), numSections}; }

    Structure structure;

private:
    // Every array below lives in this one block, so that building a handle allocates once.
    // Declared first: the views are carved from it in the constructor.
    std::unique_ptr<std::byte[]> storage;

public:
    std::span<Coefficients> coefficients;  // the sections of the design, normalised
    std::size_t numSections = 0;
    // Per section: the parameters in the structure of the design (target), of a prepared one
    // (pending), and the ramp's start and increment per frame.
    std::span<Dsp::FormParameters> target, pending;
    std::span<Dsp::RampCoefficients<double>> ramp;
    std::size_t pendingSections = 0;
    std::span<Dsp::StateVariableCoefficients<double>> stateVariable;  // steady, of target
    std::size_t rampDone = 0, rampLength = 0;  // no ramp runs when both are 0
    // Room to sort one call's channel arrays, without allocating, to find two that are the same.
    std::span<const void*> channelOrder;
    // Declared after every view: its initialiser carves them all, which must come after their
    // own (empty) initialisation.
    Dsp::ChannelStates states;

    // The views point into storage: a copy would share it.
    Processor(const Processor&) = delete;
    Processor& operator=(const Processor&) = delete;

private:
    // The offsets of the arrays in one block, each aligned for its type: computed once to size
    // the block, then again to carve it.
    struct Layout {
        std::size_t size = 0;
        template <class T>
        std::size_t place(std::size_t count) {
            static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
            static_assert(std::is_trivially_destructible_v<T>);  // the block is freed as bytes
            size = (size + alignof(T) - 1) / alignof(T) * alignof(T);
            const std::size_t at = size;
            size += count * sizeof(T);
            return at;
        }
    };

    // The states are value-initialised: the histories start at zero and the offsets at their
    // first sign. The other arrays are left as they come (written before read: the sections up
    // to numSections by every load, the ramp before a ramp runs, the channel order by each call
    // that sorts it); zeroing them cost about an eighth of building a handle.
    enum class Fill { Zero, None };
    template <class T>
    std::span<T> carve(Layout& layout, std::size_t count, Fill fill = Fill::None) {
        T* first = reinterpret_cast<T*>(storage.get() + layout.place<T>(count));
        if (fill == Fill::Zero)
            std::uninitialized_value_construct_n(first, count);
        else
            std::uninitialized_default_construct_n(first, count);
        return {std::launder(first), count};
    }

    // A channel count whose states would not fit in memory is refused before any size
    // computation can wrap.
    static std::size_t checkedChannelCount(std::size_t channelCount, std::size_t maxSections) {
        const std::size_t perSection = sizeof(Coefficients) + 2 * sizeof(Dsp::FormParameters) +
                                       sizeof(Dsp::RampCoefficients<double>) +
                                       sizeof(Dsp::StateVariableCoefficients<double>);
        const std::size_t perChannel =
            std::max<std::size_t>(maxSections, 1) * sizeof(Dsp::DirectFormII) +
            sizeof(Dsp::DenormalPrevention) + sizeof(const void*);
        // Room for the per-section arrays and the padding between the arrays.
        const std::size_t fixed = maxSections * perSection + 64;
        if (channelCount > (static_cast<std::size_t>(PTRDIFF_MAX) - fixed) / perChannel)
            throw ArgumentOutOfRangeError(
                "The channel count is too large for the memory it needs.");
        return channelCount;
    }

    // Every array sized for maxSections sections and channelCount channels; no section loaded.
    Processor(std::size_t maxSections, std::size_t channelCount, Structure structure_)
        : structure(structure_),
          states(allocate(maxSections, checkedChannelCount(channelCount, maxSections))) {}

    // Allocates the block and carves every array from it, in one fixed order.
    Dsp::ChannelStates allocate(std::size_t maxSections, std::size_t channelCount) {
        Layout sizing;
        sizing.place<Coefficients>(maxSections);
        sizing.place<Dsp::FormParameters>(maxSections);
        sizing.place<Dsp::FormParameters>(maxSections);
        sizing.place<Dsp::RampCoefficients<double>>(maxSections);
        sizing.place<Dsp::StateVariableCoefficients<double>>(maxSections);
        sizing.place<Dsp::DirectFormII>(channelCount * maxSections);
        sizing.place<Dsp::DenormalPrevention>(channelCount);
        sizing.place<const void*>(channelCount);
        // Not zeroed (the carving does what each array needs); written so rather than with
        // make_unique_for_overwrite, which the web build's standard library lacks.
        storage.reset(new std::byte[sizing.size]);

        Layout layout;
        coefficients = carve<Coefficients>(layout, maxSections);
        target = carve<Dsp::FormParameters>(layout, maxSections);
        pending = carve<Dsp::FormParameters>(layout, maxSections);
        ramp = carve<Dsp::RampCoefficients<double>>(layout, maxSections);
        stateVariable = carve<Dsp::StateVariableCoefficients<double>>(layout, maxSections);
        const auto histories =
            carve<Dsp::DirectFormII>(layout, channelCount * maxSections, Fill::Zero);
        const auto offsets = carve<Dsp::DenormalPrevention>(layout, channelCount, Fill::Zero);
        channelOrder = carve<const void*>(layout, channelCount);
        return Dsp::ChannelStates(histories, offsets, static_cast<int>(maxSections));
    }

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
