/*
 * Converts a second-order section between coefficients, poles with zeros, and frequency response.
 * The setters build on one another and end in setCoefficients, which overwrites all six members,
 * so a gain has to be applied after the roots. In the other direction, BiquadPoleState solves the
 * two quadratics through the raw getters, and getPoleZeros drops the gain it finds.
 */
#include "core/engine/biquad.h"

#include <cmath>

namespace Dsp {

std::pair<complex_t, complex_t> BiquadBase::responseTerms(const complex_t& czn1,
                                                          const complex_t& czn2) const {
    // The getters multiply a0 back in, so dividing by it here yields the normalised terms.
    const double ra0 = getA0();
    complex_t ct(getB0() / ra0);
    ct = addmul(ct, getB1() / ra0, czn1);
    ct = addmul(ct, getB2() / ra0, czn2);
    complex_t cb(1);
    cb = addmul(cb, getA1() / ra0, czn1);
    cb = addmul(cb, getA2() / ra0, czn2);
    return {ct, cb};
}

complex_t BiquadBase::response(double normalizedFrequency) const {
    const auto [czn1, czn2] = unitDelays(normalizedFrequency);
    const auto [numerator, denominator] = responseTerms(czn1, czn2);
    return numerator / denominator;
}

std::vector<PoleZeroPair> BiquadBase::getPoleZeros() const {
    const BiquadPoleState bps(*this);
    return {PoleZeroPair(bps.poles.first, bps.zeros.first, bps.poles.second, bps.zeros.second)};
}

// Given a0 = 2, a1 = 1, b0 = 4, it stores 2, 0.5 and 2.
void BiquadBase::setCoefficients(double a0_, double a1_, double a2_, double b0_, double b1_,
                                 double b2_) {
    a0 = a0_;
    a1 = a1_ / a0_;
    a2 = a2_ / a0_;
    b0 = b0_ / a0_;
    b1 = b1_ / a0_;
    b2 = b2_ / a0_;
}

// Imaginary parts are ignored; pole 0.5 with zero -1 gives a1 = -0.5, b1 = 1.
void BiquadBase::setOnePole(complex_t pole, complex_t zero) {
    setCoefficients(1, -pole.real(), 0, 1, -zero.real(), 0);
}

void BiquadBase::setTwoPole(complex_t pole1, complex_t zero1, complex_t pole2, complex_t zero2) {
    // A root with a non-zero imaginary part stands for a conjugate pair; the second is not read.
    double aa1, aa2, bb1, bb2;
    if (pole1.imag() != 0) {
        // Pole 0.5+0.5i gives a1 = -1 and a2 = 0.5, the squared magnitude.
        aa1 = -2 * pole1.real();
        aa2 = std::norm(pole1);
    } else {
        aa1 = -(pole1.real() + pole2.real());
        aa2 = pole1.real() * pole2.real();
    }
    if (zero1.imag() != 0) {
        bb1 = -2 * zero1.real();
        bb2 = std::norm(zero1);
    } else {
        bb1 = -(zero1.real() + zero2.real());
        bb2 = zero1.real() * zero2.real();
    }
    setCoefficients(1, aa1, aa2, 1, bb1, bb2);
}

void BiquadBase::setPoleZeroPair(const PoleZeroPair& pair) {
    if (pair.isSinglePole())
        setOnePole(pair.poles.first, pair.zeros.first);
    else
        setTwoPole(pair.poles.first, pair.zeros.first, pair.poles.second, pair.zeros.second);
}

void BiquadBase::setPoleZeroForm(const BiquadPoleState& bps) {
    setPoleZeroPair(bps);
    // The numerator leads with 1 until here, so b0/a0 becomes the gain.
    applyScale(bps.gain);
}

void BiquadBase::setIdentity() { setCoefficients(1, 0, 0, 1, 0, 0); }

void BiquadBase::applyScale(double scale) {
    b0 *= scale;
    b1 *= scale;
    b2 *= scale;
}

BiquadPoleState::BiquadPoleState(const BiquadBase& s) {
    const double a0 = s.getA0();
    const double a1 = s.getA1();
    const double a2 = s.getA2();
    const double b0 = s.getB0();
    const double b1 = s.getB1();
    const double b2 = s.getB2();

    // First order: both second roots stay zero, which isSinglePole later relies on.
    if (a2 == 0 && b2 == 0) {
        poles.first = -a1 / a0;
        zeros.first = -b1 / b0;
    } else {
        {
            // The complex root admits a negative discriminant: 1, -1, 0.5 gives d = i and poles
            // 0.5-0.5i, 0.5+0.5i.
            const complex_t d = std::sqrt(complex_t(a1 * a1 - 4 * a0 * a2, 0));
            poles.first = -(a1 + d) / (2 * a0);
            poles.second = (d - a1) / (2 * a0);
        }
        {
            const complex_t d = std::sqrt(complex_t(b1 * b1 - 4 * b0 * b2, 0));
            zeros.first = -(b1 + d) / (2 * b0);
            zeros.second = (d - b1) / (2 * b0);
        }
    }
    gain = b0 / a0;
}

}  // namespace Dsp
