// Parameter identities, value arrays and descriptors of the design core.
#pragma once

#include <cstdint>
#include <string>

namespace Dsp {

// The physical quantity a parameter slot carries; numbered like the public ParameterNames.
enum class ParamID : std::int32_t {
    SampleRate = 0,  // Hz
    Frequency,       // cutoff, centre or phase frequency, Hz
    Q,               // resonance
    Bandwidth,       // octaves
    BandwidthHz,     // Hz
    Gain,            // dB
    Slope,           // shelf slope
    Order,           // whole number held as a double
    RippleDb,        // dB
    StopDb,          // dB
    Rolloff,         // transition width
    PoleRho,         // distance from the origin of the z-plane
    PoleTheta,       // radians
    ZeroRho,
    ZeroTheta,
    PoleReal,
    ZeroReal,
    Norm  // read by the factory, never by a core design
};

constexpr int maxParameters = 8;

// The values of a design's parameter slots, indexed by slot (not by ParamID), native units.
struct Params {
    void clear();
    double& operator[](int index) { return value[index]; }
    const double& operator[](int index) const { return value[index]; }

    double value[maxParameters];
};

// Describes one parameter: identity, texts, range, default, and the conversions between the
// native value, a normalised control value in [0, 1] and display text. Built by value on demand.
class ParamInfo {
public:
    using toControlValue_t = double (ParamInfo::*)(double) const;
    using toNativeValue_t = double (ParamInfo::*)(double) const;
    using toString_t = std::string (ParamInfo::*)(double) const;

    // Not a descriptor: throws std::logic_error("invalid usage of ParamInfo"). Returned for a
    // slot a design does not define.
    ParamInfo();
    // For the Pow2_ pair, arg1 and arg2 are base-2 exponents; otherwise native range ends.
    ParamInfo(ParamID id, const char* szLabel, const char* szName, double arg1, double arg2,
              double defaultNativeValue, toControlValue_t toControlValue_proc,
              toNativeValue_t toNativeValue_proc, toString_t toString_proc);

    ParamID getId() const { return id; }
    const char* getLabel() const { return label; }
    const char* getName() const { return name; }
    double getMinValue() const { return minValue; }
    double getMaxValue() const { return maxValue; }
    double getDefaultValue() const { return defaultValue; }

    double toControlValue(double nativeValue) const {
        return (this->*toControlValueFn)(nativeValue);
    }
    double toNativeValue(double controlValue) const {
        return (this->*toNativeValueFn)(controlValue);
    }
    std::string toString(double nativeValue) const { return (this->*toStringFn)(nativeValue); }

    // Limits to the native ends obtained through the descriptor's own conversion; NaN passes.
    double clamp(double nativeValue) const;

    double Real_toControlValue(double nativeValue) const;
    double Real_toNativeValue(double controlValue) const;
    double Int_toControlValue(double nativeValue) const;
    double Int_toNativeValue(double controlValue) const;
    double Log_toControlValue(double nativeValue) const;
    double Log_toNativeValue(double controlValue) const;
    double Pow2_toControlValue(double nativeValue) const;
    double Pow2_toNativeValue(double controlValue) const;

    std::string Int_toString(double nativeValue) const;
    std::string Hz_toString(double nativeValue) const;
    std::string Real_toString(double nativeValue) const;
    std::string Db_toString(double nativeValue) const;

    // The standard descriptors every design assembles its slots from.
    static ParamInfo defaultSampleRateParam();
    static ParamInfo defaultCutoffFrequencyParam();
    static ParamInfo defaultCenterFrequencyParam();
    static ParamInfo defaultQParam();
    static ParamInfo defaultBandwidthParam();
    static ParamInfo defaultBandwidthHzParam();
    static ParamInfo defaultGainParam();
    static ParamInfo defaultSlopeParam();
    static ParamInfo defaultRippleDbParam();
    static ParamInfo defaultStopDbParam();
    // The Chebyshev II shelves read StopDb as the depth of their ripple band, which must stay
    // below the shelf's |Gain|: a default below the default Gain's 6 dB.
    static ParamInfo defaultShelfStopDbParam();
    static ParamInfo defaultRolloffParam();
    static ParamInfo defaultPoleRhoParam();
    static ParamInfo defaultPoleThetaParam();
    static ParamInfo defaultZeroRhoParam();
    static ParamInfo defaultZeroThetaParam();
    static ParamInfo defaultPoleRealParam();
    static ParamInfo defaultZeroRealParam();
    // The order slot of the pole-based designs: whole numbers 1 to maxOrder, default 2.
    static ParamInfo orderParam(int maxOrder);

private:
    ParamID id;
    const char* label;
    const char* name;
    double minValue;
    double maxValue;
    double defaultValue;
    toControlValue_t toControlValueFn;
    toNativeValue_t toNativeValueFn;
    toString_t toStringFn;
};

}  // namespace Dsp
