// The processing engine as this machine runs it.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include "vexa/export.h"

namespace Vexa::Tessel {

// The vector instruction set the engine runs on this machine: "avx512", "avx2", "sse2", "neon",
// "simd128" or "scalar" (for bug reports and benchmarks; the output is the same bits on each).
VEXA_EXPORT const char* InstructionSetName();

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
