// The parts of the extension module, each registering its names on the module it is given.
#pragma once

#include <pybind11/pybind11.h>

namespace VexaPython {

void bindErrors(pybind11::module_& m);
void bindTessel(pybind11::module_& m);
void bindQuillon(pybind11::module_& m);
void bindSections(pybind11::module_& m);
void bindParallel(pybind11::module_& m);

}  // namespace VexaPython
