// The processor's treatment of denormal numbers, changed for the duration of a call.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace Dsp {

// While alive (with `enable`), denormal results are flushed to zero and denormal inputs read as
// zero; the caller's mode is restored on destruction, and the exceptions raised meanwhile stay
// raised (a caller may test for overflow). On x86 this is the MXCSR's flush-to-zero and
// denormals-are-zero; elsewhere nothing changes.
class FlushDenormals {
public:
    explicit FlushDenormals(bool enable) {
#if defined(__SSE2__)
        if (enable) {
            saved = _mm_getcsr();
            _mm_setcsr(saved | flushToZero | denormalsAreZero);
            changed = true;
        }
#else
        (void)enable;
#endif
    }
    ~FlushDenormals() {
#if defined(__SSE2__)
        if (changed) _mm_setcsr(saved | (_mm_getcsr() & exceptionFlags));
#endif
    }
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
#if defined(__SSE2__)
    static constexpr unsigned flushToZero = 0x8000;
    static constexpr unsigned denormalsAreZero = 0x0040;
    static constexpr unsigned exceptionFlags = 0x003f;  // sticky: invalid ... precision
    unsigned saved = 0;
    bool changed = false;
#endif
};

}  // namespace Dsp
