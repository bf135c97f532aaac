// The coefficient export interface for Python: export filters and their fixed-point words.
#include "vexa/quillon.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "bindings.h"

namespace VexaPython {

namespace py = pybind11;
using namespace Vexa::Quillon;

namespace {

py::dict sectionDict(const FilterCoefficients& c) {
    py::dict words;
    words["b0"] = c.UintB0();
    words["b1"] = c.UintB1();
    words["b2"] = c.UintB2();
    words["a1"] = c.UintA1();
    words["a2"] = c.UintA2();
    py::dict section;
    section["b0"] = c.B0();
    section["b1"] = c.B1();
    section["b2"] = c.B2();
    section["a1"] = c.A1();
    section["a2"] = c.A2();
    section["words"] = words;
    return section;
}

template <class Design>
void bindDesign(py::module_& m, const char* name) {
    // Pickled as its four arguments, from which the same words follow.
    py::class_<Design, Filter>(m, name)
        .def(py::init<std::int32_t, double, double, double>(), py::arg("order"),
             py::arg("sample_rate"), py::arg("cutoff"), py::arg("scale"))
        .def(py::pickle(
            [](const Design& d) {
                return py::make_tuple(d.Order(), d.SampleRate(), d.CutoffFrequency(), d.Scale());
            },
            [](const py::tuple& t) {
                return Design(t[0].cast<std::int32_t>(), t[1].cast<double>(), t[2].cast<double>(),
                              t[3].cast<double>());
            }));
}

}  // namespace

void bindQuillon(py::module_& m) {
    py::class_<Filter>(m, "Filter", "An export filter: order, sample rate (Hz), cutoff (Hz), gain.")
        .def_property_readonly("order", &Filter::Order)
        .def_property_readonly("sample_rate", &Filter::SampleRate)
        .def_property_readonly("cutoff", &Filter::CutoffFrequency)
        .def_property_readonly("scale", &Filter::Scale)
        .def_property_readonly("sections", [](const Filter& f) {
            py::list sections;
            for (const FilterCoefficients& c : f.GetBiQuads()) sections.append(sectionDict(c));
            return sections;
        });
    bindDesign<ButterworthFilterLowPass>(m, "ButterworthFilterLowPass");
    bindDesign<ButterworthFilterHighPass>(m, "ButterworthFilterHighPass");
    bindDesign<BesselFilterLowPass>(m, "BesselFilterLowPass");
    bindDesign<BesselFilterHighPass>(m, "BesselFilterHighPass");

    m.def(
        "find_filter",
        [](const std::vector<std::array<std::uint64_t, 5>>& words,
           const std::vector<const Filter*>& candidates) {
            std::vector<FilterCoefficients> coefficients;
            for (const auto& w : words) coefficients.emplace_back(w[0], w[1], w[2], w[3], w[4]);
            std::vector<Filter> filters;
            for (const Filter* f : candidates) {
                if (!f) throw py::type_error("candidates must be export filters, not None");
                filters.push_back(*f);
            }
            return Filter::FindFilter(coefficients, filters);
        },
        py::arg("words"), py::arg("candidates"),
        "Words: one (b0, b1, b2, a1, a2) per section. The index of the first candidate whose "
        "sections have these words, or -1.");
}

}  // namespace VexaPython
