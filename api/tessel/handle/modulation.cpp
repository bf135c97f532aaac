/*
 * Works out how a finished design can be moved while it runs, and checks the curves that move it.
 * modulationOrigin records the design's starting values; checkModulation tests the curves against
 * them before processing. cookbookParameters turns one frame's frequency, Q and gain into section
 * parameters, and modulatedParameters goes the other way, from the last values run to a parameter
 * set. Frequencies are handled as tangents of half their digital angle, the scale on which the
 * designs move.
 */
#include "api/tessel/handle/modulation.h"

#include <cmath>
#include <numbers>
#include <string>

#include "api/tessel/design/design_inputs.h"
#include "core/design/math_constants.h"
#include "core/engine/modulation.h"
#include "vexa/errors.h"

namespace Vexa::Tessel {

namespace {

using Dsp::ParamID;

// Looks a value up by its meaning, since its position differs between designs. A design without it
// gets the fallback: a missing gain reads as 0 dB, which changes nothing.
double slot(const Dsp::Filter& filter, ParamID id, double otherwise = 0) {
    for (int i = 0; i < filter.getNumParams(); ++i)
        if (filter.getParamInfo(i).getId() == id) return filter.getParam(i);
    return otherwise;
}

bool isBand(FilterType type) {
    return type == FilterType::BandPass || type == FilterType::BandStop ||
           type == FilterType::BandShelf;
}

// The band pass and band stop take Bandwidth as their Q.
bool qInBandwidth(FilterType type) {
    return type == FilterType::BandPass1 || type == FilterType::BandPass2 ||
           type == FilterType::BandStop;
}

bool cookbookReadsGain(FilterType type) {
    return type == FilterType::LowShelf || type == FilterType::HighShelf ||
           type == FilterType::BandShelf;
}

[[noreturn]] void refuse(const char* what, double value, std::size_t frame, const char* why) {
    throw ArgumentOutOfRangeError(std::string("The modulated ") + what + " " + formatNumber(value) +
                                  " at frame " + std::to_string(frame) +
                                  " is out of range: " + why);
}

}  // namespace

ModulationOrigin modulationOrigin(FamilyType family, FilterType type, const Dsp::Filter& filter,
                                  const ParamsNet& params) {
    // Returned untouched for Custom and Notch, which is how CanModulate recognises a design that
    // cannot be moved.
    ModulationOrigin o;
    if (family == FamilyType::Custom || family == FamilyType::Notch) return o;
    o.type = type;
    o.sampleRate = slot(filter, ParamID::SampleRate);
    // A frequency times this is half its digital angle, pi f / fs: 12000 Hz at 48000 Hz gives pi /
    // 4, whose tangent is 1.
    o.angleScale = Dsp::doublePi / o.sampleRate;
    // A Bessel design's core slots hold the frequencies its normalisation chose: the set holds
    // the caller's.
    const bool bessel = family == FamilyType::Bessel;
    o.frequency = bessel && params.ContainsParameter(ParameterNames::Frequency)
                      ? params.Frequency()
                      : slot(filter, ParamID::Frequency);
    if (family == FamilyType::RBJ) {
        o.kind = ModulationOrigin::Kind::Cookbook;
        o.readsGain = cookbookReadsGain(type);
        o.q = qInBandwidth(type) ? slot(filter, ParamID::Bandwidth) : slot(filter, ParamID::Q);
        o.gainDb = slot(filter, ParamID::Gain);
        o.slope = slot(filter, ParamID::Slope);
        o.octaves = slot(filter, ParamID::Bandwidth);
    } else {
        o.kind = ModulationOrigin::Kind::Scaled;
        o.band = isBand(type);
        if (o.band) {
            const double width = bessel && params.ContainsParameter(ParameterNames::BandwidthHz)
                                     ? params.BandwidthHz()
                                     : slot(filter, ParamID::BandwidthHz);
            // The edges lie evenly in hertz around the centre: 2000 Hz with a width of 1000 Hz
            // gives 1500 and 2500 Hz. They are kept because a modulation moves each by a different
            // number of hertz.
            o.lowerEdge = o.frequency - width / 2;
            o.upperEdge = o.frequency + width / 2;
        }
    }
    // This comes last because it needs both the angle scale and the frequency set above.
    o.tan0 = Dsp::prewarpTangent(modulationAngle(o, o.frequency));
    return o;
}

// Tells whether the whole section has to be recomputed for each frame. When only the frequency
// moves, the damping and the output weights stay and just the first parameter follows; a band
// shelf is the exception, as its damping depends on the frequency through its width in octaves.
bool cookbookEveryFrame(const ModulationOrigin& o, const Modulation& m) {
    return o.kind == ModulationOrigin::Kind::Cookbook &&
           (m.q || m.gainDb || (m.frequencyHz && o.type == FilterType::BandShelf));
}

void checkModulation(const ModulationOrigin& o, const Modulation& m, std::size_t frames) {
    // A null array means that the value is not modulated. These two tests do not look at the
    // frames, so they also refuse an unsuitable curve for an empty block.
    if (m.q && o.kind != ModulationOrigin::Kind::Cookbook)
        throw ArgumentOutOfRangeError(
            "This design has no Q to modulate: q follows the Q of an RBJ design.");
    if (m.gainDb && !o.readsGain)
        throw ArgumentOutOfRangeError(
            "This design has no gain to modulate: gainDb follows the Gain of an RBJ shelf.");
    const double nyquist = o.sampleRate / 2;
    for (std::size_t i = 0; m.frequencyHz && i < frames; ++i) {
        const double f = m.frequencyHz[i];
        // Written as a negated condition so that NaN, which fails every comparison, is refused
        // too.
        if (!(f > 0 && f < nyquist))
            refuse("frequency", f, i, "it must be above 0 and below half the sample rate.");
    }
    for (std::size_t i = 0; m.q && i < frames; ++i)
        if (!(m.q[i] > 0 && std::isfinite(m.q[i])))
            refuse("Q", m.q[i], i, "it must be above 0 and finite.");
    for (std::size_t i = 0; m.gainDb && i < frames; ++i)
        if (!std::isfinite(m.gainDb[i])) refuse("gain", m.gainDb[i], i, "it must be finite.");
    if (!cookbookEveryFrame(o, m)) return;
    // Each frame's parameters must be those of a stable section: g and k positive and finite (a
    // shelf's slope steeper than its gain allows has no real damping; a band shelf's width
    // grows without bound towards half the sample rate).
    for (std::size_t i = 0; i < frames; ++i) {
        const double f = m.frequencyHz ? m.frequencyHz[i] : o.frequency;
        const double angle = modulationAngle(o, f);
        const Dsp::FormParameters p =
            cookbookParameters(o, Dsp::prewarpTangent(angle), angle, m.q ? m.q[i] : o.q,
                               m.q != nullptr, m.gainDb ? m.gainDb[i] : o.gainDb);
        // NaN fails these tests as well. A shelf of slope 10 at 12 dB shows the case: A is about
        // 2, so (A + 1 / A) * (1 / 10 - 1) + 2 is about -0.25, and its square root is NaN.
        bool finite = p[0] > 0 && p[1] > 0;
        for (double v : p) finite = finite && std::isfinite(v);
        if (!finite) {
            // The message names one curve only: the gain if it is modulated, otherwise the Q,
            // otherwise the frequency.
            if (m.gainDb) refuse("gain", m.gainDb[i], i, "the design has no stable section there.");
            if (m.q) refuse("Q", m.q[i], i, "the design has no stable section there.");
            refuse("frequency", f, i, "the design has no stable section there.");
        }
    }
}

// Returns the tangent g, the damping k and three weights, for the input, the band output and the
// low output. At DC the band output vanishes and the low output equals the input, so the gain
// there is the first weight plus the last: 1 for the low pass, 0 for the high pass.
Dsp::FormParameters cookbookParameters(const ModulationOrigin& o, double t, double angle, double q,
                                       bool shelfQ, double gainDb) {
    // Can be infinite for a shelf whose design has no Q. That does no harm, because the shelves
    // use it only when shelfQ is set.
    const double k = 1 / q;
    // This is the square root of the linear gain: 12 dB gives about 1.995, whose square is 3.98.
    const double a = std::pow(10, gainDb / 40);
    switch (o.type) {
        case FilterType::LowPass:
            return {t, k, 0, 0, 1};
        case FilterType::HighPass:
            return {t, k, 1, -k, -1};
        // The two band passes differ in their peak. With a weight of 1 the peak equals Q, so Q = 4
        // gives 4; with a weight of k it is 1 for any Q.
        case FilterType::BandPass1:
            return {t, k, 0, 1, 0};
        case FilterType::BandPass2:
            return {t, k, 0, k, 0};
        case FilterType::BandStop:
            return {t, k, 1, -k, 0};
        case FilterType::AllPass:
            return {t, k, 1, -2 * k, 0};
        case FilterType::LowShelf:
        case FilterType::HighShelf: {
            // The cookbook's shelf: 1 / Q = sqrt((A + 1 / A) (1 / S - 1) + 2), or the Q given,
            // its poles at the frequency over (low) or times (high) sqrt(A).
            const double damping = shelfQ ? k : std::sqrt((a + 1 / a) * (1 / o.slope - 1) + 2);
            const double root = std::sqrt(a);
            if (o.type == FilterType::LowShelf)
                return {t / root, damping, 1, damping * (a - 1), a * a - 1};
            return {t * root, damping, a * a, damping * a * (1 - a), 1 - a * a};
        }
        case FilterType::BandShelf: {
            // alpha = sinh(ln 2 / 2 BW w0 / sin w0) sin w0 (sin w0 = 2 t / (1 + t^2)), or
            // sin w0 / (2 Q) for the Q given; k = 2 alpha / (A sin w0).
            const double w0 = 2 * angle;
            // Takes the sine from the tangent already at hand. At a quarter of the sample rate t
            // is 1, so the sine is 1 and w0 is pi / 2; one octave at 0 dB then gives a damping of
            // 2 sinh(0.544), about 1.14.
            const double sn = 2 * t / (1 + t * t);
            const double damping =
                shelfQ ? k / a : 2 * std::sinh(o.octaves * (std::numbers::ln2 / 2) * w0 / sn) / a;
            return {t, damping, 1, damping * (a * a - 1), 0};
        }
        default:
            return {t, k, 0, 0, 1};
    }
}

std::shared_ptr<ParamsNet> modulatedParameters(const ModulationOrigin& o, const ParamsNet& designed,
                                               const ModulatedValues& last) {
    // Works on a copy, so the designed set stays as it was and values that did not move carry
    // over.
    auto set = std::make_shared<ParamsNet>(designed);
    if (o.band) {
        // Every frequency of the response moved as tan(pi f / fs) scaled: so did the edges.
        const double ratio = Dsp::prewarpTangent(modulationAngle(o, last.frequencyHz)) / o.tan0;
        // The edge is scaled as a tangent and turned back into hertz. With a ratio of 2 at 48000
        // Hz, an edge at 12000 Hz goes from tangent 1 to 2, which is about 16916 Hz and not 24000.
        auto moved = [&](double edge) {
            return std::atan(ratio * std::tan(modulationAngle(o, edge))) / Dsp::doublePi *
                   o.sampleRate;
        };
        const double lower = moved(o.lowerEdge), upper = moved(o.upperEdge);
        // The set describes a band by its middle in hertz. The scaling is not even in hertz, so
        // the middle is taken from the moved edges and not from the last frequency.
        set->Frequency((lower + upper) / 2);
        set->BandwidthHz(upper - lower);
    } else {
        set->Frequency(last.frequencyHz);
    }
    if (o.kind != ModulationOrigin::Kind::Cookbook) return set;
    if (o.readsGain) set->Gain(last.gainDb);
    const double a = std::pow(10, last.gainDb / 40);
    if (qInBandwidth(o.type)) {
        set->Bandwidth(last.q);
    } else if (o.type == FilterType::LowShelf || o.type == FilterType::HighShelf) {
        // The slope whose 1 / Q = sqrt((A + 1 / A) (1 / S - 1) + 2) is the Q that ran.
        if (last.shelfQ) set->Slope(1 / ((1 / (last.q * last.q) - 2) / (a + 1 / a) + 1));
    } else if (o.type == FilterType::BandShelf) {
        // The width in octaves whose alpha is sin w0 / (2 Q): 1 / Q = 2 sinh(ln 2 / 2 BW w0 /
        // sin w0).
        const double w0 = 2 * modulationAngle(o, last.frequencyHz);
        // Without a modulated Q the designed width still holds and is left alone. This inverts the
        // damping formula of cookbookParameters.
        if (last.shelfQ)
            set->Bandwidth(std::asinh(1 / (2 * last.q)) / (std::numbers::ln2 / 2) * std::sin(w0) /
                           w0);
    } else {
        set->Q(last.q);
    }
    return set;
}

}  // namespace Vexa::Tessel
