// The parameter lists of the pole-based designs: slot 0 the sample rate, slot 1 the order,
// then the frequencies and the family's design values, in the order of the setup arguments.
#pragma once

#include <utility>

#include "core/design/bessel.h"
#include "core/design/butterworth.h"
#include "core/design/chebyshev_one.h"
#include "core/design/chebyshev_two.h"
#include "core/design/elliptic.h"
#include "core/design/legendre.h"
#include "core/design/pole_filter.h"
#include "core/filter.h"

namespace Dsp {

// The four list shapes, each followed by the family's own design values (Extra).
template <ParamInfo (*... Extra)()>
struct PoleListBases {
    using TypeIBase = ParamSlots<2, &ParamInfo::defaultCutoffFrequencyParam, Extra...>;
    using TypeIIBase = ParamSlots<2, &ParamInfo::defaultCenterFrequencyParam,
                                  &ParamInfo::defaultBandwidthHzParam, Extra...>;
    using TypeIIIBase = ParamSlots<2, &ParamInfo::defaultCutoffFrequencyParam,
                                   &ParamInfo::defaultGainParam, Extra...>;
    using TypeIVBase =
        ParamSlots<2, &ParamInfo::defaultCenterFrequencyParam, &ParamInfo::defaultBandwidthHzParam,
                   &ParamInfo::defaultGainParam, Extra...>;
};

// Adds the order slot to a list base and designs the filter from the slot values:
// setup(order, sampleRate, slot 2, slot 3, ...). The order is truncated toward zero; one
// outside 0 to MaxOrder, or not finite, is refused (std::invalid_argument) before anything
// is written.
template <int MaxOrder, class ListBase, class FilterClass>
struct OrderBase : ListBase, FilterClass {
    // Fills slot 1, which the lists leave open by starting at 2. MaxOrder reaches both this
    // description and the check in call, so the two work from one limit.
    static ParamInfo getParamInfo_1() { return ParamInfo::orderParam(MaxOrder); }

    void setParams(const Params& params) {
        call(params, std::make_index_sequence<ListBase::NumParams - 2>());
    }

private:
    template <std::size_t... I>
    void call(const Params& params, std::index_sequence<I...>) {
        FilterClass::setup(orderFromParam(params[1], MaxOrder), params[0],
                           params[2 + static_cast<int>(I)]...);
    }
};

// Joins slots, filter and description into one design type. FilterClass is passed as a template,
// so the MaxOrder that bounds the order slot is also the one the filter is instantiated with. Name
// is a pointer argument and needs an object with static storage.
template <int MaxOrder, class ListBase, template <int> class FilterClass, Kind K, const char* Name>
struct PoleDesign : OrderBase<MaxOrder, ListBase, FilterClass<MaxOrder>>, Description<K, Name> {};

namespace Butterworth::Design {
using Lists = PoleListBases<>;
// The names are arrays at namespace scope because a string literal cannot be a template argument.
// Being inline gives each one address in the whole program, so a design is the same type in every
// translation unit that includes this header.
inline constexpr char lowPassName[] = "Butterworth Low Pass";
inline constexpr char highPassName[] = "Butterworth High Pass";
inline constexpr char bandPassName[] = "Butterworth Band Pass";
inline constexpr char bandStopName[] = "Butterworth Band Stop";
inline constexpr char lowShelfName[] = "Butterworth Low Shelf";
inline constexpr char highShelfName[] = "Butterworth High Shelf";
inline constexpr char bandShelfName[] = "Butterworth Band Shelf";
// The filter is written Butterworth::LowPass because plain LowPass here is the design being
// declared. With no extra values the call is setup(order, sampleRate, cutoff).
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, Butterworth::LowPass, Kind::LowPass, lowPassName> {
};
template <int N>
struct HighPass
    : PoleDesign<N, Lists::TypeIBase, Butterworth::HighPass, Kind::HighPass, highPassName> {};
template <int N>
struct BandPass
    : PoleDesign<N, Lists::TypeIIBase, Butterworth::BandPass, Kind::HighPass, bandPassName> {};
template <int N>
struct BandStop
    : PoleDesign<N, Lists::TypeIIBase, Butterworth::BandStop, Kind::HighPass, bandStopName> {};
// The gain follows the cutoff, so slot 3 is a gain here but a bandwidth in the band pass and band
// stop.
template <int N>
struct LowShelf
    : PoleDesign<N, Lists::TypeIIIBase, Butterworth::LowShelf, Kind::LowShelf, lowShelfName> {};
template <int N>
struct HighShelf
    : PoleDesign<N, Lists::TypeIIIBase, Butterworth::HighShelf, Kind::HighShelf, highShelfName> {};
// With two frequencies ahead of it, the gain moves to slot 4; code that sets slots by number must
// allow for this.
template <int N>
struct BandShelf
    : PoleDesign<N, Lists::TypeIVBase, Butterworth::BandShelf, Kind::BandShelf, bandShelfName> {};
}  // namespace Butterworth::Design

namespace Bessel::Design {
using Lists = PoleListBases<>;
inline constexpr char lowPassName[] = "Bessel Low Pass";
inline constexpr char highPassName[] = "Bessel High Pass";
inline constexpr char bandPassName[] = "Bessel Band Pass";
inline constexpr char bandStopName[] = "Bessel Band Stop";
inline constexpr char lowShelfName[] = "Bessel Low Shelf";
// The natural-scaling prototype at the given frequencies; the factory chooses the frequencies
// that put the response where its normalisation asks.
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, Bessel::LowPass, Kind::LowPass, lowPassName> {};
template <int N>
struct HighPass : PoleDesign<N, Lists::TypeIBase, Bessel::HighPass, Kind::HighPass, highPassName> {
};
template <int N>
struct BandPass : PoleDesign<N, Lists::TypeIIBase, Bessel::BandPass, Kind::HighPass, bandPassName> {
};
template <int N>
struct BandStop : PoleDesign<N, Lists::TypeIIBase, Bessel::BandStop, Kind::HighPass, bandStopName> {
};
template <int N>
struct LowShelf
    : PoleDesign<N, Lists::TypeIIIBase, Bessel::LowShelf, Kind::LowShelf, lowShelfName> {};
}  // namespace Bessel::Design

namespace ChebyshevI::Design {
using Lists = PoleListBases<&ParamInfo::defaultRippleDbParam>;
inline constexpr char lowPassName[] = "Chebyshev I Low Pass";
inline constexpr char highPassName[] = "Chebyshev I High Pass";
inline constexpr char bandPassName[] = "Chebyshev I Band Pass";
inline constexpr char bandStopName[] = "Chebyshev I Band Stop";
inline constexpr char lowShelfName[] = "Chebyshev I Low Shelf";
inline constexpr char highShelfName[] = "Chebyshev I High Shelf";
inline constexpr char bandShelfName[] = "Chebyshev I Band Shelf";
// The ripple comes last, in slot 3. At 3 dB an even order has a DC gain of 10^(-3 / 20) = 0.708,
// an odd order 1.
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, ChebyshevI::LowPass, Kind::LowPass, lowPassName> {
};
template <int N>
struct HighPass
    : PoleDesign<N, Lists::TypeIBase, ChebyshevI::HighPass, Kind::HighPass, highPassName> {};
// N bounds the order of the low-pass prototype, not of the finished filter: ChebyshevI::BandPass
// hands PoleFilter 2 N as its third argument, 8 for N = 4.
template <int N>
struct BandPass
    : PoleDesign<N, Lists::TypeIIBase, ChebyshevI::BandPass, Kind::HighPass, bandPassName> {};
template <int N>
struct BandStop
    : PoleDesign<N, Lists::TypeIIBase, ChebyshevI::BandStop, Kind::HighPass, bandStopName> {};
template <int N>
struct LowShelf
    : PoleDesign<N, Lists::TypeIIIBase, ChebyshevI::LowShelf, Kind::LowShelf, lowShelfName> {};
template <int N>
struct HighShelf
    : PoleDesign<N, Lists::TypeIIIBase, ChebyshevI::HighShelf, Kind::HighShelf, highShelfName> {};
template <int N>
struct BandShelf
    : PoleDesign<N, Lists::TypeIVBase, ChebyshevI::BandShelf, Kind::BandShelf, bandShelfName> {};
}  // namespace ChebyshevI::Design

namespace ChebyshevII::Design {
using Lists = PoleListBases<&ParamInfo::defaultStopDbParam>;
using ShelfLists = PoleListBases<&ParamInfo::defaultShelfStopDbParam>;
inline constexpr char lowPassName[] = "Chebyshev II Low Pass";
inline constexpr char highPassName[] = "Chebyshev II High Pass";
inline constexpr char bandPassName[] = "Chebyshev II Band Pass";
inline constexpr char bandStopName[] = "Chebyshev II Band Stop";
inline constexpr char lowShelfName[] = "Chebyshev II Low Shelf";
inline constexpr char highShelfName[] = "Chebyshev II High Shelf";
inline constexpr char bandShelfName[] = "Chebyshev II Band Shelf";
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, ChebyshevII::LowPass, Kind::LowPass, lowPassName> {
};
template <int N>
struct HighPass
    : PoleDesign<N, Lists::TypeIBase, ChebyshevII::HighPass, Kind::HighPass, highPassName> {};
template <int N>
struct BandPass
    : PoleDesign<N, Lists::TypeIIBase, ChebyshevII::BandPass, Kind::HighPass, bandPassName> {};
template <int N>
struct BandStop
    : PoleDesign<N, Lists::TypeIIBase, ChebyshevII::BandStop, Kind::HighPass, bandStopName> {};
template <int N>
struct LowShelf
    : PoleDesign<N, ShelfLists::TypeIIIBase, ChebyshevII::LowShelf, Kind::LowShelf, lowShelfName> {
};
template <int N>
struct HighShelf : PoleDesign<N, ShelfLists::TypeIIIBase, ChebyshevII::HighShelf, Kind::HighShelf,
                              highShelfName> {};
template <int N>
struct BandShelf : PoleDesign<N, ShelfLists::TypeIVBase, ChebyshevII::BandShelf, Kind::BandShelf,
                              bandShelfName> {};
}  // namespace ChebyshevII::Design

namespace Elliptic::Design {
using Lists = PoleListBases<&ParamInfo::defaultRippleDbParam, &ParamInfo::defaultRolloffParam>;
inline constexpr char lowPassName[] = "Elliptic Low Pass";
inline constexpr char highPassName[] = "Elliptic High Pass";
inline constexpr char bandPassName[] = "Elliptic Band Pass";
inline constexpr char bandStopName[] = "Elliptic Band Stop";
// Ripple in slot 3 and rolloff in slot 4 follow the order of design(numPoles, rippleDb, rolloff).
// The rolloff sets xi = 1 + 5 exp(rolloff - 1), which is 6 at rolloff 1; a larger one moves the
// zeros further from the pass band.
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, Elliptic::LowPass, Kind::LowPass, lowPassName> {};
template <int N>
struct HighPass
    : PoleDesign<N, Lists::TypeIBase, Elliptic::HighPass, Kind::HighPass, highPassName> {};
// The bandwidth takes slot 3 here and pushes the ripple to slot 4 and the rolloff to slot 5.
template <int N>
struct BandPass
    : PoleDesign<N, Lists::TypeIIBase, Elliptic::BandPass, Kind::HighPass, bandPassName> {};
template <int N>
struct BandStop
    : PoleDesign<N, Lists::TypeIIBase, Elliptic::BandStop, Kind::HighPass, bandStopName> {};
}  // namespace Elliptic::Design

namespace Legendre::Design {
using Lists = PoleListBases<>;
inline constexpr char lowPassName[] = "Legendre Low Pass";
inline constexpr char highPassName[] = "Legendre High Pass";
inline constexpr char bandPassName[] = "Legendre Band Pass";
inline constexpr char bandStopName[] = "Legendre Band Stop";
// Legendre takes no value beyond the frequencies, so its slots are numbered as in the Butterworth
// low pass.
template <int N>
struct LowPass : PoleDesign<N, Lists::TypeIBase, Legendre::LowPass, Kind::LowPass, lowPassName> {};
template <int N>
struct HighPass
    : PoleDesign<N, Lists::TypeIBase, Legendre::HighPass, Kind::HighPass, highPassName> {};
// The list is the same type as the Butterworth band pass uses, so one set of slot values fits
// either.
template <int N>
struct BandPass
    : PoleDesign<N, Lists::TypeIIBase, Legendre::BandPass, Kind::HighPass, bandPassName> {};
template <int N>
struct BandStop
    : PoleDesign<N, Lists::TypeIIBase, Legendre::BandStop, Kind::HighPass, bandStopName> {};
}  // namespace Legendre::Design

}  // namespace Dsp
