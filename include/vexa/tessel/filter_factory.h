// Turns a family, a filter type and a parameter set into a filter handle.
#pragma once

#include <memory>
#include <span>

#include "vexa/export.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/filter_net.h"
#include "vexa/tessel/params_net.h"

namespace Vexa::Tessel {

class VEXA_EXPORT FilterFactoryNet {
public:
    // Designs the filter of the pair with its defaults, then with every parameter the set holds
    // and the design describes (Bessel low, high and band passes get their -3 dB point moved
    // onto the requested frequency; a notch is built from the set's Frequency and SampleRate).
    // An unsupported pair yields a handle without a filter and no error. A parameter the design
    // refuses (an order out of range) throws Vexa::ArgumentOutOfRangeError; a null set throws
    // std::invalid_argument.
    static FilterNet CreateFilter(FamilyType familyType, FilterType filterType,
                                  std::shared_ptr<ParamsNet> filterParams);
    // Filters data in place through a fixed low pass (4000 Hz, 30 Hz, Q 1.25) with fresh state.
    static void CreateFilterAndTestFilter(std::span<double> data);
};

}  // namespace Vexa::Tessel
