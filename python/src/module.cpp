// The extension module vexa._vexa: the library's errors as Python's, then the two interfaces.
#include <pybind11/pybind11.h>

#include <exception>

#include "bindings.h"
#include "vexa/errors.h"
#include "vexa/version.h"

namespace VexaPython {

// Registered after pybind11's own translators, so these are tried first: the library's range
// errors derive from std::out_of_range, which pybind11 alone would turn into IndexError.
void bindErrors(pybind11::module_&) {
    pybind11::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const Vexa::ArgumentOutOfRangeError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const Vexa::IndexOutOfRangeError& e) {
            PyErr_SetString(PyExc_IndexError, e.what());
        } catch (const Vexa::InvalidOperationError& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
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
    auto quillon = m.def_submodule("quillon", "Fixed-point export of low-order sections.");
    VexaPython::bindQuillon(quillon);
    m.attr("__version__") = Vexa::Version();
}
