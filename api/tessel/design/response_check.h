// Measures a designed filter against requirements on its own frequency response.
#pragma once

#include "vexa/tessel/design_for.h"
#include "vexa/tessel/filter_net.h"

namespace Vexa::Tessel {

// How far a response may miss a limit and still meet it: the designs' numerical accuracy.
inline constexpr double responseToleranceDb = 1e-6;

struct MeasuredBands {
    double worstPassLossDb;         // the largest loss over the pass band(s)
    double worstStopAttenuationDb;  // the smallest attenuation over the stop band(s)

    bool meets(const Requirements& r) const {
        return worstPassLossDb <= r.passDb + responseToleranceDb &&
               worstStopAttenuationDb >= r.stopDb - responseToleranceDb;
    }
};

// Both band edges of every band and a dense even grid between them.
MeasuredBands measureBands(const FilterNet& filter, const Requirements& requirements);

}  // namespace Vexa::Tessel
