/*
 * Filters samples in place in one-channel, planar or interleaved layout, and lets a caller
 * redesign, modulate, inspect or save the running filter. The core filter holds the design, while
 * the processor runs its own coefficients, delays and ramp. A handle over given sections has only
 * the processor, and a handle with neither throws from checkedProcessor. Processing calls check
 * their arguments before handing the samples over. Redesign changes the core filter first and the
 * processor afterwards, so that a refused design can be undone. GetState and SetState carry the
 * delays from one handle to another, converting them where the structures differ.
 */
#include "vexa/tessel/filter_net.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/designer.h"
#include "api/tessel/design/rounding_noise.h"
#include "api/tessel/design/section_analysis.h"
#include "api/tessel/handle/modulation.h"
#include "api/tessel/handle/processor.h"
#include "core/engine/modulation.h"
#include "core/engine/steady_state.h"
#include "core/filter.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

// An empty handle still owns a parameter set, so GetFilterParameters does not return null for it.
// It has no processor, so HasFilter is false.
FilterNet::FilterNet() : filterParams(std::make_shared<ParamsNet>()) {}

FilterNet::FilterNet(std::unique_ptr<Dsp::Filter> filter_, std::shared_ptr<ParamsNet> filterParams_)
    : filter(std::move(filter_)),
      filterParams(std::move(filterParams_)),
      processor(filter ? std::make_unique<Processor>(*filter, 1, Structure::DirectFormII)
                       : nullptr) {}

// The later initialisers read the member filter, not the argument filter_, which is null once
// moved from. Members are initialised in the order of their declaration, so filter has to be
// declared before redesignable and processor.
FilterNet::FilterNet(FamilyType familyType_, FilterType filterType_,
                     std::unique_ptr<Dsp::Filter> filter_, std::shared_ptr<ParamsNet> filterParams_,
                     std::size_t channelCount_, Structure structure_)
    : familyType(familyType_),
      filterType(filterType_),
      filter(std::move(filter_)),
      redesignable(filter != nullptr),
      filterParams(std::move(filterParams_)),
      processor(filter ? std::make_unique<Processor>(*filter, channelCount_, structure_) : nullptr),
      channelCount(channelCount_),
      structure(structure_) {
    // The origin records where the design stands, for modulations to move away from. It needs the
    // designed filter and the parameter set, so it is taken here, after both have been moved into
    // their members.
    if (processor)
        processor->origin = modulationOrigin(familyType, filterType, *filter, *filterParams);
}

// No core filter is kept, so the frequency response comes from the sections themselves and
// Redesign refuses the handle. The parameter set stays empty.
FilterNet::FilterNet(std::span<const Section> sections, std::size_t channelCount_,
                     Structure structure_)
    : filterParams(std::make_shared<ParamsNet>()),
      processor(
          std::make_unique<Processor>(normalizeSections(sections), channelCount_, structure_)),
      channelCount(channelCount_),
      structure(structure_) {}

// These are defaulted here, where Processor is a complete type, because destroying the owned
// processor needs its full definition. A moved-from handle has no processor left and behaves like
// an empty one.
FilterNet::FilterNet(FilterNet&&) noexcept = default;
FilterNet& FilterNet::operator=(FilterNet&&) noexcept = default;
FilterNet::~FilterNet() = default;

// The methods that cannot work without a filter go through this check first. It is const yet
// returns a mutable processor, so const methods have to refrain from changing it themselves.
FilterNet::Processor& FilterNet::checkedProcessor() const {
    if (!processor)
        throw InvalidOperationError(
            "This filter handle holds no filter: the family does not offer this filter type.");
    return *processor;
}

template <class Sample>
void FilterNet::processOne(std::span<Sample> data) {
    Processor& p = checkedProcessor();
    if (p.states.channels() != 1)
        throw InvalidOperationError(
            "This filter handle has several channels: use ProcessPlanar or ProcessInterleaved.");
    // An empty array is an error here, whereas the planar and interleaved calls accept zero frames
    // and do nothing.
    if (data.empty()) throw IndexOutOfRangeError("Cannot process an empty sample array.");
    Sample* channel = data.data();
    p.processPlanar(&channel, data.size(), denormalOffset);
}

template <class Sample>
void FilterNet::processPlanar(std::span<Sample* const> channels, std::size_t frameCount) {
    Processor& p = checkedProcessor();
    if (!checkChannelArrays(channels, frameCount)) return;
    p.processPlanar(channels.data(), frameCount, denormalOffset);
}

// Returns false when there is nothing to process and true when the arrays can be used; bad
// arguments throw. The channel count is checked even for zero frames, but null arrays are
// tolerated then, because no sample would be read.
template <class Sample>
bool FilterNet::checkChannelArrays(std::span<Sample* const> channels, std::size_t frameCount) {
    Processor& p = checkedProcessor();
    if (channels.size() != p.states.channels())
        throw ArgumentOutOfRangeError(
            "The number of channel arrays differs from the handle's channel count.");
    if (frameCount == 0) return false;
    for (Sample* channel : channels)
        if (!channel) throw ArgumentOutOfRangeError("A channel array is null.");
    // One array given for two channels would be filtered twice, or once, depending on the block
    // size and the instruction set.
    std::copy(channels.begin(), channels.end(), p.channelOrder.begin());
    // Sorting brings equal pointers together, so one pass over neighbours finds them: {a, b, a}
    // becomes {a, a, b}. The sort works on a copy, since the caller's order says which channel is
    // which. std::less gives a total order even for pointers into unrelated arrays, which a plain
    // < does not guarantee.
    std::sort(p.channelOrder.begin(), p.channelOrder.end(), std::less<>());
    if (std::adjacent_find(p.channelOrder.begin(), p.channelOrder.end()) != p.channelOrder.end())
        throw ArgumentOutOfRangeError(
            "Two channel arrays are the same array: each channel needs an array of its own.");
    return true;
}

template <class Sample>
void FilterNet::processInterleaved(std::span<Sample> frames) {
    Processor& p = checkedProcessor();
    // A frame holds one sample of each channel: with 2 channels, 6 samples are 3 frames and 7 are
    // refused. An empty span passes this test, as 0 is a multiple of any count, and returns just
    // below.
    if (frames.size() % p.states.channels() != 0)
        throw ArgumentOutOfRangeError(
            "The number of interleaved samples is not a multiple of the handle's channel count.");
    if (frames.empty()) return;
    p.processInterleaved(frames.data(), frames.size() / p.states.channels(), denormalOffset);
}

// The StateVariable structure alone is not enough: the handle must also come from a design, and
// that design must have an origin to move from. Custom and Notch designs leave the origin's kind
// at None.
bool FilterNet::CanModulate() const {
    return processor && redesignable && structure == Structure::StateVariable &&
           processor->origin.kind != ModulationOrigin::Kind::None;
}

// Checks the whole modulation, every frame of it, before the caller processes anything, so a bad
// value late in a curve does not leave the block half filtered. The arrays in the modulation must
// hold at least as many values as there are frames.
FilterNet::Processor& FilterNet::modulatedProcessor(const Modulation& m, std::size_t frames) {
    Processor& p = checkedProcessor();
    if (!CanModulate())
        throw InvalidOperationError(
            "This filter handle cannot be modulated: modulation needs the StateVariable structure "
            "and a design of CreateFilter scaled in frequency (every family but custom and "
            "notch).");
    checkModulation(p.origin, m, frames);
    return p;
}

template <class Sample>
void FilterNet::ProcessModulated(std::span<Sample> data, const Modulation& m) {
    Processor& p = checkedProcessor();
    if (p.states.channels() != 1)
        throw InvalidOperationError(
            "This filter handle has several channels: use ProcessPlanarModulated or "
            "ProcessInterleavedModulated.");
    if (data.empty()) throw IndexOutOfRangeError("Cannot process an empty sample array.");
    // Called for its checks alone; the processor it returns is the one already held in p.
    modulatedProcessor(m, data.size());
    Sample* channel = data.data();
    p.processPlanarModulated(&channel, data.size(), m, denormalOffset);
}

template <class Sample>
void FilterNet::ProcessPlanarModulated(std::span<Sample* const> channels, std::size_t frameCount,
                                       const Modulation& m) {
    Processor& p = checkedProcessor();
    // The result is kept rather than acted on at once, so that a modulation this handle cannot
    // follow is refused even when there are no frames to process.
    const bool work = checkChannelArrays(channels, frameCount);
    modulatedProcessor(m, frameCount);
    if (!work) return;
    p.processPlanarModulated(channels.data(), frameCount, m, denormalOffset);
}

template <class Sample>
void FilterNet::ProcessInterleavedModulated(std::span<Sample> data, const Modulation& m) {
    Processor& p = checkedProcessor();
    if (data.size() % p.states.channels() != 0)
        throw ArgumentOutOfRangeError(
            "The number of interleaved samples is not a multiple of the handle's channel count.");
    const std::size_t frames = data.size() / p.states.channels();
    modulatedProcessor(m, frames);
    if (frames == 0) return;
    p.processInterleavedModulated(data.data(), frames, m, denormalOffset);
}

#define VEXA_MODULATED_INSTANTIATE(Sample)                                                      \
    template VEXA_EXPORT void FilterNet::ProcessModulated<Sample>(std::span<Sample>,            \
                                                                  const Modulation&);           \
    template VEXA_EXPORT void FilterNet::ProcessPlanarModulated<Sample>(                        \
        std::span<Sample* const>, std::size_t, const Modulation&);                              \
    template VEXA_EXPORT void FilterNet::ProcessInterleavedModulated<Sample>(std::span<Sample>, \
                                                                             const Modulation&);
// The template bodies live in this file, so other files can link only against the sample types
// instantiated here. A new sample type needs a line of its own.
VEXA_MODULATED_INSTANTIATE(double)
VEXA_MODULATED_INSTANTIATE(float)
VEXA_MODULATED_INSTANTIATE(std::int32_t)
#undef VEXA_MODULATED_INSTANTIATE

void FilterNet::Process(std::span<std::int32_t> data) { processOne(data); }
void FilterNet::Process(std::span<double> data) { processOne(data); }
void FilterNet::Process(std::span<float> data) { processOne(data); }

std::size_t FilterNet::ChannelCount() const { return channelCount; }

void FilterNet::ProcessPlanar(std::span<double* const> channels, std::size_t frameCount) {
    processPlanar(channels, frameCount);
}
void FilterNet::ProcessPlanar(std::span<float* const> channels, std::size_t frameCount) {
    processPlanar(channels, frameCount);
}
void FilterNet::ProcessPlanar(std::span<std::int32_t* const> channels, std::size_t frameCount) {
    processPlanar(channels, frameCount);
}
void FilterNet::ProcessInterleaved(std::span<double> frames) { processInterleaved(frames); }
void FilterNet::ProcessInterleaved(std::span<float> frames) { processInterleaved(frames); }
void FilterNet::ProcessInterleaved(std::span<std::int32_t> frames) { processInterleaved(frames); }

// A modulation moves the running sections away from the stored design, so after one the response
// is taken from the sections, even though a core filter exists.
std::complex<double> FilterNet::GetFrequencyResponse(double normalizedFrequency) const {
    const Processor& p = checkedProcessor();
    // A designed handle answers with its design's own response, a handle over given sections
    // with the product of the sections'.
    return filter && !p.modulated ? filter->response(normalizedFrequency)
                                  : sectionsResponse(p.sections(), normalizedFrequency);
}

// The sections are returned as converted copies in a new vector, in the order in which the
// processor holds them.
std::vector<Section> FilterNet::GetSections() const {
    const Processor& p = checkedProcessor();
    std::vector<Section> out;
    out.reserve(p.numSections);
    for (const auto& c : p.sections()) out.push_back(toSection(c));
    return out;
}

PolesZeros FilterNet::GetPolesZeros() const {
    return sectionsPolesZeros(checkedProcessor().sections());
}

double FilterNet::GetGroupDelay(double normalizedFrequency) const {
    return sectionsGroupDelay(checkedProcessor().sections(), normalizedFrequency);
}

// Clears the delays and leaves the coefficients alone. A handle without a filter has nothing to
// clear, so this does not throw for it.
void FilterNet::ResetState() {
    if (processor) processor->states.reset();
}

void FilterNet::Redesign(std::shared_ptr<ParamsNet> filterParams_) {
    Redesign(std::move(filterParams_), 0);
}

// Designs the new values into the core filter, lets the processor prepare for them, and only then
// switches over. With rampFrames at 0 the change is not spread over frames. If a step inside the
// try fails, the previous design is put back and the exception passed on.
void FilterNet::Redesign(std::shared_ptr<ParamsNet> filterParams_, std::size_t rampFrames) {
    if (!filterParams_) throw std::invalid_argument("Redesign: filterParams must not be null");
    Processor& p = checkedProcessor();
    if (!redesignable)
        throw InvalidOperationError(
            "This filter handle was not designed by CreateFilter: it has no design to redesign.");
    // The processor runs its own copy of the coefficients, so only the core filter needs undoing
    // when the new set is refused: it designs the values it had again (a design depends on its
    // values alone, and these were accepted before), which allocates nothing.
    Dsp::Params previous;
    for (int i = 0; i < Dsp::maxParameters; ++i) previous[i] = filter->getParam(i);
    try {
        designFilter(*filter, familyType, filterType, *filterParams_);
        // Both the order and the section count are compared, since the count alone can miss a
        // change: in a cascade of second-order sections, orders 3 and 4 both take 2 sections. A
        // negative index means the design has no order parameter, and the count decides by itself.
        const int order = filter->findParamId(static_cast<int>(Dsp::ParamID::Order));
        if (rampFrames > 0 && ((order >= 0 && filter->getParam(order) != previous[order]) ||
                               filter->getNumSections() != static_cast<int>(p.numSections)))
            throw InvalidOperationError(
                "A redesign with a ramp cannot change the order: redesign without a ramp.");
        // Preparing inside the try means that a failure here also restores the core filter.
        p.prepare(*filter);
    } catch (...) {
        filter->setParams(previous);
        throw;
    }
    // The new design is accepted by now. The origin follows the processor's new coefficients, and
    // it must read the parameter set before the last line moves it into the handle.
    p.load(*filter, rampFrames);
    p.origin = modulationOrigin(familyType, filterType, *filter, *filterParams_);
    filterParams = std::move(filterParams_);
}

void FilterNet::Redesign(std::shared_ptr<ParamsNet> filterParams_, std::size_t rampFrames,
                         RampShape shape) {
    // These cases need no exponential ramp, or cannot have one. The plain overload handles them,
    // so null parameters and a missing filter give the same errors from either call.
    if (shape == RampShape::Linear || rampFrames == 0 || !filterParams_ || !processor)
        return Redesign(std::move(filterParams_), rampFrames);
    if (!CanModulate())
        throw InvalidOperationError(
            "An exponential ramp moves the frequency frame by frame, as a modulation does: it "
            "needs a handle that can modulate (the StateVariable structure and a design of "
            "CreateFilter scaled in frequency). Use RampShape::Linear.");
    Processor& p = *processor;
    // The starting point has to be read before Redesign, which replaces the origin and starts a
    // new ramp. The tangent is computed here too, because it depends on the old origin's sample
    // rate. The reference p stays valid, since Redesign updates the processor in place.
    const double fromHz = p.standingFrequency();
    const double fromTangent = Dsp::prewarpTangent(modulationAngle(p.origin, fromHz));
    Redesign(std::move(filterParams_), rampFrames);
    // Redesign has just set up an ordinary ramp to the new design; this turns it into an
    // exponential one that starts from the saved frequency. If Redesign throws, this line is not
    // reached.
    p.makeExponential(fromHz, fromTangent);
}

std::size_t FilterNet::RampFramesLeft() const {
    return processor ? processor->rampFramesLeft() : 0;
}

Structure FilterNet::GetStructure() const { return structure; }

// The flag is passed along with each processing call, so a change takes effect from the next call
// and touches no state.
void FilterNet::SetDenormalOffset(bool enabled) { denormalOffset = enabled; }
bool FilterNet::DenormalOffset() const { return denormalOffset; }

namespace {

// The size has to match exactly: 2 channels of 3 sections with 2 delays each take 12 values.
// Infinities and NaN are refused because a recursive filter feeds its state back, so one such
// value would spoil the following output too.
void checkStateValues(std::span<const double> state, std::size_t size) {
    if (state.size() != size)
        throw ArgumentOutOfRangeError("The state has " + std::to_string(state.size()) +
                                      " values; this handle's channels and sections take " +
                                      std::to_string(size) + ".");
    for (double v : state)
        if (!std::isfinite(v))
            throw ArgumentOutOfRangeError("The state value " + formatNumber(v) + " is not finite.");
}

// A state either has no ramp at all or a complete, unfinished one. With 100 frames, 99 done passes
// and 100 done is refused. Start or step values given with a length of 0 are refused as well,
// since the frames done are then never below the length.
void checkRamp(const FilterState& state, std::size_t sections) {
    if (state.rampFrames == 0 && state.rampStart.empty() && state.rampStep.empty()) return;
    if (state.rampStart.size() != sections || state.rampStep.size() != sections ||
        state.rampFramesDone >= state.rampFrames)
        throw ArgumentOutOfRangeError(
            "The state's ramp does not fit this handle: it needs the parameters of every section "
            "and frames left to run.");
    for (const auto* part : {&state.rampStart, &state.rampStep})
        for (const auto& parameters : *part)
            for (double v : parameters)
                if (!std::isfinite(v))
                    throw ArgumentOutOfRangeError("The state's ramp value " + formatNumber(v) +
                                                  " is not finite.");
}

const char* structureName(Structure s) {
    switch (s) {
        case Structure::DirectFormII:
            return "DirectFormII";
        case Structure::TransposedDirectFormII:
            return "TransposedDirectFormII";
        case Structure::StateVariable:
            break;
    }
    // StateVariable leaves the switch to end up here, which gives the function a return on every
    // path.
    return "StateVariable";
}

// Turns the structure, known only at run time, into a form type known at compile time, so that run
// can pick templates by it. The return type is deduced from the returns below, so run must give
// the same type for each form.
template <class Run>
auto withForm(Structure s, Run run) {
    switch (s) {
        case Structure::DirectFormII:
            return run(Dsp::DirectFormIIForm());
        case Structure::TransposedDirectFormII:
            return run(Dsp::TransposedDirectFormIIForm());
        case Structure::StateVariable:
            break;
    }
    return run(Dsp::StateVariableForm());
}

// A section's state (s1, s2) of the structure `from` as a state of the structure `to`, through
// the section that runs `running` (parameters of `to`); none where `to` cannot continue it.
std::optional<std::array<double, 2>> convertedState(Structure to,
                                                    const Dsp::FormParameters& running,
                                                    Structure from, double s1, double s2) {
    const bool variable = to == Structure::StateVariable;
    const Dsp::BiquadBase::Coefficients section =
        variable ? Dsp::stateVariableSection(running) : Dsp::directFormCoefficients(running);
    // The state variable coefficients may be absent: a direct form section does not necessarily
    // have an equivalent of that kind. This stays empty then, and is noticed only if one of the
    // two structures needs it.
    std::optional<Dsp::StateVariableCoefficients<double>> stateVariable;
    if (variable)
        stateVariable = Dsp::stateVariableCoefficients(running);
    else if (const auto parameters = Dsp::stateVariableParameters(section))
        stateVariable = Dsp::stateVariableCoefficients(*parameters);
    return withForm(from, [&](auto fromForm) {
        return withForm(to, [&](auto toForm) -> std::optional<std::array<double, 2>> {
            using From = decltype(fromForm);
            using To = decltype(toForm);
            // Picks the coefficients a form works with: the state variable set, possibly empty, or
            // the direct form section. The constexpr branch lets the two return different optional
            // types.
            const auto coefficients = [&](auto form) {
                if constexpr (std::is_same_v<decltype(form), Dsp::StateVariableForm>)
                    return stateVariable;
                else
                    return std::optional(section);
            };
            const auto a = coefficients(From());
            const auto b = coefficients(To());
            // With a direct form as the target, this happens for a StateVariable state whose
            // section has no state variable equivalent. A conversion between the two direct forms
            // does not get here without coefficients.
            if (!a || !b) return std::nullopt;
            return Dsp::convertedState<From, To>(*a, *b, s1, s2);
        });
    });
}

}  // namespace

void FilterNet::SetSteadyState(double value) {
    Processor& p = checkedProcessor();
    // A pole at z = 1 sums its input, as in y[n] = x[n] + y[n-1], so a constant input makes it
    // grow without settling. A section that receives no DC from those before it does not count.
    if (!Dsp::hasSteadyState(p.sections()))
        throw InvalidOperationError(
            "This filter has no steady state for a constant input: a section it passes DC to has "
            "a pole at z = 1.");
    // Writes the resting state of one channel's sections and tells whether it is finite. The
    // delays are stored in the same DirectFormII records whatever the structure, and the form type
    // decides what the two values mean.
    auto rest = [&](Dsp::DirectFormII* history) {
        return withForm(structure, [&](auto form) {
            return Dsp::setSteadyState<decltype(form)>(p.sections(), history, value);
        });
    };
    // Every channel takes the same state: the first tells whether it is finite.
    if (!std::isfinite(value))
        throw ArgumentOutOfRangeError("SetSteadyState: the value " + formatNumber(value) +
                                      " has no finite steady state in this filter");
    if (!rest(p.states.history(0)))
        throw ArgumentOutOfRangeError(
            "SetSteadyState: the value " + formatNumber(value) +
            " has no finite steady state in this filter: its states would overflow double "
            "precision (the gain at DC of the sections, times the value, is beyond it)");
    // The result can be ignored here, because it depends on the sections and the value, which are
    // the same as for channel 0.
    for (std::size_t c = 1; c < p.states.channels(); ++c) rest(p.states.history(c));
    // The state rests for the design moved to, which the sections must then run.
    p.endRamp();
}

// The values are laid out channel by channel, then section by section, with two delays each, so
// section k of channel c starts at 2 * (c * numSections + k). With 2 sections, channel 1 starts at
// index 4. SetState reads them in the same order.
FilterState FilterNet::GetState() const {
    const Processor& p = checkedProcessor();
    FilterState state;
    state.structure = structure;
    state.reserve(p.states.channels() * p.numSections * 2);
    for (std::size_t c = 0; c < p.states.channels(); ++c)
        for (std::size_t k = 0; k < p.numSections; ++k) {
            state.push_back(p.states.history(c)[k].delay1);
            state.push_back(p.states.history(c)[k].delay2);
        }
    // An exponential ramp is no linear one in the structure's parameters: it is not part of the
    // state (a handle set from it runs its design).
    if (p.rampLength > 0 && !p.exponential) {
        // The start, the step and the two frame counts together let another handle of this
        // structure resume the ramp at the same frame.
        for (std::size_t k = 0; k < p.numSections; ++k) {
            state.rampStart.push_back(p.ramp[k].from);
            state.rampStep.push_back(p.ramp[k].step);
        }
        state.rampFramesDone = p.rampDone;
        state.rampFrames = p.rampLength;
    }
    return state;
}

void FilterNet::SetState(const FilterState& state) {
    Processor& p = checkedProcessor();
    // Both checks come before the first write, so a state refused by them leaves the handle as it
    // was.
    checkStateValues(state, p.states.channels() * p.numSections * 2);
    checkRamp(state, p.numSections);
    if (state.structure == structure) {
        setOwnState(state);
        if (state.rampFrames > 0) {
            for (std::size_t k = 0; k < p.numSections; ++k)
                p.ramp[k] = {state.rampStart[k], state.rampStep[k]};
            p.rampDone = state.rampFramesDone;
            p.rampLength = state.rampFrames;
            // The restored ramp advances by a fixed step. Left set from an earlier ramp, the flag
            // would make GetState omit this one.
            p.exponential = false;
        }
        return;
    }
    // The message is made only on the way out: a state that converts allocates nothing.
    const auto refuse = [&](const std::string& why) {
        throw ArgumentOutOfRangeError(std::string("A ") + structureName(state.structure) +
                                      " state cannot be set on a " + structureName(structure) +
                                      " handle: " + why);
    };
    if (state.rampFrames > 0)
        refuse("it was read during a ramp, which runs in its structure's parameters.");
    // Every section is converted once to check, then again to write, so that a refusal changes
    // nothing.
    for (bool write : {false, true}) {
        // The conversion reads only the given state and the running sections, not the delays being
        // written. The second pass therefore repeats the results of the first, and cannot refuse
        // halfway through writing.
        const double* next = state.data();
        for (std::size_t c = 0; c < p.states.channels(); ++c)
            for (std::size_t k = 0; k < p.numSections; ++k, next += 2) {
                const auto converted =
                    convertedState(structure, p.current(k), state.structure, next[0], next[1]);
                if (!converted)
                    refuse("section " + std::to_string(k) +
                           " holds a state this structure cannot continue.");
                if (write) {
                    p.states.history(c)[k].delay1 = (*converted)[0];
                    p.states.history(c)[k].delay2 = (*converted)[1];
                }
            }
    }
}

// Plain values do not say which structure they came from, so they are taken as this handle's own
// delays without conversion. The caller has to make sure that they were read from the same
// structure.
void FilterNet::SetState(std::span<const double> state) {
    const Processor& p = checkedProcessor();
    checkStateValues(state, p.states.channels() * p.numSections * 2);
    setOwnState(state);
}

// Copies without bounds checks: the callers have already verified that a processor exists and that
// the span holds exactly two values per section and channel.
void FilterNet::setOwnState(std::span<const double> state) {
    Processor& p = *processor;
    const double* next = state.data();
    for (std::size_t c = 0; c < p.states.channels(); ++c)
        for (std::size_t k = 0; k < p.numSections; ++k) {
            p.states.history(c)[k].delay1 = *next++;
            p.states.history(c)[k].delay2 = *next++;
        }
}

// After a modulation this builds a new set describing the values that ran last. Otherwise the
// handle shares its own set, the very object it was given, so changes made to that object
// elsewhere show here without redesigning the filter.
std::shared_ptr<const ParamsNet> FilterNet::GetFilterParameters() const {
    if (processor && processor->modulated)
        return modulatedParameters(processor->origin, *filterParams, processor->lastValues);
    return filterParams;
}

bool FilterNet::HasFilter() const { return processor != nullptr; }

// An empty handle reports 0 instead of throwing.
std::size_t FilterNet::NonFiniteChannels() const {
    return processor ? processor->states.nonFiniteChannels(static_cast<int>(processor->numSections))
                     : 0;
}

double FilterNet::PredictedRoundingNoiseDb() const {
    return predictedRoundingNoiseDb(checkedProcessor().sections());
}

}  // namespace Vexa::Tessel
