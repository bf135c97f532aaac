// The cascade the processing benchmarks run.
#pragma once

#include <vector>

#include "core/design/design.h"

namespace Bench {

// The normalised coefficients of a Butterworth low pass of `sections` sections (order twice
// that, at most 100) at 1 kHz / 48 kHz.
inline std::vector<Dsp::BiquadBase::Coefficients> butterworthSections(int sections) {
    Dsp::Butterworth::LowPass<100> f;
    f.setup(2 * sections, 48000, 1000);
    std::vector<Dsp::BiquadBase::Coefficients> s;
    for (int k = 0; k < f.getNumStages(); ++k) s.push_back(f[k].normalized());
    return s;
}

}  // namespace Bench
