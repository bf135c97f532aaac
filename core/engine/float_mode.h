// The processor's treatment of denormal numbers, changed for the duration of a call.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Dsp {

// The floating-point control register where the processor has one the library sets: on x86 the
// MXCSR (flush-to-zero and denormals-are-zero), on AArch64 the FPCR (FZ, which does both).
#if defined(__SSE2__)
#define VEXA_FLUSH_CONTROL 1
using FloatControl = unsigned;
inline constexpr FloatControl flushDenormalsBits = 0x8000 | 0x0040;
inline constexpr FloatControl exceptionFlagBits = 0x003f;  // sticky: invalid ... precision
inline FloatControl floatControl() { return _mm_getcsr(); }
inline void setFloatControl(FloatControl value) { _mm_setcsr(value); }
#elif defined(__aarch64__)
#define VEXA_FLUSH_CONTROL 1
using FloatControl = std::uint64_t;
inline constexpr FloatControl flushDenormalsBits = FloatControl{1} << 24;
inline constexpr FloatControl exceptionFlagBits = 0;  // kept apart, in the FPSR
inline FloatControl floatControl() {
    FloatControl value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
inline void setFloatControl(FloatControl value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }
#endif

// While alive (with `enable`), denormal results are flushed to zero and denormal inputs read as
// zero; the caller's mode is restored on destruction, and the exceptions raised meanwhile stay
// raised (a caller may test for overflow). Elsewhere than on x86 and AArch64 nothing changes.
class FlushDenormals {
public:
    explicit FlushDenormals(bool enable) {
#if defined(VEXA_FLUSH_CONTROL)
        if (enable) {
            saved = floatControl();
            setFloatControl(saved | flushDenormalsBits);
            changed = true;
        }
#else
        (void)enable;
#endif
    }
    ~FlushDenormals() {
#if defined(VEXA_FLUSH_CONTROL)
        if (changed) setFloatControl(saved | (floatControl() & exceptionFlagBits));
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(VEXA_FLUSH_CONTROL)
    FloatControl saved = 0;
    bool changed = false;
#endif
};

}  // namespace Dsp
