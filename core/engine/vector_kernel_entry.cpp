// One entry point of one instruction set's vector kernels, a unit of its own so that the
// kernels compile in parallel: VEXA_KERNEL_ENTRY (vector_kernel_entries.h) of the structure
// VEXA_KERNEL_FORM on the samples VEXA_KERNEL_SAMPLE.
#include "core/engine/vector_kernel_loops.h"

namespace Dsp::Vector::VEXA_INSTRUCTION_SET {

template void VEXA_KERNEL_ENTRY(const Block<VEXA_KERNEL_FORM, VEXA_KERNEL_SAMPLE>& block);

}  // namespace Dsp::Vector::VEXA_INSTRUCTION_SET
