// The entry points of one instruction set's vector kernels, compiled once per set:
// VEXA_INSTRUCTION_SET names the set (sse2, avx2, avx512, neon, simd128), VEXA_XSIMD_ARCH the
// matching xsimd architecture. Each entry point of each structure and sample type is a unit of its
// own (vector_kernel_entry.cpp, built once for each by CMakeLists.txt), so that they compile in
// parallel; vector_kernel.cpp assembles the set's table from them.
#pragma once

#include <type_traits>
#include <utility>
#include <xsimd/xsimd.hpp>

#include "core/engine/vector_kernel.h"

namespace Dsp::Vector::VEXA_INSTRUCTION_SET {

using Batch = xsimd::batch<double, xsimd::VEXA_XSIMD_ARCH>;
constexpr int lanes = static_cast<int>(Batch::size);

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

// How a short cascade's kernel reaches the samples of a block of `lanes` frames: frames whose
// channels of each vector lie side by side (interleaved doubles, loaded and stored as they
// are), channels whose frames lie side by side (planar doubles, loaded as they are and
// transposed in registers), or any other layout, sample by sample through a buffer.
enum class Access { direct, transposed, gathered };

// The entry points of KernelsFor<Form, Sample>, defined in vector_kernel_loops.h.
template <class Form, class Sample>
void sectionsAcrossLanesEntry(const Block<Form, Sample>& block);
template <class Form, class Sample>
void channelsAcrossLanesEntry(const Block<Form, Sample>& block);
template <class Form, class Sample>
void shortCascadeEntry(const Block<Form, Sample>& block);

// shortCascadeEntry's kernels on each layout and in each count of vectors of channels: long
// unrolled functions, each a unit of its own (vector_kernel_loops.h).
template <Access A, int G, class Form, class Sample>
void shortCascadeWith(const Block<Form, Sample>& part);
#define VEXA_SHORT_CASCADE_UNITS(Form)                                                        \
    extern template void shortCascadeWith<Access::direct, 1>(const Block<Form, double>&);     \
    extern template void shortCascadeWith<Access::direct, 2>(const Block<Form, double>&);     \
    extern template void shortCascadeWith<Access::transposed, 1>(const Block<Form, double>&); \
    extern template void shortCascadeWith<Access::transposed, 2>(const Block<Form, double>&); \
    extern template void shortCascadeWith<Access::gathered, 1>(const Block<Form, double>&);   \
    extern template void shortCascadeWith<Access::gathered, 2>(const Block<Form, double>&)
VEXA_SHORT_CASCADE_UNITS(DirectFormIIForm);
VEXA_SHORT_CASCADE_UNITS(TransposedDirectFormIIForm);
VEXA_SHORT_CASCADE_UNITS(StateVariableForm);
#undef VEXA_SHORT_CASCADE_UNITS

}  // namespace Dsp::Vector::VEXA_INSTRUCTION_SET
