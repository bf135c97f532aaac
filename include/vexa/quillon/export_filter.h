// The second-order sections of Butterworth and Bessel low and high passes of order 1 to 4, and
// the search for the candidate filter that produced a set of sections.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexa/export.h"
#include "vexa/quillon/filter_coefficients.h"

namespace Vexa::Quillon {

// Designs the whole filter and writes section `index` (from 0): B = (b0, b1, b2), A = (1, a1, a2),
// with `scale` spread evenly over the sections. A cutoff <= 0 (or NaN) gives the pass-through
// section of gain scale, B = (scale, 0, 0), A = (0, 0, 0). Orders outside 1 to 4 and indices
// outside the filter's sections throw Vexa::ArgumentOutOfRangeError.
using BiQuadFunction = void (*)(std::int32_t order, std::int32_t index, double sampleRate,
                                double cutoffFrequency, double scale, double* B, double* A);

VEXA_EXPORT void GetButterworthLowPassBiQuads(std::int32_t order, std::int32_t index,
                                              double sampleRate, double cutoffFrequency,
                                              double scale, double* B, double* A);
VEXA_EXPORT void GetButterworthHighPassBiQuads(std::int32_t order, std::int32_t index,
                                               double sampleRate, double cutoffFrequency,
                                               double scale, double* B, double* A);
// The Bessel functions place the -3 dB point on the cutoff.
VEXA_EXPORT void GetBesselLowPassBiQuads3dB(std::int32_t order, std::int32_t index,
                                            double sampleRate, double cutoffFrequency, double scale,
                                            double* B, double* A);
VEXA_EXPORT void GetBesselHighPassBiQuads3dB(std::int32_t order, std::int32_t index,
                                             double sampleRate, double cutoffFrequency,
                                             double scale, double* B, double* A);

// A filter's order, sample rate (Hz), cutoff (Hz) and overall gain with the design that makes
// its sections. The subclasses only bind their design, so copies of the base part keep it.
class VEXA_EXPORT Filter {
public:
    Filter(std::int32_t order, double sampleRate, double cutoffFrequency, double scale);
    virtual ~Filter() = default;

    std::int32_t Order() const { return _Order; }
    double SampleRate() const { return _SampleRate; }
    double CutoffFrequency() const { return _CutoffFrequency; }
    double Scale() const { return _Scale; }

    // (Order + 1) / 2 sections. A plain Filter (no design) throws Vexa::InvalidOperationError,
    // an Order outside 0 to 4 Vexa::ArgumentOutOfRangeError.
    virtual std::vector<FilterCoefficients> GetBiQuads() const;

    // The index of the first candidate whose sections equal coef (extra sets in coef must be
    // pass-through sets), or -1.
    static std::int32_t FindFilter(std::span<const FilterCoefficients> coef,
                                   std::span<const Filter> param);

protected:
    std::int32_t _Order;
    double _SampleRate;
    double _CutoffFrequency;
    double _Scale;
    BiQuadFunction BiQuadFunctionPointer = nullptr;
};

class VEXA_EXPORT ButterworthFilterLowPass : public Filter {
public:
    ButterworthFilterLowPass(std::int32_t order, double sampleRate, double cutoffFrequency,
                             double scale);
};
class VEXA_EXPORT ButterworthFilterHighPass : public Filter {
public:
    ButterworthFilterHighPass(std::int32_t order, double sampleRate, double cutoffFrequency,
                              double scale);
};
class VEXA_EXPORT BesselFilterLowPass : public Filter {
public:
    BesselFilterLowPass(std::int32_t order, double sampleRate, double cutoffFrequency,
                        double scale);
};
class VEXA_EXPORT BesselFilterHighPass : public Filter {
public:
    BesselFilterHighPass(std::int32_t order, double sampleRate, double cutoffFrequency,
                         double scale);
};

}  // namespace Vexa::Quillon
