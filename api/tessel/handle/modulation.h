// What a designed handle keeps and what it moves when it follows a Modulation: the values of its
// design, the checks of a control signal's values, the cookbook's state-variable parameters of a
// frame, and the set that describes the design of the last frame.
#pragma once

#include <cstddef>
#include <memory>

#include "core/engine/structures.h"
#include "core/filter.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/filter_net.h"
#include "vexa/tessel/params_net.h"

namespace Vexa::Tessel {

struct ModulationOrigin {
    // Scaled: a frequency-scaled prototype, each section's g follows tan(pi f / fs). Cookbook:
    // an RBJ design, its g, k and mixes found each frame as its design finds them.
    enum class Kind { None, Scaled, Cookbook };
    Kind kind = Kind::None;
    FilterType type = FilterType::LowPass;
    double sampleRate = 0, frequency = 0;
    double angleScale = 0;  // pi / fs
    double tan0 = 1;        // tan(pi Frequency / fs) of the design
    // Band types: the design's band edges, Frequency -+ BandwidthHz / 2 (Hz).
    bool band = false;
    double lowerEdge = 0, upperEdge = 0;
    // The cookbook's values: Q (the band pass and band stop take Bandwidth as their Q), Gain,
    // Slope and the band shelf's Bandwidth (octaves); whether the design reads Gain.
    double q = 0, gainDb = 0, slope = 0, octaves = 0;
    bool readsGain = false;
};

// None for a design that cannot follow a Modulation (custom, notch, no design).
ModulationOrigin modulationOrigin(FamilyType family, FilterType type, const Dsp::Filter& filter,
                                  const ParamsNet& params);

// Whether m makes the RBJ design's k or mixes change from frame to frame (q, gain, or the band
// shelf's width in octaves, which its frequency changes): then each frame is designed as the
// cookbook designs it, else its g scales with the tangent as every other design's.
bool cookbookEveryFrame(const ModulationOrigin& origin, const Modulation& m);

// The angle pi f / fs whose tangent a frame's g follows.
inline double modulationAngle(const ModulationOrigin& origin, double frequencyHz) {
    return frequencyHz * origin.angleScale;
}

// Throws Vexa::ArgumentOutOfRangeError for the first frame whose values the design cannot take
// (Frequency not in (0, fs / 2), Q not positive, a value not finite, a gain whose shelf has no
// real damping), or for a q signal of a design other than RBJ or a gain signal of a design that
// reads no Gain; allocates only to throw.
void checkModulation(const ModulationOrigin& origin, const Modulation& m, std::size_t frames);

// The cookbook design's g, k, m0, m1, m2 at a frame: angle = pi f / fs, t its tangent. The
// shelves and the band shelf take their width from q when shelfQ (as the cookbook's Q forms:
// alpha = sin w0 / (2 Q)), else from their Slope or Bandwidth.
Dsp::FormParameters cookbookParameters(const ModulationOrigin& origin, double t, double angle,
                                       double q, bool shelfQ, double gainDb);

// The values of the last frame a handle ran (shelfQ: q was modulated).
struct ModulatedValues {
    double frequencyHz, q, gainDb;
    bool shelfQ;
};

// The design's set with the values the sections run after a Modulation: Frequency (band types:
// Frequency and BandwidthHz of the band edges moved as the sections moved them), Q or Bandwidth
// and Gain of a cookbook design.
std::shared_ptr<ParamsNet> modulatedParameters(const ModulationOrigin& origin,
                                               const ParamsNet& designed,
                                               const ModulatedValues& last);

}  // namespace Vexa::Tessel
