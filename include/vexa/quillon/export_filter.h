// The second-order sections of Butterworth and Bessel low and high passes of order 1 to 4, and
// the search for the candidate filter that produced a set of sections.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstdint>
#include <span>
#include <vector>

#include "vexa/export.h"
#include "vexa/quillon/filter_coefficients.h"

namespace Vexa::Quillon {

// Designs the whole filter and writes section `index` (from 0): B = (b0, b1, b2), A = (1, a1, a2),
// with `scale` spread evenly over the sections. A cutoff <= 0 gives the pass-through section of
// gain scale, B = (scale, 0, 0), A = (0, 0, 0). Vexa::ArgumentOutOfRangeError for an order
// outside 1 to 4, an index outside the filter's sections, a sample rate not above 0, a cutoff not
// below half the sample rate, a NaN or infinite value, and a Bessel cutoff that its -3 dB
// correction moves to half the sample rate or beyond (the sections would be unstable).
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

    // (Order + 1) / 2 sections. A plain Filter (no design) throws Vexa::InvalidOperationError.
    // Vexa::ArgumentOutOfRangeError for what the section functions refuse (the sample rate,
    // cutoff and scale are checked at order 0 too), and for words hardware would not run as
    // designed: a coefficient outside -2 to below 2 once rounded (its word would wrap), or words
    // whose poles lie on or outside the unit circle. A section whose b words are all zero (a
    // cutoff far below the sample rate) is exported: its output is zero.
    virtual std::vector<FilterCoefficients> GetBiQuads() const;

    // The index of the first candidate whose sections equal coef (extra sets in coef must be
    // pass-through sets), or -1. The candidates' words are made as the export has always made
    // them, without its range and stability checks, so words exported before those checks (and
    // stored in hardware) are still identified; a plain Filter or an Order outside 0 to 4 throws
    // as GetBiQuads does.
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

#endif  // VEXA_LANGUAGE_SUPPORTED
