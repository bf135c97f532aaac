// The chunk steps of time-parallel filtering for engines that run chunks elsewhere (dask's
// workers, other processes): a chunk from the zero state, the states carried in order, each
// chunk's start response. A ChunkState pickles with all its members, so that a worker can check
// the state it is sent.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arrays.h"
#include "bindings.h"
#include "handle.h"
#include "vexa/tessel.h"

namespace VexaPython {

using namespace Vexa::Tessel;

namespace {

// A chunk filtered in place: float64, C-contiguous (frames, channels) or 1-D, writable.
std::span<double> chunkSpan(py::array& chunk) {
    // Checked here rather than left to an array_t argument, which would convert a float32 or
    // strided array into a copy: the filter would then write to the copy and the caller's chunk
    // would stay unchanged. Contiguity matters because the span walks memory from start to end
    // without strides.
    if (!py::isinstance<py::array_t<double>>(chunk) || !(chunk.flags() & py::array::c_style) ||
        !chunk.writeable())
        throw py::type_error("a chunk is a writable C-contiguous float64 array (frames, channels)");
    // The span covers frames times channels samples and only borrows the array's memory, so the
    // array has to outlive it. The bound functions hold the array as a parameter for the whole
    // call.
    return {static_cast<double*>(chunk.mutable_data()), static_cast<std::size_t>(chunk.size())};
}

// Given no base object, pybind11 copies the data, so writing to the returned array does not change
// the state.
py::array_t<double> valuesArray(const ChunkState& s) {
    return py::array_t<double>(static_cast<py::ssize_t>(s.values.size()), s.values.data());
}

// The order of these five values is the pickle format; unpickled reads them back by position, so
// both must change together.
py::tuple pickled(const ChunkState& s) {
    return py::make_tuple(valuesArray(s), s.design, static_cast<int>(s.kind), s.chunkFrames,
                          s.frame);
}

// The inverse of pickled. A wrong count is refused up front, and an element of the wrong type
// fails in its cast.
ChunkState unpickled(const py::tuple& t) {
    if (t.size() != 5) throw py::value_error("a ChunkState is pickled as five values");
    const auto values = t[0].cast<DoubleArray>();
    ChunkState s;
    // DoubleArray is C-contiguous, so data() to data() + size() is the full content in order.
    s.values.assign(values.data(), values.data() + values.size());
    s.design = t[1].cast<std::uint64_t>();
    // Going through != 0 limits the result to the values 0 and 1: a stored 7 becomes 1 and not a
    // Kind outside the enumeration.
    s.kind = static_cast<ChunkState::Kind>(t[2].cast<int>() != 0);
    s.chunkFrames = t[3].cast<std::size_t>();
    s.frame = t[4].cast<std::size_t>();
    return s;
}

}  // namespace

void bindParallel(py::module_& m) {
    py::class_<ChunkState>(m, "ChunkState",
                           "A state between chunks: per channel, per section, two values, with "
                           "the design it belongs to and its place.")
        .def(py::init([](const DoubleArray& values) {
                 // Only the values are given; the remaining members keep ChunkState's own
                 // defaults. An array of more than one dimension is flattened in C order.
                 return ChunkState{{values.data(), values.data() + values.size()}};
             }),
             py::arg("values"),
             "A start state built by hand: the start of a signal, of the design it is given with.")
        .def_property_readonly("values", &valuesArray)
        .def_readonly("design", &ChunkState::design)
        .def_property_readonly(
            "is_chunk_end",
            [](const ChunkState& s) { return s.kind == ChunkState::Kind::ZeroStateEnd; })
        .def_readonly("chunk_frames", &ChunkState::chunkFrames)
        .def_readonly("frame", &ChunkState::frame)
        .def(py::pickle(&pickled, &unpickled));
    m.def(
        "zero_state_chunk",
        [](Handle& h, py::array chunk) {
            // The array is examined before locked() releases the GIL, since numpy objects may only
            // be touched while holding it. Inside the lock only the raw span is used.
            const auto samples = chunkSpan(chunk);
            return locked(h, [&](const FilterNet& net) { return ZeroStateChunk(net, samples); });
        },
        py::arg("handle"), py::arg("chunk"),
        "Filters the chunk in place from the zero state; returns its end state.");
    m.def(
        "carry_state",
        [](Handle& h, const ChunkState& start, const ChunkState& end, std::size_t frames) {
            // Both states are read without the GIL. The call's arguments keep them alive, and the
            // Python class offers no way to modify them. The new state becomes a Python object
            // after locked() has returned and the GIL is held again.
            return locked(
                h, [&](const FilterNet& net) { return CarryState(net, start, end, frames); });
        },
        py::arg("handle"), py::arg("start"), py::arg("chunk_end"), py::arg("chunk_frames"),
        "The next chunk's start state: chunk_end plus start carried through the chunk.");
    // A linear filter's output is its response from the zero state plus the response to its start
    // state alone, so this sum completes the chunk. It should be applied once per chunk, as a
    // second call would add the response again.
    m.def(
        "add_start_response",
        [](Handle& h, const ChunkState& start, py::array chunk) {
            const auto samples = chunkSpan(chunk);
            locked(h, [&](const FilterNet& net) { AddStartResponse(net, start, samples); });
        },
        py::arg("handle"), py::arg("start"), py::arg("chunk"),
        "Adds the start state's response to a chunk zero_state_chunk filtered.");
}

}  // namespace VexaPython
