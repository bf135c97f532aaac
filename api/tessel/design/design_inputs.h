// The values a design reads, under their public names, as the caller's set and the design's
// defaults give them (before the Bessel corrections): what the parameter rules check and what
// an error message names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "vexa/tessel/enums.h"

namespace Dsp {
class Filter;
struct Params;
}  // namespace Dsp

namespace Vexa::Tessel {

inline constexpr int parameterNameCount = 18;

// "SampleRate", "Frequency", ...: the enumerator's own spelling.
const char* parameterName(ParameterNames name);
// " Hz", " dB", " octaves", " radians" or "": the unit a value is written with.
const char* parameterUnit(ParameterNames name);
// "Magnitude", "Phase" or "Delay": the enumerator's own spelling.
const char* besselNormName(BesselNorm norm);
using Dsp::formatNumber;

struct DesignEntry;

// One parameter a design reads from a set, and what it takes when the set does not hold it.
struct DesignRead {
    ParameterNames name;
    bool required;             // no default: the set must hold it
    double defaultValue;       // when neither required nor onlyWhenSet
    bool onlyWhenSet = false;  // no default: read when the set holds it, else not at all
};
// The parameters the design reads, in slot order (a notch: SampleRate and Frequency, both
// required, and Q when the set holds it; a Bessel band pass needs its Order, Frequency and
// BandwidthHz; the Bessel pass and stop designs also read Norm, by default
// BesselNorm::Magnitude; an elliptic design also reads StopDb when the set holds it, in place of
// Rolloff); every other parameter of a set is ignored.
std::vector<DesignRead> designReads(const DesignEntry& design);
// The Bessel low pass, high pass, band pass and band stop: the designs that read Norm.
bool readsBesselNorm(FamilyType family, FilterType type);

class DesignInputs {
public:
    DesignInputs(FamilyType family, FilterType type) : familyType(family), filterType(type) {}
    // The slots the design describes, with the values it will read, in slot order.
    static DesignInputs fromSlots(FamilyType family, FilterType type, const Dsp::Filter& design,
                                  const Dsp::Params& slots);

    FamilyType family() const { return familyType; }
    FilterType type() const { return filterType; }
    int count() const { return numRead; }
    ParameterNames name(int index) const { return order[static_cast<std::size_t>(index)]; }
    bool reads(ParameterNames name) const { return (mask >> index(name)) & 1u; }
    double operator[](ParameterNames name) const { return value[index(name)]; }
    // Appends a read value; a name already read keeps its place and takes the new value.
    void add(ParameterNames name, double v);
    // The largest order the design accepts (its order descriptor's maximum; 0 without one).
    int maxOrder() const { return largestOrder; }

    // "SampleRate 48000 Hz, Order 4, Frequency 1000 Hz" in reading order.
    std::string describe() const;

private:
    static std::size_t index(ParameterNames name) { return static_cast<std::size_t>(name); }

    FamilyType familyType;
    FilterType filterType;
    std::array<double, parameterNameCount> value{};
    std::array<ParameterNames, parameterNameCount> order{};
    std::uint32_t mask = 0;
    int numRead = 0;
    int largestOrder = 0;
};

}  // namespace Vexa::Tessel
