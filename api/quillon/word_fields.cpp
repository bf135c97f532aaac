#include "api/quillon/word_fields.h"

namespace Vexa::Quillon {

std::int64_t fieldValue(std::uint64_t word, WordFormat f) {
    const std::int32_t width = f.vk + f.nk + 1;
    const std::uint64_t field = word >> (f.pos - f.nk);
    // Shifting the field's sign bit to bit 63 and back extends it (arithmetic shift, C++20).
    const std::int32_t unused = 64 - width;
    return static_cast<std::int64_t>(field << unused) >> unused;
}

}  // namespace Vexa::Quillon
