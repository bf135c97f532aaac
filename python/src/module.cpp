// The extension module vexa._vexa: the library's errors as Python's, then the two interfaces.
#include <pybind11/pybind11.h>

#include <exception>
#include <string>
#include <utility>

#include "bindings.h"
#include "vexa/errors.h"
#include "vexa/tessel/engine.h"
#include "vexa/version.h"

namespace VexaPython {

namespace {

// The library's message as a Python user reads it: the C++ calls and fields it names become the
// module's names.
std::string pythonText(std::string text) {
    // Built once, on the first call, and applied from top to bottom, so a longer name must stand
    // before a shorter one it contains. With "DirectFormII state" first, "TransposedDirectFormII
    // state" would come out as "Transposeddf2 state". The space that ends "sampleRate " is part of
    // the match, so the name is left alone where punctuation follows it.
    static const std::pair<std::string, std::string> names[] = {
        {"SetSteadyState: the value", "the value"},
        {"FilterForwardBackward: the signal", "the signal"},
        {"Requirements: ", ""},
        {"DesignFor designs", "design_for designs"},
        {"filterType must be LowPass, HighPass, BandPass or BandStop",
         "filter_type must be lowpass, highpass, bandpass or bandstop"},
        {"sampleRate ", "sample_rate "},
        {"passHz", "pass_hz"},
        {"stopHz", "stop_hz"},
        {"passDb", "pass_db"},
        {"stopDb", "stop_db"},
        {"TransposedDirectFormII state", "tdf2 state"},
        {"DirectFormII state", "df2 state"},
        {"StateVariable state", "svf state"},
        {"TransposedDirectFormII handle", "tdf2 filter"},
        {"DirectFormII handle", "df2 filter"},
        {"StateVariable handle", "svf filter"},
        {"This filter handle cannot", "This filter cannot"},
        {"the StateVariable structure", "structure \"svf\""},
        {"a design of CreateFilter", "a design of vexa.design"},
        {"Use RampShape::Linear.", "Use shape=\"linear\"."},
        {"gainDb follows", "gain follows"},
    };
    // Each pair runs over the whole text before the next one starts, so later pairs see what
    // earlier ones wrote. The search resumes after the inserted text, which is therefore not
    // scanned again for the same name; with an empty replacement it resumes where the removed
    // words stood.
    for (const auto& [cxx, python] : names)
        for (auto at = text.find(cxx); at != std::string::npos;
             at = text.find(cxx, at + python.size()))
            text.replace(at, cxx.size(), python);
    return text;
}

}  // namespace

// Registered after pybind11's own translators, so these are tried first: the library's range
// errors derive from std::out_of_range, which pybind11 alone would turn into IndexError.
void bindErrors(pybind11::module_&) {
    // An exception that matches none of the handlers leaves the translator again, which is how
    // pybind11 knows to pass it on to the next one.
    pybind11::register_exception_translator([](std::exception_ptr error) {
        try {
            // Rethrowing a null exception_ptr is undefined, hence the test.
            if (error) std::rethrow_exception(error);
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            // The temporary string lives until the end of the statement, and Python makes its own
            // copy of the message, so c_str() does not dangle.
            PyErr_SetString(PyExc_ValueError, pythonText(e.what()).c_str());
        } catch (const Vexa::IndexOutOfRangeError& e) {
            PyErr_SetString(PyExc_IndexError, pythonText(e.what()).c_str());
        } catch (const Vexa::InvalidOperationError& e) {
            PyErr_SetString(PyExc_RuntimeError, pythonText(e.what()).c_str());
        }
    });
}

}  // namespace VexaPython

PYBIND11_MODULE(_vexa, m) {
    m.doc() =
        "Bindings of the filter factory (Vexa::Tessel) and the coefficient export "
        "(Vexa::Quillon); use the package vexa.";
    VexaPython::bindErrors(m);
    VexaPython::bindTessel(m);
    VexaPython::bindSections(m);
    VexaPython::bindParallel(m);
    // The export names go on their own submodule, which keeps general names such as Filter and
    // Rounding off the top level of the extension.
    auto quillon = m.def_submodule("quillon", "Fixed-point export of low-order sections.");
    VexaPython::bindQuillon(quillon);
    m.attr("__version__") = Vexa::Version();
    m.def("instruction_set", &Vexa::Tessel::InstructionSetName,
          "The vector instruction set the engine runs on: 'avx512', 'avx2', 'sse2', 'neon', "
          "'simd128' or 'scalar' (for bug reports and benchmarks; the output is the same bits on "
          "each).\n\nExample:\n    >>> vexa.instruction_set()\n    'avx2'");
}
