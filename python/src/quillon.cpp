// The coefficient export interface for Python: export filters and their fixed-point words, the
// words of any sections, the fixed-point cascade and the quantisation report.
#include "vexa/quillon.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "arrays.h"
#include "bindings.h"

namespace VexaPython {

namespace py = pybind11;
using namespace Vexa::Quillon;

namespace {

// One section as Python sees it: the coefficients as floats at the top level and, under "words",
// the unsigned integers that encode them, with the same five keys. There is no a0 in either.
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

using WordList = std::vector<std::array<std::uint64_t, 5>>;

// Each entry is read in the order b0, b1, b2, a1, a2, the order that the Python callers must use
// as well. No words give an empty vector.
std::vector<FilterCoefficients> coefficientsOf(const WordList& words) {
    std::vector<FilterCoefficients> coefficients;
    for (const auto& w : words) coefficients.emplace_back(w[0], w[1], w[2], w[3], w[4]);
    return coefficients;
}

using IntArray = py::array_t<std::int32_t, py::array::c_style>;

// A view of the array's memory, not a copy, so it is valid only while the array lives. The c_style
// flag of IntArray is what allows a plain pointer and length to describe it, whatever its shape.
std::span<const std::int32_t> samplesOf(const IntArray& a) {
    return {a.data(), static_cast<std::size_t>(a.size())};
}

// Shared by the four designs, which differ only in their C++ type and Python name. Filter is named
// as the base, so Python objects of these classes inherit its properties and are accepted where a
// Filter is expected.
template <class Design>
void bindDesign(py::module_& m, const char* name) {
    // Pickled as its four arguments, from which the same words follow.
    py::class_<Design, Filter>(m, name)
        .def(py::init<std::int32_t, double, double, double>(), py::arg("order"),
             py::arg("sample_rate"), py::arg("cutoff"), py::arg("scale"))
        .def(py::pickle(
            [](const Design& d) {
                // The order matches the constructor's parameters, and the function below reads the
                // tuple back by the same positions.
                return py::make_tuple(d.Order(), d.SampleRate(), d.CutoffFrequency(), d.Scale());
            },
            [](const py::tuple& t) {
                return Design(t[0].cast<std::int32_t>(), t[1].cast<double>(), t[2].cast<double>(),
                              t[3].cast<double>());
            }));
}

}  // namespace

void bindQuillon(py::module_& m) {
    // Must be registered before the bindDesign calls: pybind11 refuses a class whose base type it
    // does not know yet, and the import would fail. No constructor is bound, so Python code
    // creates filters through the derived designs.
    py::class_<Filter>(m, "Filter", "An export filter: order, sample rate (Hz), cutoff (Hz), gain.")
        .def_property_readonly("order", &Filter::Order)
        .def_property_readonly("sample_rate", &Filter::SampleRate)
        .def_property_readonly("cutoff", &Filter::CutoffFrequency)
        .def_property_readonly("scale", &Filter::Scale)
        .def_property_readonly("sections", [](const Filter& f) {
            // Built anew at each access, so changing the returned list or its dicts leaves the
            // filter as it was.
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
            const std::vector<FilterCoefficients> coefficients = coefficientsOf(words);
            std::vector<Filter> filters;
            for (const Filter* f : candidates) {
                // pybind11 passes None as a null pointer when the element type is a pointer, so
                // this has to be tested before the dereference below.
                if (!f) throw py::type_error("candidates must be export filters, not None");
                // Copies just the Filter part of each design, in the order given, so that the
                // index FindFilter returns is also the position in the Python list.
                filters.push_back(*f);
            }
            return Filter::FindFilter(coefficients, filters);
        },
        py::arg("words"), py::arg("candidates"),
        "Words: one (b0, b1, b2, a1, a2) per section. The index of the first candidate whose "
        "sections have these words, or -1.");

    m.def(
        "_sections_of_words",
        [](const WordList& words) {
            // One row of six per section; an empty list gives an array of shape (0, 6), which
            // toSections accepts as no sections.
            py::array_t<double> sos({static_cast<py::ssize_t>(words.size()), py::ssize_t{6}});
            // Checks the number of dimensions once here, after which element access has no bounds
            // checks; the loops below stay within the shape just allocated.
            auto rows = sos.mutable_unchecked<2>();
            for (std::size_t i = 0; i < words.size(); ++i) {
                const auto& w = words[i];
                const FilterCoefficients c(w[0], w[1], w[2], w[3], w[4]);
                // The words hold no a0, so the 1.0 that the sos layout expects in the fourth
                // column is put in here. The row then has the column order that toSections reads.
                const double row[6] = {c.B0(), c.B1(), c.B2(), 1.0, c.A1(), c.A2()};
                for (py::ssize_t j = 0; j < 6; ++j) rows(static_cast<py::ssize_t>(i), j) = row[j];
            }
            return sos;
        },
        py::arg("words"), "The values the words hold, as an (n, 6) sos array.");

    // Registered ahead of the functions that take a Rounding, so that the signatures pybind11
    // generates for them show the Python name and not the C++ type.
    py::enum_<Rounding>(m, "Rounding")
        .value("Truncate", Rounding::Truncate)
        .value("HalfUp", Rounding::HalfUp)
        .value("HalfEven", Rounding::HalfEven);

    m.def(
        "to_fixed_point",
        [](const DoubleArray& sos) {
            py::list sections;
            // toSections rejects any shape but (n, 6) before the conversion starts, and the result
            // keeps the order of the rows.
            for (const FilterCoefficients& c : ToFixedPoint(toSections(sos)))
                sections.append(sectionDict(c));
            return sections;
        },
        py::arg("sos"), "The words of each row of an (n, 6) sos array, as ToFixedPoint.");

    py::class_<FixedPointCascade>(m, "FixedPointCascade",
                                  "Direct form I sections on integer samples, bit-true.")
        .def(py::init([](const WordList& words, std::int32_t sampleBits,
                         std::int32_t accumulatorBits, Rounding rounding, bool saturate) {
                 // The four settings fill the cascade's format by position, so their order here
                 // must follow that of its members; analyze passes them in the same way.
                 return FixedPointCascade(coefficientsOf(words),
                                          {sampleBits, accumulatorBits, rounding, saturate});
             }),
             py::arg("words"), py::arg("sample_bits"), py::arg("accumulator_bits"),
             py::arg("rounding"), py::arg("saturate"))
        .def(
            "process_",
            [](FixedPointCascade& c, IntArray samples) {
                // This points into the caller's own array, which is why the argument is marked
                // noconvert: an int64 or strided array is refused with a TypeError instead of
                // being converted to a copy whose results would be lost. mutable_data() throws for
                // a read-only array.
                std::span<std::int32_t> x(samples.mutable_data(),
                                          static_cast<std::size_t>(samples.size()));
                // Released only once the span exists, because reading the array object needs the
                // GIL. The processing itself touches no Python object.
                py::gil_scoped_release unlocked;
                c.Process(x);
            },
            py::arg("samples").noconvert(), "In place, for a C-contiguous int32 array.")
        .def("reset", &FixedPointCascade::ResetState)
        .def_property_readonly("overflow_count", &FixedPointCascade::OverflowCount)
        .def("get_state",
             [](const FixedPointCascade& c) {
                 const std::vector<std::int32_t> state = c.GetState();
                 // The state comes as one flat vector with four values per section, so 12 values
                 // become an array of shape (3, 4).
                 IntArray result({static_cast<py::ssize_t>(state.size() / 4), py::ssize_t{4}});
                 std::copy(state.begin(), state.end(), result.mutable_data());
                 return result;
             })
        .def(
            "set_state",
            [](FixedPointCascade& c, const IntArray& state, std::uint64_t overflowCount) {
                // The array is read flat in C order, so what get_state returned can be passed back
                // as it is. The overflow count is set in the same call, which lets a saved cascade
                // resume with both its state and its count.
                c.SetState(samplesOf(state), overflowCount);
            },
            py::arg("state"), py::arg("overflow_count"));

    m.def(
        "analyze",
        [](const WordList& words, const DoubleArray& sos, std::int32_t sampleBits,
           std::int32_t accumulatorBits, Rounding rounding, bool saturate) {
            // Both inputs are turned into C++ vectors while the GIL is still held, as toSections
            // reads a numpy array. The words are the quantised filter and sos supplies the
            // sections they are analysed against.
            const std::vector<FilterCoefficients> coefficients = coefficientsOf(words);
            const std::vector<Vexa::Tessel::Section> sections = toSections(sos);
            QuantizationReport r;
            {
                // The inner scope ends the release before the report is built, since creating the
                // dict and its values needs the GIL again. That is also why r is declared outside
                // it.
                py::gil_scoped_release unlocked;
                r = AnalyzeQuantization(coefficients, sections,
                                        {sampleBits, accumulatorBits, rounding, saturate});
            }
            py::dict report;
            // NaN (no stop band, no limit cycle) as None.
            const auto found = [](double v) { return std::isnan(v) ? py::none() : py::cast(v); };
            report["max_magnitude_error_db"] = r.maxMagnitudeErrorDb;
            // This and the other values passed through found() may be absent; the remaining
            // entries are stored as they come.
            report["pass_band_error_db"] = found(r.passBandErrorDb);
            report["stop_band_error_db"] = found(r.stopBandErrorDb);
            report["max_pole_shift"] = r.maxPoleShift;
            report["stable"] = r.stable;
            // Becomes a Python list through the conversions of pybind11/stl.h.
            report["pole_radii"] = r.poleRadii;
            report["peak_gain"] = r.peakGain;
            report["noise_gain"] = r.noiseGain;
            report["output_noise_db"] = r.outputNoiseDb;
            report["zero_input_decays"] = r.zeroInputDecays;
            report["limit_cycle_peak_lsb"] = found(r.limitCyclePeakLsb);
            report["limit_cycle_rms_db"] = found(r.limitCycleRmsDb);
            py::object start = py::none();
            // An empty start state is reported as None, not as an array without rows, so a caller
            // can test for it directly.
            if (!r.limitCycleStartState.empty()) {
                // Four values per section, as in get_state: two sections give shape (2, 4) for
                // eight values. The array can therefore go straight to set_state, to run a cascade
                // from that state.
                IntArray state({static_cast<py::ssize_t>(words.size()), py::ssize_t{4}});
                std::copy(r.limitCycleStartState.begin(), r.limitCycleStartState.end(),
                          state.mutable_data());
                start = state;
            }
            report["limit_cycle_start_state"] = start;
            return report;
        },
        py::arg("words"), py::arg("sos"), py::arg("sample_bits"), py::arg("accumulator_bits"),
        py::arg("rounding"), py::arg("saturate"), "The QuantizationReport as a dict.");
}

}  // namespace VexaPython
