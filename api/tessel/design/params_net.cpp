/*
 * Keeps a filter's parameters as a list of name and value pairs, holding just those that were set.
 * Typed setters check what can be judged from one value alone and then store it as a double; typed
 * getters look it up and throw when it is absent, so a value must be set before it is read. The
 * core design code asks by its own ParamID instead, which two parallel tables translate to the
 * public name before the same lookup runs.
 */
#include "vexa/tessel/params_net.h"

#include <algorithm>

#include "core/design/params.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using Dsp::ParamID;
using PN = ParameterNames;

// Row i pairs a core identity with its public name.
constexpr ParamID DspFilterNames[] = {ParamID::SampleRate, ParamID::Frequency,   ParamID::Q,
                                      ParamID::Bandwidth,  ParamID::BandwidthHz, ParamID::Gain,
                                      ParamID::Slope,      ParamID::Order,       ParamID::RippleDb,
                                      ParamID::StopDb,     ParamID::Rolloff,     ParamID::PoleRho,
                                      ParamID::PoleTheta,  ParamID::ZeroRho,     ParamID::ZeroTheta,
                                      ParamID::PoleReal,   ParamID::ZeroReal,    ParamID::Norm};
// Must follow the row order of DspFilterNames: row 5 is Gain in both. The asserts below compare
// the lengths and check the core table's order, but not this pairing, so two names swapped here
// would still compile and hand a design the wrong value.
constexpr ParameterNames NetFilterNames[] = {
    PN::SampleRate, PN::Frequency, PN::Q,         PN::Bandwidth, PN::BandwidthHz, PN::Gain,
    PN::Slope,      PN::Order,     PN::RippleDb,  PN::StopDb,    PN::Rolloff,     PN::PoleRho,
    PN::PoleTheta,  PN::ZeroRho,   PN::ZeroTheta, PN::PoleReal,  PN::ZeroReal,    PN::Norm};
static_assert(std::size(DspFilterNames) == std::size(NetFilterNames));

// The rows are in the order of the core identities, so an identity indexes its row: every
// design reads its parameters through this, on each redesign.
constexpr bool rowsInIdentityOrder() {
    // Runs at compile time. If Q came before Frequency in ParamID, row 1 would hold an identity
    // numbered 2 and the build would stop, instead of lookups silently reading a neighbouring row.
    for (std::size_t i = 0; i < std::size(DspFilterNames); ++i)
        if (static_cast<std::size_t>(DspFilterNames[i]) != i) return false;
    return true;
}
static_assert(rowsInIdentityOrder());

// The public name of a core identity; null for one without.
const ParameterNames* publicName(ParamID id) {
    // The range check must come before the indexing, since an identity may lie past the last row.
    // The pointer returned refers to the constant table, so it stays valid.
    const auto row = static_cast<std::size_t>(id);
    return row < std::size(NetFilterNames) ? &NetFilterNames[row] : nullptr;
}

}  // namespace

ParamsNet::ParamsNet() = default;

// Null means the name was never set, which keeps an absent parameter distinct from a stored 0.0.
// The pointer leads into parameterList, so read it before the next set, which may move the
// entries.
const double* ParamsNet::find(ParameterNames name) const {
    const auto it = std::find_if(parameterList.begin(), parameterList.end(),
                                 [name](const auto& entry) { return entry.first == name; });
    return it == parameterList.end() ? nullptr : &it->second;
}

double ParamsNet::get(ParameterNames name, const char* notSetMessage) const {
    const double* value = find(name);
    if (!value) throw InvalidOperationError(notSetMessage);
    return *value;
}

// Keeps at most one entry per name, which lets find stop at the first match. Setting Frequency, Q
// and then Frequency again leaves two entries, Frequency first with its newer value.
void ParamsNet::set(ParameterNames name, double value) {
    const auto it = std::find_if(parameterList.begin(), parameterList.end(),
                                 [name](const auto& entry) { return entry.first == name; });
    if (it != parameterList.end())
        it->second = value;  // keeps the key's place
    else
        parameterList.emplace_back(name, value);
}

// Zero is refused along with negatives. The check comes before the store, so a refused value
// leaves the previous one in place. Limits that depend on other parameters, such as half the
// sample rate, are not tested here.
void ParamsNet::setPositive(ParameterNames name, double value, const char* invalidMessage) {
    if (value <= 0) throw ArgumentOutOfRangeError(invalidMessage);
    set(name, value);
}

double ParamsNet::SampleRate() const {
    return get(PN::SampleRate, "Sample rate has not been set!");
}
void ParamsNet::SampleRate(double value) {
    setPositive(PN::SampleRate, value, "Invalid sample rate!");
}
double ParamsNet::Frequency() const { return get(PN::Frequency, "Frequency has not been set!"); }
void ParamsNet::Frequency(double value) { setPositive(PN::Frequency, value, "Invalid frequency!"); }
double ParamsNet::Q() const { return get(PN::Q, "Q has not been set!"); }
void ParamsNet::Q(double value) { setPositive(PN::Q, value, "Invalid Q!"); }
double ParamsNet::Bandwidth() const { return get(PN::Bandwidth, "Bandwidth has not been set!"); }
void ParamsNet::Bandwidth(double value) { setPositive(PN::Bandwidth, value, "Invalid Bandwidth!"); }
double ParamsNet::BandwidthHz() const {
    return get(PN::BandwidthHz, "BandwidthHz has not been set!");
}
void ParamsNet::BandwidthHz(double value) {
    setPositive(PN::BandwidthHz, value, "Invalid BandwidthHz!");
}
double ParamsNet::Gain() const { return get(PN::Gain, "Gain has not been set!"); }
// Takes either sign and zero, so -6 is stored as it is.
void ParamsNet::Gain(double value) { set(PN::Gain, value); }
double ParamsNet::Slope() const { return get(PN::Slope, "Slope has not been set!"); }
void ParamsNet::Slope(double value) { setPositive(PN::Slope, value, "Invalid Slope!"); }
double ParamsNet::RippleDb() const { return get(PN::RippleDb, "RippleDb has not been set!"); }
void ParamsNet::RippleDb(double value) { setPositive(PN::RippleDb, value, "Invalid RippleDb!"); }
double ParamsNet::StopDb() const { return get(PN::StopDb, "StopDb has not been set!"); }
// From here to ZeroReal the setters store the value without a range check.
void ParamsNet::StopDb(double value) { set(PN::StopDb, value); }
double ParamsNet::Rolloff() const { return get(PN::Rolloff, "Rolloff has not been set!"); }
void ParamsNet::Rolloff(double value) { set(PN::Rolloff, value); }
double ParamsNet::PoleRho() const { return get(PN::PoleRho, "PoleRho has not been set!"); }
void ParamsNet::PoleRho(double value) { set(PN::PoleRho, value); }
double ParamsNet::PoleTheta() const { return get(PN::PoleTheta, "PoleTheta has not been set!"); }
void ParamsNet::PoleTheta(double value) { set(PN::PoleTheta, value); }
double ParamsNet::ZeroRho() const { return get(PN::ZeroRho, "ZeroRho has not been set!"); }
void ParamsNet::ZeroRho(double value) { set(PN::ZeroRho, value); }
double ParamsNet::ZeroTheta() const { return get(PN::ZeroTheta, "ZeroTheta has not been set!"); }
void ParamsNet::ZeroTheta(double value) { set(PN::ZeroTheta, value); }
double ParamsNet::PoleReal() const { return get(PN::PoleReal, "PoleReal has not been set!"); }
void ParamsNet::PoleReal(double value) { set(PN::PoleReal, value); }
double ParamsNet::ZeroReal() const { return get(PN::ZeroReal, "ZeroReal has not been set!"); }
void ParamsNet::ZeroReal(double value) { set(PN::ZeroReal, value); }

// Stored as a double; read back truncated toward zero (always a whole number in range).
std::int32_t ParamsNet::Order() const {
    // The cast loses nothing for an order stored by the setter, because a double holds each 32-bit
    // integer exactly.
    return static_cast<std::int32_t>(get(PN::Order, "Order has not been set!"));
}
void ParamsNet::Order(std::int32_t value) {
    // Unlike setPositive, this lets zero through.
    if (value < 0) throw ArgumentOutOfRangeError("Invalid Order!");
    set(PN::Order, value);
}

// Stored as the enumerator's number.
BesselNorm ParamsNet::Norm() const {
    return static_cast<BesselNorm>(get(PN::Norm, "Norm has not been set!"));
}
void ParamsNet::Norm(BesselNorm value) {
    // An enum variable can carry a number that matches no enumerator, for example after a cast
    // from an integer. Refusing it here means the getter's cast back gives one of these three for
    // a norm set this way.
    if (value != BesselNorm::Magnitude && value != BesselNorm::Phase && value != BesselNorm::Delay)
        throw ArgumentOutOfRangeError("Invalid Norm!");
    set(PN::Norm, static_cast<double>(value));
}

bool ParamsNet::ContainsParameter(ParameterNames parameterName) const {
    return find(parameterName) != nullptr;
}

// An identity without a public name counts as not contained, the same answer as for a parameter
// that was never set.
bool ParamsNet::ContainsDspFilterParameter(Dsp::ParamID paramID) const {
    const ParameterNames* name = publicName(paramID);
    return name && ContainsParameter(*name);
}

// Returns 0.0 instead of throwing when the parameter is absent or has no public name. A stored
// gain of 0 gives the same result, so a caller that must tell them apart asks
// ContainsDspFilterParameter first.
double ParamsNet::GetParameterForDspFilterParameter(Dsp::ParamID paramID) const {
    const ParameterNames* name = publicName(paramID);
    const double* value = name ? find(*name) : nullptr;
    return value ? *value : 0.0;
}

// Names come in the order they were first set, without duplicates. The result is a separate copy,
// so later calls to set do not change it.
std::vector<ParameterNames> ParamsNet::GetContainedParameterNames() const {
    std::vector<ParameterNames> names;
    names.reserve(parameterList.size());
    for (const auto& entry : parameterList) names.push_back(entry.first);
    return names;
}

}  // namespace Vexa::Tessel
