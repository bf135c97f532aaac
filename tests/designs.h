// Builds core designs by the family and type names of the reference tables, and their slot
// values from a reference row.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "api/tessel/design/design_table.h"
#include "core/filter.h"
#include "reference.h"

namespace designs {

using Vexa::Tessel::designTableDetail::make;

// The library's own design of a family and type given by their reference names; null when the
// family does not offer the type.
inline std::unique_ptr<Dsp::Filter> byName(const std::string& family, const std::string& type) {
    using Vexa::Tessel::FamilyType;
    using Vexa::Tessel::FilterType;
    static const std::map<std::string, FamilyType> families = {
        {"butterworth", FamilyType::Butterworth}, {"chebyshev1", FamilyType::ChebyshevI},
        {"chebyshev2", FamilyType::ChebyshevII},  {"elliptic", FamilyType::Elliptic},
        {"bessel", FamilyType::Bessel},           {"legendre", FamilyType::Legendre}};
    static const std::map<std::string, FilterType> types = {
        {"lowpass", FilterType::LowPass},    {"highpass", FilterType::HighPass},
        {"bandpass", FilterType::BandPass},  {"bandstop", FilterType::BandStop},
        {"lowshelf", FilterType::LowShelf},  {"highshelf", FilterType::HighShelf},
        {"bandshelf", FilterType::BandShelf}};
    const auto f = families.find(family);
    const auto t = types.find(type);
    if (f == families.end() || t == types.end()) return nullptr;
    const Vexa::Tessel::DesignEntry* entry = Vexa::Tessel::findDesign(f->second, t->second);
    return entry ? entry->make() : nullptr;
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
