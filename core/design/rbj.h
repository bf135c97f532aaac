// The audio-EQ cookbook sections: one biquad each, coefficients in closed form.
// Frequencies in Hz, gains in dB; the band designs take their bandwidth in place of a Q, the band
// shelf in octaves.
#pragma once

#include <utility>

#include "core/engine/biquad.h"
#include "core/filter.h"

namespace Dsp::RBJ {

// Gain 1 at DC and 0 at Nyquist. The gain at the cutoff equals q, so q = 0.707 gives the usual -3
// dB there.
struct LowPass : Biquad {
    void setup(double sampleRate, double cutoffFrequency, double q);
};
// Gain 1 at Nyquist and 0 at DC; the gain at the cutoff equals q, as in the low pass.
struct HighPass : Biquad {
    void setup(double sampleRate, double cutoffFrequency, double q);
};
// Peak gain equal to bandWidth.
struct BandPass1 : Biquad {
    // bandWidth divides as a Q does: doubling it narrows the band and doubles the peak.
    void setup(double sampleRate, double centerFrequency, double bandWidth);
};
// Peak gain 1.
struct BandPass2 : Biquad {
    // Equals BandPass1 divided by bandWidth, so the same value gives the same width.
    void setup(double sampleRate, double centerFrequency, double bandWidth);
};
// Gain 0 at the centre, 1 at DC and at Nyquist. A larger bandWidth, used as a Q, makes the notch
// narrower.
struct BandStop : Biquad {
    void setup(double sampleRate, double centerFrequency, double bandWidth);
};
// Reaches gainDb at DC and gain 1 at Nyquist. shelfSlope enters as a reciprocal and must be above
// 0.
struct LowShelf : Biquad {
    void setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};
// Reaches gainDb at Nyquist and gain 1 at DC, with the same demand on shelfSlope as the low shelf.
struct HighShelf : Biquad {
    void setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope);
};
// bandWidth in octaves.
struct BandShelf : Biquad {
    // gainDb is reached at the centre, which must lie strictly between 0 and half the sample rate
    // because the design divides by its sine.
    void setup(double sampleRate, double centerFrequency, double gainDb, double bandWidth);
};
// Changes phase alone: the output is inverted at phaseFrequency, and a larger q concentrates the
// turn around it.
struct AllPass : Biquad {
    void setup(double sampleRate, double phaseFrequency, double q);
};

namespace Design {

using TypeIBase = ParamSlots<1, &ParamInfo::defaultCutoffFrequencyParam, &ParamInfo::defaultQParam>;
using TypeIIBase =
    ParamSlots<1, &ParamInfo::defaultCenterFrequencyParam, &ParamInfo::defaultBandwidthParam>;
using TypeIIIBase = ParamSlots<1, &ParamInfo::defaultCutoffFrequencyParam,
                               &ParamInfo::defaultGainParam, &ParamInfo::defaultSlopeParam>;
using TypeIVBase = ParamSlots<1, &ParamInfo::defaultCenterFrequencyParam,
                              &ParamInfo::defaultGainParam, &ParamInfo::defaultBandwidthParam>;

// Slot order and setup argument order coincide.
template <class ListBase, class FilterClass>
struct TypeAdaptor : ListBase, FilterClass {
    // Expands the slots into separate arguments: three slots become setup(params[0], params[1],
    // params[2]). NumParams must match the number of arguments setup takes, or the call does not
    // compile.
    void setParams(const Params& params) {
        call(params, std::make_index_sequence<ListBase::NumParams>());
    }

private:
    template <std::size_t... I>
    void call(const Params& params, std::index_sequence<I...>) {
        // The qualifier is required: setup belongs to a base that depends on a template parameter,
        // where an unqualified name is not looked up.
        FilterClass::setup(params[static_cast<int>(I)]...);
    }
};

// The setup arguments are all doubles, so a slot list in the wrong order would still compile and
// feed values to the wrong terms. This holds for the other three aliases too.
template <class FilterClass>
using TypeI = TypeAdaptor<TypeIBase, FilterClass>;
template <class FilterClass>
using TypeII = TypeAdaptor<TypeIIBase, FilterClass>;
template <class FilterClass>
using TypeIII = TypeAdaptor<TypeIIIBase, FilterClass>;
template <class FilterClass>
using TypeIV = TypeAdaptor<TypeIVBase, FilterClass>;

// A string literal cannot be a template argument, so the names are arrays with linkage; inline
// makes each one the same object, and so the same Description type, in every translation unit.
inline constexpr char lowPassName[] = "RBJ Low Pass";
inline constexpr char highPassName[] = "RBJ High Pass";
inline constexpr char bandPass1Name[] = "RBJ Band Pass 1";
inline constexpr char bandPass2Name[] = "RBJ Band Pass 2";
inline constexpr char bandStopName[] = "RBJ Band Stop";
inline constexpr char lowShelfName[] = "RBJ Low Shelf";
inline constexpr char highShelfName[] = "RBJ High Shelf";
inline constexpr char bandShelfName[] = "RBJ Band Shelf";
inline constexpr char allPassName[] = "RBJ All Pass";

// Within Design the plain name means this wrapper, so the section has to be written RBJ::LowPass.
struct LowPass : TypeI<RBJ::LowPass>, Description<Kind::LowPass, lowPassName> {};
struct HighPass : TypeI<RBJ::HighPass>, Description<Kind::HighPass, highPassName> {};
struct BandPass1 : TypeII<RBJ::BandPass1>, Description<Kind::BandPass, bandPass1Name> {};
struct BandPass2 : TypeII<RBJ::BandPass2>, Description<Kind::BandPass, bandPass2Name> {};
struct BandStop : TypeII<RBJ::BandStop>, Description<Kind::BandStop, bandStopName> {};
struct LowShelf : TypeIII<RBJ::LowShelf>, Description<Kind::LowShelf, lowShelfName> {};
struct HighShelf : TypeIII<RBJ::HighShelf>, Description<Kind::HighShelf, highShelfName> {};
struct BandShelf : TypeIV<RBJ::BandShelf>, Description<Kind::BandShelf, bandShelfName> {};
// Takes the cutoff slot as its phaseFrequency.
struct AllPass : TypeI<RBJ::AllPass>, Description<Kind::Other, allPassName> {};

}  // namespace Design
}  // namespace Dsp::RBJ
