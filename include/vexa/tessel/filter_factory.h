// Turns a family, a filter type and a parameter set into a filter handle.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include <cstddef>
#include <memory>
#include <span>

#include "vexa/export.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/filter_net.h"
#include "vexa/tessel/params_net.h"
#include "vexa/tessel/sections.h"

namespace Vexa::Tessel {

// Makes filter handles; stateless, so every call may run on any thread at any time.
class VEXA_EXPORT FilterFactoryNet {
public:
    // Designs the filter of the pair once, from its defaults overwritten by every parameter the
    // set holds and the design describes (Bessel low, high, band pass and band stop designs put
    // -3.01 dB on Frequency or the band edges; an elliptic design given StopDb, without Rolloff,
    // attenuates its stop band by exactly StopDb; a notch is built from the set's Frequency and
    // SampleRate). An unsupported pair yields a handle without a filter and no error. A
    // parameter the design refuses (an order out of range, a value where the design would miss
    // its documented promises, StopDb together with Rolloff for an elliptic design) and a design
    // double precision cannot run (rounding noise above -60 dB of full scale, output wrong by
    // more than 0.1%: FilterNet::PredictedRoundingNoiseDb reports it for those accepted) throw
    // Vexa::ArgumentOutOfRangeError (docs/designs.md states every range); a null set throws
    // std::invalid_argument.
    static FilterNet CreateFilter(FamilyType familyType, FilterType filterType,
                                  std::shared_ptr<ParamsNet> filterParams);
    // The same for channelCount channels, each with its own state (allocated here, once).
    // channelCount >= 1, else Vexa::ArgumentOutOfRangeError, as is a count whose states' size
    // would overflow a size_t; a count whose states do not fit in the memory there is throws
    // std::bad_alloc. Process(std::span<...>) on a handle of more than one channel throws
    // Vexa::InvalidOperationError.
    static FilterNet CreateFilter(FamilyType familyType, FilterType filterType,
                                  std::shared_ptr<ParamsNet> filterParams,
                                  std::size_t channelCount);
    // A handle that runs given sections (from scipy, another tool, a table) through the same
    // engine: rows with a0 != 1 are normalised; an empty list, a0 == 0 or a non-finite coefficient
    // (before or after normalising) throws Vexa::ArgumentOutOfRangeError, as does
    // channelCount 0 (a count beyond memory: std::bad_alloc, as above). Its
    // GetFilterParameters() is an empty set, Redesign throws
    // Vexa::InvalidOperationError; poles on or outside the unit circle are the caller's choice.
    static FilterNet CreateFromSections(std::span<const Section> sections,
                                        std::size_t channelCount = 1);
    // The same, the sections run in the given structure. A design or sections the structure
    // cannot run (StateVariable: a pole on or outside the unit circle) throw
    // Vexa::ArgumentOutOfRangeError.
    static FilterNet CreateFilter(FamilyType familyType, FilterType filterType,
                                  std::shared_ptr<ParamsNet> filterParams, std::size_t channelCount,
                                  Structure structure);
    static FilterNet CreateFromSections(std::span<const Section> sections, std::size_t channelCount,
                                        Structure structure);
    // Filters data in place through a fixed low pass (4000 Hz, 30 Hz, Q 1.25) with fresh state.
    static void CreateFilterAndTestFilter(std::span<double> data);
};

}  // namespace Vexa::Tessel

#endif  // VEXA_LANGUAGE_SUPPORTED
