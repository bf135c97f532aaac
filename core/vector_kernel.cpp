// The vector kernels, compiled once per instruction set: VEXA_INSTRUCTION_SET names the set
// (sse2, avx2, avx512), VEXA_XSIMD_ARCH the matching xsimd architecture, VEXA_KERNEL_TABLE the
// function returning the table. Every lane runs the structure's step (Form::step), the scalar
// kernel's arithmetic, with separate multiplies and adds (the build disables contraction): the
// same bits.
#include "core/vector_kernel.h"

#include <xsimd/xsimd.hpp>

#if defined(__GNUC__) && !defined(__clang__)
// g++ 12 takes the deliberately undefined source of its own AVX-512 permute, inlined wherever
// the lane shift is, for a fault.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Dsp::Vector::VEXA_INSTRUCTION_SET {
namespace {

using Batch = xsimd::batch<double, xsimd::VEXA_XSIMD_ARCH>;
using Mask = xsimd::batch_bool<double, xsimd::VEXA_XSIMD_ARCH>;
constexpr int lanes = static_cast<int>(Batch::size);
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

// Lane j takes lane j - 1 (lane 0 is replaced by the caller).
struct FromLaneBelow {
    static constexpr std::uint64_t get(std::size_t i, std::size_t) { return i ? i - 1 : 0; }
};
struct LaneZero {
    static constexpr bool get(std::size_t i, std::size_t) { return i == 0; }
};

// Lane 0 = x, lane j = y's lane j - 1.
VEXA_ALWAYS_INLINE inline Batch enterLaneZero(double x, const Batch& y) {
    constexpr auto below =
        xsimd::make_batch_constant<xsimd::batch<std::uint64_t, Batch::arch_type>, FromLaneBelow>();
    constexpr auto laneZero = xsimd::make_batch_bool_constant<Batch, LaneZero>();
    return xsimd::select(laneZero, Batch(x), xsimd::swizzle(y, below));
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

// One channel, the sections side by side: the V vectors hold lanes * V slots, slot (v, j)
// section k = j * V + v (slots from the section count on are idle). Section k works at step t
// on sample t - 2k: its input is the output of section k - 1 two steps earlier, in the same
// lane of vector v - 1 for v > 0, or, for v = 0, one lane below in vector V - 1 (one lane
// shift a step, lane 0 taking the new sample). Two steps of skew keep that shift off the
// dependency chain; with one, every step would wait for the previous step's outputs.
// While the pipeline fills and drains, slots without a sample of the block keep their history.
template <class Form, int V, class Sample>
VEXA_FLATTEN void sectionsAcrossLanes(const Block<Form, Sample>& block) {
    const int n = block.sectionCount;
    const std::size_t count = block.frames;
    Sample* const x = block.channel[0];
    const std::size_t stride = block.stride;
    DirectFormII* const h = block.history[0];

    // Every index into these arrays is a constant (forEach), so that they can live in registers.
    typename Form::template CoefficientsOf<Batch> c[V];
    Batch d1[V], d2[V], twiceSection[V];
    forEach<V>([&](auto v) VEXA_ALWAYS_INLINE {
        auto section = [&](int j) { return j * V + v; };
        c[v] = Form::template gather<Batch>([&](auto field) {
            return lanesOf(
                [&](int j) { return section(j) < n ? field(block.sections[section(j)]) : 0.0; });
        });
        d1[v] = lanesOf([&](int j) { return section(j) < n ? h[section(j)].delay1 : 0.0; });
        d2[v] = lanesOf([&](int j) { return section(j) < n ? h[section(j)].delay2 : 0.0; });
        twiceSection[v] = lanesOf([&](int j) { return 2.0 * section(j); });
    });
    // The offset of section 0 (lane 0 of vector 0) at even and odd steps: the scalar kernel
    // flips its sign before each sample.
    const double amount = block.offset[0]->amount;
    const Batch offsetAt[2] = {
        lanesOf([&](int j) { return j == 0 && block.withOffset ? -amount : 0.0; }),
        lanesOf([&](int j) { return j == 0 && block.withOffset ? amount : 0.0; })};
    const Batch zero(0.0);

    Batch out[2][V];  // out[t % 2][v]: the outputs of step t, inputs of step t + 2
    forEach<V>([&](auto v) VEXA_ALWAYS_INLINE { out[0][v] = out[1][v] = zero; });

    const std::size_t lag = 2 * static_cast<std::size_t>(n - 1);
    const std::size_t end = count + lag;
    const int lastVector = (n - 1) % V, lastLane = (n - 1) / V;
    const double frames = static_cast<double>(count);

    // Slot k works at step t on frame t - 2k.
    auto at = [&](auto v, std::size_t t) VEXA_ALWAYS_INLINE -> decltype(auto) {
        return Form::at(c[v], Batch(block.firstFrame + static_cast<double>(t)) - twiceSection[v]);
    };
    auto step = [&]<int Parity, bool Filling>(std::size_t t) VEXA_ALWAYS_INLINE {
        Batch* y = out[Parity];
        const Batch first = enterLaneZero(t < count ? toDouble(x[t * stride]) : 0.0, y[V - 1]);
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
            x[(t - lag) * stride] = fromDouble<Sample>(lane[lastLane]);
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
        forLanes(d1[v], [&](int j, double value) {
            if (j * V + v < n) h[j * V + v].delay1 = value;
        });
        forLanes(d2[v], [&](int j, double value) {
            if (j * V + v < n) h[j * V + v].delay2 = value;
        });
    });
    block.offset[0]->amount = count % 2 ? -amount : amount;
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
    alignas(64) double signal[tile][width] = {};
    Sample* channel[width];
    for (int c = 0; c < used; ++c) channel[c] = block.channel[c];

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
            const auto& ck = Form::at(c[k], block.firstFrame + static_cast<double>(begin + s - k));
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

// The vector counts and channel groups instantiated (each a long unrolled function, so a
// selection: a cascade takes the smallest count that holds it, the spare slots idle). With 16
// vector registers, more than 4 vectors of sections spill their state on every step (AVX2, 25
// sections in 7 vectors: 0.32 to 0.44 ns a section-sample, in groups of 4 vectors 0.2;
// bench/processing_bench.cpp --instruction-set=avx2): longer cascades run in groups. One call
// of sectionsAcrossLanes holds 8 sections with SSE2, 16 with AVX2, 56 with AVX-512.
using VectorCounts = std::conditional_t<lanes == 8, std::integer_sequence<int, 1, 2, 3, 4, 5, 7>,
                                        std::integer_sequence<int, 1, 2, 3, 4>>;
using GroupCounts =
    std::conditional_t<lanes == 2, std::integer_sequence<int, 1, 2, 4, 8>,
                       std::conditional_t<lanes == 4, std::integer_sequence<int, 1, 2, 4>,
                                          std::integer_sequence<int, 1, 2>>>;

template <int... I>
constexpr int largest(std::integer_sequence<int, I...>) {
    int most = 0;
    ((most = I > most ? I : most), ...);
    return most;
}

template <class Form, class Sample, int... V>
void sectionsAcrossLanesFor(const Block<Form, Sample>& block, std::integer_sequence<int, V...>) {
    const int vectors = (block.sectionCount + lanes - 1) / lanes;
    (void)((vectors <= V && (sectionsAcrossLanes<Form, V>(block), true)) || ...);
}

template <class Form, class Sample, int... G>
void channelsAcrossLanesFor(const Block<Form, Sample>& block, std::integer_sequence<int, G...>) {
    const int groups = (block.lanes + lanes - 1) / lanes;
    (void)((groups <= G && (channelsAcrossLanes<Form, G>(block), true)) || ...);
}

template <class Form, class Sample>
void sectionsAcrossLanesEntry(const Block<Form, Sample>& block) {
    sectionsAcrossLanesFor(block, VectorCounts());
}

template <class Form, class Sample>
void channelsAcrossLanesEntry(const Block<Form, Sample>& block) {
    channelsAcrossLanesFor(block, GroupCounts());
}

template <class Form, class Sample>
constexpr KernelsFor<Form, Sample> kernelsFor() {
    return {&sectionsAcrossLanesEntry<Form, Sample>, &channelsAcrossLanesEntry<Form, Sample>};
}

template <class Form>
constexpr FormKernels<Form> formKernels() {
    return {kernelsFor<Form, double>(), kernelsFor<Form, float>(),
            kernelsFor<Form, std::int32_t>()};
}

template <class Form>
constexpr FormKernels<RampingForm<Form>> rampKernels() {
    return {kernelsFor<RampingForm<Form>, double>(), {}, {}};
}

constexpr Kernels table{
    {formKernels<DirectFormIIForm>(), formKernels<TransposedDirectFormIIForm>(),
     formKernels<StateVariableForm>(), rampKernels<DirectFormIIForm>(),
     rampKernels<TransposedDirectFormIIForm>(), rampKernels<StateVariableForm>()},
    lanes,
    largest(VectorCounts()) * lanes,
    largest(GroupCounts()) * lanes};

}  // namespace
}  // namespace Dsp::Vector::VEXA_INSTRUCTION_SET

const Dsp::Vector::Kernels& Dsp::Vector::VEXA_KERNEL_TABLE() { return VEXA_INSTRUCTION_SET::table; }
