/*
 * Turns low-pass and high-pass Butterworth and Bessel designs into second-order sections held as
 * fixed-point words, and finds which of several filters a list of stored sections came from. A
 * Filter holds only its parameters and a design function; the design is computed afresh on each
 * request, one call per section. GetBiQuads takes the strict path, where inputs, corrected
 * frequency and finished words are checked in turn. FindFilter swaps the bound function for its
 * unchecked twin and skips the word check. Both paths end in designSection, so they yield the same
 * coefficients wherever the checks pass.
 */
#include "vexa/quillon/export_filter.h"

#include <cmath>
#include <string>

#include "api/quillon/word_fit.h"
#include "core/design/bessel.h"
#include "core/design/bessel_cutoff.h"
#include "core/design/butterworth.h"
#include "core/design/orders.h"
#include "core/filter.h"
#include "core/number_text.h"
#include "vexa/errors.h"

namespace Vexa::Quillon {

namespace {

// Bounds the order checks and is the template argument of the four design types. The error
// messages spell the limit out as 4, so they have to change along with it.
constexpr std::int32_t maxOrder = Dsp::maxExportOrder;

std::string hz(double value) { return Dsp::formatNumber(value) + " Hz"; }

// The values every export filter needs, whatever its order.
void checkInputs(double sampleRate, double cutoffFrequency, double scale) {
    // Written as a negated comparison so that NaN is refused too: NaN <= 0 is false and would slip
    // through the plain form.
    if (!(sampleRate > 0 && std::isfinite(sampleRate)))
        throw ArgumentOutOfRangeError("SampleRate " + hz(sampleRate) +
                                      " is outside the range above 0 (and finite).");
    // At a rate of 48000 a cutoff of 24000 is refused and 23999 goes on. The finite test is needed
    // for NaN, which compares false with any limit, and for minus infinity, which lies below it.
    if (!std::isfinite(cutoffFrequency) || cutoffFrequency >= sampleRate / 2)
        throw ArgumentOutOfRangeError("CutoffFrequency " + hz(cutoffFrequency) +
                                      " is outside the range below half the sample rate (" +
                                      hz(sampleRate / 2) +
                                      "); a cutoff of 0 or below exports pass-through sections.");
    // Zero and negative scales are accepted. One too large for the words is caught later: with
    // cutoff 0 and scale 2, b0 becomes 2 and checkWords refuses it.
    if (!std::isfinite(scale))
        throw ArgumentOutOfRangeError("Scale " + Dsp::formatNumber(scale) + " is not finite.");
}

void checkSection(std::int32_t order, std::int32_t index) {
    if (order < 1 || order > maxOrder)
        throw ArgumentOutOfRangeError("Order must be 1 to 4 to export a filter's sections.");
    // An odd order needs a last section for its single pole, hence the rounding up: order 3 has (3
    // + 1) / 2 = 2 sections, so index 1 is valid and 2 is not.
    if (index < 0 || index >= (order + 1) / 2)
        throw ArgumentOutOfRangeError("Section index " + std::to_string(index) +
                                      " is outside the filter's sections.");
}

// The frequency (Hz) a design is set up at for a cutoff: the cutoff itself, or moved so that
// the Bessel prototype's -3 dB point lands on it.
using Correction = double (*)(std::int32_t order, double cutoffFrequency);
double uncorrected(std::int32_t, double cutoffFrequency) { return cutoffFrequency; }
double besselLowPass(std::int32_t order, double cutoffFrequency) {
    // Low-pass divides and high-pass multiplies because the high-pass transform inverts the
    // frequency axis. Were the scale 1.25, a cutoff of 1000 Hz would be designed at 800 Hz here
    // and at 1250 Hz in besselHighPass.
    return cutoffFrequency / Dsp::besselCutoffScale(order);
}
double besselHighPass(std::int32_t order, double cutoffFrequency) {
    return Dsp::besselCutoffScale(order) * cutoffFrequency;
}

// The section as the export has always designed it, checking only order and index: FindFilter
// compares stored words with these, and words exported before the checks may be in hardware.
// A cutoff <= 0 (or NaN) gives the pass-through section of gain scale.
template <class Design, Correction correction>
void designSection(std::int32_t order, std::int32_t index, double sampleRate,
                   double cutoffFrequency, double scale, double* B, double* A) {
    // Keeps f[index] below within the filter's stages; on the FindFilter path no earlier call has
    // checked the index.
    checkSection(order, index);
    if (!(cutoffFrequency > 0)) {
        B[0] = scale;
        // A[0] is 0 here, which does not reach the words: FilterCoefficients takes only A[1] and
        // A[2] from the denominator.
        B[1] = B[2] = A[0] = A[1] = A[2] = 0.0;
        return;
    }
    // The whole filter is set up for each section asked for, and one stage is copied out; no
    // samples run through it. Sections belong together only if every call gets the same order,
    // rate, cutoff and scale.
    Dsp::SimpleFilter<Design, 0, Dsp::DirectFormII> f;
    f.setup(order, sampleRate, correction(order, cutoffFrequency));
    f.applyScale(scale);
    const auto& stage = f[index];
    B[0] = stage.getB0();
    B[1] = stage.getB1();
    B[2] = stage.getB2();
    A[0] = stage.getA0();
    A[1] = stage.getA1();
    A[2] = stage.getA2();
}

// The same section after the inputs are checked: a design whose corrected frequency passes half
// the sample rate would have poles outside the unit circle.
template <class Design, Correction correction>
void exportSection(std::int32_t order, std::int32_t index, double sampleRate,
                   double cutoffFrequency, double scale, double* B, double* A) {
    // designSection repeats this check, but correction uses the order before that call.
    checkSection(order, index);
    checkInputs(sampleRate, cutoffFrequency, scale);
    const double designFrequency = correction(order, cutoffFrequency);
    // A cutoff of 0 or below skips this, as its design frequency is never used. The limit in the
    // message relies on the correction being proportional to the cutoff: at a rate of 48000, a
    // cutoff of 20000 moved to 25000 gives 20000 * 24000 / 25000 = 19200. A correction of another
    // shape would need its own formula.
    if (cutoffFrequency > 0 && !(designFrequency < sampleRate / 2))
        throw ArgumentOutOfRangeError(
            "CutoffFrequency " + hz(cutoffFrequency) + " moves to " + hz(designFrequency) +
            " with the order's -3 dB correction, beyond half the sample rate (" +
            hz(sampleRate / 2) + "): this design of order " + std::to_string(order) +
            " exports cutoffs below " + hz(cutoffFrequency * (sampleRate / 2) / designFrequency) +
            " only.");
    designSection<Design, correction>(order, index, sampleRate, cutoffFrequency, scale, B, A);
}

using ButterworthLowPass = Dsp::Butterworth::LowPass<maxOrder>;
using ButterworthHighPass = Dsp::Butterworth::HighPass<maxOrder>;
using BesselLowPass = Dsp::Bessel::LowPass<maxOrder>;
using BesselHighPass = Dsp::Bessel::HighPass<maxOrder>;

// Strictly inside the unit circle: the stability triangle of z^2 + a1 z + a2.
bool stable(double a1, double a2) { return std::fabs(a2) < 1 && std::fabs(a1) < 1 + a2; }

// Refuses words hardware could not run as designed: a coefficient whose word would wrap, or
// words whose poles lie on or outside the unit circle (a pole rounded onto it).
void checkWords(std::int32_t index, const double* B, const double* A,
                const FilterCoefficients& words) {
    // Has to come first: a wrapped word reads back as a different value, which could pass the
    // stability test.
    checkSectionWords(static_cast<std::size_t>(index), B[0], B[1], B[2], A[1], A[2]);
    // Built from the integer words, so A1 and A2 are the rounded values the words stand for; the
    // object passed in was set from the unrounded doubles.
    const FilterCoefficients readBack(words.UintB0(), words.UintB1(), words.UintB2(),
                                      words.UintA1(), words.UintA2());
    // Rounding can move a pole that was inside the circle. Words reading back as a1 = 1.5, a2 =
    // 0.5 have a pole at -1 and fail, since 1.5 < 1 + 0.5 is false.
    if (!stable(readBack.A1(), readBack.A2()))
        throw ArgumentOutOfRangeError(
            "Section " + std::to_string(index) + " (a1 = " + Dsp::formatNumber(A[1]) +
            ", a2 = " + Dsp::formatNumber(A[2]) +
            ") is not stable in its words: a pole lies on or outside the unit circle.");
}

// The design a filter's sections come from without the export's checks; a function a caller
// bound itself is used as it is.
BiQuadFunction uncheckedDesign(BiQuadFunction f) {
    // Matches on the address of the public function that the subclass constructors store. A new
    // exported design needs a line here too, or FindFilter would run its checks and could throw on
    // old parameters. A null pointer falls through to sectionsOf, which reports it.
    if (f == GetButterworthLowPassBiQuads) return designSection<ButterworthLowPass, uncorrected>;
    if (f == GetButterworthHighPassBiQuads) return designSection<ButterworthHighPass, uncorrected>;
    if (f == GetBesselLowPassBiQuads3dB) return designSection<BesselLowPass, besselLowPass>;
    if (f == GetBesselHighPassBiQuads3dB) return designSection<BesselHighPass, besselHighPass>;
    return f;
}

}  // namespace

// B and A must each have room for three values. The input checks run before either is written.
void GetButterworthLowPassBiQuads(std::int32_t order, std::int32_t index, double sampleRate,
                                  double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<ButterworthLowPass, uncorrected>(order, index, sampleRate, cutoffFrequency, scale,
                                                   B, A);
}

void GetButterworthHighPassBiQuads(std::int32_t order, std::int32_t index, double sampleRate,
                                   double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<ButterworthHighPass, uncorrected>(order, index, sampleRate, cutoffFrequency,
                                                    scale, B, A);
}

void GetBesselLowPassBiQuads3dB(std::int32_t order, std::int32_t index, double sampleRate,
                                double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<BesselLowPass, besselLowPass>(order, index, sampleRate, cutoffFrequency, scale, B,
                                                A);
}

void GetBesselHighPassBiQuads3dB(std::int32_t order, std::int32_t index, double sampleRate,
                                 double cutoffFrequency, double scale, double* B, double* A) {
    exportSection<BesselHighPass, besselHighPass>(order, index, sampleRate, cutoffFrequency, scale,
                                                  B, A);
}

// Stores the values unchecked, so bad parameters surface only when sections are requested. The
// design function is bound by the subclass constructors.
Filter::Filter(std::int32_t order, double sampleRate, double cutoffFrequency, double scale)
    : _Order(order), _SampleRate(sampleRate), _CutoffFrequency(cutoffFrequency), _Scale(scale) {}

namespace {

// (order + 1) / 2 sections from the design; checkWords, when given, judges each.
template <class Check>
std::vector<FilterCoefficients> sectionsOf(BiQuadFunction design, std::int32_t order,
                                           double sampleRate, double cutoffFrequency, double scale,
                                           Check check) {
    if (!design)
        throw InvalidOperationError("This filter has no design: construct one of its subclasses.");
    // Order 0 is allowed here, unlike in checkSection: n is then 0, the design is not called and
    // the result is empty.
    if (order < 0 || order > maxOrder)
        throw ArgumentOutOfRangeError("Order must be 0 to 4 to export a filter's sections.");
    const std::int32_t n = (order + 1) / 2;
    std::vector<FilterCoefficients> sections;
    sections.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        // Left uninitialised, so a function a caller bound must fill all of B as well as A[1] and
        // A[2].
        double B[3], A[3];
        design(order, i, sampleRate, cutoffFrequency, scale, B, A);
        sections.emplace_back(std::span<const double, 3>(B), std::span<const double, 3>(A));
        check(i, B, A, sections.back());
    }
    return sections;
}

}  // namespace

std::vector<FilterCoefficients> Filter::GetBiQuads() const {
    // A missing design or an order out of range skips these checks, so that sectionsOf reports
    // that error first.
    if (BiQuadFunctionPointer && _Order >= 0 && _Order <= maxOrder)
        checkInputs(_SampleRate, _CutoffFrequency, _Scale);  // order 0 too: no section checks it
    return sectionsOf(BiQuadFunctionPointer, _Order, _SampleRate, _CutoffFrequency, _Scale,
                      checkWords);
}

// Returns the index of the first candidate that matches, or -1. A candidate without a design, or
// with an order outside 0 to 4, ends the search with an exception if it is reached.
std::int32_t Filter::FindFilter(std::span<const FilterCoefficients> coef,
                                std::span<const Filter> param) {
    const FilterCoefficients passThrough;
    for (std::size_t i = 0; i < param.size(); ++i) {
        const Filter& c = param[i];
        const std::vector<FilterCoefficients> q =
            sectionsOf(uncheckedDesign(c.BiQuadFunctionPointer), c._Order, c._SampleRate,
                       c._CutoffFrequency, c._Scale, [](auto&&...) {});
        // Stored sections may outnumber the candidate's but not fall short of them.
        if (coef.size() < q.size()) continue;
        bool match = true;
        // Surplus stored sections must be unity pass-through: with two stored and an order 2
        // candidate, coef[0] is compared with q[0] and coef[1] with passThrough. An order 0
        // candidate therefore matches an empty list or one made only of pass-through sections.
        for (std::size_t j = 0; j < coef.size() && match; ++j)
            match = coef[j].Equals(j < q.size() ? q[j] : passThrough);
        if (match) return static_cast<std::int32_t>(i);
    }
    return -1;
}

ButterworthFilterLowPass::ButterworthFilterLowPass(std::int32_t order, double sampleRate,
                                                   double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    // Must be the public function itself, because uncheckedDesign recognises the design by this
    // address.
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
    // The cutoff given to this class is the -3 dB frequency; the bound function moves the design
    // frequency to suit.
    BiQuadFunctionPointer = GetBesselLowPassBiQuads3dB;
}

BesselFilterHighPass::BesselFilterHighPass(std::int32_t order, double sampleRate,
                                           double cutoffFrequency, double scale)
    : Filter(order, sampleRate, cutoffFrequency, scale) {
    BiQuadFunctionPointer = GetBesselHighPassBiQuads3dB;
}

}  // namespace Vexa::Quillon
