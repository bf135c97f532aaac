#include "core/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Dsp {

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}
#else
// For standard libraries without floating-point to_chars (the WebAssembly build's): the same
// text, found as to_chars defines it: the fewest significant digits that read back as the value,
// written fixed or in scientific notation, whichever is shorter (fixed on a tie).
std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char scientific[40];
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
        if (std::strtod(scientific, nullptr) == value) break;
    }
    std::snprintf(scientific, sizeof scientific, "%.*e", digits - 1, value);
    const int exponent = std::atoi(std::strchr(scientific, 'e') + 1);
    char fixed[400];
    std::snprintf(fixed, sizeof fixed, "%.*f", std::max(0, digits - 1 - exponent), value);
    const std::string a = fixed, b = scientific;
    return a.size() <= b.size() ? a : b;
}
#endif

}  // namespace Dsp
