#include "core/number_text.h"

#include <charconv>
#include <cmath>

namespace Dsp {

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

}  // namespace Dsp
