#include "api/quillon/word_fields.h"

#include <cmath>

namespace Vexa::Quillon {

std::int64_t fieldValue(std::uint64_t word, WordFormat f) {
    const std::int32_t width = f.vk + f.nk + 1;
    const std::uint64_t field = word >> (f.pos - f.nk);
    // Shifting the field's sign bit to bit 63 and back extends it (arithmetic shift, C++20).
    const std::int32_t unused = 64 - width;
    return static_cast<std::int64_t>(field << unused) >> unused;
}

bool wordWraps(std::uint64_t word, WordFormat f, double value) {
    const double held = std::ldexp(static_cast<double>(fieldValue(word, f)), -f.nk);
    return !(std::fabs(held - value) <= std::ldexp(1.0, 1 - f.nk));
}

}  // namespace Vexa::Quillon
