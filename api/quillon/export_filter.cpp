#include "vexa/quillon/export_filter.h"

#include <string>

#include "core/bessel.h"
#include "core/bessel_cutoff.h"
#include "core/butterworth.h"
#include "core/filter.h"
#include "core/orders.h"
#include "vexa/errors.h"

namespace Vexa::Quillon {

namespace {

constexpr std::int32_t maxOrder = Dsp::maxExportOrder;

void GetNoFilter(double scale, double* B, double* A) {
    B[0] = scale;
    B[1] = 0.0;
    B[2] = 0.0;
    A[0] = 0.0;
    A[1] = 0.0;
    A[2] = 0.0;
}

void checkSection(std::int32_t order, std::int32_t index) {
    if (order < 1 || order > maxOrder)
        throw ArgumentOutOfRangeError("Order must be 1 to 4 to export a filter's sections.");
    if (index < 0 || index >= (order + 1) / 2)
        throw ArgumentOutOfRangeError("Section index " + std::to_string(index) +
                                      " is outside the filter's sections.");
}

// Designs the filter with the given setup, spreads the scale and copies one section out.
template <class Design, class Setup>
void exportSection(std::int32_t order, std::int32_t index, double cutoffFrequency, double scale,
                   double* B, double* A, Setup setup) {
    checkSection(order, index);
    if (!(cutoffFrequency > 0)) return GetNoFilter(scale, B, A);
    Dsp::SimpleFilter<Design, 0, Dsp::DirectFormII> f;
    setup(f);
    f.applyScale(scale);
    const auto& stage = f[index];
    B[0] = stage.getB0();
    B[1] = stage.getB1();
    B[2] = stage.getB2();
    A[0] = stage.getA0();
    A[1] = stage.getA1();
    A[2] = stage.getA2();
}

}  // namespace

void GetButterworthLowPassBiQuads(std::int32_t order, std::int32_t index, double sampleRate,
                                  double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<Dsp::Butterworth::LowPass<maxOrder>>(
        order, index, cutoffFrequency, scale, B, A,
        [&](auto& f) { f.setup(order, sampleRate, cutoffFrequency); });
}

void GetButterworthHighPassBiQuads(std::int32_t order, std::int32_t index, double sampleRate,
                                   double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<Dsp::Butterworth::HighPass<maxOrder>>(
        order, index, cutoffFrequency, scale, B, A,
        [&](auto& f) { f.setup(order, sampleRate, cutoffFrequency); });
}

void GetBesselLowPassBiQuads3dB(std::int32_t order, std::int32_t index, double sampleRate,
                                double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<Dsp::Bessel::LowPass<maxOrder>>(
        order, index, cutoffFrequency, scale, B, A, [&](auto& f) {
            f.setup(order, sampleRate, cutoffFrequency / Dsp::besselCutoffScale(order));
        });
}

void GetBesselHighPassBiQuads3dB(std::int32_t order, std::int32_t index, double sampleRate,
                                 double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<Dsp::Bessel::HighPass<maxOrder>>(
        order, index, cutoffFrequency, scale, B, A, [&](auto& f) {
            f.setup(order, sampleRate, Dsp::besselCutoffScale(order) * cutoffFrequency);
        });
}

Filter::Filter(std::int32_t order, double sampleRate, double cutoffFrequency, double scale)
    : _Order(order), _SampleRate(sampleRate), _CutoffFrequency(cutoffFrequency), _Scale(scale) {}

std::vector<FilterCoefficients> Filter::GetBiQuads() const {
    if (!BiQuadFunctionPointer)
        throw InvalidOperationError("This filter has no design: construct one of its subclasses.");
    if (_Order < 0 || _Order > maxOrder)
        throw ArgumentOutOfRangeError("Order must be 0 to 4 to export a filter's sections.");
    const std::int32_t n = (_Order + 1) / 2;
    std::vector<FilterCoefficients> sections;
    sections.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        double B[3], A[3];
        BiQuadFunctionPointer(_Order, i, _SampleRate, _CutoffFrequency, _Scale, B, A);
        sections.emplace_back(std::span<const double, 3>(B), std::span<const double, 3>(A));
    }
    return sections;
}

std::int32_t Filter::FindFilter(std::span<const FilterCoefficients> coef,
                                std::span<const Filter> param) {
    const FilterCoefficients passThrough;
    for (std::size_t i = 0; i < param.size(); ++i) {
        const std::vector<FilterCoefficients> q = param[i].GetBiQuads();
        if (coef.size() < q.size()) continue;
        bool match = true;
        for (std::size_t j = 0; j < coef.size() && match; ++j)
            match = coef[j].Equals(j < q.size() ? q[j] : passThrough);
        if (match) return static_cast<std::int32_t>(i);
    }
    return -1;
}

ButterworthFilterLowPass::ButterworthFilterLowPass(std::int32_t order, double sampleRate,
                                                   double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    BiQuadFunctionPointer = GetButterworthLowPassBiQuads;
}

ButterworthFilterHighPass::ButterworthFilterHighPass(std::int32_t order, double sampleRate,
                                                     double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    BiQuadFunctionPointer = GetButterworthHighPassBiQuads;
}

BesselFilterLowPass::BesselFilterLowPass(std::int32_t order, double sampleRate,
                                         double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    BiQuadFunctionPointer = GetBesselLowPassBiQuads3dB;
}

BesselFilterHighPass::BesselFilterHighPass(std::int32_t order, double sampleRate,
                                           double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    BiQuadFunctionPointer = GetBesselHighPassBiQuads3dB;
}

}  // namespace Vexa::Quillon
