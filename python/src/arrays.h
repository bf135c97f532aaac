// numpy arrays as the library's sample spans: conversion at the edge, no copies.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vexa/tessel/sections.h"

namespace VexaPython {

namespace py = pybind11;

// A writable 1-D array (one channel) or 2-D (channels, frames) array as the library's spans,
// without a copy: processing works in place, so a copy would lose the result. A 2-D array is
// planar when each channel's frames are contiguous (a C-contiguous array, or rows of a larger
// one) and interleaved when each frame's channels are (the transpose of a C-contiguous
// (frames, channels) array, as audio files are read); any other layout is a ValueError.
template <class Sample>
struct SampleView {
    enum class Layout { OneChannel, Planar, Interleaved };

    explicit SampleView(py::array& array) {
        if (array.ndim() != 1 && array.ndim() != 2)
            throw py::value_error("samples must be 1-D or 2-D (channels, frames)");
        if (!array.writeable())
            throw py::value_error("samples must be writable to be filtered in place");
        constexpr auto item = static_cast<py::ssize_t>(sizeof(Sample));
        auto* base = static_cast<char*>(array.mutable_data());
        const py::ssize_t last = array.ndim() - 1;
        const py::ssize_t rows = array.ndim() == 2 ? array.shape(0) : 1;
        frames = static_cast<std::size_t>(array.shape(last));
        if (frames <= 1 || array.strides(last) == item) {
            layout = array.ndim() == 1 ? Layout::OneChannel : Layout::Planar;
            const py::ssize_t rowStride = array.ndim() == 2 ? array.strides(0) : 0;
            for (py::ssize_t r = 0; r < rows; ++r)
                channels.push_back(reinterpret_cast<Sample*>(base + r * rowStride));
        } else if (array.ndim() == 2 && array.strides(0) == item &&
                   array.strides(1) == rows * item) {
            layout = Layout::Interleaved;
            interleaved = {reinterpret_cast<Sample*>(base),
                           static_cast<std::size_t>(rows) * frames};
            channelCount = static_cast<std::size_t>(rows);
        } else {
            throw py::value_error(
                "each channel's frames, or each frame's channels, must be contiguous in memory");
        }
        if (layout != Layout::Interleaved) channelCount = channels.size();
    }

    Layout layout = Layout::OneChannel;
    std::size_t channelCount = 0;
    std::size_t frames = 0;
    std::vector<Sample*> channels;  // one channel, or planar
    std::span<Sample> interleaved;  // interleaved
};

// A read-only float64 array of any shape, converted (and copied) only when it is not already one.
using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Sections in scipy's sos layout, an (n, 6) array of b0 b1 b2 a0 a1 a2 rows.
inline std::vector<Vexa::Tessel::Section> toSections(const DoubleArray& sos) {
    if (sos.ndim() != 2 || sos.shape(1) != 6)
        throw py::value_error("sections must be an array of shape (n, 6): b0 b1 b2 a0 a1 a2");
    auto rows = sos.unchecked<2>();
    std::vector<Vexa::Tessel::Section> sections;
    for (py::ssize_t i = 0; i < rows.shape(0); ++i)
        sections.push_back(
            {rows(i, 0), rows(i, 1), rows(i, 2), rows(i, 3), rows(i, 4), rows(i, 5)});
    return sections;
}

}  // namespace VexaPython
