#include "vexa/quillon/filter_coefficients.h"

#include <cmath>
#include <limits>
#include <string>

#include "api/quillon/word_fit.h"
#include "core/number_text.h"
#include "vexa/errors.h"

namespace Vexa::Quillon {

namespace {

// 2^bits - 1 without an over-wide shift.
std::uint64_t lowBits(std::int32_t bits) {
    if (bits <= 0) return 0;
    if (bits >= 64) return ~std::uint64_t(0);
    return (std::uint64_t(1) << bits) - 1;
}

std::uint64_t shiftedLeft(std::uint64_t w, std::int32_t by) { return by >= 64 ? 0 : w << by; }

// Truncation toward zero; NaN gives 0 and values beyond the 64-bit range saturate.
std::int64_t saturatingInt64(double t) {
    if (t != t) return 0;
    constexpr double twoTo63 = 9223372036854775808.0;  // the first value past the int64 range
    if (t >= twoTo63) return std::numeric_limits<std::int64_t>::max();
    if (t < -twoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(t);
}

// Whether the rounded value lies in the field's signed range, -2^vk to below 2^vk.
bool fits(WordFormat format, double value) {
    if (!std::isfinite(value)) return false;
    const std::int64_t i = fixedPointInteger(format.nk, value);
    const std::int64_t end = std::int64_t(1) << (format.vk + format.nk);
    return i >= -end && i < end;
}

// The difference of two words in the field's own width, sign-extended: a move across the
// field's wrap between 0 and -1 is a small difference, whatever the bits above the field hold.
std::int64_t fieldDifference(WordFormat format, std::uint64_t x, std::uint64_t y) {
    const std::int32_t width = format.vk + format.nk + 1;
    const std::int32_t low = format.pos - format.nk;
    const std::uint64_t sign = std::uint64_t(1) << (width - 1);
    const std::uint64_t d = ((x >> low) - (y >> low)) & lowBits(width);
    return static_cast<std::int64_t>(d ^ sign) - static_cast<std::int64_t>(sign);
}

}  // namespace

std::int64_t fixedPointInteger(std::int32_t nk, double value) {
    double t = static_cast<double>(std::int64_t(1) << nk) * value;
    if (t > 0)
        t = t + 0.5;
    else
        t = t - 0.5;
    return saturatingInt64(t);
}

void checkSectionWords(std::size_t section, double b0, double b1, double b2, double a1, double a2) {
    const auto check = [section](const char* name, WordFormat format, double value) {
        if (fits(format, value)) return;
        const std::string what = "Section " + std::to_string(section) + " coefficient " + name +
                                 " = " + Dsp::formatNumber(value);
        if (!std::isfinite(value)) throw ArgumentOutOfRangeError(what + " is not finite.");
        throw ArgumentOutOfRangeError(what +
                                      " is outside the fixed-point range -2 to below 2: its word "
                                      "would wrap.");
    };
    check("b0", bWordFormat, b0);
    check("b2", bWordFormat, b2);
    // As the conversion does: equal b0 and b2 words give b1 one fraction bit fewer.
    const bool equalEnds =
        fixedPointInteger(bWordFormat.nk, b0) == fixedPointInteger(bWordFormat.nk, b2);
    check("b1",
          equalEnds ? WordFormat{bWordFormat.vk, bWordFormat.nk - 1, bWordFormat.pos} : bWordFormat,
          b1);
    check("a1", aWordFormat, a1);
    check("a2", aWordFormat, a2);
    // The conversion raises the a1 word of words that sum to those of a pole on z = 1 by one
    // step; from the field's largest value (a1 just below 2 with a2 just above 1) that wraps.
    const std::int64_t end = std::int64_t(1) << (aWordFormat.vk + aWordFormat.nk);
    if (fixedPointInteger(aWordFormat.nk, a1) == end - 1 &&
        fixedPointInteger(aWordFormat.nk, a2) == end / 2 + 1)
        throw ArgumentOutOfRangeError(
            "Section " + std::to_string(section) + " coefficient a1 = " + Dsp::formatNumber(a1) +
            " is raised by one step beside a2 = " + Dsp::formatNumber(a2) +
            " (the words' rule for a pole on z = 1), past the "
            "fixed-point range -2 to below 2: its word would wrap.");
}

FilterCoefficients::FilterCoefficients() {
    Init();
    SetFromDouble(1.0, 0.0, 0.0, 0.0, 0.0);
}

FilterCoefficients::FilterCoefficients(double b0, double b1, double b2, double a1, double a2) {
    Init();
    SetFromDouble(b0, b1, b2, a1, a2);
}

FilterCoefficients::FilterCoefficients(double b0, double b1, double a1) {
    Init();
    SetFromDouble(b0, b1, 0.0, a1, 0.0);
}

FilterCoefficients::FilterCoefficients(std::span<const double, 3> b, std::span<const double, 3> a) {
    Init();
    SetFromDouble(b[0], b[1], b[2], a[1], a[2]);
}

FilterCoefficients::FilterCoefficients(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2,
                                       std::uint64_t a1, std::uint64_t a2) {
    Init();
    SetFromUint(b0, b1, b2, a1, a2);
    _A[0] = 1.0;
}

void FilterCoefficients::Init() {
    _B = {0.0, 0.0, 0.0};
    _A = {0.0, 0.0, 0.0};
    avk = aWordFormat.vk;
    ank = aWordFormat.nk;
    apos = aWordFormat.pos;
    bvk = bWordFormat.vk;
    bnk = bWordFormat.nk;
    bpos = bWordFormat.pos;
}

void FilterCoefficients::SetAFormat(std::int32_t vk, std::int32_t nk, std::int32_t pos) {
    avk = vk;
    ank = nk;
    apos = pos;
}

void FilterCoefficients::SetBFormat(std::int32_t vk, std::int32_t nk, std::int32_t pos) {
    bvk = vk;
    bnk = nk;
    bpos = pos;
}

std::uint64_t FilterCoefficients::DoubleToFixedInt(std::int32_t vk, std::int32_t nk,
                                                   std::int32_t commaPos, double valF) {
    const std::uint64_t i = static_cast<std::uint64_t>(fixedPointInteger(nk, valF));
    std::uint64_t w = i & lowBits(nk + vk + 1);
    if (commaPos > nk) w = shiftedLeft(w, commaPos - nk);
    return w;
}

double FilterCoefficients::FixedIntToDouble(std::int32_t vk, std::int32_t, std::int32_t commaPos,
                                            std::uint64_t value) {
    const std::uint64_t s = std::uint64_t(1) << (vk + commaPos);
    double d =
        static_cast<double>(value & (s - 1)) / static_cast<double>(std::uint64_t(1) << commaPos);
    if (value & s) d -= 2.0;
    return d;
}

void FilterCoefficients::SetFromDouble(double b0, double b1, double b2, double a1, double a2) {
    _B = {b0, b1, b2};
    _A = {1.0, a1, a2};
    _UintB0 = DoubleToFixedInt(bvk, bnk, bpos, b0);
    _UintB2 = DoubleToFixedInt(bvk, bnk, bpos, b2);
    _UintB1 = _UintB0 == _UintB2 ? DoubleToFixedInt(bvk, bnk - 1, bpos, b1)
                                 : DoubleToFixedInt(bvk, bnk, bpos, b1);
    _UintA1 = DoubleToFixedInt(avk, ank, apos, a1);
    _UintA2 = DoubleToFixedInt(avk, ank, apos, a2);
    if (_UintA1 + _UintA2 == (std::uint64_t(3) << apos)) _UintA1 += 1;  // words of a pole on z = 1
}

void FilterCoefficients::SetFromUint(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2,
                                     std::uint64_t a1, std::uint64_t a2) {
    _UintB0 = b0;
    _UintB1 = b1;
    _UintB2 = b2;
    _UintA1 = a1;
    _UintA2 = a2;
    _B = {FixedIntToDouble(bvk, bnk, bpos, b0), FixedIntToDouble(bvk, bnk, bpos, b1),
          FixedIntToDouble(bvk, bnk, bpos, b2)};
    _A[1] = FixedIntToDouble(avk, ank, apos, a1);
    _A[2] = FixedIntToDouble(avk, ank, apos, a2);
}

bool FilterCoefficients::Equals(const FilterCoefficients& coefficients) const {
    const auto within = [](std::uint64_t x, std::uint64_t y) {
        const std::int64_t d = fieldDifference(aWordFormat, x, y);
        return d >= -7 && d <= 7;  // a words may differ by up to 7 steps of their last bit
    };
    return _UintB0 == coefficients._UintB0 && _UintB1 == coefficients._UintB1 &&
           within(_UintA1, coefficients._UintA1) && _UintB2 == coefficients._UintB2 &&
           within(_UintA2, coefficients._UintA2);
}

}  // namespace Vexa::Quillon
