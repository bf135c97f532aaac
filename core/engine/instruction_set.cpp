#include "core/engine/instruction_set.h"

#include <atomic>
#include <initializer_list>

namespace Dsp {

namespace {

InstructionSet bestSupported() {
    for (const InstructionSet set :
         {InstructionSet::avx512, InstructionSet::avx2, InstructionSet::sse2, InstructionSet::neon,
          InstructionSet::simd128})
        if (isSupported(set)) return set;
    return InstructionSet::scalar;
}

std::atomic<InstructionSet>& active() {
    static std::atomic<InstructionSet> set{bestSupported()};
    return set;
}

}  // namespace

const char* instructionSetName(InstructionSet set) {
    switch (set) {
        case InstructionSet::sse2:
            return "sse2";
        case InstructionSet::avx2:
            return "avx2";
        case InstructionSet::avx512:
            return "avx512";
        case InstructionSet::neon:
            return "neon";
        case InstructionSet::simd128:
            return "simd128";
        case InstructionSet::scalar:
            break;
    }
    return "scalar";
}

bool isSupported(InstructionSet set) {
#if defined(VEXA_X86_KERNELS)
    // The compiler's run-time check also asks the operating system whether it saves the vector
    // registers, which the CPUID bits alone do not say. Initialised here, since the first call
    // may come from a static constructor running before the compiler's own.
    __builtin_cpu_init();
    switch (set) {
        case InstructionSet::sse2:
            return __builtin_cpu_supports("sse2");
        case InstructionSet::avx2:
            return __builtin_cpu_supports("avx2");
        case InstructionSet::avx512:
            return __builtin_cpu_supports("avx512f");
        case InstructionSet::scalar:
        case InstructionSet::neon:
        case InstructionSet::simd128:
            break;
    }
#elif defined(VEXA_NEON_KERNELS)
    // Advanced SIMD is a mandatory part of AArch64.
    if (set == InstructionSet::neon) return true;
#elif defined(VEXA_WASM_KERNELS)
    // A module is validated whole before it runs: where it runs, SIMD128 is there.
    if (set == InstructionSet::simd128) return true;
#endif
    return set == InstructionSet::scalar;
}

InstructionSet activeInstructionSet() { return active().load(std::memory_order_relaxed); }

bool forceInstructionSet(InstructionSet set) {
    if (!isSupported(set)) return false;
    active().store(set, std::memory_order_relaxed);
    return true;
}

void useBestInstructionSet() { active().store(bestSupported(), std::memory_order_relaxed); }

}  // namespace Dsp
