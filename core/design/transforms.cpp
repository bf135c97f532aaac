/*
 * Maps the poles and zeros of an analog prototype to the z plane through the bilinear transform.
 * Constructing a transform does the whole job: it sets its constants, fills the digital layout
 * root by root through transform(), then sets the frequency and gain used for normalisation. The
 * constants must be ready before the mapping starts, because transform() reads them. Low and high
 * pass keep the number of poles, while the band transforms double it. Frequencies arrive as
 * fractions of the sample rate, so 0.5 is Nyquist.
 */
#include "core/design/transforms.h"

#include <cmath>

namespace Dsp {

namespace {

// Infinite roots need their limits written out, since (1 + c) / (1 - c) would give NaN for them.
bool isInfinity(const complex_t& c) { return c == infinity(); }

// The common frame: every conjugate pair, then the single pole of an odd prototype.
// Pairs are mapped from their first members; conjugates are regenerated.
template <class MapPair, class MapSingle>
void mapLayout(LayoutBase& digital, const LayoutBase& analog, MapPair mapPair,
               MapSingle mapSingle) {
    // The digital layout is emptied before the analog one is read, so the two must be different
    // objects.
    digital.reset();
    const int numPoles = analog.getNumPoles();
    const int pairs = numPoles / 2;
    for (int i = 0; i < pairs; ++i) mapPair(analog[i]);
    // With 5 poles, pairs is 2: entries 0 and 1 are pairs and entry 2 holds the single pole.
    if (numPoles & 1) mapSingle(analog[pairs]);
}

// The low and high pass: one digital root per analog root. A pair of two real zeros (not a
// conjugate pair) is carried through by mapping both.
template <class Transform>
void mapOneToOne(const Transform& t, LayoutBase& digital, const LayoutBase& analog) {
    mapLayout(
        digital, analog,
        [&](const PoleZeroPair& pair) {
            const complex_t pole = t(pair.poles.first);
            if (pair.zeros.second == std::conj(pair.zeros.first))
                digital.addPoleZeroConjugatePairs(pole, t(pair.zeros.first));
            else
                digital.add(ComplexPair(pole, std::conj(pole)),
                            ComplexPair(t(pair.zeros.first), t(pair.zeros.second)));
        },
        [&](const PoleZeroPair& pair) { digital.add(t(pair.poles.first), t(pair.zeros.first)); });
}

}  // namespace

// The tangent prewarps the cutoff, so that the analog frequency 1 lands exactly on fc. At fc =
// 0.25 f is 1, and a pole at -1 maps to 0.
LowPassTransform::LowPassTransform(double fc, LayoutBase& digital, const LayoutBase& analog)
    : f(std::tan(doublePi * fc)) {
    mapOneToOne([this](complex_t c) { return transform(c); }, digital, analog);
    // The normal frequency is passed on unmapped: 0 and pi are the points that stay put whatever
    // the cutoff.
    digital.setNormal(analog.getNormalW(), analog.getNormalGain());
}

complex_t LowPassTransform::transform(complex_t c) const {
    if (isInfinity(c)) return complex_t(-1, 0);
    c = f * c;
    return (1. + c) / (1. - c);
}

// The reciprocal factor and the minus sign in transform() turn the spectrum round: analog 0 goes
// to Nyquist and infinity to DC.
HighPassTransform::HighPassTransform(double fc, LayoutBase& digital, const LayoutBase& analog)
    : f(1. / std::tan(doublePi * fc)) {
    mapOneToOne([this](complex_t c) { return transform(c); }, digital, analog);
    // Reversed like the spectrum, so a prototype normalised at 0 is normalised here at pi.
    digital.setNormal(doublePi - analog.getNormalW(), analog.getNormalGain());
}

complex_t HighPassTransform::transform(complex_t c) const {
    if (isInfinity(c)) return complex_t(1, 0);
    c = f * c;
    return -(1. + c) / (1. - c);
}

namespace {

// The band edges stay this far (radians per sample) inside DC and Nyquist, where the transform's
// tangents would be 0 or infinite.
constexpr double minEdge = 1e-8;
constexpr double maxEdge = doublePi - 1e-8;

// Band edges in radians per sample, the upper from the unclamped lower, both kept inside (0, pi).
void bandEdges(double fc, double fw, double& lowerEdge, double& upperEdge) {
    const double ww = doubleTwoPi * fw;
    lowerEdge = doubleTwoPi * fc - ww / 2;
    upperEdge = lowerEdge + ww;
    // Clamping comes after both edges are known, so cutting one does not move the other. With fc =
    // 0.05 and fw = 0.2 the edges are -0.1 pi and 0.3 pi; the lower becomes 1e-8 and the upper
    // stays.
    if (lowerEdge < minEdge) lowerEdge = minEdge;
    if (upperEdge > maxEdge) upperEdge = maxEdge;
}

}  // namespace

BandPassTransform::BandPassTransform(double fc, double fw, LayoutBase& digital,
                                     const LayoutBase& analog) {
    bandEdges(fc, fw, lowerEdge, upperEdge);
    // a places the band's centre and b its width. Edges at pi/4 and 3 pi/4 give a = 0 and b = 1.
    a = std::cos((upperEdge + lowerEdge) * 0.5) / std::cos((upperEdge - lowerEdge) * 0.5);
    b = 1 / std::tan((upperEdge - lowerEdge) * 0.5);
    aSquared = a * a;
    bSquared = b * b;
    ab = a * b;
    twoAb = 2 * ab;

    mapLayout(
        digital, analog,
        [&](const PoleZeroPair& pair) {
            // Each analog root yields two digital ones, so a conjugate pair becomes two conjugate
            // pairs, four poles in all.
            const ComplexPair p = transform(pair.poles.first);
            const ComplexPair z = transform(pair.zeros.first);
            digital.addPoleZeroConjugatePairs(p.first, z.first);
            digital.addPoleZeroConjugatePairs(p.second, z.second);
        },
        [&](const PoleZeroPair& pair) {
            // The two images of the single pole form one digital pair by themselves, so no
            // conjugates are added.
            digital.add(transform(pair.poles.first), transform(pair.zeros.first));
        });

    const double wn = analog.getNormalW();
    // For wn = 0 this is the band's centre on the warped frequency scale: edges at pi/4 and 3 pi/4
    // have half-angle tangents whose product is 1, which gives pi/2.
    digital.setNormal(2 * std::atan(std::sqrt(std::tan((wn + lowerEdge) * 0.5) *
                                              std::tan((wn + upperEdge) * 0.5))),
                      analog.getNormalGain());
}

ComplexPair BandPassTransform::transform(complex_t c) const {
    // A zero at infinity becomes one zero at Nyquist and one at DC, the two ends a band pass
    // rejects.
    if (isInfinity(c)) return ComplexPair(-1, 1);

    c = (1. + c) / (1. - c);  // bilinear

    // The two digital roots solve a quadratic, and v becomes the square root of its discriminant.
    // With a = 0 and b = 1, analog 0 gives c = 1 and a discriminant of -16; dividing by d = 4
    // leaves -i and i, the band's centre.
    const double k = bSquared * (aSquared - 1);
    complex_t v = addmul(0, 4 * (k + 1), c);
    v += 8 * (k - 1);
    v *= c;
    v += 4 * (k + 1);
    v = std::sqrt(v);

    // u takes the negative square root before v is overwritten with the other numerator.
    complex_t u = -v;
    u = addmul(u, twoAb, c);
    u += twoAb;

    v = addmul(v, twoAb, c);
    v += twoAb;

    const complex_t d = 2 * (b - 1) * c + 2 * (b + 1);

    return ComplexPair(u / d, v / d);
}

BandStopTransform::BandStopTransform(double fc, double fw, LayoutBase& digital,
                                     const LayoutBase& analog) {
    bandEdges(fc, fw, lowerEdge, upperEdge);
    a = std::cos((upperEdge + lowerEdge) * 0.5) / std::cos((upperEdge - lowerEdge) * 0.5);
    // The tangent itself, where the band pass uses its reciprocal; transform() below is written
    // for this form.
    b = std::tan((upperEdge - lowerEdge) * 0.5);
    aSquared = a * a;
    bSquared = b * b;

    mapLayout(
        digital, analog,
        [&](const PoleZeroPair& pair) {
            const ComplexPair p = transform(pair.poles.first);
            ComplexPair z = transform(pair.zeros.first);
            // A zero at infinity maps to a double root: make it the conjugate pair on the circle.
            if (z.second == z.first) z.second = std::conj(z.first);
            digital.addPoleZeroConjugatePairs(p.first, z.first);
            digital.addPoleZeroConjugatePairs(p.second, z.second);
        },
        [&](const PoleZeroPair& pair) {
            digital.add(transform(pair.poles.first), transform(pair.zeros.first));
        });

    // Normalises at the end of the spectrum farther from the stop band: pi for fc = 0.1, DC for fc
    // = 0.3.
    digital.setNormal(fc < 0.25 ? doublePi : 0, analog.getNormalGain());
}

ComplexPair BandStopTransform::transform(complex_t c) const {
    // -1 is the bilinear limit at infinity. It leads to a ± i sqrt(1 - a^2), zeros on the unit
    // circle at the angle whose cosine is a, where the notch lies.
    if (isInfinity(c))
        c = -1;
    else
        c = (1. + c) / (1. - c);  // bilinear

    complex_t u = addmul(0, 4 * (bSquared + aSquared - 1), c);
    u += 8 * (bSquared - aSquared + 1);
    u *= c;
    u += 4 * (bSquared + aSquared - 1);
    u = std::sqrt(u);

    // v has to be formed before u is halved in place, as both start from the same square root with
    // opposite signs.
    complex_t v = u * -.5;
    v += a;
    v = addmul(v, -a, c);

    u *= .5;
    u += a;
    u = addmul(u, -a, c);

    const complex_t d = (b + 1) + (b - 1) * c;

    return ComplexPair(u / d, v / d);
}

}  // namespace Dsp
