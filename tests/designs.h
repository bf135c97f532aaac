// Builds core designs by the family and type names of the reference tables, and their slot
// values from a reference row.
#pragma once

#include <memory>
#include <string>

#include "core/design.h"
#include "core/filter.h"
#include "reference.h"

namespace designs {

template <class Design>
std::unique_ptr<Dsp::Filter> make() {
    return std::make_unique<Dsp::FilterDesign<Design, 1, Dsp::DirectFormII>>();
}

// The seven (or fewer) designs of a family, by reference type name; null when absent.
template <template <int> class LowPass, template <int> class HighPass,
          template <int> class BandPass, template <int> class BandStop, int N>
std::unique_ptr<Dsp::Filter> passStop(const std::string& type) {
    if (type == "lowpass") return make<LowPass<N>>();
    if (type == "highpass") return make<HighPass<N>>();
    if (type == "bandpass") return make<BandPass<N>>();
    if (type == "bandstop") return make<BandStop<N>>();
    return nullptr;
}

inline std::unique_ptr<Dsp::Filter> byName(const std::string& family, const std::string& type) {
    if (family == "butterworth") {
        namespace D = Dsp::Butterworth::Design;
        if (type == "lowshelf") return make<D::LowShelf<50>>();
        if (type == "highshelf") return make<D::HighShelf<50>>();
        if (type == "bandshelf") return make<D::BandShelf<50>>();
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 50>(type);
    }
    if (family == "chebyshev1") {
        namespace D = Dsp::ChebyshevI::Design;
        if (type == "lowshelf") return make<D::LowShelf<50>>();
        if (type == "highshelf") return make<D::HighShelf<50>>();
        if (type == "bandshelf") return make<D::BandShelf<50>>();
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 50>(type);
    }
    if (family == "chebyshev2") {
        namespace D = Dsp::ChebyshevII::Design;
        if (type == "lowshelf") return make<D::LowShelf<50>>();
        if (type == "highshelf") return make<D::HighShelf<50>>();
        if (type == "bandshelf") return make<D::BandShelf<50>>();
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 50>(type);
    }
    if (family == "elliptic") {
        namespace D = Dsp::Elliptic::Design;
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 50>(type);
    }
    if (family == "legendre") {
        namespace D = Dsp::Legendre::Design;
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 25>(type);
    }
    if (family == "bessel") {
        namespace D = Dsp::Bessel::Design;
        if (type == "lowshelf") return make<D::LowShelf<25>>();
        return passStop<D::LowPass, D::HighPass, D::BandPass, D::BandStop, 25>(type);
    }
    return nullptr;
}

inline bool isBand(const std::string& type) {
    return type == "bandpass" || type == "bandstop" || type == "bandshelf";
}
inline bool isShelf(const std::string& type) { return type.find("shelf") != std::string::npos; }

// Slot values: sample rate, order, frequency, [bandwidth], [gain], then the family's values.
inline Dsp::Params params(const std::string& family, const std::string& type, int order, double fs,
                          double freq, double bw, double gainDb, double rippleDb, double stopDb,
                          double rolloff) {
    Dsp::Params p;
    p.clear();
    int slot = 0;
    p[slot++] = fs;
    p[slot++] = order;
    p[slot++] = freq;
    if (isBand(type)) p[slot++] = bw;
    if (isShelf(type)) p[slot++] = gainDb;
    if (family == "chebyshev1" || family == "elliptic") p[slot++] = rippleDb;
    if (family == "chebyshev2") p[slot++] = stopDb;
    if (family == "elliptic") p[slot++] = rolloff;
    return p;
}

inline Dsp::Params params(const reference::Row& r) {
    return params(r.str("family"), r.str("type"), static_cast<int>(r.num("order")), r.num("fs"),
                  r.num("freq"), r.num("bw"), r.num("gain_db"), r.num("ripple_db"),
                  r.num("stop_db"), r.num("rolloff"));
}

}  // namespace designs
