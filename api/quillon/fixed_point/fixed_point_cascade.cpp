// The fixed-point datapath: direct form I sections on integer samples with exact products, an
// accumulator of a set width, rounding, and saturation or wrap-around of each section's output.
#include <algorithm>
#include <string>
#include <type_traits>

#include "api/quillon/word_fields.h"
#include "vexa/errors.h"
#include "vexa/quillon/fixed_point.h"

namespace Vexa::Quillon {

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

template <class Acc>
using UnsignedOf = std::conditional_t<std::is_same_v<Acc, Int128>, UInt128, std::uint64_t>;

std::string text(WordFormat f) {
    return "(vk " + std::to_string(f.vk) + ", nk " + std::to_string(f.nk) + ", pos " +
           std::to_string(f.pos) + ")";
}

void requireWithinWord(WordFormat f, const char* name) {
    if (f.vk < 0 || f.nk < 0 || f.pos < f.nk || f.pos + f.vk > 63)
        throw ArgumentOutOfRangeError(std::string("The ") + name + " format " + text(f) +
                                      " has no field within a 64-bit word: it needs vk >= 0, "
                                      "nk >= 0, pos >= nk and pos + vk <= 63");
}

// The value range of sampleBits-wide samples.
std::int64_t lowestSample(std::int32_t bits) { return -(std::int64_t(1) << (bits - 1)); }
std::int64_t highestSample(std::int32_t bits) { return (std::int64_t(1) << (bits - 1)) - 1; }

void requireSamples(std::span<const std::int32_t> samples, std::int32_t bits, const char* what) {
    if (bits >= 32) return;
    const std::int64_t lo = lowestSample(bits), hi = highestSample(bits);
    for (std::size_t n = 0; n < samples.size(); ++n)
        if (samples[n] < lo || samples[n] > hi)
            throw ArgumentOutOfRangeError(std::string(what) + " " + std::to_string(n) + " = " +
                                          std::to_string(samples[n]) + " is outside the " +
                                          std::to_string(bits) + "-bit range " +
                                          std::to_string(lo) + " to " + std::to_string(hi));
}

}  // namespace

struct FixedPointCascade::Kernels {
    // Section after section over the whole block, in place: each section's output is the next
    // one's input, and its history stays in locals for the block.
    template <class Acc, Rounding rounding, bool saturate>
    static void run(FixedPointCascade& c, std::span<std::int32_t> samples) {
        using U = UnsignedOf<Acc>;
        constexpr int accWidth = static_cast<int>(sizeof(Acc)) * 8;
        const int accUnused = accWidth - c.format.accumulatorBits;
        const int sampleUnused = accWidth - c.format.sampleBits;
        const int s = c.fractionBits;
        const Acc align = Acc(1) << c.alignShift;
        const U below = s == 0 ? 0 : (U(1) << s) - 1;  // the bits that the shift drops
        const U half = s == 0 ? 1 : U(1) << (s - 1);   // s == 0 drops nothing: never a half
        const Acc lo = lowestSample(c.format.sampleBits), hi = highestSample(c.format.sampleBits);
        std::uint64_t overflows = 0;
        for (std::size_t k = 0; k < c.fields.size() / 5; ++k) {
            const std::int64_t* f = &c.fields[5 * k];
            const Acc b0 = f[0], b1 = f[1], b2 = f[2], a1 = f[3], a2 = f[4];
            std::int32_t* h = &c.history[4 * k];
            Acc x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
            for (std::int32_t& sample : samples) {
                const Acc x0 = sample;
                const Acc exact = (b0 * x0 + b1 * x1 + b2 * x2) * align - (a1 * y1 + a2 * y2);
                const Acc acc = static_cast<Acc>(static_cast<U>(exact) << accUnused) >> accUnused;
                Acc q = acc >> s;
                if constexpr (rounding != Rounding::Truncate) {
                    const U r = static_cast<U>(acc) & below;
                    if constexpr (rounding == Rounding::HalfUp)
                        q += r >= half;
                    else
                        q += (r > half) | ((r == half) & (q & 1));
                }
                Acc y;
                if constexpr (saturate)
                    y = q < lo ? lo : (q > hi ? hi : q);
                else
                    y = static_cast<Acc>(static_cast<U>(q) << sampleUnused) >> sampleUnused;
                overflows += (acc != exact) | (y != q);
                x2 = x1;
                x1 = x0;
                y2 = y1;
                y1 = y;
                sample = static_cast<std::int32_t>(y);
            }
            h[0] = static_cast<std::int32_t>(x1);
            h[1] = static_cast<std::int32_t>(x2);
            h[2] = static_cast<std::int32_t>(y1);
            h[3] = static_cast<std::int32_t>(y2);
        }
        c.overflows += overflows;
    }

    template <class Acc, bool saturate>
    static auto pick(Rounding rounding) -> void (*)(FixedPointCascade&, std::span<std::int32_t>) {
        switch (rounding) {
            case Rounding::Truncate:
                return &run<Acc, Rounding::Truncate, saturate>;
            case Rounding::HalfUp:
                return &run<Acc, Rounding::HalfUp, saturate>;
            default:
                return &run<Acc, Rounding::HalfEven, saturate>;
        }
    }

    template <class Acc>
    static auto pick(Rounding rounding, bool saturate) {
        return saturate ? pick<Acc, true>(rounding) : pick<Acc, false>(rounding);
    }
};

FixedPointCascade::FixedPointCascade(std::span<const FilterCoefficients> sections,
                                     FixedPointFormat format_)
    : format(format_) {
    if (format.sampleBits < 8 || format.sampleBits > 32)
        throw ArgumentOutOfRangeError("Sample bits " + std::to_string(format.sampleBits) +
                                      " is outside the range 8 to 32");
    if (format.accumulatorBits < 32 || format.accumulatorBits > 64)
        throw ArgumentOutOfRangeError("Accumulator bits " + std::to_string(format.accumulatorBits) +
                                      " is outside the range 32 to 64");
    if (format.rounding != Rounding::Truncate && format.rounding != Rounding::HalfUp &&
        format.rounding != Rounding::HalfEven)
        throw ArgumentOutOfRangeError("Rounding " +
                                      std::to_string(static_cast<int>(format.rounding)) +
                                      " is none of Truncate, HalfUp and HalfEven");
    // Both formats' widths, for the bound on the accumulator; a cascade without sections runs
    // nothing and may take the narrow kernel.
    std::int32_t bBits = 1, aBits = 1;
    if (!sections.empty()) {
        const WordFormat b = WordFields::bFormat(sections[0]), a = WordFields::aFormat(sections[0]);
        requireWithinWord(b, "B");
        requireWithinWord(a, "A");
        if (a.nk < b.nk)
            throw ArgumentOutOfRangeError("The A format's fraction bits (" + std::to_string(a.nk) +
                                          ") are fewer than the B format's (" +
                                          std::to_string(b.nk) +
                                          "): the datapath shifts the b sum left by ank - bnk");
        for (std::size_t k = 1; k < sections.size(); ++k)
            if (!(WordFields::bFormat(sections[k]) == b) ||
                !(WordFields::aFormat(sections[k]) == a))
                throw ArgumentOutOfRangeError(
                    "Section " + std::to_string(k) + " has the formats B " +
                    text(WordFields::bFormat(sections[k])) + ", A " +
                    text(WordFields::aFormat(sections[k])) + " and section 0 B " + text(b) +
                    ", A " + text(a) + ": all sections must share one B and one A format");
        alignShift = a.nk - b.nk;
        fractionBits = a.nk;
        bBits = b.vk + b.nk + 1;
        aBits = a.vk + a.nk + 1;
        for (const FilterCoefficients& c : sections)
            fields.insert(fields.end(), {fieldValue(c.UintB0(), b), fieldValue(c.UintB1(), b),
                                         fieldValue(c.UintB2(), b), fieldValue(c.UintA1(), a),
                                         fieldValue(c.UintA2(), a)});
    }
    // |acc| < 2^(bBits + sampleBits + ank - bnk) + 2^(aBits + sampleBits - 1) <= 2^(widest + 1).
    const std::int32_t widest =
        std::max(bBits + format.sampleBits + alignShift, aBits + format.sampleBits - 1) + 1;
    if (widest > 127)
        throw ArgumentOutOfRangeError("The formats need an exact accumulator of " +
                                      std::to_string(widest + 1) +
                                      " bits, more than the 128 this cascade computes in");
    kernel = widest <= 63 ? Kernels::pick<std::int64_t>(format.rounding, format.saturate)
                          : Kernels::pick<Int128>(format.rounding, format.saturate);
    history.assign(4 * sections.size(), 0);
}

void FixedPointCascade::Process(std::span<std::int32_t> samples) {
    requireSamples(samples, format.sampleBits, "Sample");
    kernel(*this, samples);
}

void FixedPointCascade::ResetState() {
    std::fill(history.begin(), history.end(), 0);
    overflows = 0;
}

std::vector<std::int32_t> FixedPointCascade::GetState() const { return history; }

void FixedPointCascade::SetState(std::span<const std::int32_t> state, std::uint64_t overflowCount) {
    if (state.size() != history.size())
        throw ArgumentOutOfRangeError("The state has " + std::to_string(state.size()) +
                                      " samples, not 4 for each of the " +
                                      std::to_string(history.size() / 4) + " sections");
    requireSamples(state, format.sampleBits, "State sample");
    std::copy(state.begin(), state.end(), history.begin());
    overflows = overflowCount;
}

}  // namespace Vexa::Quillon
