// The one table of the designs the factory offers: which core design each family and filter type
// builds. The factory, the documentation generator and the tests all read it.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "core/design/custom.h"
#include "core/design/design.h"
#include "core/design/orders.h"
#include "core/design/rbj.h"
#include "core/filter.h"
#include "vexa/tessel/enums.h"

namespace Vexa::Tessel {

// One row links a family and type to a function that builds the matching core filter. Rows hold
// function pointers rather than filters, which lets the whole table be a compile-time constant;
// each call of make returns a new filter that the caller owns. The filter comes with no values
// from a parameter set: designFilter applies those later.
struct DesignEntry {
    FamilyType family;
    FilterType type;  // for the notch family: every type builds this design
    std::unique_ptr<Dsp::Filter> (*make)();
};

namespace designTableDetail {

// Each core design gives its own instantiation with the same signature, so filters of different
// classes fit one pointer type in DesignEntry.
template <class Design>
std::unique_ptr<Dsp::Filter> make() {
    return std::make_unique<Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>>();
}

// The pass and stop designs every pole-based family offers.
template <FamilyType Family, int MaxOrder, template <int> class LowPass,
          template <int> class HighPass, template <int> class BandPass,
          template <int> class BandStop>
constexpr std::array<DesignEntry, 4> passStop() {
    // The outer braces initialise the std::array and the next pair the array inside it; the
    // innermost ones are the rows.
    return {{{Family, FilterType::LowPass, &make<LowPass<MaxOrder>>},
             {Family, FilterType::HighPass, &make<HighPass<MaxOrder>>},
             {Family, FilterType::BandPass, &make<BandPass<MaxOrder>>},
             {Family, FilterType::BandStop, &make<BandStop<MaxOrder>>}}};
}

// The three shelves of the families that have them all.
template <FamilyType Family, int MaxOrder, template <int> class LowShelf,
          template <int> class HighShelf, template <int> class BandShelf>
constexpr std::array<DesignEntry, 3> shelves() {
    return {{{Family, FilterType::LowShelf, &make<LowShelf<MaxOrder>>},
             {Family, FilterType::HighShelf, &make<HighShelf<MaxOrder>>},
             {Family, FilterType::BandShelf, &make<BandShelf<MaxOrder>>}}};
}

// Concatenates the groups at compile time, with the result's size summed from theirs. The comma
// fold runs left to right, so rows keep the argument order and i is the start of the next group:
// sizes 4 and 3 give 7 rows, the first group at 0 to 3 and the second at 4 to 6.
template <std::size_t... N>
constexpr auto join(const std::array<DesignEntry, N>&... parts) {
    std::array<DesignEntry, (N + ...)> all{};
    std::size_t i = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + i), i += N), ...);
    return all;
}

namespace Bw = Dsp::Butterworth::Design;
namespace C1 = Dsp::ChebyshevI::Design;
namespace C2 = Dsp::ChebyshevII::Design;
namespace El = Dsp::Elliptic::Design;
namespace Bs = Dsp::Bessel::Design;
namespace Lg = Dsp::Legendre::Design;
namespace Rbj = Dsp::RBJ::Design;
namespace Cu = Dsp::Custom::Design;
using F = FamilyType;
using T = FilterType;
// The order limits are template arguments of the core designs, so both must be compile-time
// constants. Butterworth, Chebyshev and elliptic rows use poleMax; Bessel and Legendre rows use
// rootMax.
constexpr int poleMax = Dsp::maxPoleOrder;
constexpr int rootMax = Dsp::maxRootOrder;

// Elliptic and Legendre have no shelf rows, and Bessel has a low shelf alone, so findDesign
// returns null for their other shelves. The notch row builds the same core design as the custom
// TwoPole row; only the family tells them apart, and designValues depends on it to compute the
// notch's poles and zeros.
inline constexpr auto table =
    join(passStop<F::Butterworth, poleMax, Bw::LowPass, Bw::HighPass, Bw::BandPass, Bw::BandStop>(),
         shelves<F::Butterworth, poleMax, Bw::LowShelf, Bw::HighShelf, Bw::BandShelf>(),
         passStop<F::ChebyshevI, poleMax, C1::LowPass, C1::HighPass, C1::BandPass, C1::BandStop>(),
         shelves<F::ChebyshevI, poleMax, C1::LowShelf, C1::HighShelf, C1::BandShelf>(),
         passStop<F::ChebyshevII, poleMax, C2::LowPass, C2::HighPass, C2::BandPass, C2::BandStop>(),
         shelves<F::ChebyshevII, poleMax, C2::LowShelf, C2::HighShelf, C2::BandShelf>(),
         passStop<F::Elliptic, poleMax, El::LowPass, El::HighPass, El::BandPass, El::BandStop>(),
         passStop<F::Bessel, rootMax, Bs::LowPass, Bs::HighPass, Bs::BandPass, Bs::BandStop>(),
         std::array<DesignEntry, 1>{{{F::Bessel, T::LowShelf, &make<Bs::LowShelf<rootMax>>}}},
         passStop<F::Legendre, rootMax, Lg::LowPass, Lg::HighPass, Lg::BandPass, Lg::BandStop>(),
         std::array<DesignEntry, 11>{{{F::RBJ, T::LowPass, &make<Rbj::LowPass>},
                                      {F::RBJ, T::HighPass, &make<Rbj::HighPass>},
                                      {F::RBJ, T::BandPass1, &make<Rbj::BandPass1>},
                                      {F::RBJ, T::BandPass2, &make<Rbj::BandPass2>},
                                      {F::RBJ, T::BandStop, &make<Rbj::BandStop>},
                                      {F::RBJ, T::LowShelf, &make<Rbj::LowShelf>},
                                      {F::RBJ, T::HighShelf, &make<Rbj::HighShelf>},
                                      {F::RBJ, T::BandShelf, &make<Rbj::BandShelf>},
                                      {F::RBJ, T::AllPass, &make<Rbj::AllPass>},
                                      {F::Custom, T::TwoPole, &make<Cu::TwoPole>},
                                      {F::Custom, T::OnePole, &make<Cu::OnePole>}}},
         std::array<DesignEntry, 1>{{{F::Notch, T::BandStop, &make<Cu::TwoPole>}}});

}  // namespace designTableDetail

// Every design, pole-based families first (34 of them), then RBJ, custom and notch.
inline std::span<const DesignEntry> designTable() { return designTableDetail::table; }

// The design of the pair, or null when the family does not offer the type.
inline const DesignEntry* findDesign(FamilyType family, FilterType type) {
    // The first match wins, so a second row for the same pair would never be reached. A notch
    // matches on family alone: Notch with LowPass still finds the BandStop row. The returned
    // pointer refers to the static table and must not be deleted.
    for (const DesignEntry& entry : designTable())
        if (entry.family == family && (entry.type == type || family == FamilyType::Notch))
            return &entry;
    return nullptr;
}

}  // namespace Vexa::Tessel
