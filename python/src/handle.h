// The filter handle behind vexa.Filter, shared by the units that bind calls on it.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <utility>

#include "vexa/tessel.h"

namespace VexaPython {

namespace py = pybind11;

// A handle with the lock that keeps two Python threads from running one filter's state at once
// while the GIL is released (taken once per call, never per sample).
struct Handle {
    explicit Handle(Vexa::Tessel::FilterNet filter) : net(std::move(filter)) {}
    Vexa::Tessel::FilterNet net;
    std::mutex busy;
};

// Runs f on the handle under its lock, with the GIL released first: a thread that waits here for
// another thread's processing does not stop every other Python thread.
template <class Function>
auto locked(Handle& handle, Function f) {
    py::gil_scoped_release release;
    std::lock_guard lock(handle.busy);
    return f(handle.net);
}

// Takes the lock with the GIL released, then runs f holding both, for calls that build Python
// objects while they read the handle.
template <class Function>
auto lockedWithGil(Handle& handle, Function f) {
    std::unique_lock lock(handle.busy, std::defer_lock);
    {
        py::gil_scoped_release release;
        lock.lock();
    }
    return f(handle.net);
}

}  // namespace VexaPython
