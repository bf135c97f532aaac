// The public parameter set a caller fills before asking the factory for a filter.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstdint>
#include <utility>
#include <vector>

#include "vexa/export.h"
#include "vexa/tessel/enums.h"

namespace Dsp {
enum class ParamID : std::int32_t;
}

namespace Vexa::Tessel {

// Holds at most one value per parameter name, in the order each was first written. Validating
// setters refuse a value <= 0 (NaN passes) with Vexa::ArgumentOutOfRangeError and leave the set
// unchanged; getters of a parameter never written throw Vexa::InvalidOperationError. A set is a
// plain value: reading it from several threads is safe, writing it while another thread reads
// it (a factory call, a Redesign, a handle's GetFilterParameters) is not. A handle keeps the set
// it was given and never writes it.
class VEXA_EXPORT ParamsNet {
public:
    ParamsNet();

    double SampleRate() const;
    void SampleRate(double value);  // Hz, > 0
    double Frequency() const;
    void Frequency(double value);  // Hz, > 0
    double Q() const;
    void Q(double value);  // > 0
    double Bandwidth() const;
    void Bandwidth(double value);  // octaves, > 0
    double BandwidthHz() const;
    void BandwidthHz(double value);  // Hz, > 0
    double Gain() const;
    void Gain(double value);  // dB
    double Slope() const;
    void Slope(double value);  // > 0
    double RippleDb() const;
    void RippleDb(double value);  // dB, > 0
    double StopDb() const;
    void StopDb(double value);  // dB
    double Rolloff() const;
    void Rolloff(double value);
    double PoleRho() const;
    void PoleRho(double value);
    double PoleTheta() const;
    void PoleTheta(double value);  // radians
    double ZeroRho() const;
    void ZeroRho(double value);
    double ZeroTheta() const;
    void ZeroTheta(double value);  // radians
    double PoleReal() const;
    void PoleReal(double value);
    double ZeroReal() const;
    void ZeroReal(double value);
    std::int32_t Order() const;
    void Order(std::int32_t value);  // >= 0
    BesselNorm Norm() const;
    void Norm(BesselNorm value);  // one of the enumerators

    bool ContainsParameter(ParameterNames parameterName) const;
    bool ContainsDspFilterParameter(Dsp::ParamID paramID) const;
    // The stored value, or 0.0 when the parameter was not written.
    double GetParameterForDspFilterParameter(Dsp::ParamID paramID) const;
    // The written names in first-write order.
    std::vector<ParameterNames> GetContainedParameterNames() const;

private:
    const double* find(ParameterNames name) const;
    double get(ParameterNames name, const char* notSetMessage) const;
    void set(ParameterNames name, double value);
    void setPositive(ParameterNames name, double value, const char* invalidMessage);

    std::vector<std::pair<ParameterNames, double>> parameterList;
};

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
