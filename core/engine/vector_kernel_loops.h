// The templates of the vector kernels, shared by every unit of an instruction set
// (vector_kernel_entries.h). Every lane runs the structure's step (Form::step), the scalar
// kernel's arithmetic, with separate multiplies and adds (the build disables contraction): the
// same bits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/engine/vector_kernel_entries.h"

#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 takes the deliberately undefined source of its own AVX-512 permute, inlined wherever
// the lane shift is, for a fault.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Dsp::Vector::VEXA_INSTRUCTION_SET {

using Mask = xsimd::batch_bool<double, xsimd::VEXA_XSIMD_ARCH>;
// Sections of channelsAcrossLanes with their state in registers at once, G vectors of
// channels each: the history and pipeline of a section take 3 G registers, of the 16 (32 with
// AVX-512) vector registers about three quarters.
constexpr int chunkFor(int groups) {
    const int registers = lanes == 8 ? 24 : 12;
    return registers / (3 * groups) > 1 ? registers / (3 * groups) : 1;
}

// The kernels inline everything they call (see VEXA_ALWAYS_INLINE).
#define VEXA_FLATTEN __attribute__((flatten))

template <class Sample>
double toDouble(Sample x) {
    return static_cast<double>(x);
}

// A vector whose lane j is value(j).
template <class Value>
VEXA_ALWAYS_INLINE inline Batch lanesOf(Value value) {
    alignas(64) double v[lanes];
    for (int j = 0; j < lanes; ++j) v[j] = value(j);
    return xsimd::load_aligned(v);
}

template <class Visit>
VEXA_ALWAYS_INLINE inline void forLanes(const Batch& b, Visit visit) {
    alignas(64) double v[lanes];
    b.store_aligned(v);
    for (int j = 0; j < lanes; ++j) visit(j, v[j]);
}

// body(i) for i = 0 to Count - 1 (forEachDown: Count - 1 to 0), each i a compile-time constant.
template <int Count, class Body>
VEXA_ALWAYS_INLINE inline void forEach(Body&& body) {
    [&]<int... I>(std::integer_sequence<int, I...>) VEXA_ALWAYS_INLINE {
        (body(std::integral_constant<int, I>()), ...);
    }
    (std::make_integer_sequence<int, Count>());
}
template <int Count, class Body>
VEXA_ALWAYS_INLINE inline void forEachDown(Body&& body) {
    [&]<int... I>(std::integer_sequence<int, I...>) VEXA_ALWAYS_INLINE {
        (body(std::integral_constant<int, Count - 1 - I>()), ...);
    }
    (std::make_integer_sequence<int, Count>());
}

// Lane j takes lane j - Shift (lanes below Shift are replaced by the caller).
template <int Shift>
struct FromLanesBelow {
    static constexpr std::uint64_t get(std::size_t i, std::size_t) {
        return i >= Shift ? i - Shift : 0;
    }
};
template <int Lane>
struct LaneIs {
    static constexpr bool get(std::size_t i, std::size_t) { return i == Lane; }
};
template <int Count>
struct LanesBelow {
    static constexpr bool get(std::size_t i, std::size_t) { return i < Count; }
};

// A modulated block's ratios (or their roots) in the order sectionsAcrossLanes reads them with V
// vectors of one channel's sections: at step t the lanes j of vector v take frame
// t - 2v - 2Vj, frames 2V apart. The frames of each residue modulo 2V are kept in reverse, so
// that a step's frames are one load (a gather costs more than the loads it replaces); frames
// outside the block (the pipeline filling and draining) hold its first or last value, and
// those lanes' results are dropped.
template <int V>
struct SkewedFrames {
    static constexpr std::size_t stride = 2 * V;
    // Frame f is kept at f + shift: the lowest frame read is -2 (V - 1) - 2V (lanes - 1).
    static constexpr std::size_t shift = 2 * V * lanes;
    // The highest is below modulationLanesBlock + 2 (V lanes - 1), the last section's drain.
    static constexpr std::size_t perResidue = (modulationLanesBlock + 2 * shift) / stride + 1;
    double values[stride * perResidue];

    static std::size_t slot(std::size_t kept) {
        return kept % stride * perResidue + (perResidue - 1 - kept / stride);
    }
    void fill(const double* frames, std::size_t count) {
        for (std::size_t kept = 0; kept < stride * perResidue; ++kept) {
            const std::size_t f = kept < shift ? 0 : std::min(kept - shift, count - 1);
            values[slot(kept)] = frames[f];
        }
    }
    Batch at(std::size_t v, std::size_t t) const {
        return Batch::load_unaligned(&values[slot(t + shift - 2 * v)]);
    }
};

// Where a form is not modulated.
struct NoFrames {};

// C channels (one, or a few that leave lanes idle side by side), the sections of all of them
// side by side: the V vectors hold lanes * V slots, slot (v, j) channel j % C, section
// k = (j / C) * V + v (slots from the section count on, or from the last whole group of C
// lanes, are idle). Section k works at step t on frame t - 2k: its input is the output of
// section k - 1 two steps earlier, in the same lane of vector v - 1 for v > 0, or, for v = 0,
// C lanes below in vector V - 1 (a shift of C lanes a step, the lanes below C taking the new
// frame). Two steps of skew keep that shift off the dependency chain; with one, every step
// would wait for the previous step's outputs. While the pipeline fills and drains, slots
// without a frame of the block keep their history.
template <class Form, int V, int C, class Sample>
VEXA_FLATTEN void sectionsAcrossLanes(const Block<Form, Sample>& block) {
    constexpr int groups = lanes / C;  // sections of a channel in one vector
    const int n = block.sectionCount;
    const std::size_t count = block.frames;
    Sample* channel[C];  // in locals: stores of samples might otherwise reload them
    for (int ch = 0; ch < C; ++ch) channel[ch] = block.channel[ch];
    const std::size_t stride = block.stride;

    constexpr bool modulated = std::is_same_v<Form, ModulatedForm>;
    // Every index into these arrays is a constant (forEach), so that they can live in registers.
    typename Form::template CoefficientsOf<Batch> c[V];
    Batch d1[V], d2[V], twiceSection[V];
    forEach<V>([&](auto v) VEXA_ALWAYS_INLINE {
        auto section = [&](int j) { return j < groups * C ? j / C * V + v : n; };
        auto history = [&](int j) -> DirectFormII* {
            return section(j) < n ? &block.history[j % C][section(j)] : nullptr;
        };
        c[v] = Form::template gather<Batch>([&](auto field) {
            return lanesOf(
                [&](int j) { return section(j) < n ? field(block.sections[section(j)]) : 0.0; });
        });
        if constexpr (modulated) c[v].anyFirstOrder = xsimd::any(c[v].firstOrder > Batch(0.0));
        d1[v] = lanesOf([&](int j) { return history(j) ? history(j)->delay1 : 0.0; });
        d2[v] = lanesOf([&](int j) { return history(j) ? history(j)->delay2 : 0.0; });
        twiceSection[v] = lanesOf([&](int j) { return 2.0 * section(j); });
    });
    // A modulated cascade's coefficients follow the frames' ratios (ModulatedSection).
    std::conditional_t<modulated, SkewedFrames<V>, NoFrames> ratios, roots;
    bool anyFirstOrder = false;
    if constexpr (modulated) {
        for (int k = 0; k < n; ++k) anyFirstOrder = anyFirstOrder || block.sections[k].firstOrder;
        ratios.fill(block.sections[0].ratio, count);
        if (anyFirstOrder) roots.fill(block.sections[0].roots, count);
    }
    // The offsets of section 0 (the lanes below C of vector 0) at even and odd steps: the
    // scalar kernel flips the sign before each sample.
    auto amount = [&](int j) { return j < C && block.withOffset ? block.offset[j]->amount : 0.0; };
    const Batch offsetAt[2] = {lanesOf([&](int j) { return -amount(j); }),
                               lanesOf([&](int j) { return amount(j); })};
    const Batch zero(0.0);

    Batch out[2][V];  // out[t % 2][v]: the outputs of step t, inputs of step t + 2
    forEach<V>([&](auto v) VEXA_ALWAYS_INLINE { out[0][v] = out[1][v] = zero; });

    const std::size_t lag = 2 * static_cast<std::size_t>(n - 1);
    const std::size_t end = count + lag;
    const int lastVector = (n - 1) % V, lastLane = (n - 1) / V * C;
    const double frames = static_cast<double>(count);
    // Frame t in the lanes below C: broadcasts blended, not a vector assembled in memory (whose
    // load would wait for the stores).
    auto input = [&](std::size_t t) VEXA_ALWAYS_INLINE {
        auto sample = [&](int ch) {
            return Batch(t < count ? toDouble(channel[ch][t * stride]) : 0.0);
        };
        Batch in = sample(C - 1);
        forEachDown<C - 1>([&](auto ch) VEXA_ALWAYS_INLINE {
            constexpr auto lane = xsimd::make_batch_bool_constant<Batch, LaneIs<ch>>();
            in = xsimd::select(lane, sample(ch), in);
        });
        return in;
    };

    // Slot k works at step t on frame t - 2k.
    auto at = [&](auto v, std::size_t t) VEXA_ALWAYS_INLINE -> decltype(auto) {
        if constexpr (modulated) {
            const Batch ratio = ratios.at(v, t);
            return ModulatedForm::scaled(c[v], ratio, anyFirstOrder ? roots.at(v, t) : ratio,
                                         [](const Mask& m, const Batch& a, const Batch& b) {
                                             return xsimd::select(m, a, b);
                                         });
        } else
            return Form::at(c[v],
                            Batch(block.firstFrame + static_cast<double>(t)) - twiceSection[v]);
    };
    auto step = [&]<int Parity, bool Filling>(std::size_t t) VEXA_ALWAYS_INLINE {
        constexpr auto below =
            xsimd::make_batch_constant<xsimd::batch<std::uint64_t, Batch::arch_type>,
                                       FromLanesBelow<C>>();
        constexpr auto entering = xsimd::make_batch_bool_constant<Batch, LanesBelow<C>>();
        Batch* y = out[Parity];
        const Batch first = xsimd::select(entering, input(t), xsimd::swizzle(y[V - 1], below));
        forEachDown<V>([&](auto v) VEXA_ALWAYS_INLINE {
            const Batch in = v ? y[v ? v - 1 : 0] : first;
            const Batch& vsa = v ? zero : offsetAt[Parity];
            if constexpr (Filling) {
                const Batch now(static_cast<double>(t));
                const Mask active =
                    (twiceSection[v] <= now) & (twiceSection[v] > now - Batch(frames));
                Batch a = d1[v], b = d2[v];
                y[v] = Form::step(at(v, t), a, b, in, vsa);
                d1[v] = xsimd::select(active, a, d1[v]);
                d2[v] = xsimd::select(active, b, d2[v]);
            } else {
                y[v] = Form::step(at(v, t), d1[v], d2[v], in, vsa);
            }
        });
        if (t >= lag) {
            alignas(64) double lane[lanes];
            forEach<V>([&](auto v) VEXA_ALWAYS_INLINE {
                if (v == lastVector) y[v].store_aligned(lane);
            });
            for (int ch = 0; ch < C; ++ch)
                channel[ch][(t - lag) * stride] = fromDouble<Sample>(lane[lastLane + ch]);
        }
    };
    auto partialStep = [&](std::size_t t) {
        if (t & 1)
            step.template operator()<1, true>(t);
        else
            step.template operator()<0, true>(t);
    };

    std::size_t t = 0;
    for (const std::size_t filled = lag < end ? lag : end; t < filled; ++t) partialStep(t);
    for (; t + 1 < count; t += 2) {  // t even: lag is
        step.template operator()<0, false>(t);
        step.template operator()<1, false>(t + 1);
    }
    for (; t < end; ++t) partialStep(t);

    forEach<V>([&](auto v) VEXA_ALWAYS_INLINE {
        auto section = [&](int j) { return j < groups * C ? j / C * V + v : n; };
        forLanes(d1[v], [&](int j, double value) {
            if (section(j) < n) block.history[j % C][section(j)].delay1 = value;
        });
        forLanes(d2[v], [&](int j, double value) {
            if (section(j) < n) block.history[j % C][section(j)].delay2 = value;
        });
    });
    if (count % 2)
        for (int ch = 0; ch < C; ++ch) block.offset[ch]->amount = -block.offset[ch]->amount;
}

// Up to G * lanes channels side by side, G vectors a section. The block goes in tiles of
// doubles (whole vectors to load and store), each tile through the sections in chunks of up to
// `chunk`, one chunk after another over the tile in place. Within a chunk section k works at
// step s on frame s - k, taking the output section k - 1 gave at step s - 1 (the scalar
// kernel's pipeline, a vector of channels in place of a sample), with the chunk's state in
// registers. Each section still sees its inputs in order: the same bits.
template <class Form, int G, class Sample>
VEXA_FLATTEN void channelsAcrossLanes(const Block<Form, Sample>& block) {
    constexpr int chunk = chunkFor(G);
    const int n = block.sectionCount;
    const std::size_t count = block.frames, stride = block.stride;
    const int used = block.lanes;

    struct History {
        Batch d1[G], d2[G];
    };
    History state[channelsAcrossLanesSections];
    auto lane = [](int g, int j) { return g * lanes + j; };
    for (int k = 0; k < n; ++k)
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            auto history = [&](int j) -> const DirectFormII* {
                return lane(g, j) < used ? &block.history[lane(g, j)][k] : nullptr;
            };
            state[k].d1[g] = lanesOf([&](int j) { return history(j) ? history(j)->delay1 : 0.0; });
            state[k].d2[g] = lanesOf([&](int j) { return history(j) ? history(j)->delay2 : 0.0; });
        });
    // Section 0's offsets at even and odd frames; the other sections add zero.
    Batch offsetAt[2][G], zeroAt[2][G];
    forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
        auto amount = [&](int j) {
            return block.withOffset && lane(g, j) < used ? block.offset[lane(g, j)]->amount : 0.0;
        };
        offsetAt[0][g] = lanesOf([&](int j) { return -amount(j); });
        offsetAt[1][g] = lanesOf([&](int j) { return amount(j); });
        zeroAt[0][g] = zeroAt[1][g] = Batch(0.0);
    });
    const Batch zero(0.0);

    // 16 KiB of samples a tile: in the first-level cache, with pipeline fills rare.
    constexpr int width = G * lanes;
    constexpr std::size_t tile = 2048 / width;
    // The lanes of no channel hold zeros throughout (zero input, state and offset); the others
    // are loaded for each tile. Zeroing only those keeps a short block from clearing 16 KiB.
    alignas(64) double signal[tile][width];
    for (std::size_t t = 0; used < width && t < tile; ++t)
        for (int c = used; c < width; ++c) signal[t][c] = 0.0;
    Sample* channel[width];
    for (int c = 0; c < used; ++c) channel[c] = block.channel[c];

    // A ramp's frames as its arithmetic takes them; the modulated form reads rows at whole
    // frames, without a conversion a step.
    const auto firstIndex = static_cast<std::size_t>(block.firstFrame);
    auto frameAt = [&](std::size_t i) VEXA_ALWAYS_INLINE {
        if constexpr (std::is_same_v<Form, ModulatedForm>)
            return firstIndex + i;
        else
            return block.firstFrame + static_cast<double>(i);
    };

    // Sections [first, first + M) over frames [begin, begin + m) of the tile.
    auto runChunk = [&]<int M>(int first, std::size_t begin, std::size_t m) VEXA_ALWAYS_INLINE {
        Batch d1[M][G], d2[M][G], pipe[M][G];
        forEach<M>([&](auto k) VEXA_ALWAYS_INLINE {
            forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
                d1[k][g] = state[first + k].d1[g];
                d2[k][g] = state[first + k].d2[g];
            });
        });
        const typename Form::Coefficients* c = block.sections + first;
        const Batch(*vsaAt)[G] = first == 0 ? offsetAt : zeroAt;
        auto section = [&](auto k, std::size_t s) VEXA_ALWAYS_INLINE {
            // Section k works at step s on frame begin + s - k.
            const auto& ck = Form::at(c[k], frameAt(begin + s - k));
            forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
                const Batch x =
                    k ? pipe[k ? k - 1 : 0][g] : Batch::load_aligned(&signal[s][g * lanes]);
                const Batch vsa = k ? zero : vsaAt[(begin + s) & 1][g];
                const Batch y = Form::step(ck, d1[k][g], d2[k][g], x, vsa);
                if constexpr (k == M - 1)
                    y.store_aligned(&signal[s - k][g * lanes]);
                else
                    pipe[k][g] = y;
            });
        };
        auto partialStep = [&](std::size_t s) VEXA_ALWAYS_INLINE {
            forEachDown<M>([&](auto k) VEXA_ALWAYS_INLINE {
                if (k <= s && s - k < m) section(k, s);
            });
        };
        constexpr std::size_t lag = M - 1;
        const std::size_t end = m + lag;
        std::size_t s = 0;
        for (; s < lag && s < end; ++s) partialStep(s);
        for (; s < m; ++s) forEachDown<M>([&](auto k) VEXA_ALWAYS_INLINE { section(k, s); });
        for (; s < end; ++s) partialStep(s);
        forEach<M>([&](auto k) VEXA_ALWAYS_INLINE {
            forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
                state[first + k].d1[g] = d1[k][g];
                state[first + k].d2[g] = d2[k][g];
            });
        });
    };

    for (std::size_t begin = 0; begin < count; begin += tile) {
        const std::size_t m = count - begin < tile ? count - begin : tile;
        for (std::size_t t = 0; t < m; ++t)
            for (int c = 0; c < used; ++c)
                signal[t][c] = toDouble(channel[c][(begin + t) * stride]);
        // Chunks of even sizes: a short last one would wait on its own recursion.
        const int chunks = (n + chunk - 1) / chunk;
        for (int part = 0, first = 0; part < chunks; ++part) {
            const int sections = n * (part + 1) / chunks - first;
            forEach<chunk>([&](auto i) VEXA_ALWAYS_INLINE {
                if (sections == i + 1) runChunk.template operator()<i + 1>(first, begin, m);
            });
            first += sections;
        }
        for (std::size_t t = 0; t < m; ++t)
            for (int c = 0; c < used; ++c)
                channel[c][(begin + t) * stride] = fromDouble<Sample>(signal[t][c]);
    }

    for (int k = 0; k < n; ++k)
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            forLanes(state[k].d1[g], [&](int j, double value) {
                if (lane(g, j) < used) block.history[lane(g, j)][k].delay1 = value;
            });
            forLanes(state[k].d2[g], [&](int j, double value) {
                if (lane(g, j) < used) block.history[lane(g, j)][k].delay2 = value;
            });
        });
    if (count % 2)
        for (int c = 0; c < used; ++c) block.offset[c]->amount = -block.offset[c]->amount;
}

// Lanes j with bit Distance set; lane j of the swap takes lane j ^ Distance.
template <int Distance>
struct BitSet {
    static constexpr bool get(std::size_t i, std::size_t) { return i & Distance; }
};
template <int Distance>
struct SwapBlocks {
    static constexpr std::uint64_t get(std::size_t i, std::size_t) { return i ^ Distance; }
};

// The rows a and b trade blocks of Distance lanes: a keeps the blocks at lanes without bit
// Distance and takes b's in place of its others, b the reverse. Two-source permutes where the
// instruction set has them; neighbouring lanes (Distance 1) lie in one 128-bit lane, where
// xsimd's zips work on every set.
template <int Distance>
VEXA_ALWAYS_INLINE inline void swapBlocks(Batch& a, Batch& b) {
    Batch low, high;
    if constexpr (Distance == 1) {
        low = xsimd::zip_lo(a, b);
        high = xsimd::zip_hi(a, b);
#if defined(__AVX512F__)
    } else if constexpr (lanes == 8) {
        // Indices from 8 on take b's lanes.
        auto index = [](auto pick) {
            return _mm512_set_epi64(pick(7), pick(6), pick(5), pick(4), pick(3), pick(2), pick(1),
                                    pick(0));
        };
        low = _mm512_permutex2var_pd(
            a, index([](int j) { return j & Distance ? 8 + j - Distance : j; }), b);
        high = _mm512_permutex2var_pd(
            a, index([](int j) { return j & Distance ? 8 + j : j + Distance; }), b);
#elif defined(__AVX__)
    } else if constexpr (lanes == 4) {
        low = _mm256_permute2f128_pd(a, b, 0x20);
        high = _mm256_permute2f128_pd(a, b, 0x31);
#endif
    } else {
        constexpr auto swap =
            xsimd::make_batch_constant<xsimd::batch<std::uint64_t, Batch::arch_type>,
                                       SwapBlocks<Distance>>();
        constexpr auto upper = xsimd::make_batch_bool_constant<Batch, BitSet<Distance>>();
        low = xsimd::select(upper, xsimd::swizzle(b, swap), a);
        high = xsimd::select(upper, b, xsimd::swizzle(a, swap));
    }
    a = low;
    b = high;
}

// rows[i] lane j trades places with rows[j] lane i: blocks of Distance lanes swap across the
// row pairs Distance apart, for Distance = lanes / 2 down to 1.
template <int Distance = lanes / 2>
VEXA_ALWAYS_INLINE inline void transpose(Batch (&rows)[lanes]) {
    if constexpr (Distance >= 1) {
        forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE {
            if constexpr ((i & Distance) == 0) swapBlocks<Distance>(rows[i], rows[i + Distance]);
        });
        transpose<Distance / 2>(rows);
    }
}

// Up to G * lanes channels side by side, N <= shortCascadeSections sections of a steady
// structure, their state in registers for the whole block. The frames go in blocks of `lanes`, each
// through every section in turn: the block is short enough for the processor to overlap the
// sections' recursions, and no tile passes through memory. Each section still sees its inputs in
// order: the bits of the scalar kernel.
template <class Form, int G, int N, Access A, class Sample>
VEXA_FLATTEN void shortCascade(const Block<Form, Sample>& block) {
    constexpr int width = G * lanes;
    const std::size_t count = block.frames, stride = block.stride;
    const int used = block.lanes;
    Sample* const* const channel = block.channel;

    Batch d1[N][G], d2[N][G];
    auto lane = [](int g, int j) { return g * lanes + j; };
    forEach<N>([&](auto k) VEXA_ALWAYS_INLINE {
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            auto history = [&](int j) -> const DirectFormII* {
                return lane(g, j) < used ? &block.history[lane(g, j)][k] : nullptr;
            };
            d1[k][g] = lanesOf([&](int j) { return history(j) ? history(j)->delay1 : 0.0; });
            d2[k][g] = lanesOf([&](int j) { return history(j) ? history(j)->delay2 : 0.0; });
        });
    });
    Batch offsetAt[2][G];
    forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
        auto amount = [&](int j) {
            return block.withOffset && lane(g, j) < used ? block.offset[lane(g, j)]->amount : 0.0;
        };
        offsetAt[0][g] = lanesOf([&](int j) { return -amount(j); });
        offsetAt[1][g] = lanesOf([&](int j) { return amount(j); });
    });
    const Batch zero(0.0);
    const typename Form::Coefficients* const c = block.sections;

    // Frame i of a block (section 0 adds the offset of the frame's parity: blocks start at
    // even frames).
    auto step = [&](auto k, int i, int g, const Batch& x) VEXA_ALWAYS_INLINE {
        return Form::step(c[k], d1[k][g], d2[k][g], x, k == 0 ? offsetAt[i & 1][g] : zero);
    };
    alignas(64) double buffer[lanes][width] = {};  // idle lanes stay zero
    // Planar channels channel by channel: a multiple of 4 KiB apart they share their cache
    // sets, and more of them than the cache has ways would evict each other's lines frame by
    // frame. Interleaved frames frame by frame.
    auto forSamples = [&](int m, auto visit) VEXA_ALWAYS_INLINE {
        if (stride == 1) {
            for (int ch = 0; ch < used; ++ch)
                for (int i = 0; i < m; ++i) visit(i, ch);
        } else {
            for (int i = 0; i < m; ++i)
                for (int ch = 0; ch < used; ++ch) visit(i, ch);
        }
    };
    auto gather = [&](std::size_t begin, int m) VEXA_ALWAYS_INLINE {
        forSamples(
            m, [&](int i, int ch) { buffer[i][ch] = toDouble(channel[ch][(begin + i) * stride]); });
    };
    auto scatter = [&](std::size_t begin, int m) VEXA_ALWAYS_INLINE {
        forSamples(m, [&](int i, int ch) {
            channel[ch][(begin + i) * stride] = fromDouble<Sample>(buffer[i][ch]);
        });
    };

    const std::size_t full = count - count % lanes;
    for (std::size_t t = 0; t < full; t += lanes) {
        Batch x[lanes][G];
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            if constexpr (A == Access::direct) {
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE {
                    x[i][g] = Batch::load_unaligned(reinterpret_cast<const double*>(channel[0]) +
                                                    (t + i) * stride + g * lanes);
                });
            } else if constexpr (A == Access::transposed) {
                Batch rows[lanes];
                forEach<lanes>([&](auto j) VEXA_ALWAYS_INLINE {
                    rows[j] = Batch::load_unaligned(
                        reinterpret_cast<const double*>(channel[lane(g, j)]) + t);
                });
                transpose(rows);
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE { x[i][g] = rows[i]; });
            } else {
                if (g == 0) gather(t, lanes);
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE {
                    x[i][g] = Batch::load_aligned(&buffer[i][g * lanes]);
                });
            }
        });
        // In waves: section k on frame s - k at wave s, so that the sections' recursions lie
        // side by side in the instruction stream, not a block apart.
        forEach<lanes + N - 1>([&](auto s) VEXA_ALWAYS_INLINE {
            forEachDown<N>([&](auto k) VEXA_ALWAYS_INLINE {
                constexpr int i = s - k;
                if constexpr (i >= 0 && i < lanes)
                    forEach<G>([&](auto g)
                                   VEXA_ALWAYS_INLINE { x[i][g] = step(k, i, g, x[i][g]); });
            });
        });
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            if constexpr (A == Access::direct) {
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE {
                    x[i][g].store_unaligned(reinterpret_cast<double*>(channel[0]) +
                                            (t + i) * stride + g * lanes);
                });
            } else if constexpr (A == Access::transposed) {
                Batch rows[lanes];
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE { rows[i] = x[i][g]; });
                transpose(rows);
                forEach<lanes>([&](auto j) VEXA_ALWAYS_INLINE {
                    rows[j].store_unaligned(reinterpret_cast<double*>(channel[lane(g, j)]) + t);
                });
            } else {
                forEach<lanes>([&](auto i) VEXA_ALWAYS_INLINE {
                    x[i][g].store_aligned(&buffer[i][g * lanes]);
                });
                if (g == G - 1) scatter(t, lanes);
            }
        });
    }
    // The last frames, fewer than a block, one after another through the buffer.
    const int rest = static_cast<int>(count - full);
    gather(full, rest);
    for (int i = 0; i < rest; ++i)
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            Batch x = Batch::load_aligned(&buffer[i][g * lanes]);
            forEach<N>([&](auto k) VEXA_ALWAYS_INLINE { x = step(k, i, g, x); });
            x.store_aligned(&buffer[i][g * lanes]);
        });
    scatter(full, rest);

    forEach<N>([&](auto k) VEXA_ALWAYS_INLINE {
        forEach<G>([&](auto g) VEXA_ALWAYS_INLINE {
            forLanes(d1[k][g], [&](int j, double value) {
                if (lane(g, j) < used) block.history[lane(g, j)][k].delay1 = value;
            });
            forLanes(d2[k][g], [&](int j, double value) {
                if (lane(g, j) < used) block.history[lane(g, j)][k].delay2 = value;
            });
        });
    });
    if (count % 2)
        for (int ch = 0; ch < used; ++ch) block.offset[ch]->amount = -block.offset[ch]->amount;
}

using SharedVectorCounts = std::integer_sequence<int, 1, 2>;
static_assert(largest(SharedVectorCounts()) == sharedVectorsOfSections);

template <class Form, int C, class Sample, int... V>
void sectionsAcrossLanesFor(const Block<Form, Sample>& block, std::integer_sequence<int, V...>) {
    constexpr int groups = lanes / C;
    const int vectors = (block.sectionCount + groups - 1) / groups;
    (void)((vectors <= V && (sectionsAcrossLanes<Form, V, C>(block), true)) || ...);
}

template <class Form, class Sample, int... G>
void channelsAcrossLanesFor(const Block<Form, Sample>& block, std::integer_sequence<int, G...>) {
    const int groups = (block.lanes + lanes - 1) / lanes;
    (void)((groups <= G && (channelsAcrossLanes<Form, G>(block), true)) || ...);
}

template <class Form, class Sample>
void sectionsAcrossLanesEntry(const Block<Form, Sample>& block) {
    if (block.lanes == 1) return sectionsAcrossLanesFor<Form, 1>(block, VectorCounts());
    if constexpr (hasShortKernels<Form> && std::is_same_v<Sample, double>)
        forEach<sharedVectorChannels - 1>([&](auto i) {
            constexpr int channels = i + 2;
            if constexpr (2 * channels <= lanes)
                if (block.lanes == channels)
                    sectionsAcrossLanesFor<Form, channels>(block, SharedVectorCounts());
        });
}

template <class Form, class Sample>
void channelsAcrossLanesEntry(const Block<Form, Sample>& block) {
    channelsAcrossLanesFor(block, GroupCounts());
}

// The layout of a block: whole vectors straight from memory where the channels of a group lie
// side by side in each frame (or, planar, the frames of each channel) and fill the group.
template <class Form, class Sample>
Access accessOf(const Block<Form, Sample>& block, int groups) {
    if (!std::is_same_v<Sample, double> || block.lanes != groups * lanes) return Access::gathered;
    if (block.stride == 1) return Access::transposed;
    for (int c = 1; c < block.lanes; ++c)
        if (block.channel[c] != block.channel[0] + c) return Access::gathered;
    return Access::direct;
}

// At most two vectors of channels a call, each call over the whole block: wider groups would
// spill their state, and every one multiplies the unrolled code (and its compile time).
constexpr int shortCascadeWidth = 2 * lanes;

template <Access A, int G, class Form, class Sample>
void shortCascadeWith(const Block<Form, Sample>& part) {
    forEach<shortCascadeSections>([&](auto k) {
        if (part.sectionCount == k + 1) shortCascade<Form, G, k + 1, A>(part);
    });
}

template <class Form, class Sample>
void shortCascadeEntry(const Block<Form, Sample>& block) {
    for (int first = 0; first < block.lanes; first += shortCascadeWidth) {
        Block<Form, Sample> part = block;
        part.lanes =
            block.lanes - first < shortCascadeWidth ? block.lanes - first : shortCascadeWidth;
        part.channel += first;
        part.history += first;
        part.offset += first;
        auto run = [&](auto g) {
            switch (accessOf(part, g)) {
                case Access::direct:
                    return shortCascadeWith<Access::direct, g>(part);
                case Access::transposed:
                    return shortCascadeWith<Access::transposed, g>(part);
                case Access::gathered:
                    return shortCascadeWith<Access::gathered, g>(part);
            }
        };
        if (part.lanes <= lanes)
            run(std::integral_constant<int, 1>());
        else
            run(std::integral_constant<int, 2>());
    }
}

}  // namespace Dsp::Vector::VEXA_INSTRUCTION_SET
