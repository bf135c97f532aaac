// The filter factory interface for Python: handles, parameter sets as dicts, numpy samples.
#include "vexa/tessel.h"

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cfenv>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/design_table.h"
#include "arrays.h"
#include "bindings.h"
#include "handle.h"
#include "parameters.h"

namespace VexaPython {

using namespace Vexa::Tessel;

namespace {

// Keywords in the caller's order become the set's first-write order. An unknown name is a
// TypeError, as for any Python function.
std::shared_ptr<ParamsNet> toParams(const py::dict& parameters) {
    // The set is built on the heap and shared, because create and redesign move the pointer on
    // into the library.
    auto params = std::make_shared<ParamsNet>();
    // A Python dict iterates in insertion order, so setParameter calls happen in the order the
    // caller wrote the keywords. A key that is not a string fails in the cast, before any lookup.
    for (auto [key, value] : parameters) {
        const auto name = key.cast<std::string>();
        const auto id = findParameter(name);
        if (!id) throw py::type_error("unknown filter parameter '" + name + "'");
        // Norm is the one parameter given as a name, so it is read as a string. The others are
        // read as double, which also takes a Python int, so order=4 arrives as 4.0.
        if (*id == ParameterNames::Norm)
            params->Norm(normFromName(value.cast<std::string>()));
        else
            setParameter(*params, *id, value.cast<double>());
    }
    return params;
}

// The reverse of toParams: keys are the Python names it looks up and the values have types it can
// cast, so a dict from here can be given back to create or redesign.
py::dict toDict(const ParamsNet& params) {
    py::dict result;
    for (ParameterNames name : params.GetContainedParameterNames()) {
        // The enumerator's number is reused as the Dsp::ParamID, so the two enumerations must
        // number the parameters alike. Renumbering one alone would read another parameter's value
        // under this name.
        const double value = params.GetParameterForDspFilterParameter(
            static_cast<Dsp::ParamID>(static_cast<std::int32_t>(name)));
        // parameterNames is indexed by the enumerator's value, so its entries must stay in the
        // enumeration's order.
        const char* key = parameterNames[static_cast<std::size_t>(name)];
        // The order is held as a double like the others; the cast gives Python an int, 4 and not
        // 4.0.
        if (name == ParameterNames::Order)
            result[key] = static_cast<std::int32_t>(value);
        else if (name == ParameterNames::Norm)
            result[key] = normName(params.Norm());
        else
            result[key] = value;
    }
    return result;
}

// Runs the view through the handle, following the control signals m when there are some, or
// sharing the work over threads when parallel is given (never both).
template <class Sample>
void runView(FilterNet& net, SampleView<Sample>& view, const Modulation* m,
             const ParallelOptions* parallel) {
    using Layout = typename SampleView<Sample>::Layout;
    // Each case returns the void call directly. Where parallel is tested it is tested before m, so
    // if both were given the modulation would be dropped; the callers below pass at most one of
    // them.
    switch (view.layout) {
        case Layout::OneChannel: {
            // The span borrows the array's memory, so the filter writes its output straight over
            // the caller's samples.
            const std::span<Sample> samples(view.channels[0], view.frames);
            if (parallel) return net.ProcessParallel(samples, *parallel);
            return m ? net.ProcessModulated(samples, *m) : net.Process(samples);
        }
        case Layout::Planar: {
            const std::span<Sample* const> channels(view.channels);
            if (parallel) return net.ProcessPlanarParallel(channels, view.frames, *parallel);
            return m ? net.ProcessPlanarModulated(channels, view.frames, *m)
                     : net.ProcessPlanar(channels, view.frames);
        }
        // There is no parallel branch here: processInPlace has already refused parallel work on
        // interleaved samples, and without that check the request would quietly run on the
        // ordinary path.
        case Layout::Interleaved:
            return m ? net.ProcessInterleavedModulated(view.interleaved, *m)
                     : net.ProcessInterleaved(view.interleaved);
    }
}

// Filters the samples in place. With watch, returns whether finite samples left a channel's
// state non-finite that was finite before (a filter run unstable): the count of such channels
// grew, and an operation on finite numbers overflowed (a NaN or infinite sample spreads
// without raising overflow), which costs a look at the floating-point flags, not at the
// samples.
template <class Sample>
bool processInPlace(Handle& handle, py::array& samples, bool watch, const Modulation* m,
                    std::optional<std::size_t> signalFrames, const ParallelOptions* parallel) {
    using Layout = typename SampleView<Sample>::Layout;
    // The view and the checks after it come before locked, so a refused array leaves the filter's
    // state as it was.
    SampleView<Sample> view(samples);
    // A 1-D array carries no channel count to compare, so it is accepted for one-channel filters
    // alone. With a two-channel filter, the message asks for a (2, frames) array.
    if (view.layout == Layout::OneChannel && handle.net.ChannelCount() != 1) {
        const std::string channels = std::to_string(handle.net.ChannelCount());
        throw std::runtime_error("1-D samples are one channel and this filter has " + channels +
                                 ": give a (" + channels + ", frames) array (process_ also takes " +
                                 "(frames, " + channels + "), as audio files are read)");
    }
    // One message for both layouts, in the module's words (an interleaved span would only be
    // checked for a whole number of frames).
    if (view.layout != Layout::OneChannel && view.channelCount != handle.net.ChannelCount())
        throw py::value_error("the samples have " + std::to_string(view.channelCount) +
                              " channels, the filter " + std::to_string(handle.net.ChannelCount()));
    // The library reads as many control values as there are frames: fewer would be read past.
    if (signalFrames && *signalFrames != view.frames)
        throw py::value_error("the control signals have " + std::to_string(*signalFrames) +
                              " values and the samples " + std::to_string(view.frames) +
                              " frames: give one value per frame");
    // This keeps runView's interleaved case from being reached with parallel set. A (frames,
    // channels) array that process_ takes is therefore refused by process_parallel_.
    if (parallel && view.layout == Layout::Interleaved)
        throw py::value_error(
            "parallel processing takes each channel's frames contiguous: give "
            "a C-contiguous (channels, frames) array");
    // The counts, the flag handling and the run share one locked call, so the comparison before
    // and after is about this run of the filter.
    return locked(handle, [&](FilterNet& net) {
        // The answer depends on growth, not on the count itself. If one of two channels is already
        // non-finite, ending with one gives False; ending with two gives True, provided the
        // overflow flag was raised as well.
        const std::size_t before = watch ? net.NonFiniteChannels() : 0;
        // Floating-point flags stay set until cleared, so an overflow from earlier arithmetic
        // would otherwise be blamed on this run.
        if (watch) std::feclearexcept(FE_OVERFLOW);
        runView(net, view, m, parallel);
        // The count is tested before the flag, so an overflow that leaves no further channel
        // non-finite is not reported. Without watch the result is False and neither is looked at.
        return watch && net.NonFiniteChannels() > before && std::fetestexcept(FE_OVERFLOW);
    });
}

// Picks the sample type from the array's dtype and passes the remaining arguments on to
// processInPlace unchanged. The array is taken by value, which holds a reference to it until the
// run is over.
template <class... Arguments>
bool process(Handle& handle, py::array samples, bool watch, Arguments... arguments) {
    // isinstance tests the dtype and converts nothing. A conversion would make a new array, and
    // the filtered samples would land there instead of in the caller's.
    if (py::isinstance<py::array_t<double>>(samples))
        return processInPlace<double>(handle, samples, watch, arguments...);
    if (py::isinstance<py::array_t<float>>(samples))
        return processInPlace<float>(handle, samples, watch, arguments...);
    if (py::isinstance<py::array_t<std::int32_t>>(samples))
        return processInPlace<std::int32_t>(handle, samples, watch, arguments...);
    // Other dtypes are refused, not converted: an int16 array ends here, with its dtype named in
    // the message.
    throw py::type_error("in-place processing takes float64, float32 or int32 samples, not " +
                         py::str(samples.dtype()).cast<std::string>());
}

// The plain run: no modulation, no control length to compare and no parallel options. The null
// pointers and the empty length switch off the matching checks and branches further down.
bool processFixed(Handle& handle, py::array samples, bool watch) {
    return process(handle, std::move(samples), watch, nullptr, std::optional<std::size_t>(),
                   nullptr);
}

bool processParallel(Handle& handle, py::array samples, unsigned threads, std::size_t chunkFrames,
                     bool watch) {
    // The options are passed by address and live on this stack frame, which is enough because
    // process returns only when the run has finished.
    const ParallelOptions options{threads, chunkFrames};
    return process(handle, std::move(samples), watch, nullptr, std::optional<std::size_t>(),
                   &options);
}

// Each control signal a 1-D float64 array of one value per frame, or None (held at the
// design's value); all that are given must have the same length.
using ControlSignal = std::optional<DoubleArray>;

bool processModulated(Handle& handle, py::array samples, const ControlSignal& frequency,
                      const ControlSignal& q, const ControlSignal& gain, bool watch) {
    // The struct holds bare pointers into the arrays. They stay valid because the caller's
    // references keep the arrays alive until process has returned.
    Modulation m;
    // Stays empty when all three signals are None, and processInPlace then has no length to
    // compare with the frame count.
    std::optional<std::size_t> length;
    // One pass handles the three signals alike: the tuple pairs the optional argument with the
    // address of the pointer it fills and the name used in errors. The tuples hold pointers, so no
    // array is copied.
    for (auto [signal, values, name] :
         {std::tuple{&frequency, &m.frequencyHz, "frequency"}, std::tuple{&q, &m.q, "q"},
          std::tuple{&gain, &m.gainDb, "gain"}}) {
        // None leaves the pointer in m as Modulation initialised it.
        if (!*signal) continue;
        const DoubleArray& array = **signal;
        if (array.ndim() != 1)
            throw py::value_error(std::string(name) + " must be 1-D: one value per frame");
        const auto size = static_cast<std::size_t>(array.size());
        // The first signal given sets the length and later ones must match it: a frequency of 480
        // values with a gain of 960 is refused here. That the length also equals the frame count
        // is checked in processInPlace, where the frames are known.
        if (length && *length != size)
            throw py::value_error("the control signals differ in length: one value per frame");
        length = size;
        *values = array.data();
    }
    return process(handle, std::move(samples), watch, &m, length, nullptr);
}

// Evaluates f at each normalised frequency of an array of any shape.
template <class Result, class Function>
py::array_t<Result> atFrequencies(const DoubleArray& frequencies, Function f) {
    // The result copies the input's shape. A 0-d array has an empty shape and size 1, so f runs
    // once; an empty array gives an empty result.
    py::array_t<Result> result(
        std::vector<py::ssize_t>(frequencies.shape(), frequencies.shape() + frequencies.ndim()));
    const double* in = frequencies.data();
    Result* out = result.mutable_data();
    // Both arrays are walked with one flat index, which relies on the input being contiguous in C
    // order as the new result is. For shape (2, 3), index 3 is element (1, 0) in both.
    for (py::ssize_t i = 0; i < frequencies.size(); ++i) out[i] = f(in[i]);
    return result;
}

// Gives a (sections, 6) array, with (0, 6) for an empty vector.
py::array_t<double> sectionsArray(const std::vector<Section>& sections) {
    py::array_t<double> result({static_cast<py::ssize_t>(sections.size()), py::ssize_t{6}});
    auto rows = result.mutable_unchecked<2>();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        // The column order is scipy's sos row, b0 b1 b2 a0 a1 a2, with a0 in column 3. Readers of
        // sos arrays go by position, so the order must not change.
        const double row[6] = {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2};
        for (py::ssize_t j = 0; j < 6; ++j) rows(static_cast<py::ssize_t>(i), j) = row[j];
    }
    return result;
}

py::array_t<std::complex<double>> complexArray(const std::vector<std::complex<double>>& values) {
    // Given a pointer and no base object, pybind11 copies the values, so the array does not depend
    // on the vector's lifetime.
    return py::array_t<std::complex<double>>(static_cast<py::ssize_t>(values.size()),
                                             values.data());
}

std::array<double, 2> edges(const std::vector<double>& hz, const char* what) {
    // The size is checked before hz[0] is read, so an empty list raises ValueError too.
    if (hz.size() != 1 && hz.size() != 2)
        throw py::value_error(std::string(what) + " takes one frequency or a pair (lo, hi)");
    // A single frequency is padded with zero: [1000] becomes {1000, 0}, and [500, 2000] stays a
    // pair.
    return {hz[0], hz.size() == 2 ? hz[1] : 0.0};
}

// The state as (channels, sections, 2): each section's two histories, channel by channel.
py::array_t<double> stateArray(const FilterNet& net, const std::vector<double>& state) {
    const auto channels = static_cast<py::ssize_t>(net.ChannelCount());
    // The section count is worked out from the number of values, two per section and channel: 12
    // values over 2 channels give 12 / (2 * 2) = 3 sections. It needs at least one channel.
    const auto sections = static_cast<py::ssize_t>(state.size()) / (2 * channels);
    py::array_t<double> result({channels, sections, py::ssize_t{2}});
    // A straight copy, so the vector must already run channel by channel, then section by section,
    // with the two histories side by side. This is the C order of the result.
    std::copy(state.begin(), state.end(), result.mutable_data());
    return result;
}

// Compares the whole shape and not just the size: with 2 channels and 3 sections, a (3, 2, 2)
// array also holds 12 values but would mix up channels and sections. ndim is tested first, as
// asking for an axis that does not exist throws.
void checkStateShape(Handle& h, const DoubleArray& state) {
    const auto channels = static_cast<py::ssize_t>(h.net.ChannelCount());
    const auto sections = static_cast<py::ssize_t>(h.net.GetSections().size());
    if (state.ndim() != 3 || state.shape(0) != channels || state.shape(1) != sections ||
        state.shape(2) != 2)
        throw py::value_error("the state must be an array of shape (channels, sections, 2) = (" +
                              std::to_string(channels) + ", " + std::to_string(sections) + ", 2)");
}

void setState(Handle& h, const DoubleArray& state) {
    checkStateShape(h, state);
    // The span borrows the array's data without copying it; the array argument outlives the locked
    // call that reads it.
    const std::span<const double> values(state.data(), static_cast<std::size_t>(state.size()));
    locked(h, [&](FilterNet& net) { net.SetState(values); });
}

// The state with the ramp in progress, for pickles: (values (channels, sections, 2), structure,
// ramp), the ramp None or (start (sections, 5), step (sections, 5), frames done, frames).
py::tuple checkpoint(Handle& h) {
    // One GetState call supplies the values, the structure and the ramp, so the three belong to
    // the same moment. Separate calls could straddle another thread's processing.
    const FilterState state = locked(h, [](FilterNet& net) { return net.GetState(); });
    py::object ramp = py::none();
    // A frame count of zero means no ramp is running, and the tuple then carries None.
    if (state.rampFrames > 0) {
        const auto sections = static_cast<py::ssize_t>(state.rampStart.size());
        // One row of five parameters per section. The row count comes from rampStart, so rampStep
        // must have as many entries.
        py::array_t<double> start({sections, py::ssize_t{5}}), step({sections, py::ssize_t{5}});
        for (py::ssize_t k = 0; k < sections; ++k)
            for (py::ssize_t m = 0; m < 5; ++m) {
                start.mutable_at(k, m) = state.rampStart[static_cast<std::size_t>(k)][m];
                step.mutable_at(k, m) = state.rampStep[static_cast<std::size_t>(k)][m];
            }
        // restore unpacks this tuple by position, so the order here and the tuple type there must
        // change together. The same goes for the outer tuple and restore's arguments, since
        // pickles rely on it.
        ramp = py::make_tuple(start, step, state.rampFramesDone, state.rampFrames);
    }
    return py::make_tuple(stateArray(h.net, state), state.structure, ramp);
}

// Sets values of any structure, and a ramp, as FilterNet::SetState(FilterState) does.
void restore(Handle& h, const DoubleArray& values, Structure structure, const py::object& ramp) {
    // The whole state is assembled and checked before locked is entered, so input that throws on
    // the way leaves the running filter untouched.
    FilterState state;
    state.structure = structure;
    // The values are copied flat, which loses their shape; checkStateShape below therefore looks
    // at the array and not at this copy.
    state.assign(values.data(), values.data() + values.size());
    if (!ramp.is_none()) {
        // The cast throws when the object does not have four items or one of them cannot be
        // converted.
        const auto [start, step, done, frames] =
            ramp.cast<std::tuple<DoubleArray, DoubleArray, std::size_t, std::size_t>>();
        // The width is checked before the loops read columns 0 to 4 of each row.
        for (const auto* part : {&start, &step})
            if (part->ndim() != 2 || part->shape(1) != 5)
                throw py::value_error(
                    "a ramp's parameters must be an array of shape (sections, 5)");
        for (py::ssize_t k = 0; k < start.shape(0); ++k)
            state.rampStart.push_back(
                {start.at(k, 0), start.at(k, 1), start.at(k, 2), start.at(k, 3), start.at(k, 4)});
        for (py::ssize_t k = 0; k < step.shape(0); ++k)
            state.rampStep.push_back(
                {step.at(k, 0), step.at(k, 1), step.at(k, 2), step.at(k, 3), step.at(k, 4)});
        state.rampFramesDone = done;
        state.rampFrames = frames;
    }
    checkStateShape(h, values);
    locked(h, [&](FilterNet& net) { net.SetState(state); });
}

// A design's missing value reaches Python as the ValueError of an argument left out, under its
// Python name ("frequency", not the C++ accessor's "Frequency has not been set!").
template <class Function>
auto designing(Function f) {
    // Used around both creation and redesign. The library's exception is caught by type and then
    // told apart by its text, since that text is where the missing parameter is named.
    try {
        return f();
    } catch (const Vexa::InvalidOperationError& e) {
        const std::string message = e.what();
        for (std::size_t i = 0; i < parameterCount; ++i) {
            // The sample rate is spelled out because its message has a space in it; the other
            // names come from parameterName. The match is on the exact sentence, so a reworded
            // library message would pass through untranslated.
            const std::string cxx = i == 0 ? "Sample rate" : parameterName(ParameterNames(i));
            if (message == cxx + " has not been set!")
                throw py::value_error(std::string("this design needs ") + parameterNames[i] +
                                      ": it has no default");
        }
        // Errors that match no parameter go on with their original type and message.
        throw;
    }
}

// The enumerators, numbered from 0 in declaration order as the public enumerations are.
template <class Enum, std::size_t N>
void bindEnum(py::module_& m, const char* name, const char* const (&names)[N]) {
    // N is deduced from the braced list, so the list alone decides how many enumerators Python
    // sees. A name added in the middle shifts the meaning of those after it, and a missing last
    // name leaves its enumerator unbound.
    py::enum_<Enum> e(m, name);
    for (std::size_t i = 0; i < N; ++i) e.value(names[i], static_cast<Enum>(i));
}

}  // namespace

void bindTessel(py::module_& m) {
    // Names are matched to values by position: "Butterworth" is third, so it stands for the value
    // 2.
    bindEnum<FamilyType>(m, "FamilyType",
                         {"RBJ", "Bessel", "Butterworth", "ChebyshevI", "ChebyshevII", "Elliptic",
                          "Legendre", "Custom", "Notch"});
    bindEnum<FilterType>(m, "FilterType",
                         {"LowPass", "HighPass", "BandPass", "BandPass1", "BandPass2", "BandStop",
                          "LowShelf", "HighShelf", "BandShelf", "AllPass", "TwoPole", "OnePole"});

    // This enumeration and RampShape must be bound before the functions below, because pybind11
    // converts default arguments such as Structure::DirectFormII when the function is defined.
    bindEnum<Structure>(m, "Structure",
                        {"DirectFormII", "TransposedDirectFormII", "StateVariable"});
    bindEnum<RampShape>(m, "RampShape", {"Linear", "Exponential"});

    // Listed in the enumeration's order, the same names that toParams accepts and toDict returns.
    m.attr("PARAMETER_NAMES") = py::tuple(
        py::cast(std::vector<std::string>(std::begin(parameterNames), std::end(parameterNames))));

    // No constructor is bound, so Python cannot make a Handle by calling the class; create and
    // from_sections below return them.
    py::class_<Handle>(m, "Handle", "A FilterNet: the running filter behind vexa.Filter.")
        .def_property_readonly("has_filter", [](const Handle& h) { return h.net.HasFilter(); })
        .def_property_readonly("channels", [](const Handle& h) { return h.net.ChannelCount(); })
        .def_property_readonly(
            "structure",
            [](Handle& h) { return locked(h, [](FilterNet& net) { return net.GetStructure(); }); })
        .def_property_readonly("ramp_frames_left",
                               [](Handle& h) {
                                   return locked(
                                       h, [](FilterNet& net) { return net.RampFramesLeft(); });
                               })
        .def_property_readonly("non_finite_channels",
                               [](Handle& h) {
                                   return locked(
                                       h, [](FilterNet& net) { return net.NonFiniteChannels(); });
                               })
        .def_property_readonly(
            "parameters",
            [](Handle& h) {
                // The dict is built once locked has returned; the callback itself touches no
                // Python objects. The sections, zpk and state getters follow the same pattern.
                return toDict(*locked(h, [](FilterNet& net) { return net.GetFilterParameters(); }));
            })
        .def_property_readonly(
            "sections",
            [](Handle& h) {
                return sectionsArray(locked(h, [](FilterNet& net) { return net.GetSections(); }));
            })
        .def_property_readonly(
            "zpk",
            [](Handle& h) {
                const PolesZeros pz = locked(h, [](FilterNet& net) { return net.GetPolesZeros(); });
                // complexArray copies, so the two arrays outlive the local pz.
                return py::make_tuple(complexArray(pz.zeros), complexArray(pz.poles), pz.gain);
            })
        .def_property_readonly(
            "predicted_rounding_noise_db",
            [](Handle& h) {
                return locked(h, [](FilterNet& net) { return net.PredictedRoundingNoiseDb(); });
            })
        .def_property(
            "state",
            [](Handle& h) {
                // Gives the numbers alone. The structure they belong to and a ramp in progress are
                // left out, which is why pickling goes through checkpoint and restore.
                return stateArray(h.net, locked(h, [](FilterNet& net) { return net.GetState(); }));
            },
            &setState)
        .def("checkpoint", &checkpoint,
             "(state, structure, ramp): the state with the ramp in progress (None when none "
             "runs), for pickles.")
        .def("restore", &restore, py::arg("state"), py::arg("structure"), py::arg("ramp"),
             "Sets a state of any structure (converted to this one's) and the ramp read with "
             "it, as checkpoint() gives them.")
        .def("process_", &processFixed, py::arg("samples"), py::arg("watch") = false,
             "Filters a 1-D or (channels, frames) float64, float32 or int32 array in place; "
             "with watch, True when finite samples left a channel's state non-finite.")
        .def("process_parallel_", &processParallel, py::arg("samples"), py::arg("threads"),
             py::arg("chunk_frames") = 0, py::arg("watch") = false,
             "As process_ (1-D or C-contiguous (channels, frames)), the work shared over threads "
             "(0: every core) in chunks of chunk_frames (0: chosen by the library): exact within "
             "rounding, not process_'s bits.")
        .def("process_modulated_", &processModulated, py::arg("samples"), py::arg("frequency"),
             py::arg("q"), py::arg("gain"), py::arg("watch") = false,
             "As process_, the design following float64 arrays of one value per frame (or "
             "None: held at the design's value).")
        .def_property_readonly(
            "can_modulate",
            [](Handle& h) { return locked(h, [](FilterNet& net) { return net.CanModulate(); }); })
        .def(
            "reset", [](Handle& h) { locked(h, [](FilterNet& net) { net.ResetState(); }); },
            "Zeroes every channel's history; the design and the offset's sign are kept.")
        .def(
            "steady_state",
            [](Handle& h, double value) {
                locked(h, [&](FilterNet& net) { net.SetSteadyState(value); });
            },
            py::arg("value"))
        .def(
            "redesign",
            [](Handle& h, const py::dict& parameters, std::size_t ramp, RampShape shape) {
                // The dict is read before locked is entered, so an unknown name raises TypeError
                // without touching the filter.
                auto params = toParams(parameters);
                // designing encloses locked, so the missing-parameter error has left the locked
                // call before it is turned into a Python one.
                designing([&] {
                    locked(h,
                           [&](FilterNet& net) { net.Redesign(std::move(params), ramp, shape); });
                });
            },
            py::arg("parameters"), py::arg("ramp") = 0, py::arg("shape") = RampShape::Linear,
            "Designs again, keeping the state; with ramp > 0 the sections move to the new "
            "design over that many frames, in the ramp's shape.")
        .def_property(
            "denormal_offset",
            [](Handle& h) {
                return locked(h, [](FilterNet& net) { return net.DenormalOffset(); });
            },
            [](Handle& h, bool enabled) {
                locked(h, [&](FilterNet& net) { net.SetDenormalOffset(enabled); });
            })
        .def(
            "response",
            [](Handle& h, const DoubleArray& normalized) {
                // The whole array is evaluated in one locked call, so its points belong to one
                // design even if another thread redesigns. The callback creates a numpy array,
                // hence lockedWithGil and not locked; group_delay does the same.
                return lockedWithGil(h, [&](const FilterNet& net) {
                    return atFrequencies<std::complex<double>>(
                        normalized, [&](double f) { return net.GetFrequencyResponse(f); });
                });
            },
            py::arg("normalized_frequencies"))
        .def(
            "group_delay",
            [](Handle& h, const DoubleArray& normalized) {
                return lockedWithGil(h, [&](const FilterNet& net) {
                    return atFrequencies<double>(normalized,
                                                 [&](double f) { return net.GetGroupDelay(f); });
                });
            },
            py::arg("normalized_frequencies"));

    m.def(
        "create",
        [](FamilyType family, FilterType type, const py::dict& parameters, std::size_t channels,
           Structure structure) {
            // Parameter names are checked before any design starts, outside designing, which has
            // nothing to translate in a TypeError.
            auto params = toParams(parameters);
            return designing([&] {
                // The unique_ptr hands ownership of the new Handle to the Python object.
                return std::make_unique<Handle>(FilterFactoryNet::CreateFilter(
                    family, type, std::move(params), channels, structure));
            });
        },
        py::arg("family"), py::arg("filter_type"), py::arg("parameters"), py::arg("channels"),
        py::arg("structure") = Structure::DirectFormII);
    m.def(
        "parameters_read",
        [](FamilyType family, FilterType type) {
            py::list reads;
            // A pair with no design gives an empty list, not an error, so callers can use this to
            // ask whether the pair exists.
            if (const DesignEntry* design = findDesign(family, type))
                for (const DesignRead& r : designReads(*design)) {
                    py::object defaultValue = py::none();
                    // Norm is tested first because its default is stored as a number and must be
                    // turned into the name toParams expects.
                    if (r.name == ParameterNames::Norm)
                        defaultValue = py::str(normName(static_cast<BesselNorm>(r.defaultValue)));
                    else if (!r.onlyWhenSet)
                        defaultValue = py::float_(r.defaultValue);
                    reads.append(py::make_tuple(parameterNames[static_cast<std::size_t>(r.name)],
                                                r.required, defaultValue));
                }
            return reads;
        },
        py::arg("family"), py::arg("filter_type"),
        "(name, required, default) of every parameter the design reads, in the design's order; "
        "default None for one read only when set (norm's default is its name).");
    m.def(
        "from_sections",
        [](const DoubleArray& sos, std::size_t channels, Structure structure) {
            // The array is turned into native sections first, so an array toSections refuses
            // raises before a filter is built. No parameter set is involved, so designing is not
            // needed.
            const auto sections = toSections(sos);
            return std::make_unique<Handle>(
                FilterFactoryNet::CreateFromSections(sections, channels, structure));
        },
        py::arg("sos"), py::arg("channels"), py::arg("structure") = Structure::DirectFormII);
    m.def(
        "design_for",
        [](FamilyType family, FilterType type, double sampleRate, const std::vector<double>& passHz,
           const std::vector<double>& stopHz, double passDb, double stopDb) {
            // The fields are filled by position, so this order must follow the struct's
            // declaration; swapping passDb and stopDb would still compile.
            const Requirements requirements{
                type,   sampleRate, edges(passHz, "pass_hz"), edges(stopHz, "stop_hz"),
                passDb, stopDb};
            // The result is a parameter set and not a filter. As a dict it has the keys create
            // reads, so it can be passed there with the same family and type.
            return toDict(*DesignFor(family, requirements));
        },
        py::arg("family"), py::arg("filter_type"), py::arg("sample_rate"), py::arg("pass_hz"),
        py::arg("stop_hz"), py::arg("pass_db"), py::arg("stop_db"));
}

}  // namespace VexaPython
