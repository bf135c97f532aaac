// Splits an array of any length into blocks whose counts fit the core's int.
#pragma once

#include <algorithm>
#include <limits>
#include <span>

#include "vexa/errors.h"

namespace Vexa::Tessel {

template <class Sample, class ProcessBlock>
void forEachBlock(std::span<Sample> data, ProcessBlock processBlock) {
    if (data.empty()) throw IndexOutOfRangeError("Cannot process an empty sample array.");
    constexpr std::size_t maxBlock = std::numeric_limits<int>::max();
    for (std::size_t done = 0; done < data.size();) {
        const std::size_t count = std::min(maxBlock, data.size() - done);
        Sample* channel = data.data() + done;
        processBlock(static_cast<int>(count), &channel);
        done += count;
    }
}

}  // namespace Vexa::Tessel
