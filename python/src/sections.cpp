// scipy's sosfilt on numpy arrays: second-order sections in the transposed Direct Form II, whose
// two state numbers per section are scipy's zi as they are, run from a given state without a
// handle. float64 samples, and the real and imaginary parts of complex128 samples as channels of
// their own through real sections, run on the engine's kernels; every other number type (float32,
// long double, complex sections) runs the same step in its own arithmetic, as scipy computes.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstddef>
#include <vector>

#include "api/tessel/design/section_analysis.h"
#include "arrays.h"
#include "bindings.h"
#include "core/engine/engine.h"
#include "core/engine/structures.h"

namespace VexaPython {

namespace {

using Form = Dsp::TransposedDirectFormIIForm;

template <class T>
using Contiguous = py::array_t<T, py::array::c_style>;

template <class T>
bool holds(const py::array& a) {
    return py::isinstance<Contiguous<T>>(a);
}

// The signal as lines of frames and the state of each line, both updated in place: lines
// (channels, frames) and states (channels, sections, 2), C-contiguous.
template <class T>
struct Lines {
    Lines(py::array& x, py::array& zi)
        : samples(static_cast<T*>(x.mutable_data())),
          states(static_cast<T*>(zi.mutable_data())),
          channels(static_cast<std::size_t>(x.shape(0))),
          frames(static_cast<std::size_t>(x.shape(1))) {}
    T* samples;
    T* states;
    std::size_t channels;
    std::size_t frames;
};

// The rows divided by their a0 (refused before when zero), in T's arithmetic.
template <class T>
std::vector<Dsp::DirectFormCoefficients<T>> normalized(const py::array& sos) {
    const auto rows = Contiguous<T>::ensure(sos).template unchecked<2>();
    std::vector<Dsp::DirectFormCoefficients<T>> sections;
    sections.reserve(static_cast<std::size_t>(rows.shape(0)));
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        const T a0 = rows(i, 3);
        sections.push_back(
            {rows(i, 0) / a0, rows(i, 1) / a0, rows(i, 2) / a0, rows(i, 4) / a0, rows(i, 5) / a0});
    }
    return sections;
}

// Each line through every section in turn, frame by frame: the reference the engine's kernels
// are tested against, in the samples' own arithmetic.
template <class T>
void runStep(const std::vector<Dsp::DirectFormCoefficients<T>>& sections, const Lines<T>& lines) {
    const std::size_t n = sections.size();
    for (std::size_t c = 0; c < lines.channels; ++c) {
        T* line = lines.samples + c * lines.frames;
        T* state = lines.states + c * n * 2;
        for (std::size_t i = 0; i < lines.frames; ++i) {
            T v = line[i];
            for (std::size_t k = 0; k < n; ++k)
                v = Form::step(sections[k], state[2 * k], state[2 * k + 1], v, T(0));
            line[i] = v;
        }
    }
}

// Planar channels through the engine from the states `zi` (channels, sections, 2), updated.
void runEngine(Dsp::SectionCoefficients sections, std::vector<double*>& channels, double* zi,
               std::size_t frames) {
    const std::size_t n = sections.size();
    Dsp::ChannelStates states(channels.size(), static_cast<int>(n));
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t k = 0; k < n; ++k)
            states.history(c)[k] = {zi[(c * n + k) * 2], zi[(c * n + k) * 2 + 1]};
    Dsp::processPlanar<double, Form>(sections, states, channels.data(), frames, false);
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t k = 0; k < n; ++k) {
            zi[(c * n + k) * 2] = states.history(c)[k].delay1;
            zi[(c * n + k) * 2 + 1] = states.history(c)[k].delay2;
        }
}

void runEngine(Dsp::SectionCoefficients sections, const Lines<double>& lines) {
    std::vector<double*> channels(lines.channels);
    for (std::size_t c = 0; c < lines.channels; ++c) channels[c] = lines.samples + c * lines.frames;
    runEngine(sections, channels, lines.states, lines.frames);
}

// Real sections act on the real and imaginary parts apart: each part is a channel.
void runEngine(Dsp::SectionCoefficients sections, const Lines<std::complex<double>>& lines) {
    const std::size_t parts = 2 * lines.channels, n = sections.size();
    std::vector<double> samples(parts * lines.frames), states(parts * n * 2);
    std::vector<double*> channels(parts);
    for (std::size_t p = 0; p < parts; ++p) channels[p] = samples.data() + p * lines.frames;
    const auto split = [](const std::complex<double>* from, std::size_t count, double* re,
                          double* im) {
        for (std::size_t i = 0; i < count; ++i) {
            re[i] = from[i].real();
            im[i] = from[i].imag();
        }
    };
    for (std::size_t c = 0; c < lines.channels; ++c) {
        split(lines.samples + c * lines.frames, lines.frames, channels[2 * c], channels[2 * c + 1]);
        split(lines.states + c * n * 2, n * 2, &states[2 * c * n * 2],
              &states[(2 * c + 1) * n * 2]);
    }
    runEngine(sections, channels, states.data(), lines.frames);
    for (std::size_t c = 0; c < lines.channels; ++c) {
        for (std::size_t i = 0; i < lines.frames; ++i)
            lines.samples[c * lines.frames + i] = {channels[2 * c][i], channels[2 * c + 1][i]};
        for (std::size_t j = 0; j < n * 2; ++j)
            lines.states[c * n * 2 + j] = {states[2 * c * n * 2 + j],
                                           states[(2 * c + 1) * n * 2 + j]};
    }
}

template <class T>
bool tryStep(const py::array& sos, py::array& x, py::array& zi) {
    if (!holds<T>(x) || !holds<T>(zi) || !holds<T>(sos)) return false;
    const auto sections = normalized<T>(sos);
    const Lines<T> lines(x, zi);
    py::gil_scoped_release release;
    runStep(sections, lines);
    return true;
}

template <class T>
bool tryEngine(const py::array& sos, py::array& x, py::array& zi) {
    if (!holds<T>(x) || !holds<T>(zi) || !holds<double>(sos)) return false;
    const auto sections = Vexa::Tessel::normalizeSections(toSections(sos));
    const Lines<T> lines(x, zi);
    py::gil_scoped_release release;
    runEngine(sections, lines);
    return true;
}

// sos (n, 6) in the samples' type, or float64 for float64 and complex128 samples; x (channels,
// frames) and zi (channels, n, 2) C-contiguous, of one type, both updated.
void sosfiltInPlace(const py::array& sos, py::array& x, py::array& zi) {
    if (sos.ndim() != 2 || sos.shape(1) != 6 || x.ndim() != 2 || zi.ndim() != 3 ||
        zi.shape(0) != x.shape(0) || zi.shape(1) != sos.shape(0) || zi.shape(2) != 2 ||
        !x.writeable() || !zi.writeable())
        throw py::value_error("sosfilt_: sos (n, 6), x (channels, frames), zi (channels, n, 2)");
    if (tryEngine<double>(sos, x, zi) || tryEngine<std::complex<double>>(sos, x, zi) ||
        tryStep<float>(sos, x, zi) || tryStep<long double>(sos, x, zi) ||
        tryStep<std::complex<float>>(sos, x, zi) || tryStep<std::complex<double>>(sos, x, zi) ||
        tryStep<std::complex<long double>>(sos, x, zi))
        return;
    throw py::type_error("sosfilt_ takes C-contiguous arrays of one floating type");
}

}  // namespace

void bindSections(py::module_& m) {
    m.def("sosfilt_", &sosfiltInPlace, py::arg("sos"), py::arg("x"), py::arg("zi"),
          "Filters x (channels, frames) in place through sos in the transposed Direct Form II "
          "from the states zi (channels, sections, 2), updated: scipy's zi layout per line.");
    m.def(
        "check_sections",
        [](const DoubleArray& sos) { Vexa::Tessel::normalizeSections(toSections(sos)); },
        py::arg("sos"),
        "Refuses sections as from_sections does: none, a0 == 0 or a coefficient not finite.");
}

}  // namespace VexaPython
