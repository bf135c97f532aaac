// Conversions of samples to and from the double precision the filters compute in.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

// The vector kernels compile this header once per instruction set: the inline namespace gives
// each compilation its own symbols, so that the linker never picks an AVX copy of a conversion
// for code that must run on any x86-64.
#ifndef VEXA_INSTRUCTION_SET
#define VEXA_INSTRUCTION_SET baseline
#endif

namespace Dsp {
inline namespace VEXA_INSTRUCTION_SET {

// Truncates toward zero; values beyond the 32-bit range saturate to its ends and NaN gives 0,
// so no input reaches the undefined out-of-range conversion.
inline std::int32_t saturatingInt32(double value) {
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    if (value != value) return 0;
    return static_cast<std::int32_t>(value);
}

// double -> sample type: unchanged for double, nearest float, truncated saturating int32.
template <class Sample>
inline Sample fromDouble(double value) {
    if constexpr (std::is_same_v<Sample, std::int32_t>)
        return saturatingInt32(value);
    else
        return static_cast<Sample>(value);
}

}  // namespace VEXA_INSTRUCTION_SET
}  // namespace Dsp
