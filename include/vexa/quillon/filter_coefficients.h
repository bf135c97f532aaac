// One second-order section as doubles and as fixed-point words for a fixed-point implementation:
// b0, b1, b2 (numerator) and a1, a2 (denominator, a0 = 1).
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <array>
#include <cstdint>
#include <span>

#include "vexa/export.h"

namespace Vexa::Quillon {

// Word formats: vk integer bits besides the sign, nk fraction bits, binary point at bit pos.
// B = (1, 16, 30): an 18-bit field in bits 14..31; A = (1, 33, 33): a 35-bit field in bits 0..34.
// Values from -2 (inclusive) to 2 (exclusive); outside that range the pattern wraps. Rounding is
// to nearest, halves away from zero, by adding 0.5 in double and truncating. When the b0 and b2
// words are equal, b1 is rounded to one fraction bit fewer (so a section with a double zero at
// z = -1 or +1 keeps b1 exactly twice b0); when the a words sum to 3 << 33 (a pole on z = 1),
// the a1 word is raised by one step. A NaN converts to the word 0; a value whose scaled integer
// leaves the 64-bit range saturates there before the word is cut to its width.
class VEXA_EXPORT FilterCoefficients {
public:
    FilterCoefficients();  // the pass-through section b = (1, 0, 0)
    FilterCoefficients(double b0, double b1, double b2, double a1, double a2);
    FilterCoefficients(double b0, double b1, double a1);  // a first-order section
    FilterCoefficients(std::span<const double, 3> b, std::span<const double, 3> a);  // a[0] unread
    // From words: the doubles are read back from them.
    FilterCoefficients(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2, std::uint64_t a1,
                       std::uint64_t a2);
    virtual ~FilterCoefficients() = default;

    std::array<double, 3>& B() { return _B; }
    const std::array<double, 3>& B() const { return _B; }
    std::array<double, 3>& A() { return _A; }
    const std::array<double, 3>& A() const { return _A; }
    double B0() const { return _B[0]; }
    double B1() const { return _B[1]; }
    double B2() const { return _B[2]; }
    double A1() const { return _A[1]; }
    double A2() const { return _A[2]; }
    std::uint64_t UintB0() const { return _UintB0; }
    std::uint64_t UintB1() const { return _UintB1; }
    std::uint64_t UintB2() const { return _UintB2; }
    std::uint64_t UintA1() const { return _UintA1; }
    std::uint64_t UintA2() const { return _UintA2; }

    // Record a format only: the words and doubles keep their values.
    void SetAFormat(std::int32_t vk, std::int32_t nk, std::int32_t pos);
    void SetBFormat(std::int32_t vk, std::int32_t nk, std::int32_t pos);

    // Equal when the b words are equal and the a words differ by at most 7 steps, the difference
    // taken in the 35-bit a field and sign-extended (a move from 0 to -1 is one step, whatever
    // the bits above the field hold); the doubles and the formats take no part.
    virtual bool Equals(const FilterCoefficients& coefficients) const;

private:
    friend struct WordFields;  // reads the formats the words are in

    void Init();
    static std::uint64_t DoubleToFixedInt(std::int32_t vk, std::int32_t nk, std::int32_t commaPos,
                                          double valF);
    static double FixedIntToDouble(std::int32_t vk, std::int32_t nk, std::int32_t commaPos,
                                   std::uint64_t value);
    void SetFromDouble(double b0, double b1, double b2, double a1, double a2);
    void SetFromUint(std::uint64_t b0, std::uint64_t b1, std::uint64_t b2, std::uint64_t a1,
                     std::uint64_t a2);

    std::int32_t avk, ank, apos;
    std::int32_t bvk, bnk, bpos;
    std::array<double, 3> _B;
    std::array<double, 3> _A;
    std::uint64_t _UintB0, _UintB1, _UintB2;
    std::uint64_t _UintA1, _UintA2;
};

}  // namespace Vexa::Quillon

#endif  // VEXA_LANGUAGE_SUPPORTED
