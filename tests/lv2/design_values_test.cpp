// The plugin's controls, at the ends of their ports' ranges and beyond, give designs the factory
// accepts, at the frequency range's ends too (where the CV may take them).
#include "plugins/lv2/design_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace Vexa::Tessel;
using VexaLv2::Controls;

// Takes each combination of control values through kindOf, valuesOf, designRange and writeSet,
// then hands the resulting set to the factory as a two-channel state-variable design. The loops
// give 172800 combinations, each tried at three frequencies, so 518400 designs when none fails.
TEST(Lv2Controls, EveryControlValueGivesADesignTheFactoryAccepts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int designed = 0;
    // Half of 22050 Hz is 11025 Hz, so the 20000 Hz control already lies above what that rate can
    // carry, and 1e6 lies above it at both rates.
    for (double rate : {22050.0, 192000.0})
        for (float family = -1; family <= 7; ++family)
            for (float type = 0; type <= 9; ++type)
                for (float order : {1.0f, 2.0f, 5.0f, 16.0f, 40.0f})
                    for (float frequency : {20.0f, 20000.0f, 1e6f})
                        for (float q : {0.1f, 0.6f, 40.0f, nan})
                            for (float ripple : {0.01f, 6.0f})
                                for (float stop : {10.0f, 100.0f})
                                    for (float gain : {-30.0f, 0.0f, 0.001f, 30.0f}) {
                                        const Controls c{family, type, order, frequency, q,
                                                         ripple, stop, gain,  20};
                                        const auto kind = VexaLv2::kindOf(c);
                                        const auto values = VexaLv2::valuesOf(c, kind, rate);
                                        // The range is worked out for the Q that valuesOf
                                        // returned, not for the control's own, which is NaN in a
                                        // quarter of the combinations.
                                        const auto range =
                                            VexaLv2::designRange(kind, values.q, rate);
                                        for (double hz :
                                             {range.low,
                                              std::clamp(values.frequency, range.low, range.high),
                                              range.high}) {
                                            auto v = values;
                                            v.frequency = hz;
                                            auto set = VexaLv2::makeSet(rate);
                                            VexaLv2::writeSet(*set, kind, v);
                                            FilterNet f;
                                            // A throw ends the whole test at the first failing
                                            // combination; the message then gives the values
                                            // written to the set, not the raw controls.
                                            ASSERT_NO_THROW(f = FilterFactoryNet::CreateFilter(
                                                                kind.family, kind.type, set, 2,
                                                                Structure::StateVariable))
                                                << int(kind.family) << " " << int(kind.type)
                                                << " order " << kind.order << " " << hz << " Hz q "
                                                << v.q << " ripple " << v.ripple << " stop "
                                                << v.stop << " gain " << v.gain << " rate " << rate;
                                            // A handle can come back without a throw and still
                                            // hold no filter, so the filters are counted, and the
                                            // check after the loops fails if every handle was
                                            // empty.
                                            if (f.HasFilter()) ++designed;
                                        }
                                    }
    EXPECT_GT(designed, 0);
}

}  // namespace
