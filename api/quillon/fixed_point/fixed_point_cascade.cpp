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

// The field's sign bit sits at pos + vk and its lowest bit at pos - nk, so these tests keep both
// ends within bits 0 to 63.
void requireWithinWord(WordFormat f, const char* name) {
    if (f.vk < 0 || f.nk < 0 || f.pos < f.nk || f.pos + f.vk > 63)
        throw ArgumentOutOfRangeError(std::string("The ") + name + " format " + text(f) +
                                      " has no field within a 64-bit word: it needs vk >= 0, "
                                      "nk >= 0, pos >= nk and pos + vk <= 63");
}

// The value range of sampleBits-wide samples.
std::int64_t lowestSample(std::int32_t bits) { return -(std::int64_t(1) << (bits - 1)); }
// 16 bits give -32768 to 32767. The 64-bit type lets 32 bits through as well, where the shift
// reaches 2^31.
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

// The modes are template arguments, so the sample loop carries no tests for them: the constructor
// chooses one instance of run and keeps its pointer for Process.
struct FixedPointCascade::Kernels {
    using Kernel = void (*)(FixedPointCascade&, std::span<std::int32_t>);

    // One section's step of the datapath, with the cascade's shifts and limits. The accumulator
    // type holds every exact sum with a bit to spare (|acc| < 2^(width - 2)), so adding the
    // rounding constant cannot overflow it; `wraps` is false when accumulatorBits already holds
    // every exact sum, and the wrap would change nothing.
    template <class Acc, Rounding rounding, bool saturate, bool wraps>
    struct Datapath {
        using U = UnsignedOf<Acc>;
        static constexpr int width = static_cast<int>(sizeof(Acc)) * 8;

        // half is 0 without fraction bits, where its shift count would be -1.
        explicit Datapath(const FixedPointCascade& c)
            : accUnused(width - c.format.accumulatorBits),
              sampleUnused(width - c.format.sampleBits),
              shift(c.fractionBits),
              align(Acc(1) << c.alignShift),
              half(c.fractionBits == 0 ? 0 : Acc(1) << (c.fractionBits - 1)),
              lo(lowestSample(c.format.sampleBits)),
              hi(highestSample(c.format.sampleBits)) {}

        // y from x[n], the section's history and words; counts the step in `overflows` when acc
        // wrapped or y was limited.
        Acc step(const std::int64_t* f, Acc x0, Acc x1, Acc x2, Acc y1, Acc y2,
                 std::uint64_t& overflows) const {
            // Products with b carry bnk fraction bits and those with a carry ank, so the b sum is
            // first brought to ank. With bnk = 2 and ank = 3, b0 = 1.0 is the field 4, and a
            // sample of 10 gives 40 * 2 = 80, which the shift by 3 below turns back into 10.
            const Acc exact = (f[0] * x0 + f[1] * x1 + f[2] * x2) * align - (f[3] * y1 + f[4] * y2);
            Acc acc = exact;
            // Keeps the low accumulatorBits and extends their sign: with 32 bits an exact sum of
            // 2^31 becomes -2^31.
            if constexpr (wraps)
                acc = static_cast<Acc>(static_cast<U>(exact) << accUnused) >> accUnused;
            // floor(acc / 2^shift + 1/2) for halves up; for halves to even the constant is one
            // less where floor(acc / 2^shift) is even.
            Acc q;
            // The signed shift floors, so truncation goes towards minus infinity. With shift 1,
            // acc = -3 (-1.5) gives -2 truncated, -1 with halves up and -2 with halves to even;
            // acc = 7 (3.5) gives 3, 4 and 4. With half = 0 the halves-to-even formula would turn
            // 4 into 3, so the constructor uses Truncate when there are no fraction bits.
            if constexpr (rounding == Rounding::Truncate)
                q = acc >> shift;
            else if constexpr (rounding == Rounding::HalfUp)
                q = (acc + half) >> shift;
            else
                q = (acc + half - 1 + ((acc >> shift) & 1)) >> shift;
            Acc y;
            // For 16-bit samples q = 40000 becomes 32767 when limited and 40000 - 65536 = -25536
            // when wrapped.
            if constexpr (saturate)
                y = std::min(std::max(q, lo), hi);
            else
                y = static_cast<Acc>(static_cast<U>(q) << sampleUnused) >> sampleUnused;
            // A step whose accumulator wraps and whose output is limited still counts once.
            overflows += (acc != exact) | (y != q);
            return y;
        }

        int accUnused, sampleUnused, shift;
        Acc align, half, lo, hi;
    };

    // `group` consecutive sections sample by sample, their histories in locals: the sections'
    // recursions are independent chains that the processor overlaps.
    template <class Path, int group>
    static void runGroup(const Path& path, const std::int64_t* f, std::int32_t* h,
                         std::span<std::int32_t> samples, std::uint64_t& overflows) {
        using Acc = decltype(path.lo);
        // Four values per section in h: the last two inputs, newest first, then the last two
        // outputs. group is a compile-time constant, so the inner loops have a fixed length.
        Acc x1[group], x2[group], y1[group], y2[group];
        std::uint64_t overflowed[group] = {};
        for (int g = 0; g < group; ++g) {
            x1[g] = h[4 * g];
            x2[g] = h[4 * g + 1];
            y1[g] = h[4 * g + 2];
            y2[g] = h[4 * g + 3];
        }
        for (std::int32_t& sample : samples) {
            Acc v = sample;
            for (int g = 0; g < group; ++g) {
                const Acc y = path.step(f + 5 * g, v, x1[g], x2[g], y1[g], y2[g], overflowed[g]);
                // The older value moves before the newer one overwrites it, and y becomes the next
                // section's input.
                x2[g] = x1[g];
                x1[g] = v;
                y2[g] = y1[g];
                y1[g] = y;
                v = y;
            }
            sample = static_cast<std::int32_t>(v);
        }
        // Written back so that the next block continues where this one ends: a signal cut into
        // blocks gives the same output as one pass.
        for (int g = 0; g < group; ++g) {
            h[4 * g] = static_cast<std::int32_t>(x1[g]);
            h[4 * g + 1] = static_cast<std::int32_t>(x2[g]);
            h[4 * g + 2] = static_cast<std::int32_t>(y1[g]);
            h[4 * g + 3] = static_cast<std::int32_t>(y2[g]);
            overflows += overflowed[g];
        }
    }

    // The block through groups of up to four sections, one group after another, in place.
    template <class Acc, Rounding rounding, bool saturate, bool wraps>
    static void run(FixedPointCascade& c, std::span<std::int32_t> samples) {
        const Datapath<Acc, rounding, saturate, wraps> path(c);
        const std::size_t sections = c.history.size() / 4;
        // Six sections run as a group of four and then a group of two. The second group reads what
        // the first left in samples, so a group must finish the whole block before the next
        // starts. Without sections the block is left as it is.
        for (std::size_t k = 0; k < sections; k += 4) {
            const std::int64_t* f = &c.fields[5 * k];
            std::int32_t* h = &c.history[4 * k];
            switch (std::min<std::size_t>(4, sections - k)) {
                case 1:
                    runGroup<decltype(path), 1>(path, f, h, samples, c.overflows);
                    break;
                case 2:
                    runGroup<decltype(path), 2>(path, f, h, samples, c.overflows);
                    break;
                case 3:
                    runGroup<decltype(path), 3>(path, f, h, samples, c.overflows);
                    break;
                default:
                    runGroup<decltype(path), 4>(path, f, h, samples, c.overflows);
            }
        }
    }

    template <class Acc, bool saturate, bool wraps>
    static Kernel pick(Rounding rounding) {
        switch (rounding) {
            case Rounding::Truncate:
                return &run<Acc, Rounding::Truncate, saturate, wraps>;
            case Rounding::HalfUp:
                return &run<Acc, Rounding::HalfUp, saturate, wraps>;
            default:
                return &run<Acc, Rounding::HalfEven, saturate, wraps>;
        }
    }

    // Turns the run-time settings into template arguments: saturate and wraps here, the rounding
    // in the overload above.
    template <class Acc>
    static Kernel pick(Rounding rounding, bool saturate, bool wraps) {
        if (saturate)
            return wraps ? pick<Acc, true, true>(rounding) : pick<Acc, true, false>(rounding);
        return wraps ? pick<Acc, false, true>(rounding) : pick<Acc, false, false>(rounding);
    }
};

FixedPointCascade::FixedPointCascade(std::span<const FilterCoefficients> sections,
                                     FixedPointFormat format_)
    : format(format_) {
    // Both widths are used in shift counts later, so they are limited before anything else.
    if (format.sampleBits < 8 || format.sampleBits > 32)
        throw ArgumentOutOfRangeError("Sample bits " + std::to_string(format.sampleBits) +
                                      " is outside the range 8 to 32");
    if (format.accumulatorBits < 32 || format.accumulatorBits > 64)
        throw ArgumentOutOfRangeError("Accumulator bits " + std::to_string(format.accumulatorBits) +
                                      " is outside the range 32 to 64");
    // An enum can hold a number outside its named values through a cast, and pick would run that
    // as HalfEven.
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
            if (!sameFormat(WordFields::bFormat(sections[k]), b) ||
                !sameFormat(WordFields::aFormat(sections[k]), a))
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
    // |acc| < 2^(bBits + sampleBits + ank - bnk) + 2^(aBits + sampleBits - 1) <= 2^magnitude.
    const std::int32_t magnitude =
        std::max(bBits + format.sampleBits + alignShift, aBits + format.sampleBits - 1) + 1;
    // 126 is the 128-bit type's 2^(width - 2) limit. With vk = 1 and nk = 30 in both formats the
    // fields are 32 bits wide: 24-bit samples give max(56, 55) + 1 = 57 and fit the 64-bit kernel,
    // while 32-bit samples give 65 and need the wide one.
    if (magnitude > 126)
        throw ArgumentOutOfRangeError("The formats need an exact accumulator of " +
                                      std::to_string(magnitude + 1) +
                                      " bits, more than the 127 this cascade computes in");
    // A signed accumulator of N bits holds sums below 2^(N - 1). For a magnitude of 57, 58 bits or
    // more never wrap, and the step can leave the wrap out.
    const bool wraps = magnitude > format.accumulatorBits - 1;
    // Without fraction bits nothing is rounded away, and each mode is the plain quotient.
    const Rounding rounding = fractionBits == 0 ? Rounding::Truncate : format.rounding;
    // 62 is the same width - 2 limit for the 64-bit type.
    kernel = magnitude <= 62 ? Kernels::pick<std::int64_t>(rounding, format.saturate, wraps)
                             : Kernels::pick<Int128>(rounding, format.saturate, wraps);
    history.assign(4 * sections.size(), 0);
}

void FixedPointCascade::Process(std::span<std::int32_t> samples) {
    // The whole block is checked before any of it is run, so a refused block leaves samples,
    // history and count as they were.
    requireSamples(samples, format.sampleBits, "Sample");
    kernel(*this, samples);
}

// The overflow count adds up over blocks until this clears it or SetState replaces it.
void FixedPointCascade::ResetState() {
    std::fill(history.begin(), history.end(), 0);
    overflows = 0;
}

// Four values per section, in the layout SetState takes back; the overflow count is not among
// them.
std::vector<std::int32_t> FixedPointCascade::GetState() const { return history; }

void FixedPointCascade::SetState(std::span<const std::int32_t> state, std::uint64_t overflowCount) {
    if (state.size() != history.size())
        throw ArgumentOutOfRangeError("The state has " + std::to_string(state.size()) +
                                      " samples, not 4 for each of the " +
                                      std::to_string(history.size() / 4) + " sections");
    // Checked in full before the copy, so a refused state changes nothing. The range matters
    // because the accumulator bound was derived for samples within sampleBits; larger ones could
    // overflow its type.
    requireSamples(state, format.sampleBits, "State sample");
    std::copy(state.begin(), state.end(), history.begin());
    overflows = overflowCount;
}

}  // namespace Vexa::Quillon
