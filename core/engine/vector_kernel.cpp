// The table of one instruction set's vector kernels (VEXA_KERNEL_TABLE names the function
// returning it), from the entry points its units define (vector_kernel_entries.h).
#include "core/engine/vector_kernel_entries.h"

namespace Dsp::Vector::VEXA_INSTRUCTION_SET {
namespace {

template <class Form, class Sample>
constexpr KernelsFor<Form, Sample> kernelsFor() {
    if constexpr (hasShortKernels<Form> && std::is_same_v<Sample, double>)
        return {&sectionsAcrossLanesEntry<Form, Sample>, &channelsAcrossLanesEntry<Form, Sample>,
                &shortCascadeEntry<Form, Sample>};
    else
        return {&sectionsAcrossLanesEntry<Form, Sample>, &channelsAcrossLanesEntry<Form, Sample>,
                nullptr};
}

template <class Form>
constexpr FormKernels<Form> formKernels() {
    return {kernelsFor<Form, double>(), kernelsFor<Form, float>(),
            kernelsFor<Form, std::int32_t>()};
}

template <class Form>
constexpr FormKernels<RampingForm<Form>> rampKernels() {
    return {kernelsFor<RampingForm<Form>, double>(), {}, {}};
}

// g++ 12 takes the placeholder operand of AVX-512's masked square root for an uninitialised
// value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void modulationPrepassVector(const ModulationBlock& block) {
    struct Ops {
        static Batch load(const double* p) { return Batch::load_unaligned(p); }
        static void store(double* p, const Batch& v) { v.store_unaligned(p); }
        static Batch sqrt(const Batch& v) { return xsimd::sqrt(v); }
        static Batch select(const Batch::batch_bool_type& upper, const Batch& a, const Batch& b) {
            return xsimd::select(upper, a, b);
        }
    };
    static_assert(modulationBlock % lanes == 0);
    modulationPrepassWith<Batch, lanes>(block, Ops());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr FormKernels<ModulatedForm> modulatedKernels() {
    return {{&sectionsAcrossLanesEntry<ModulatedForm, double>,
             &channelsAcrossLanesEntry<ModulatedForm, double>, nullptr},
            {},
            {}};
}

// A few channels leave most lanes of a vector of channels idle. In WebAssembly, gathering two
// channels into a vector of two costs more than it gives as well (2 channels, 8 and 25 sections:
// 0.85 and 0.73 ns a section-sample in Node against 0.67 and 0.68 channel by channel; web/bench).
#if defined(__wasm_simd128__)
constexpr int channelsAloneWidth = lanes;
#else
constexpr int channelsAloneWidth = lanes / 2;
#endif

constexpr Kernels table{{formKernels<DirectFormIIForm>(), formKernels<TransposedDirectFormIIForm>(),
                         formKernels<StateVariableForm>(), rampKernels<DirectFormIIForm>(),
                         rampKernels<TransposedDirectFormIIForm>(),
                         rampKernels<StateVariableForm>(), modulatedKernels()},
                        &modulationPrepassVector,
                        lanes,
                        largest(VectorCounts()) * lanes,
                        largest(GroupCounts()) * lanes,
                        channelsAloneWidth};

}  // namespace
}  // namespace Dsp::Vector::VEXA_INSTRUCTION_SET

const Dsp::Vector::Kernels& Dsp::Vector::VEXA_KERNEL_TABLE() { return VEXA_INSTRUCTION_SET::table; }
