/*
 * Converts parameters between native values, control values from 0 to 1 and display text. A
 * descriptor holds two range numbers and three member-function pointers, and the public
 * conversions call through those pointers, so the functions picked at construction decide what the
 * range numbers mean. Three small builders pair a linear, logarithmic or power-of-two range with
 * its matching conversions; the static functions at the end call them or, for the order, fill in
 * the descriptor directly. The conversions accept input outside the range and extrapolate; only
 * clamp limits a value.
 */
#include "core/design/params.h"

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "core/design/math_constants.h"
#include "core/engine/sample.h"

namespace Dsp {

namespace {

// The Log_ pair works in base 1.5: it cancels mathematically but decides the rounding of the ends.
double log15(double x) { return std::log(x) / std::log(1.5); }
double log2(double x) { return std::log(x) / std::log(2.0); }

// Digits are counted after the decimal point, so 2000 with 3 digits reads 2000.000. The stream
// takes the global locale, which can change the decimal separator.
std::string fixed(double value, int digits) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(digits) << value;
    return out.str();
}

}  // namespace

void Params::clear() {
    for (double& v : value) v = 0.0;
}

ParamInfo::ParamInfo() { throw std::logic_error("invalid usage of ParamInfo"); }

// Both strings are kept as pointers, not copied, so they must outlive the descriptor; the
// catalogue passes literals. The two converters must be inverses that read the range numbers in
// the same way, which nothing here checks.
ParamInfo::ParamInfo(ParamID id_, const char* szLabel, const char* szName, double arg1, double arg2,
                     double defaultNativeValue, toControlValue_t toControlValue_proc,
                     toNativeValue_t toNativeValue_proc, toString_t toString_proc)
    : id(id_),
      label(szLabel),
      name(szName),
      minValue(arg1),
      maxValue(arg2),
      defaultValue(defaultNativeValue),
      toControlValueFn(toControlValue_proc),
      toNativeValueFn(toNativeValue_proc),
      toStringFn(toString_proc) {}

// The bounds go through toNativeValue because the stored numbers may be exponents: -4 and 4 on a
// Pow2_ descriptor limit the value to 0.0625 and 16. The range must ascend.
double ParamInfo::clamp(double nativeValue) const {
    const double lo = toNativeValue(0.0);
    const double hi = toNativeValue(1.0);
    if (nativeValue < lo) return lo;
    if (nativeValue > hi) return hi;
    return nativeValue;
}

// Linear position in the range: a gain of -6 dB in -24 to 24 gives 18 / 48 = 0.375. The two ends
// must differ, since their distance is the divisor.
double ParamInfo::Real_toControlValue(double nativeValue) const {
    return (nativeValue - minValue) / (maxValue - minValue);
}
double ParamInfo::Real_toNativeValue(double controlValue) const {
    return (maxValue - minValue) * controlValue + minValue;
}
double ParamInfo::Int_toControlValue(double nativeValue) const {
    return (nativeValue - minValue) / (maxValue - minValue);
}
// Adding 0.5 before floor rounds to the nearest whole number, halves upwards: in a range of 1 to
// 4, control 0.5 gives 2.5 and so 3. It also absorbs the rounding error of a trip through the
// control value.
double ParamInfo::Int_toNativeValue(double controlValue) const {
    return std::floor((maxValue - minValue) * controlValue + minValue + 0.5);
}
// Equal ratios take equal steps, so the middle of the control range is the geometric mean of the
// ends: about 469.5 for 10 to 22040. Both ends and the value must be above zero for a finite
// logarithm.
double ParamInfo::Log_toControlValue(double nativeValue) const {
    const double lo = log15(minValue);
    return (log15(nativeValue) - lo) / (log15(maxValue) - lo);
}
double ParamInfo::Log_toNativeValue(double controlValue) const {
    const double lo = log15(minValue);
    return std::pow(1.5, (log15(maxValue) - lo) * controlValue + lo);
}
// The native value is turned into an exponent first, as the range is stored in exponents: for -4
// to 4, native 1 has exponent 0 and lands at 0.5.
double ParamInfo::Pow2_toControlValue(double nativeValue) const {
    return (log2(nativeValue) - minValue) / (maxValue - minValue);
}
double ParamInfo::Pow2_toNativeValue(double controlValue) const {
    return std::pow(2.0, (maxValue - minValue) * controlValue + minValue);
}

std::string ParamInfo::Int_toString(double nativeValue) const {
    return std::to_string(saturatingInt32(nativeValue));
}
std::string ParamInfo::Hz_toString(double nativeValue) const {
    return std::to_string(saturatingInt32(nativeValue)) + " Hz";
}
std::string ParamInfo::Real_toString(double nativeValue) const { return fixed(nativeValue, 3); }
std::string ParamInfo::Db_toString(double nativeValue) const {
    const double magnitude = std::fabs(nativeValue);
    // Smaller magnitudes get more decimals: 0.01 reads 0.010 dB, -6 reads -6.00 dB and 48 reads
    // 48.0 dB. The choice precedes rounding, so 9.999 reads 10.00 dB.
    const int digits = magnitude < 1 ? 3 : magnitude < 10 ? 2 : 1;
    return fixed(nativeValue, digits) + " dB";
}

// The three shapes of the catalogue: linear, logarithmic (frequencies) and power-of-two ranges.
static ParamInfo realParam(ParamID id, const char* label, const char* name, double lo, double hi,
                           double byDefault, ParamInfo::toString_t text) {
    return {id,
            label,
            name,
            lo,
            hi,
            byDefault,
            &ParamInfo::Real_toControlValue,
            &ParamInfo::Real_toNativeValue,
            text};
}
static ParamInfo frequencyParam(ParamID id, const char* label, const char* name, double byDefault) {
    return {id,
            label,
            name,
            10,     // Hz, the bottom of the audio range
            22040,  // Hz, just below half the default 44100 Hz sample rate
            byDefault,
            &ParamInfo::Log_toControlValue,
            &ParamInfo::Log_toNativeValue,
            &ParamInfo::Hz_toString};
}
// lo and hi are exponents of two: the range is 2^lo to 2^hi.
static ParamInfo pow2Param(ParamID id, const char* label, const char* name, double lo, double hi) {
    // Unlike lo and hi, the default of 1 is a native value; it is 2^0, the centre of a range whose
    // exponents are symmetric about zero.
    return {id,
            label,
            name,
            lo,
            hi,
            1,
            &ParamInfo::Pow2_toControlValue,
            &ParamInfo::Pow2_toNativeValue,
            &ParamInfo::Real_toString};
}

ParamInfo ParamInfo::defaultSampleRateParam() {
    return realParam(ParamID::SampleRate, "Fs", "Sample Rate", 11025, 192000, 44100,
                     &ParamInfo::Hz_toString);
}
ParamInfo ParamInfo::defaultCutoffFrequencyParam() {
    return frequencyParam(ParamID::Frequency, "Fc", "Cutoff Frequency", 2000);
}
ParamInfo ParamInfo::defaultCenterFrequencyParam() {
    return frequencyParam(ParamID::Frequency, "Fc", "Center Frequency", 2000);
}
ParamInfo ParamInfo::defaultQParam() { return pow2Param(ParamID::Q, "Q", "Resonance", -4, 4); }
ParamInfo ParamInfo::defaultBandwidthParam() {
    return pow2Param(ParamID::Bandwidth, "BW", "Bandwidth (Octaves)", -4, 4);
}
// The label is the same as that of the bandwidth in octaves, so the id or the name must tell them
// apart.
ParamInfo ParamInfo::defaultBandwidthHzParam() {
    return frequencyParam(ParamID::BandwidthHz, "BW", "Bandwidth (Hz)", 1720);
}
ParamInfo ParamInfo::defaultGainParam() {
    return realParam(ParamID::Gain, "Gain", "Gain", -24, 24, -6, &ParamInfo::Db_toString);
}
ParamInfo ParamInfo::defaultSlopeParam() {
    return pow2Param(ParamID::Slope, "Slope", "Slope", -2, 2);
}
ParamInfo ParamInfo::defaultRippleDbParam() {
    return realParam(ParamID::RippleDb, "Ripple", "Ripple dB", 0.001, 12, 0.01,
                     &ParamInfo::Db_toString);
}
ParamInfo ParamInfo::defaultStopDbParam() {
    return realParam(ParamID::StopDb, "Stop", "Stopband dB", 3, 60, 48, &ParamInfo::Db_toString);
}
ParamInfo ParamInfo::defaultShelfStopDbParam() {
    return realParam(ParamID::StopDb, "Stop", "Stopband dB", 3, 60, 3, &ParamInfo::Db_toString);
}
// In the elliptic design's selectivity formula, the default 0 gives xi = 5 / e + 1, about 2.84,
// and the upper end 4 gives about 101.4; larger values widen the transition.
ParamInfo ParamInfo::defaultRolloffParam() {
    return realParam(ParamID::Rolloff, "W", "Transition Width", -16, 4, 0,
                     &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::defaultPoleRhoParam() {
    return realParam(ParamID::PoleRho, "Pd", "Pole Distance", 0, 1, 0.5, &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::defaultPoleThetaParam() {
    return realParam(ParamID::PoleTheta, "Pa", "Pole Angle", 0, doublePi, doublePi_2,
                     &ParamInfo::Real_toString);
}
// The zero descriptors share the pole descriptors' labels.
ParamInfo ParamInfo::defaultZeroRhoParam() {
    return realParam(ParamID::ZeroRho, "Pd", "Zero Distance", 0, 1, 0.5, &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::defaultZeroThetaParam() {
    return realParam(ParamID::ZeroTheta, "Pa", "Zero Angle", 0, doublePi, doublePi_2,
                     &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::defaultPoleRealParam() {
    return realParam(ParamID::PoleReal, "A1", "Pole Real", -1, 1, 0.25, &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::defaultZeroRealParam() {
    return realParam(ParamID::ZeroReal, "B1", "Zero Real", -1, 1, -0.25, &ParamInfo::Real_toString);
}
ParamInfo ParamInfo::orderParam(int maxOrder) {
    return {ParamID::Order,
            "Order",
            "Order",
            1,
            static_cast<double>(maxOrder),
            2,
            &ParamInfo::Int_toControlValue,
            &ParamInfo::Int_toNativeValue,
            &ParamInfo::Int_toString};
}

}  // namespace Dsp
