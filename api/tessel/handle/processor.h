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

#include "api/tessel/handle/modulation.h"
#include "core/design/math_constants.h"
#include "core/engine/engine.h"
#include "core/engine/modulation.h"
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
        const std::size_t ramped =
            rampExponentially(frames, [&](std::size_t start, std::size_t count) {
                runPlanarModulated(channels, start, count, denormalOffset);
            });
        if (ramped == frames) return;
        Sample* const* rest = channels;
        if (ramped > 0) {
            Sample** moved = channelPointers<Sample>();
            for (std::size_t c = 0; c < states.channels(); ++c) moved[c] = channels[c] + ramped;
            rest = moved;
        }
        run([&](auto form, auto sections, const Dsp::Ramp* ramp) {
            Dsp::processPlanar<Sample, decltype(form)>(sections, states, rest, frames - ramped,
                                                       denormalOffset, ramp);
        });
        advance(frames - ramped);
    }

    template <class Sample>
    void processInterleaved(Sample* frames, std::size_t frameCount, bool denormalOffset) {
        const std::size_t ramped =
            rampExponentially(frameCount, [&](std::size_t start, std::size_t count) {
                runInterleavedModulated(frames, start, count, denormalOffset);
            });
        if (ramped == frameCount) return;
        Sample* rest = frames + ramped * states.channels();
        run([&](auto form, auto sections, const Dsp::Ramp* ramp) {
            Dsp::processInterleaved<Sample, decltype(form)>(
                sections, states, rest, frameCount - ramped, denormalOffset, ramp);
        });
        advance(frameCount - ramped);
    }

    // The frames with the design following m (checked by the caller), a pre-pass of
    // modulationBlock frames at a time; afterwards the sections hold the last frame's design. A
    // ramp in progress ends at its target first: the modulation moves the design it reached.
    template <class Sample>
    void processPlanarModulated(Sample* const* channels, std::size_t frames, const Modulation& m,
                                bool denormalOffset) {
        modulate(m, frames, [&](std::size_t start, std::size_t count) {
            runPlanarModulated(channels, start, count, denormalOffset);
        });
    }

    template <class Sample>
    void processInterleavedModulated(Sample* frames, std::size_t frameCount, const Modulation& m,
                                     bool denormalOffset) {
        modulate(m, frameCount, [&](std::size_t start, std::size_t count) {
            runInterleavedModulated(frames, start, count, denormalOffset);
        });
    }

    // Turns the ramp just loaded (rampLength frames, from the parameters where the sections
    // stood at fromHz, whose tangent is fromTangent) into one whose frame j runs at
    // fromHz (Frequency / fromHz)^(j / length), evenly in octaves, each section's prototype (g
    // over the tangent, over its square root for a first-order section; k and the mixes) moving
    // linearly from where it stood to the design's.
    void makeExponential(double fromHz, double fromTangent) {
        const double frames = static_cast<double>(rampLength);
        keepGainSpread(fromTangent);
        for (std::size_t k = 0; k < numSections; ++k) {
            const Dsp::FormParameters a = prototype(k, ramp[k].from, fromTangent),
                                      b = prototype(k, target[k], origin.tan0);
            for (std::size_t m = 0; m < a.size(); ++m) {
                ramp[k].from[m] = a[m];
                ramp[k].step[m] = (b[m] - a[m]) / frames;
            }
        }
        exponential = true;
        rampFromHz = fromHz;
        rampOctaves = std::log2(origin.frequency / fromHz);
    }

    // The frequency the sections run now: of the frame an exponential ramp runs next, of the
    // last frame of a modulation, else of the design (a linear ramp moves toward it).
    double standingFrequency() const {
        if (exponential) return rampFrequency(rampDone);
        return modulated ? lastValues.frequencyHz : origin.frequency;
    }

    std::size_t rampFramesLeft() const { return rampLength - rampDone; }
    void endRamp() {
        rampDone = rampLength = 0;
        exponential = false;
    }

    // Where section k stands, in the structure's parameters: the frame the ramp runs next, or
    // the design.
    Dsp::FormParameters current(std::size_t k) const {
        if (rampLength == 0) return target[k];
        if (exponential)
            return rampParameters(
                k, rampDone, Dsp::prewarpTangent(modulationAngle(origin, rampFrequency(rampDone))));
        Dsp::FormParameters p;
        for (std::size_t m = 0; m < p.size(); ++m)
            p[m] = ramp[k].from[m] + ramp[k].step[m] * static_cast<double>(rampDone);
        return p;
    }

    Dsp::SectionCoefficients sections() const { return {coefficients.data(), numSections}; }

    Structure structure;
    // Set by the handle for each design: what a Modulation keeps and moves.
    ModulationOrigin origin;
    // After a Modulation: the sections run the design of these values, not the handle's set.
    bool modulated = false;
    ModulatedValues lastValues{};
    // The running ramp moves the frequency evenly in octaves (see makeExponential).
    bool exponential = false;
    double rampFromHz = 0, rampOctaves = 0;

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
    // The modulation's room (StateVariable handles only): the designed parameters it moves
    // from, which sections are of first order, the sections' views of the pre-pass, the
    // pre-pass's rows (angles, ratios, cookbook parameters, step coefficients) and each
    // sample type's channel arrays moved to a block.
    std::span<Dsp::FormParameters> designed;
    std::span<double> spread;
    std::span<bool> firstOrder;
    std::span<Dsp::ModulatedSection> modulatedViews;
    std::span<double> modulationRows;
    std::span<double*> doubleChannels;
    std::span<float*> floatChannels;
    std::span<std::int32_t*> intChannels;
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
            sizeof(Dsp::DenormalPrevention) + 4 * sizeof(const void*);
        // Room for the per-section arrays and the padding between the arrays.
        const std::size_t fixed =
            maxSections * (perSection + modulationRowsPerSection * sizeof(double) +
                           sizeof(Dsp::FormParameters) + sizeof(double) + sizeof(bool) +
                           sizeof(Dsp::ModulatedSection)) +
            modulationRowsFixed * sizeof(double) + 128;
        if (channelCount > (static_cast<std::size_t>(PTRDIFF_MAX) - fixed) / perChannel)
            throw ArgumentOutOfRangeError(
                "The channel count is too large for the memory it needs.");
        return channelCount;
    }

    // Every array sized for maxSections sections and channelCount channels; no section loaded.
    Processor(std::size_t maxSections, std::size_t channelCount, Structure structure_)
        : structure(structure_),
          states(allocate(maxSections, checkedChannelCount(channelCount, maxSections))) {}

    // The pre-pass's rows: angles (1), ratios and their roots (2), a cookbook section's
    // parameters (5), then per section its step coefficients.
    static constexpr std::size_t modulationRowsFixed = 8 * Dsp::modulationBlock;
    static constexpr std::size_t modulationRowsPerSection =
        Dsp::modulationFields * Dsp::modulationBlock;
    // One channel whose sections find their coefficients in the kernel: its angles, ratios and
    // roots in three rows of this length.
    static constexpr std::size_t lanesBlock = Dsp::modulationLanesBlock;

    // Allocates the block and carves every array from it, in one fixed order.
    Dsp::ChannelStates allocate(std::size_t maxSections, std::size_t channelCount) {
        const bool modulates = structure == Structure::StateVariable;
        const std::size_t modulatedSections = modulates ? maxSections : 0;
        const std::size_t rows =
            modulates ? modulationRowsFixed + maxSections * modulationRowsPerSection : 0;
        const std::size_t modulatedChannels = modulates ? channelCount : 0;
        Layout sizing;
        sizing.place<Coefficients>(maxSections);
        sizing.place<Dsp::FormParameters>(maxSections);
        sizing.place<Dsp::FormParameters>(maxSections);
        sizing.place<Dsp::RampCoefficients<double>>(maxSections);
        sizing.place<Dsp::StateVariableCoefficients<double>>(maxSections);
        sizing.place<Dsp::DirectFormII>(channelCount * maxSections);
        sizing.place<Dsp::DenormalPrevention>(channelCount);
        sizing.place<const void*>(channelCount);
        sizing.place<Dsp::FormParameters>(modulatedSections);
        sizing.place<double>(modulatedSections);
        sizing.place<bool>(modulatedSections);
        sizing.place<Dsp::ModulatedSection>(modulatedSections);
        sizing.place<double>(rows);
        sizing.place<double*>(modulatedChannels);
        sizing.place<float*>(modulatedChannels);
        sizing.place<std::int32_t*>(modulatedChannels);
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
        designed = carve<Dsp::FormParameters>(layout, modulatedSections);
        spread = carve<double>(layout, modulatedSections);
        firstOrder = carve<bool>(layout, modulatedSections);
        modulatedViews = carve<Dsp::ModulatedSection>(layout, modulatedSections);
        modulationRows = carve<double>(layout, rows);
        doubleChannels = carve<double*>(layout, modulatedChannels);
        floatChannels = carve<float*>(layout, modulatedChannels);
        intChannels = carve<std::int32_t*>(layout, modulatedChannels);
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
            if (!designed.empty()) {
                designed[k] = target[k];
                firstOrder[k] = coefficients[k].b2 == 0 && coefficients[k].a2 == 0;
            }
        }
        modulated = false;
        exponential = false;
        rampDone = 0;
        rampLength = rampFrames;
    }

    template <class Sample>
    Sample** channelPointers() {
        if constexpr (std::is_same_v<Sample, double>)
            return doubleChannels.data();
        else if constexpr (std::is_same_v<Sample, float>)
            return floatChannels.data();
        else
            return intChannels.data();
    }

    Dsp::FormCoefficients<Dsp::ModulatedForm> modulatedSections() const {
        return {modulatedViews.data(), numSections};
    }

    // The frames' values of the signal, or the design's.
    static double valueAt(const double* signal, std::size_t i, double designedValue) {
        return signal ? signal[i] : designedValue;
    }

    // Runs the pre-pass for each block of frames, then run(start, count) over them.
    template <class Run>
    void modulate(const Modulation& m, std::size_t frames, Run run) {
        constexpr std::size_t b = Dsp::modulationBlock;
        endRamp();
        double* angle = modulationRows.data();
        double* ratio = angle + b;
        double* parameters = ratio + 2 * b;
        double* steps = parameters + 5 * b;
        const bool cookbook = cookbookEveryFrame(origin, m);
        for (std::size_t k = 0; k < numSections; ++k)
            modulatedViews[k] = {steps + k * modulationRowsPerSection, nullptr, nullptr,
                                 designed[k], firstOrder[k]};
        // One channel of designed sections whose kernel finds their coefficients itself needs the
        // ratios alone: longer blocks of them, where the sections' rows would be, fill and drain
        // its pipeline less often.
        const bool lanesRoom = !cookbook && states.channels() == 1 &&
                               numSections * modulationRowsPerSection >= 3 * lanesBlock;
        std::size_t count = 0, rows = b;
        bool inLanes = false;  // the block's sections find their coefficients in the kernel
        double* ratios = ratio;
        for (std::size_t start = 0; start < frames; start += count) {
            count = std::min(lanesRoom ? lanesBlock : b, frames - start);
            inLanes =
                lanesRoom && Dsp::modulatedSectionsInLanes(static_cast<int>(numSections), count);
            if (!inLanes) count = std::min(count, b);
            rows = inLanes ? lanesBlock : b;
            double* const angles = inLanes ? steps : angle;
            ratios = inLanes ? steps + rows : ratio;
            for (std::size_t k = 0; k < numSections; ++k) {
                modulatedViews[k].ratio = inLanes ? ratios : nullptr;
                modulatedViews[k].roots = ratios + rows;
            }
            // As modulationAngle, with the scale in a local (the stores might alias it).
            const double scale = origin.angleScale;
            if (m.frequencyHz) {
                for (std::size_t i = 0; i < count; ++i)
                    angles[i] = m.frequencyHz[start + i] * scale;
            } else {
                for (std::size_t i = 0; i < count; ++i) angles[i] = origin.frequency * scale;
            }
            for (std::size_t i = count; i < rows; ++i) angles[i] = angles[count - 1];
            if (!cookbook) {
                Dsp::modulationPrepass({angles, origin.tan0, ratios, designed.data(),
                                        firstOrder.data(), nullptr, steps, numSections, count,
                                        !inLanes, rows});
            } else {
                Dsp::modulationPrepass(
                    {angle, 1.0, ratio, nullptr, nullptr, nullptr, steps, 0, count});
                for (std::size_t i = 0; i < b; ++i) {
                    const std::size_t at = start + std::min(i, count - 1);
                    const Dsp::FormParameters p =
                        cookbookParameters(origin, ratio[i], angle[i], valueAt(m.q, at, origin.q),
                                           m.q != nullptr, valueAt(m.gainDb, at, origin.gainDb));
                    for (std::size_t r = 0; r < p.size(); ++r) parameters[r * b + i] = p[r];
                }
                Dsp::modulationPrepass(
                    {nullptr, 1.0, ratio, nullptr, nullptr, parameters, steps, numSections, count});
            }
            run(start, count);
        }
        // The sections hold the last frame's design, in the parameters it ran on.
        const std::size_t last = count - 1;
        for (std::size_t k = 0; k < numSections; ++k) {
            const double* sectionRows = modulatedViews[k].frames + last;
            // Without rows, g as the kernel found it.
            const double g = inLanes ? designed[k][0] * ratios[(firstOrder[k] ? rows : 0) + last]
                                     : sectionRows[2 * b];
            const double m0 = inLanes ? designed[k][2] : sectionRows[3 * b];
            const double m2 = inLanes ? designed[k][4] : sectionRows[5 * b];
            // k and m1 as the pre-pass found them (from the step coefficients they would round).
            double damping = 0, m1 = 0;
            if (cookbook) {
                damping = parameters[b + last];
                m1 = parameters[3 * b + last];
            } else if (firstOrder[k]) {
                damping = g + 1 / g;
                m1 = designed[k][3] * ratios[rows + last];
            } else {
                damping = designed[k][1];
                m1 = designed[k][3];
            }
            target[k] = {g, damping, m0, m1, m2};
            stateVariable[k] = Dsp::stateVariableCoefficients(target[k]);
            coefficients[k] = Dsp::stateVariableSection(target[k]);
        }
        modulated = true;
        lastValues = {valueAt(m.frequencyHz, frames - 1, origin.frequency),
                      valueAt(m.q, frames - 1, origin.q),
                      valueAt(m.gainDb, frames - 1, origin.gainDb), m.q != nullptr};
    }

    template <class Sample>
    void runPlanarModulated(Sample* const* channels, std::size_t start, std::size_t count,
                            bool denormalOffset) {
        Sample** moved = channelPointers<Sample>();
        for (std::size_t c = 0; c < states.channels(); ++c) moved[c] = channels[c] + start;
        Dsp::processPlanar<Sample, Dsp::ModulatedForm>(modulatedSections(), states, moved, count,
                                                       denormalOffset);
    }

    template <class Sample>
    void runInterleavedModulated(Sample* frames, std::size_t start, std::size_t count,
                                 bool denormalOffset) {
        Dsp::processInterleaved<Sample, Dsp::ModulatedForm>(
            modulatedSections(), states, frames + start * states.channels(), count, denormalOffset);
    }

    double rampFrequency(std::size_t frame) const {
        return rampFromHz * std::exp2(rampOctaves * (static_cast<double>(frame) /
                                                     static_cast<double>(rampLength)));
    }

    // The design's sections with their gains spread as those the ramp starts from (each
    // section's mixes scaled by the mean of the least-squares gains over its own, the product
    // kept: the response is the design's). A frequency that moves alone then moves nothing else,
    // as in a modulation; the design a ramp reaches runs with the spread it had.
    void keepGainSpread(double fromTangent) {
        if (numSections == 0) return;
        double logMean = 0;
        for (std::size_t k = 0; k < numSections; ++k) {
            const Dsp::FormParameters a = prototype(k, ramp[k].from, fromTangent),
                                      b = prototype(k, target[k], origin.tan0);
            const double dot = a[2] * b[2] + a[3] * b[3] + a[4] * b[4],
                         size = a[2] * a[2] + a[3] * a[3] + a[4] * a[4];
            spread[k] = std::abs(dot / size);
            if (!(std::isfinite(spread[k]) && spread[k] > 0)) return;  // nothing to keep
            logMean += std::log(spread[k]);
        }
        const double mean = std::exp(logMean / static_cast<double>(numSections));
        for (std::size_t k = 0; k < numSections; ++k) {
            const double scale = mean / spread[k];
            for (std::size_t m = 2; m < 5; ++m) target[k][m] *= scale;
            designed[k] = target[k];  // what a modulation then moves from
            stateVariable[k] = Dsp::stateVariableCoefficients(target[k]);
            coefficients[k] = Dsp::stateVariableSection(target[k]);
        }
    }

    // Section k's prototype of parameters p that run at the tangent t, and back.
    Dsp::FormParameters prototype(std::size_t k, const Dsp::FormParameters& p, double t) const {
        const double scale = firstOrder[k] ? std::sqrt(t) : t;
        return {p[0] / scale, p[1], p[2], firstOrder[k] ? p[3] / scale : p[3], p[4]};
    }
    Dsp::FormParameters rampParameters(std::size_t k, std::size_t frame, double t) const {
        Dsp::FormParameters q;
        for (std::size_t m = 0; m < q.size(); ++m)
            q[m] = ramp[k].from[m] + ramp[k].step[m] * static_cast<double>(frame);
        if (!firstOrder[k]) return {q[0] * t, q[1], q[2], q[3], q[4]};
        const double root = std::sqrt(t), g = q[0] * root;
        return {g, g + 1 / g, q[2], q[3] * root, q[4]};
    }

    // The frames of an exponential ramp before its last through the modulated path, a block of
    // frames at a time (run(start, count)); returns how many.
    template <class Run>
    std::size_t rampExponentially(std::size_t frames, Run run) {
        if (!exponential || rampDone + 1 >= rampLength || numSections == 0) return 0;
        constexpr std::size_t b = Dsp::modulationBlock;
        const std::size_t moving = std::min(frames, rampLength - 1 - rampDone);
        double* angle = modulationRows.data();
        double* ratio = angle + b;
        double* steps = ratio + 7 * b;
        for (std::size_t k = 0; k < numSections; ++k)
            modulatedViews[k] = {steps + k * modulationRowsPerSection};
        std::size_t count = 0;
        for (std::size_t start = 0; start < moving; start += count) {
            count = std::min(b, moving - start);
            const std::size_t first = rampDone + 1 + start;
            for (std::size_t i = 0; i < b; ++i)
                angle[i] = modulationAngle(origin, rampFrequency(first + std::min(i, count - 1)));
            Dsp::modulationPrepass({angle, 1.0, ratio, nullptr, nullptr, nullptr, steps, 0, count});
            for (std::size_t k = 0; k < numSections; ++k) {
                double* rows = steps + k * modulationRowsPerSection;
                for (std::size_t i = 0; i < b; ++i) {
                    const Dsp::FormParameters p =
                        rampParameters(k, first + std::min(i, count - 1), ratio[i]);
                    for (std::size_t m = 0; m < p.size(); ++m) rows[m * b + i] = p[m];
                }
            }
            Dsp::modulationPrepass(
                {nullptr, 1.0, ratio, nullptr, nullptr, steps, steps, numSections, count});
            run(start, count);
        }
        advance(moving);
        return moving;
    }

    void advance(std::size_t frames) {
        rampDone += std::min(frames, rampFramesLeft());
        if (rampDone == rampLength) endRamp();
    }

public:
    // runForm(form, its step coefficients, the ramp or null) in the handle's structure.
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
