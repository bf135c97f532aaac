// Writes docs/designs.md from the library's own design table: for each design the parameters it
// reads (unit, default, accepted range) and the ones it ignores. With --check FILE it compares
// instead and fails when FILE is not current.
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/tessel/design_inputs.h"
#include "api/tessel/design_table.h"
#include "api/tessel/parameter_rules.h"

using namespace Vexa::Tessel;

namespace {

constexpr const char* familyNames[] = {"RBJ",        "Bessel",      "Butterworth",
                                       "ChebyshevI", "ChebyshevII", "Elliptic",
                                       "Legendre",   "Custom",      "Notch"};
constexpr const char* typeNames[] = {"LowPass",   "HighPass", "BandPass", "BandPass1",
                                     "BandPass2", "BandStop", "LowShelf", "HighShelf",
                                     "BandShelf", "AllPass",  "TwoPole",  "OnePole"};

// One parameter a design reads, as the page describes it.
struct Read {
    const DesignEntry& design;
    ParameterNames name;
    bool hasDefault;
    double defaultValue;
    int maxOrder;
};

// The table's columns; a new column is one more entry.
const std::vector<std::pair<const char*, std::function<std::string(const Read&)>>> columns = {
    {"Parameter", [](const Read& r) { return std::string(parameterName(r.name)); }},
    {"Unit",
     [](const Read& r) {
         const std::string unit = parameterUnit(r.name);
         return unit.empty() ? std::string("-") : unit.substr(1);
     }},
    {"Default",
     [](const Read& r) { return r.hasDefault ? formatNumber(r.defaultValue) : "required"; }},
    {"Accepted",
     [](const Read& r) {
         return acceptedRange(r.design.family, r.design.type, r.name, r.maxOrder);
     }},
};

// What the set's values mean beyond the table, for the designs that move or build them.
std::string note(const DesignEntry& e) {
    if (e.family == FamilyType::Notch)
        return "Every filter type builds this notch: zeros on the unit circle and poles at radius "
               "0.98, both at the angle of Frequency.";
    if (e.family == FamilyType::Bessel &&
        (e.type == FilterType::LowPass || e.type == FilterType::HighPass))
        return "Frequency is the -3 dB point: the design moves its cutoff by the order's "
               "correction factor (Order is then required).";
    if ((e.family == FamilyType::ChebyshevI || e.family == FamilyType::ChebyshevII) &&
        (e.type == FilterType::LowShelf || e.type == FilterType::HighShelf ||
         e.type == FilterType::BandShelf))
        return "A Gain of 0 dB, or a boost shallower than 0.001 dB, gives the flat response.";
    if (e.family == FamilyType::Bessel && e.type == FilterType::BandPass)
        return "Frequency and BandwidthHz give the band edges Frequency -+ BandwidthHz / 2; the "
               "design takes their geometric centre and scales the bandwidth like a cutoff.";
    return "";
}

std::vector<Read> readsOf(const DesignEntry& e) {
    const auto filter = e.make();
    int maxOrder = 0;
    for (int i = 0; i < filter->getNumParams(); ++i)
        if (filter->getParamInfo(i).getId() == Dsp::ParamID::Order)
            maxOrder = static_cast<int>(filter->getParamInfo(i).getMaxValue());
    std::vector<Read> reads;
    for (const DesignRead& r : designReads(e))
        reads.push_back({e, r.name, !r.required, r.defaultValue, maxOrder});
    return reads;
}

std::string page() {
    std::ostringstream out;
    out << "# The designs\n\n"
           "Generated from the library's design table by `docs/designs_page.cpp`; do not edit.\n"
           "Regenerate with `build/default/docs/vexa_designs_page > docs/designs.md`.\n\n"
           "`FilterFactoryNet::CreateFilter(family, type, set)` starts from the design's defaults "
           "and takes every parameter the set holds and the design reads; it ignores the others. "
           "`FilterNet::Redesign` reads a set the same way.\n\n"
           "Every value must be finite. A value outside its accepted range throws "
           "`Vexa::ArgumentOutOfRangeError` naming the parameter, its value and the range for the "
           "other values of the set. After the design, a filter whose coefficients are not "
           "finite, whose response is not finite at DC, at half the sample rate or at its own "
           "frequencies, or (except the custom sections, whose poles the caller places) that has "
           "a pole on or outside the unit circle is refused the same way, with every parameter "
           "that leads there; so is a design the core cannot complete (a root search that does "
           "not converge). A frequency so low against the sample rate that a pole rounds onto the "
           "unit circle is refused there.\n";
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
            for (const auto& column : columns) out << " " << column.second(r) << " |";
            out << "\n";
        }
        out << "\nIgnored:";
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
        std::cerr << "usage: vexa_designs_page [--check FILE]\n";
        return 2;
    }
    std::cout << text;
    return 0;
}
