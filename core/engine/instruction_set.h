// The instruction sets the processing engine has kernels for, and which one it uses: the best
// the processor (and the operating system) supports, unless a test forces another.
#pragma once

namespace Dsp {

// scalar is the reference kernel, built everywhere; sse2, avx2 and avx512 exist on x86-64, neon
// on AArch64, simd128 in WebAssembly.
enum class InstructionSet { scalar, sse2, avx2, avx512, neon, simd128 };
inline constexpr InstructionSet instructionSets[] = {
    InstructionSet::scalar, InstructionSet::sse2, InstructionSet::avx2,
    InstructionSet::avx512, InstructionSet::neon, InstructionSet::simd128};

const char* instructionSetName(InstructionSet set);

// Built into this library and usable on this processor.
bool isSupported(InstructionSet set);

// The set processing runs on now.
InstructionSet activeInstructionSet();

// Internal hook for tests and benchmarks: later processing runs on `set` (false, and nothing
// changes, when it is not supported). Not for use while another thread processes.
bool forceInstructionSet(InstructionSet set);
// Back to the best supported set.
void useBestInstructionSet();

}  // namespace Dsp
