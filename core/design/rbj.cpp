/*
 * Turns a sample rate, a frequency and shape values into the six coefficients of one biquad. Each
 * setup builds a local helper with the angle's cosine and sine and the terms derived from them,
 * then hands the result to setCoefficients, denominator first and not yet divided by its leading
 * term. The resonant designs share one denominator and differ in their numerators, while the
 * shelves and the band shelf form both themselves.
 */
#include "core/design/rbj.h"

#include <cmath>
#include <numbers>

#include "core/design/math_constants.h"

namespace Dsp::RBJ {

namespace {

struct Angle {
    Angle(double sampleRate, double frequency)
        : w0((frequency * doubleTwoPi) / sampleRate), cs(std::cos(w0)), sn(std::sin(w0)) {}
    // Members are initialised in declaration order, so w0 must stay ahead of cs and sn, which are
    // computed from it. 12000 Hz at a rate of 48000 gives w0 = pi/2, cs = 0 and sn = 1.
    double w0, cs, sn;
};

// The denominator shared by the designs whose alpha is sn / (2 q).
struct Resonance : Angle {
    Resonance(double sampleRate, double frequency, double q)
        : Angle(sampleRate, frequency), alpha(sn / (q * 2)) {}
    // q must not be 0. With sn = 1 and q = 0.5 alpha is 1, and a larger q shrinks it, which
    // sharpens the resonance.
    double alpha;
};

void setResonant(Biquad& section, const Resonance& r, double b0, double b1, double b2) {
    section.setCoefficients(1 + r.alpha, -2 * r.cs, 1 - r.alpha, b0, b1, b2);
}

// The shelf terms A, the slope term q and ap, am, t.
struct Shelf : Angle {
    Shelf(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope)
        : Angle(sampleRate, cutoffFrequency),
          A(std::pow(10, gainDb / 40)),
          q(std::sqrt((1 / A + A) * (1 / shelfSlope - 1) + 2) * (sn * 0.5) * (std::sqrt(A) * 2)),
          ap(A + 1),
          am(A - 1),
          t(am * cs) {}
    // The order matters here too: q, ap and am read A, and t reads am. A slope of 1 cancels the
    // gain-dependent part under the first root and leaves sqrt(2).
    double A, q, ap, am, t;
};

}  // namespace

void LowPass::setup(double sampleRate, double cutoffFrequency, double q) {
    const Resonance r(sampleRate, cutoffFrequency, q);
    // Numerator and denominator both sum to 2 * (1 - cs), which makes the gain 1 at DC; the
    // alternating sum of the numerator is 0, which puts a double zero at Nyquist.
    setResonant(*this, r, (1 - r.cs) * 0.5, 1 - r.cs, (1 - r.cs) * 0.5);
}

void HighPass::setup(double sampleRate, double cutoffFrequency, double q) {
    const Resonance r(sampleRate, cutoffFrequency, q);
    // The low pass with cs and the middle term negated, so that DC and Nyquist change places.
    setResonant(*this, r, (1 + r.cs) * 0.5, -(1 + r.cs), (1 + r.cs) * 0.5);
}

void BandPass1::setup(double sampleRate, double centerFrequency, double bandWidth) {
    const Resonance r(sampleRate, centerFrequency, bandWidth);
    // alpha * bandWidth is just sn / 2: the numerator does not depend on bandWidth, which acts
    // through the denominator alone.
    setResonant(*this, r, r.alpha * bandWidth, 0, -r.alpha * bandWidth);
}

void BandPass2::setup(double sampleRate, double centerFrequency, double bandWidth) {
    const Resonance r(sampleRate, centerFrequency, bandWidth);
    setResonant(*this, r, r.alpha, 0, -r.alpha);
}

void BandStop::setup(double sampleRate, double centerFrequency, double bandWidth) {
    const Resonance r(sampleRate, centerFrequency, bandWidth);
    // The numerator is the denominator without alpha, so its zeros lie on the unit circle at the
    // angle w0.
    setResonant(*this, r, 1, -2 * r.cs, 1);
}

void AllPass::setup(double sampleRate, double phaseFrequency, double q) {
    const Resonance r(sampleRate, phaseFrequency, q);
    // The denominator's coefficients in reverse order, which gives magnitude 1 at every frequency.
    setResonant(*this, r, 1 - r.alpha, -2 * r.cs, 1 + r.alpha);
}

void LowShelf::setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) {
    const Shelf s(sampleRate, cutoffFrequency, gainDb, shelfSlope);
    // The DC gain works out as A * A, hence the division of gainDb by 40 and not 20. At 0 dB A is
    // 1 and am and t are 0, so numerator and denominator coincide and the signal passes unchanged.
    setCoefficients((s.t + s.ap) + s.q, -2 * (s.ap * s.cs + s.am), (s.t + s.ap) - s.q,
                    ((s.ap - s.t) + s.q) * s.A, (s.am - s.ap * s.cs) * (2 * s.A),
                    ((s.ap - s.t) - s.q) * s.A);
}

void HighShelf::setup(double sampleRate, double cutoffFrequency, double gainDb, double shelfSlope) {
    const Shelf s(sampleRate, cutoffFrequency, gainDb, shelfSlope);
    // The low shelf with cs and both middle coefficients negated, which moves the gain A * A from
    // DC to Nyquist.
    setCoefficients((s.ap - s.t) + s.q, 2 * (s.am - s.ap * s.cs), (s.ap - s.t) - s.q,
                    ((s.t + s.ap) + s.q) * s.A, (s.am + s.ap * s.cs) * (-2 * s.A),
                    ((s.t + s.ap) - s.q) * s.A);
}

void BandShelf::setup(double sampleRate, double centerFrequency, double gainDb, double bandWidth) {
    const Angle a(sampleRate, centerFrequency);
    const double A = std::pow(10, gainDb / 40);
    // Converts octaves to alpha; w0 / sn corrects for the bilinear warping and needs sn to be
    // nonzero. One octave at w0 = pi/2 gives sinh(0.544), about 0.572.
    const double alpha = std::sinh(bandWidth * (std::numbers::ln2 / 2) * a.w0 / a.sn) * a.sn;
    // At the centre the ratio is alpha * A over alpha / A, that is A * A. Negating gainDb swaps
    // numerator and denominator, so a cut exactly undoes the equal boost.
    setCoefficients(1 + alpha / A, -2 * a.cs, 1 - alpha / A, 1 + alpha * A, -2 * a.cs,
                    1 - alpha * A);
}

}  // namespace Dsp::RBJ
