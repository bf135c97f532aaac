// Any sections as fixed-point words, and a cascade that runs those words on integer samples
// exactly as a hardware datapath does.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexa/export.h"
#include "vexa/quillon/filter_coefficients.h"
#include "vexa/tessel/sections.h"

namespace Vexa::Quillon {

// The words of any sections (a Tessel design, scipy's sos): each row normalised to a0 = 1 and
// quantised as FilterCoefficients(b0, b1, b2, a1, a2) does, in the export's formats. A value
// outside its format's range (which the word would wrap), a0 == 0 or a non-finite value throws
// Vexa::ArgumentOutOfRangeError naming the section and the coefficient.
VEXA_EXPORT std::vector<FilterCoefficients> ToFixedPoint(
    std::span<const Vexa::Tessel::Section> sections);

// How the accumulator is brought back to a sample, with q = acc / 2^ank as an exact fraction:
//  Truncate  floor(q): toward minus infinity, what an arithmetic shift does;
//  HalfUp    floor(q + 1/2): to nearest, halves toward plus infinity;
//  HalfEven  to nearest, halves to the even sample.
enum class Rounding { Truncate, HalfUp, HalfEven };

struct FixedPointFormat {
    std::int32_t sampleBits = 24;       // 8 to 32: samples are signed integers of this width
    std::int32_t accumulatorBits = 64;  // 32 to 64
    Rounding rounding = Rounding::HalfUp;
    // false: results wrap as two's complement
    bool saturate = true;
};

// A cascade of direct form I sections on integer samples, bit-true to this datapath. B0 ... A2
// are the words' signed field values (the field of vk + nk + 1 bits whose lowest bit is at
// pos - nk, sign-extended), bnk and ank the B and A formats' fraction bits (ank >= bnk); all
// sections must share one B and one A format, else Vexa::ArgumentOutOfRangeError:
//   acc = ((B0 x[n] + B1 x[n-1] + B2 x[n-2]) << (ank - bnk)) - (A1 y[n-1] + A2 y[n-2])
//   computed exactly, then wrapped to accumulatorBits as two's complement;
//   y[n] = acc >> ank with the rounding mode (see Rounding; the rounded quotient of the wrapped
//   accumulator, computed exactly), then saturated (or wrapped) to sampleBits;
// y of one section is x of the next. Samples outside sampleBits throw
// Vexa::ArgumentOutOfRangeError before anything changes. Formats whose exact accumulator could
// need more than 127 bits, or whose field leaves the 64-bit word, throw
// Vexa::ArgumentOutOfRangeError, as does a FixedPointFormat outside its ranges. No sections:
// samples pass unchanged.
// Processing allocates nothing; blocks give the bits of one call. Threads: as a Tessel handle,
// different cascades anywhere at once; one cascade, const calls together and no changing call
// (Process, ResetState, SetState) alongside any other.
class VEXA_EXPORT FixedPointCascade {
public:
    FixedPointCascade(std::span<const FilterCoefficients> sections, FixedPointFormat format = {});
    void Process(std::span<std::int32_t> samples);
    // Zeroes every section's history and the overflow count; the words and format stay.
    void ResetState();
    // Section outputs (one per section and sample) whose accumulator wrapped or whose y was
    // saturated or wrapped, since creation or reset.
    std::uint64_t OverflowCount() const { return overflows; }

    // The running state, four samples a section in processing order: x[n-1], x[n-2], y[n-1],
    // y[n-2]. SetState takes the same layout (size 4 * the section count, each within
    // sampleBits, else Vexa::ArgumentOutOfRangeError and nothing changes) with the overflow
    // count to go on from, so that a cascade can be saved and resumed.
    std::vector<std::int32_t> GetState() const;
    void SetState(std::span<const std::int32_t> state, std::uint64_t overflowCount);

private:
    struct Kernels;  // the datapath, one instance per accumulator type, rounding and overflow

    std::vector<std::int64_t> fields;   // b0, b1, b2, a1, a2 of each section
    std::vector<std::int32_t> history;  // x[n-1], x[n-2], y[n-1], y[n-2] of each section
    FixedPointFormat format;
    std::int32_t alignShift = 0;    // ank - bnk
    std::int32_t fractionBits = 0;  // ank
    void (*kernel)(FixedPointCascade&, std::span<std::int32_t>) = nullptr;
    std::uint64_t overflows = 0;
};

}  // namespace Vexa::Quillon
