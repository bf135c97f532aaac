// The library for JavaScript, through embind: handles of the filter factory, design from
// requirements and the fixed-point words. Only the public interfaces are used. The module's own
// JavaScript (api.js) shapes these calls into the documented ones and turns a refusal, kept here
// as the library's text, into an Error.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/engine/instruction_set.h"
#include "parameters.h"
#include "vexa/quillon.h"
#include "vexa/tessel.h"

namespace {

using emscripten::val;
using namespace Vexa::Tessel;

// The sample rate the designs assume when none is set (Hz).
constexpr double defaultSampleRate = 44100.0;

// In enumerator order; the web's names of families, types and parameters.
constexpr const char* familyNames[] = {"rbj",        "bessel",     "butterworth",
                                       "chebyshev1", "chebyshev2", "elliptic",
                                       "legendre",   "custom",     "notch"};
constexpr const char* typeNames[] = {"lowpass",   "highpass", "bandpass", "bandpass1",
                                     "bandpass2", "bandstop", "lowshelf", "highshelf",
                                     "bandshelf", "allpass",  "twopole",  "onepole"};
// In the order of Structure's enumerators.
constexpr const char* structureNames[] = {"df2", "tdf2", "svf"};

// sample_rate -> sampleRate: the module's names of the library's parameters, in enumerator
// order, so that a parameter the library adds reaches JavaScript under its name.
std::vector<std::string> camelParameterNames() {
    std::vector<std::string> names;
    for (const char* snake : VexaPython::parameterNames) {
        std::string name;
        for (const char* c = snake; *c; ++c)
            name += *c == '_' && c[1] ? static_cast<char>(std::toupper(*++c)) : *c;
        names.push_back(name);
    }
    return names;
}
const std::vector<std::string> parameterNames = camelParameterNames();

// A value of the wrong type: thrown to JavaScript as a TypeError.
struct TypeRefusal : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

template <class Names>
int indexOf(const Names& names, const std::string& name, const char* what) {
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (name == names[i]) return static_cast<int>(i);
    std::string choices;
    for (std::size_t i = 0; i < std::size(names); ++i)
        choices += (i ? ", " : "") + std::string(names[i]);
    throw std::invalid_argument("unknown " + std::string(what) + " '" + name +
                                "'; one of: " + choices);
}

// The message of the last refused call, empty after a call that succeeded, and whether it
// refused a type. Each call reports through them instead of throwing across the module's
// boundary, so no C++ frame is left unwound.
std::string lastError;
bool lastErrorIsType = false;

template <class Function>
auto guarded(Function&& function) -> std::invoke_result_t<Function> {
    using Result = std::invoke_result_t<Function>;
    lastError.clear();
    lastErrorIsType = false;
    try {
        return function();
    } catch (const TypeRefusal& refused) {
        lastError = refused.what();
        lastErrorIsType = true;
    } catch (const std::bad_alloc&) {
        lastError = "out of memory";
    } catch (const std::exception& refused) {
        lastError = refused.what();
    } catch (...) {
        lastError = "unknown error";
    }
    if constexpr (std::is_same_v<Result, val>)
        return val::undefined();
    else if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// Object.keys gives the object's own enumerable keys, with names like these in insertion order,
// which is what makes the caller's order visible to writeParameters.
std::vector<std::string> keysOf(const val& object) {
    return emscripten::vecFromJSArray<std::string>(val::global("Object").call<val>("keys", object));
}

// A parameter given as text: a Bessel normalisation by scipy's name ("phase"); any other
// parameter takes a number.
void setTextParameter(ParamsNet& params, ParameterNames name, const std::string& key,
                      const std::string& text) {
    if (name != ParameterNames::Norm) throw TypeRefusal(key + " must be a number, not string");
    params.Norm(VexaPython::normFromName(text));
}

// A parameter object { sampleRate: 48000, order: 4, ... } on top of a set; the caller's key
// order becomes the set's write order.
void writeParameters(ParamsNet& params, const val& parameters) {
    for (const std::string& key : keysOf(parameters)) {
        const auto name = static_cast<ParameterNames>(indexOf(parameterNames, key, "parameter"));
        const val value = parameters[key];
        if (value.isNumber() && name == ParameterNames::Norm)
            throw TypeRefusal(key + " must be \"mag\", \"phase\" or \"delay\", not a number");
        else if (value.isNumber())
            VexaPython::setParameter(params, name, value.as<double>());
        else if (value.isString())
            setTextParameter(params, name, key, value.as<std::string>());
        else
            throw TypeRefusal(key + " must be a number, not " + value.typeOf().as<std::string>());
    }
}

// ParameterNames is converted to Dsp::ParamID by number alone, which holds only while the two
// enums number their parameters alike.
double storedValue(const ParamsNet& params, ParameterNames name) {
    return params.GetParameterForDspFilterParameter(
        static_cast<Dsp::ParamID>(static_cast<std::int32_t>(name)));
}

val parameterObject(const ParamsNet& params) {
    val result = val::object();
    for (ParameterNames name : params.GetContainedParameterNames()) {
        const std::string& key = parameterNames[static_cast<std::size_t>(name)];
        if (name == ParameterNames::Norm)
            result.set(key, std::string(VexaPython::normName(params.Norm())));
        else
            result.set(key, storedValue(params, name));
    }
    return result;
}

// Rebuilds the set value by value, in the order the source lists its names, so that redesign can
// edit the result without touching the set read from the filter.
std::shared_ptr<ParamsNet> copyOf(const ParamsNet& params) {
    auto copy = std::make_shared<ParamsNet>();
    for (ParameterNames name : params.GetContainedParameterNames())
        VexaPython::setParameter(*copy, name, storedValue(params, name));
    return copy;
}

val float64Array(const std::vector<double>& values) {
    // The typed_memory_view only aliases the module's memory and the vector soon goes away, so the
    // numbers are copied into an array that JavaScript owns.
    val array = val::global("Float64Array").new_(values.size());
    array.call<void>("set", val(emscripten::typed_memory_view(values.size(), values.data())));
    return array;
}

// JavaScript has no complex type, so each value becomes a two-element array: 0.5 - 0.25i is given
// as [0.5, -0.25].
val pairs(const std::vector<std::complex<double>>& values) {
    val list = val::array();
    for (const auto& v : values) {
        val pair = val::array();
        pair.call<void>("push", v.real(), v.imag());
        list.call<void>("push", pair);
    }
    return list;
}

// A filter handle with the buffers that carry samples between JavaScript arrays and the
// module's memory; they grow to the largest block seen and are then reused.
class Handle {
public:
    // The rate is kept beside the filter because the parameter set may hold no sample rate, in
    // which case the default was chosen by the caller.
    Handle(FilterNet filter, double rate) : net(std::move(filter)), sampleRate(rate) {}

    std::size_t channels() const { return net.ChannelCount(); }
    double rate() const { return sampleRate; }
    val parameters() const {
        return guarded([&] { return parameterObject(*net.GetFilterParameters()); });
    }

    val sections() const {
        return guarded([&] {
            std::vector<double> flat;
            // Six numbers per section in the order toFixedPoint reads them, so this array can be
            // handed to it unchanged; three sections give 18 numbers.
            for (const Section& s : net.GetSections())
                flat.insert(flat.end(), {s.b0, s.b1, s.b2, s.a0, s.a1, s.a2});
            return float64Array(flat);
        });
    }

    val polesZeros() const {
        return guarded([&] {
            const PolesZeros pz = net.GetPolesZeros();
            val result = val::object();
            result.set("poles", pairs(pz.poles));
            result.set("zeros", pairs(pz.zeros));
            result.set("gain", pz.gain);
            return result;
        });
    }

    // Magnitude (dB), phase (radians, unwrapped along the list) and group delay (samples).
    val response(const val& frequenciesHz) const {
        return guarded([&] {
            const auto hz = emscripten::convertJSArrayToNumberVector<double>(frequenciesHz);
            std::vector<double> magnitude(hz.size()), phase(hz.size()), delay(hz.size());
            // turns is the sum of whole-circle corrections so far, and previous is the last phase
            // before correction. Both carry from one frequency to the next, so the result depends
            // on the order of the list.
            double turns = 0, previous = 0;
            for (std::size_t i = 0; i < hz.size(); ++i) {
                // The library is asked in cycles per sample: 12000 Hz at a rate of 48000 becomes
                // 0.25.
                const double f = hz[i] / sampleRate;
                const std::complex<double> h = net.GetFrequencyResponse(f);
                // A response of exactly zero gives minus infinity here, not an error.
                magnitude[i] = 20 * std::log10(std::abs(h));
                const double wrapped = std::arg(h);
                if (i > 0) {
                    // A jump of more than half a circle is taken as a wrap of std::arg. From 3.0
                    // to -3.0 the step is -6.0, so turns grows by 6.283 and the phase continues at
                    // 3.283. Frequencies must lie close enough together that the true phase moves
                    // by less than pi between neighbours.
                    const double step = wrapped - previous;
                    if (step > std::numbers::pi) turns -= 2 * std::numbers::pi;
                    if (step < -std::numbers::pi) turns += 2 * std::numbers::pi;
                }
                previous = wrapped;
                phase[i] = wrapped + turns;
                delay[i] = net.GetGroupDelay(f);
            }
            val result = val::object();
            result.set("magnitudeDb", float64Array(magnitude));
            result.set("phase", float64Array(phase));
            result.set("groupDelay", float64Array(delay));
            return result;
        });
    }

    // Where api.js's process puts one call's samples in the module's memory (kind 0: `length`
    // doubles, the planar channels one after another, or the numbers of a plain array; 1:
    // doubles, 2: floats, one typed array as process takes it), so that typed arrays copy them
    // in and out rather than embind value by value; the byte address.
    double stage(int kind, std::size_t length) {
        return guarded([&] {
            if (kind == 2) {
                if (scratch32.size() < length) scratch32.resize(length);
                return static_cast<double>(reinterpret_cast<std::uintptr_t>(scratch32.data()));
            }
            if (scratch64.size() < length) scratch64.resize(length);
            return static_cast<double>(reinterpret_cast<std::uintptr_t>(scratch64.data()));
        });
    }

    // Where api.js's processModulated puts one call's control signals: `length` doubles, the
    // frequencies, the Q values and the gains one after another, `length / 3` of each.
    double stageModulation(std::size_t length) {
        return guarded([&] {
            if (modulation.size() < length) modulation.resize(length);
            return static_cast<double>(reinterpret_cast<std::uintptr_t>(modulation.data()));
        });
    }

    // The staged samples through the filter as processStaged takes them, the parameters
    // following the staged control signals; signals: which of them are given (1 frequency,
    // 2 Q, 4 gain), the others held at the design's values. False when refused.
    bool processStagedModulated(int kind, std::size_t length, int signals) {
        return guarded([&] {
            const std::size_t frames = length / (kind == 0 ? net.ChannelCount() : 1);
            const auto given = [&](int bit, std::size_t at) {
                return signals & bit ? modulation.data() + at * frames : nullptr;
            };
            const Modulation m{given(1, 0), given(2, 1), given(4, 2)};
            if (kind == 2) {
                net.ProcessModulated(std::span<float>(scratch32.data(), length), m);
            } else if (kind == 1) {
                net.ProcessModulated(std::span<double>(scratch64.data(), length), m);
            } else {
                planarPointers(frames);
                net.ProcessPlanarModulated(std::span<double* const>(pointers), frames, m);
            }
            return true;
        });
    }

    bool canModulate() const { return net.CanModulate(); }

    // The staged samples through the filter as process would take them; false when refused.
    bool processStaged(int kind, std::size_t length) {
        return guarded([&] {
            if (kind == 2) {
                net.Process(std::span<float>(scratch32.data(), length));
            } else if (kind == 1) {
                net.Process(std::span<double>(scratch64.data(), length));
            } else {
                const std::size_t frames = length / net.ChannelCount();
                planarPointers(frames);
                net.ProcessPlanar(std::span<double* const>(pointers), frames);
            }
            return true;
        });
    }

    void redesign(const val& changes, double rampFrames) {
        // The range test is written as a negation so that NaN, for which every comparison is
        // false, is refused too. Infinity fails the upper bound and 2.5 fails the floor
        // comparison.
        guarded([&] {
            // A whole number of frames that a double holds exactly.
            if (!(rampFrames >= 0 && rampFrames <= 9007199254740992.0) ||
                rampFrames != std::floor(rampFrames))
                throw std::invalid_argument(
                    "rampFrames must be a whole number of frames, 0 or more");
            // Changes are laid over a copy, so parameters not mentioned keep their values and a
            // refused key leaves the running filter as it was.
            auto params = copyOf(*net.GetFilterParameters());
            writeParameters(*params, changes);
            // The rate must be read before params is moved into Redesign, since the pointer is
            // empty afterwards.
            const double rate = params->ContainsParameter(ParameterNames::SampleRate)
                                    ? params->SampleRate()
                                    : defaultSampleRate;
            net.Redesign(std::move(params), static_cast<std::size_t>(rampFrames));
            // Stored only once Redesign has returned; if it throws, response goes on dividing by
            // the previous rate.
            sampleRate = rate;
        });
    }

    void reset() {
        guarded([&] { net.ResetState(); });
    }

    // Each channel's sections' two state values in this handle's structure, channel after
    // channel (the structure travels beside them: api.js sets it on the array).
    val state() const {
        return guarded([&] { return float64Array(net.GetState()); });
    }

    // structure: the name of the structure the values were read in, or "" for this handle's
    // own; a state of another structure is converted through the sections.
    void setState(const val& values, const std::string& structure) {
        guarded([&] {
            const auto state = emscripten::convertJSArrayToNumberVector<double>(values);
            const std::size_t expected = net.ChannelCount() * net.GetSections().size() * 2;
            if (state.size() != expected)
                throw std::invalid_argument("the state must hold channels x sections x 2 = " +
                                            std::to_string(net.ChannelCount()) + " x " +
                                            std::to_string(net.GetSections().size()) +
                                            " x 2 = " + std::to_string(expected) + " values, not " +
                                            std::to_string(state.size()));
            if (structure.empty()) return net.SetState(state);
            FilterState read;
            read.assign(state.begin(), state.end());
            read.structure =
                static_cast<Structure>(indexOf(structureNames, structure, "structure"));
            net.SetState(read);
        });
    }

    bool denormalOffset() const { return net.DenormalOffset(); }
    void setDenormalOffset(bool enabled) { net.SetDenormalOffset(enabled); }

    // Like channels, rate and rampFramesLeft, this does not pass through guarded, so it leaves a
    // pending error text in place.
    std::string structure() const { return structureNames[static_cast<int>(net.GetStructure())]; }
    double rampFramesLeft() const { return static_cast<double>(net.RampFramesLeft()); }

private:
    // The staged planar channels, `frames` doubles each one after another.
    void planarPointers(std::size_t frames) {
        pointers.resize(net.ChannelCount());
        for (std::size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = scratch64.data() + c * frames;
    }

    FilterNet net;
    double sampleRate;
    std::vector<double> scratch64;
    std::vector<float> scratch32;
    std::vector<double> modulation;
    // Points into scratch64 and is refilled by each planar call, so the entries mean nothing
    // between calls.
    std::vector<double*> pointers;
};

// Gives a new Handle that JavaScript owns and must release with embind's delete(), or null after a
// refusal whose text is in lastError.
Handle* design(const std::string& family, const std::string& type, const val& parameters,
               std::size_t channelCount, const std::string& structure) {
    return guarded([&]() -> Handle* {
        const auto familyType = static_cast<FamilyType>(indexOf(familyNames, family, "family"));
        const auto filterType = static_cast<FilterType>(indexOf(typeNames, type, "filter type"));
        const auto form = static_cast<Structure>(indexOf(structureNames, structure, "structure"));
        auto params = std::make_shared<ParamsNet>();
        writeParameters(*params, parameters);
        const double rate = params->ContainsParameter(ParameterNames::SampleRate)
                                ? params->SampleRate()
                                : defaultSampleRate;
        FilterNet net =
            FilterFactoryNet::CreateFilter(familyType, filterType, params, channelCount, form);
        // A family and type can each be valid while the pair is not; the factory then returns a
        // FilterNet without a filter, which is turned into a refusal here before a Handle exists.
        if (!net.HasFilter())
            throw std::invalid_argument("the family '" + family + "' has no type '" + type + "'");
        return new Handle(std::move(net), rate);
    });
}

// A single frequency fills the first slot and leaves 0 in the second: 1000 becomes {1000, 0},
// while [900, 1100] is kept as given. The order of the pair is not checked.
std::array<double, 2> edges(const val& hz, const char* what) {
    if (hz.isNumber()) return {hz.as<double>(), 0.0};
    const auto pair = emscripten::convertJSArrayToNumberVector<double>(hz);
    if (pair.size() != 2)
        throw std::invalid_argument(std::string(what) + " takes one frequency or a pair [lo, hi]");
    return {pair[0], pair[1]};
}

val designFor(const std::string& family, const std::string& type, double sampleRate,
              const val& passHz, const val& stopHz, double passDb, double stopDb) {
    return guarded([&] {
        const auto familyType = static_cast<FamilyType>(indexOf(familyNames, family, "family"));
        const auto filterType = static_cast<FilterType>(indexOf(typeNames, type, "filter type"));
        const Requirements requirements{
            filterType, sampleRate, edges(passHz, "passHz"), edges(stopHz, "stopHz"),
            passDb,     stopDb};
        // The answer uses the names design accepts, so it can serve directly as design's
        // parameters.
        return parameterObject(*DesignFor(familyType, requirements));
    });
}

// The words of each section as the library's ToFixedPoint makes them (normalised to a0 = 1, a
// coefficient whose word would wrap refused), with the normalised values, as the Python module
// gives them.
val toFixedPoint(const val& flatSections) {
    return guarded([&] {
        const auto flat = emscripten::convertJSArrayToNumberVector<double>(flatSections);
        // The loop below reads i to i + 5 without further checks and relies on this. Twelve
        // numbers make two sections.
        if (flat.empty() || flat.size() % 6 != 0)
            throw std::invalid_argument("sections take 6 numbers each: b0 b1 b2 a0 a1 a2");
        std::vector<Section> sections;
        for (std::size_t i = 0; i < flat.size(); i += 6)
            sections.push_back(
                {flat[i], flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4], flat[i + 5]});
        val list = val::array();
        for (const Vexa::Quillon::FilterCoefficients& c : Vexa::Quillon::ToFixedPoint(sections)) {
            // a0 has no entry because it is 1 after normalisation.
            const std::pair<const char*, std::pair<double, std::uint64_t>> fields[] = {
                {"b0", {c.B0(), c.UintB0()}},
                {"b1", {c.B1(), c.UintB1()}},
                {"b2", {c.B2(), c.UintB2()}},
                {"a1", {c.A1(), c.UintA1()}},
                {"a2", {c.A2(), c.UintA2()}}};
            val entry = val::object();
            val words = val::object();
            for (const auto& [name, field] : fields) {
                entry.set(name, field.first);
                // Words are 64-bit, but a JavaScript number is exact only up to 2^53:
                // 9007199254740993 would arrive as 9007199254740992. A decimal string keeps every
                // digit.
                words.set(name, std::to_string(field.second));
            }
            entry.set("words", words);
            list.call<void>("push", entry);
        }
        return list;
    });
}

// Not wrapped in guarded, which would clear the text before it could be returned.
std::string error() { return lastError; }

val names(int which) {
    val list = val::array();
    auto push = [&](const auto& table) {
        for (const char* n : table) list.call<void>("push", std::string(n));
    };
    if (which == 0) push(familyNames);
    if (which == 1) push(typeNames);
    if (which == 2)
        for (const std::string& n : parameterNames) list.call<void>("push", n);
    return list;
}

}  // namespace

EMSCRIPTEN_BINDINGS(vexa) {
    emscripten::class_<Handle>("RawFilter")
        .function("channels", &Handle::channels)
        .function("rate", &Handle::rate)
        .function("parameters", &Handle::parameters)
        .function("sections", &Handle::sections)
        .function("polesZeros", &Handle::polesZeros)
        .function("response", &Handle::response)
        .function("stage", &Handle::stage)
        .function("processStaged", &Handle::processStaged)
        .function("stageModulation", &Handle::stageModulation)
        .function("processStagedModulated", &Handle::processStagedModulated)
        .function("canModulate", &Handle::canModulate)
        .function("redesign", &Handle::redesign)
        .function("structure", &Handle::structure)
        .function("rampFramesLeft", &Handle::rampFramesLeft)
        .function("reset", &Handle::reset)
        .function("state", &Handle::state)
        .function("setState", &Handle::setState)
        .function("denormalOffset", &Handle::denormalOffset)
        .function("setDenormalOffset", &Handle::setDenormalOffset);
    emscripten::function("rawDesign", &design, emscripten::allow_raw_pointers());
    emscripten::function("rawDesignFor", &designFor);
    emscripten::function("rawToFixedPoint", &toFixedPoint);
    emscripten::function("rawError", &error);
    emscripten::function(
        "rawErrorIsType", +[] { return lastErrorIsType; });
    emscripten::function("rawNames", &names);
    emscripten::function(
        "rawVersion", +[] { return std::string(Vexa::Version()); });
    emscripten::function(
        "rawInstructionSet", +[] { return std::string(Vexa::Tessel::InstructionSetName()); });
    // For the tests and the benchmark, which compare the vector kernels with the scalar kernel in
    // one module: later processing runs on the set named ("scalar" or "simd128"); false when the
    // module lacks it.
    emscripten::function(
        "rawForceInstructionSet", +[](const std::string& name) {
            for (const auto set : Dsp::instructionSets)
                if (name == Dsp::instructionSetName(set)) return Dsp::forceInstructionSet(set);
            return false;
        });
}
