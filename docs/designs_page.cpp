// Writes docs/designs.md from the library's own design table: for each design the parameters it
// reads (unit, default, accepted range) and the ones it ignores. With --check FILE it compares
// instead and fails when FILE is not current; --json writes the same table as data (the web
// module's design table), enumerators as numbers and infinite limits as null.
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/tessel/design/design_inputs.h"
#include "api/tessel/design/design_table.h"
#include "api/tessel/design/parameter_rules.h"

using namespace Vexa::Tessel;

namespace {

// A "|" inside a cell would end it: Markdown tables take it escaped.
std::string tableCell(std::string text) {
    for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2))
        text.insert(at, 1, '\\');
    return text;
}

constexpr const char* familyNames[] = {"RBJ",        "Bessel",      "Butterworth",
                                       "ChebyshevI", "ChebyshevII", "Elliptic",
                                       "Legendre",   "Custom",      "Notch"};
constexpr const char* typeNames[] = {"LowPass",   "HighPass", "BandPass", "BandPass1",
                                     "BandPass2", "BandStop", "LowShelf", "HighShelf",
                                     "BandShelf", "AllPass",  "TwoPole",  "OnePole"};

// The cookbook band pass and band stop sections take Bandwidth as their Q (alpha = sin(w0) /
// (2 Bandwidth)); only the band shelf reads it in octaves.
bool bandwidthIsQ(const DesignEntry& e) {
    return e.family == FamilyType::RBJ &&
           (e.type == FilterType::BandPass1 || e.type == FilterType::BandPass2 ||
            e.type == FilterType::BandStop);
}

// Norm's values by the names Python, the command line and the JavaScript module take (scipy's),
// in the order of BesselNorm's enumerators; the default is Magnitude.
constexpr const char* normChoices[] = {"mag", "phase", "delay"};
constexpr const char* normDefault = "mag";

// One parameter a design reads, as the page describes it.
struct Read {
    const DesignEntry& design;
    ParameterNames name;
    bool hasDefault;
    double defaultValue;
    int maxOrder;
    const char* defaultText = "required";  // without a default
};

// The unit a value is written with ("Hz", "" for none), or "a Q" for a Bandwidth the design
// reads as a Q.
std::string unitOf(const Read& r) {
    if (r.name == ParameterNames::Bandwidth && bandwidthIsQ(r.design)) return "a Q";
    const std::string unit = parameterUnit(r.name);
    return unit.empty() ? unit : unit.substr(1);
}

// The table's columns; a new column is one more entry.
const std::vector<std::pair<const char*, std::function<std::string(const Read&)>>> columns = {
    {"Parameter", [](const Read& r) { return std::string(parameterName(r.name)); }},
    {"Unit",
     [](const Read& r) {
         const std::string unit = unitOf(r);
         if (unit == "a Q") return std::string("- (a Q)");
         return unit.empty() ? std::string("-") : unit;
     }},
    {"Default",
     [](const Read& r) {
         if (r.name == ParameterNames::Norm) return std::string(normDefault);
         return r.hasDefault ? formatNumber(r.defaultValue) : std::string(r.defaultText);
     }},
    {"Accepted",
     [](const Read& r) {
         return acceptedRange(r.design.family, r.design.type, r.name, r.maxOrder);
     }},
};

// What the set's values mean beyond the table, for the designs that move or build them.
std::string note(const DesignEntry& e) {
    if (e.family == FamilyType::Elliptic)
        return "StopDb, when set (and Rolloff not), fixes the stop-band attenuation exactly: the "
               "design takes the transition width whose highest stop-band lobe is StopDb down at "
               "the order and ripple. Setting both StopDb and Rolloff is refused; with neither, "
               "Rolloff's default sets the transition width.";
    if (bandwidthIsQ(e))
        return "Bandwidth is the section's Q, not a width in octaves: alpha = sin(w0) / (2 "
               "Bandwidth), so the -3 dB points lie about Frequency / Bandwidth apart (Bandwidth 1 "
               "is 1.77 dB down an octave either side of Frequency, not 3 dB).";
    if (e.family == FamilyType::Notch)
        return "Every filter type builds this notch: zeros on the unit circle at the angle of "
               "Frequency. Without Q, poles at radius 0.98 at the same angle (a 50 Hz notch at 48 "
               "kHz is 13 dB down at 100 Hz). With Q, the second-order notch whose -3.01 dB points "
               "lie Frequency / Q apart, with 0 dB at DC and half the sample rate.";
    if (e.family == FamilyType::Bessel &&
        (e.type == FilterType::LowPass || e.type == FilterType::HighPass))
        return "Norm says what Frequency is: Magnitude (the default) its -3.01 dB (half-power) "
               "point at every order and frequency, Phase the poles' geometric mean magnitude (the "
               "phase's asymptotes those of the Butterworth design, near -Order pi / 4 at "
               "Frequency), Delay the prototype's natural scaling (a group delay of 1 s at "
               "DC at 1 rad/s, which the bilinear transform maps onto Frequency), as scipy's "
               "bessel(norm=). The prototype keeps its natural scaling: the design is run at the "
               "cutoff that puts the chosen point on Frequency in the prewarped domain. Order is "
               "required when Frequency is set.";
    if ((e.family == FamilyType::ChebyshevI || e.family == FamilyType::ChebyshevII) &&
        (e.type == FilterType::LowShelf || e.type == FilterType::HighShelf ||
         e.type == FilterType::BandShelf))
        return "A Gain of 0 dB, or a boost shallower than 0.001 dB, gives the flat response.";
    if (e.family == FamilyType::Bessel &&
        (e.type == FilterType::BandPass || e.type == FilterType::BandStop))
        return "Norm says what the band edges Frequency -+ BandwidthHz / 2 are: Magnitude (the "
               "default) the -3.01 dB (half-power) points of the digital response at every order, "
               "Phase and Delay the band transform of scipy's bessel(norm=\"phase\") and "
               "(norm=\"delay\") prototypes. The prototype keeps its natural scaling: the design "
               "is run on the band with the same prewarped centre and the width the norm needs.";
    return "";
}

// What the design's response does, each within 0.01 dB for every accepted set (the design scan,
// tests/fuzz/design_scan.cpp, measures them).
std::string promises(const DesignEntry& e) {
    using F = FamilyType;
    using T = FilterType;
    const bool band = e.type == T::BandPass || e.type == T::BandStop;
    const std::string at =
        band ? "on both band edges (Frequency -+ BandwidthHz / 2)" : "at Frequency";
    const std::string passEnd = e.type == T::LowPass    ? "at DC"
                                : e.type == T::HighPass ? "at half the sample rate"
                                : e.type == T::BandPass ? "at the band's centre"
                                                        : "at DC and half the sample rate";
    switch (e.family) {
        case F::Butterworth:
        case F::Bessel:
        case F::Legendre:
        case F::ChebyshevI:
        case F::ChebyshevII:
        case F::Elliptic:
            if (e.type == T::LowShelf || e.type == T::HighShelf || e.type == T::BandShelf) {
                const std::string end = e.type == T::LowShelf    ? "DC"
                                        : e.type == T::HighShelf ? "half the sample rate"
                                                                 : "the band's centre";
                if (e.family == F::ChebyshevI || e.family == F::ChebyshevII)
                    return std::string("Gain at ") + end + " within the ripple depth (" +
                           (e.family == F::ChebyshevI ? "RippleDb" : "StopDb") +
                           ") toward 0 dB, 0 dB at the other end(s), never beyond Gain nor "
                           "across 0 dB.";
                return "Gain at " + end + ", 0 dB at the other end(s).";
            }
            if (e.family == F::ChebyshevI)
                return "-RippleDb " + at + "; the pass band between -RippleDb and 0 dB (0 dB " +
                       passEnd + " at odd orders, -RippleDb at even ones).";
            if (e.family == F::Elliptic)
                return "-RippleDb " + at + "; the pass band between -RippleDb and 0 dB (0 dB " +
                       passEnd +
                       " at odd orders, -RippleDb at even ones); low and high passes: the stop "
                       "band attenuated by at least StopDb (or the attenuation the degree "
                       "equation gives for Order, RippleDb and Rolloff) from its edge on, exactly "
                       "that at the edge.";
            if (e.family == F::ChebyshevII)
                return "-StopDb " + at +
                       " (the stop band's edge) and at most -StopDb across the "
                       "stop band; 0 dB " +
                       passEnd + ".";
            if (e.family == F::Bessel)
                return "-3.01 dB " + at + " (Norm Magnitude); 0 dB " + passEnd +
                       ", never above 0 dB.";
            return "-3.01 dB " + at + "; 0 dB " + passEnd + ", never above 0 dB.";
        case F::RBJ:
            switch (e.type) {
                case T::LowPass:
                    return "0 dB at DC; |H| = Q at Frequency.";
                case T::HighPass:
                    return "0 dB at half the sample rate; |H| = Q at Frequency.";
                case T::BandPass1:
                    return "|H| = Bandwidth (its Q) at Frequency, the peak.";
                case T::BandPass2:
                    return "0 dB at Frequency, the peak.";
                case T::BandStop:
                    return "A zero at Frequency (at least 100 dB down); 0 dB at DC and half the "
                           "sample "
                           "rate.";
                case T::LowShelf:
                    return "Gain at DC, Gain / 2 at Frequency, 0 dB at half the sample rate.";
                case T::HighShelf:
                    return "0 dB at DC, Gain / 2 at Frequency, Gain at half the sample rate.";
                case T::BandShelf:
                    return "Gain at Frequency; 0 dB at DC and half the sample rate.";
                default:
                    return "0 dB at every frequency.";
            }
        case F::Notch:
            return "A zero at Frequency (at least 100 dB down); with Q, 0 dB at DC.";
        default:
            return "";
    }
}

std::vector<Read> readsOf(const DesignEntry& e) {
    const auto filter = e.make();
    int maxOrder = 0;
    for (int i = 0; i < filter->getNumParams(); ++i)
        if (filter->getParamInfo(i).getId() == Dsp::ParamID::Order)
            maxOrder = static_cast<int>(filter->getParamInfo(i).getMaxValue());
    std::vector<Read> reads;
    for (const DesignRead& r : designReads(e))
        reads.push_back({e, r.name, !r.required && !r.onlyWhenSet, r.defaultValue, maxOrder,
                         r.onlyWhenSet ? "not set" : "required"});
    return reads;
}

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

std::string jsonNumber(double value) { return std::isinf(value) ? "null" : formatNumber(value); }

std::string json() {
    std::ostringstream out;
    const char* designSeparator = "[";
    for (const DesignEntry& e : designTable()) {
        const auto filter = e.make();
        const bool notch = e.family == FamilyType::Notch;
        out << designSeparator << "\n{\"family\": " << static_cast<int>(e.family)
            << ", \"type\": " << static_cast<int>(e.type)
            << ", \"title\": " << jsonText(notch ? "Notch" : filter->getName())
            << ", \"note\": " << jsonText(note(e)) << ", \"promises\": " << jsonText(promises(e))
            << ", \"parameters\": [";
        designSeparator = ",";
        const char* separator = "";
        for (const Read& r : readsOf(e)) {
            const AcceptedBounds b = acceptedBounds(e.family, e.type, r.name, r.maxOrder);
            const bool norm = r.name == ParameterNames::Norm;
            std::string defaultText = r.hasDefault ? formatNumber(r.defaultValue) : "null";
            if (norm) defaultText = jsonText(normDefault);
            out << separator << "\n  {\"id\": " << static_cast<int>(r.name)
                << ", \"unit\": " << jsonText(unitOf(r)) << ", \"default\": " << defaultText
                << ", \"required\": "
                << (!r.hasDefault && std::string(r.defaultText) == "required" ? "true" : "false")
                << ", \"min\": " << jsonNumber(b.lo) << ", \"max\": " << jsonNumber(b.hi)
                << ", \"minInclusive\": " << (b.loIncluded ? "true" : "false")
                << ", \"maxInclusive\": " << (b.hiIncluded ? "true" : "false")
                << ", \"relative\": " << (b.relative ? "true" : "false") << ", \"accepted\": "
                << jsonText(acceptedRange(e.family, e.type, r.name, r.maxOrder));
            if (norm) {
                const char* choiceSeparator = ", \"choices\": [";
                for (const char* choice : normChoices) {
                    out << choiceSeparator << jsonText(choice);
                    choiceSeparator = ", ";
                }
                out << "]";
            }
            out << "}";
            separator = ",";
        }
        out << "]}";
    }
    out << "\n]\n";
    return out.str();
}

std::string page() {
    std::ostringstream out;
    out << "# The designs\n\n"
           "Generated from the library's design table by `docs/designs_page.cpp`; do not edit.\n"
           "Regenerate with `build/default/docs/vexa_designs_page > docs/designs.md`.\n\n"
           "`FilterFactoryNet::CreateFilter(family, type, set)` starts from the design's defaults "
           "and takes every parameter the set holds and the design reads; the C++ factory "
           "ignores the others (they stay in the set). Python (`vexa.design`, `redesign`), the "
           "command line and the JavaScript module refuse a parameter the design does not read, "
           "naming those it reads. `FilterNet::Redesign` reads a set the same way.\n\n"
           "Norm is a `BesselNorm` (`ParamsNet::Norm`); Python, the command line and the "
           "JavaScript module take its scipy names \"mag\", \"phase\" and \"delay\".\n\n"
           "Every value must be finite. A value outside its accepted range throws "
           "`Vexa::ArgumentOutOfRangeError` naming the parameter, its value and the range for the "
           "other values of the set. After the design, a filter whose coefficients are not "
           "finite, whose response is not finite at DC, at half the sample rate or at its own "
           "frequencies, whose gain at DC or half the sample rate is above 1e154 (its square, "
           "the power response, would not be finite: custom sections with a zero at 1e300), or "
           "(except the custom sections, whose poles the caller places) that has "
           "a pole on or outside the unit circle is refused the same way, with every parameter "
           "that leads there; so is a design the core cannot complete (a root search that does "
           "not converge), one whose rounding noise in double precision, predicted from each "
           "section's noise gain at 2^-53, would be above -60 dB of a full-scale input at the "
           "output (high orders with narrow transitions: the output would be wrong by more than "
           "0.1%), and one whose response misses a level it promises at its own frequencies by "
           "more than 0.001 dB. Every design below -60 dB is accepted, and "
           "`FilterNet::PredictedRoundingNoiseDb()` reports its prediction (Python: "
           "`Filter.predicted_rounding_noise_db`, with a `vexa.PrecisionWarning` above -120 dB; "
           "the command line: a note on standard error): the RMS error of the output, relative "
           "to a full-scale input, stays below it (a Chebyshev I low pass of order 50 at 6 kHz, "
           "48 kHz, RippleDb 0.5: -101.8 dB, its output within 1e-4 of an exact run).\n\n"
           "Each design's promises are stated below; every accepted set keeps them within "
           "0.01 dB. The accepted ranges hold the limits where that stays true in double "
           "precision, each with its reason.\n";
    for (const DesignEntry& e : designTable()) {
        const auto filter = e.make();
        const bool notch = e.family == FamilyType::Notch;
        out << "\n## " << (notch ? "Notch" : filter->getName())
            << "\n\n`FamilyType::" << familyNames[static_cast<int>(e.family)] << "`, "
            << (notch ? std::string("every `FilterType`")
                      : std::string("`FilterType::") + typeNames[static_cast<int>(e.type)] + "`")
            << "\n\n";
        const std::string n = note(e);
        if (!n.empty()) out << n << "\n\n";
        const std::string p = promises(e);
        if (!p.empty()) out << "Promises (within 0.01 dB): " << p << "\n\n";
        const std::vector<Read> reads = readsOf(e);
        std::string header = "|", rule = "|";
        for (const auto& column : columns) {
            header += std::string(" ") + column.first + " |";
            rule += "---|";
        }
        out << header << "\n" << rule << "\n";
        std::vector<bool> read(parameterNameCount, false);
        for (const Read& r : reads) {
            read[static_cast<std::size_t>(r.name)] = true;
            out << "|";
            for (const auto& column : columns) out << " " << tableCell(column.second(r)) << " |";
            out << "\n";
        }
        out << "\nNot read:";
        const char* separator = " ";
        for (int i = 0; i < parameterNameCount; ++i)
            if (!read[static_cast<std::size_t>(i)]) {
                out << separator << parameterName(static_cast<ParameterNames>(i));
                separator = ", ";
            }
        out << ".\n";
    }
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--json") {
        std::cout << json();
        return 0;
    }
    const std::string text = page();
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream in(argv[2]);
        std::stringstream current;
        current << in.rdbuf();
        if (current.str() == text) return 0;
        std::cerr << argv[2]
                  << " is not current: regenerate it with "
                     "build/default/docs/vexa_designs_page > docs/designs.md\n";
        return 1;
    }
    if (argc != 1) {
        std::cerr << "usage: vexa_designs_page [--check FILE | --json]\n";
        return 2;
    }
    std::cout << text;
    return 0;
}
