// numpy arrays as the library's sample spans: conversion at the edge, no copies.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VexaPython {

namespace py = pybind11;

// The rows of a writable 1-D or 2-D (channels, frames) array whose frames are contiguous, as
// one pointer per channel. Throws ValueError for any other layout: processing works in place,
// so a copy would lose the result.
template <class Sample>
struct PlanarView {
    explicit PlanarView(py::array& array) {
        if (array.ndim() != 1 && array.ndim() != 2)
            throw py::value_error("samples must be 1-D or 2-D (channels, frames)");
        if (!array.writeable())
            throw py::value_error("samples must be writable to be filtered in place");
        const py::ssize_t last = array.ndim() - 1;
        frames = static_cast<std::size_t>(array.shape(last));
        if (frames > 1 && array.strides(last) != static_cast<py::ssize_t>(sizeof(Sample)))
            throw py::value_error("the frames of each channel must be contiguous in memory");
        auto* base = static_cast<char*>(array.mutable_data());
        const py::ssize_t rows = array.ndim() == 2 ? array.shape(0) : 1;
        const py::ssize_t rowStride = array.ndim() == 2 ? array.strides(0) : 0;
        for (py::ssize_t r = 0; r < rows; ++r)
            channels.push_back(reinterpret_cast<Sample*>(base + r * rowStride));
    }

    std::vector<Sample*> channels;
    std::size_t frames = 0;
};

// A read-only float64 array of any shape, converted (and copied) only when it is not already one.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

}  // namespace VexaPython
