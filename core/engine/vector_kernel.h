// The vector kernels of the processing engine. Their units (vector_kernel_entries.h) are compiled
// once per instruction set; the engine picks a set at run time and calls its kernels through this
// table, once per block. Every kernel gives the bits of the scalar reference kernel.
//
// The kernels take plain pointers: compiled with wider instruction sets than the rest of the
// library, they call no inline function shared with it (the linker might keep their copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "core/engine/biquad.h"
#include "core/engine/modulation.h"
#include "core/engine/structures.h"

namespace Dsp::Vector {

// A block of samples for a kernel: `lanes` channels, sample i of channel c at
// channel[c][i * stride], each channel with its `sectionCount` states and its offset, the
// sections in Form's structure; sample i is frame firstFrame + i of a ramp (Form::at).
template <class Form, class Sample>
struct Block {
    const typename Form::Coefficients* sections;
    int sectionCount;
    int lanes;
    Sample* const* channel;
    std::size_t stride;
    std::size_t frames;
    DirectFormII* const* history;
    DenormalPrevention* const* offset;
    bool withOffset;
    double firstFrame;
};

template <class Form, class Sample>
struct KernelsFor {
    // One channel (lanes == 1), its sections side by side in the vector lanes;
    // 1 <= sectionCount <= sectionsAcrossLanesCapacity. Or, for the steady structures on doubles
    // only, 2 to sharedVectorChannels channels (at most half a vector of them) with the sections
    // of all of them side by side; 1 <= sectionCount <= sharedVectorsOfSections *
    // (doublesPerVector / lanes).
    void (*sectionsAcrossLanes)(const Block<Form, Sample>& block);
    // 1 <= lanes <= channelCapacity channels side by side in the vector lanes;
    // 1 <= sectionCount <= channelsAcrossLanesSections.
    void (*channelsAcrossLanes)(const Block<Form, Sample>& block);
    // The same for 1 <= sectionCount <= shortCascadeSections, the state in registers; the
    // steady structures on doubles only (null during a ramp and for other samples).
    void (*shortCascade)(const Block<Form, Sample>& block);
};

// The kernels of one structure, for each sample type.
template <class Form>
struct FormKernels {
    KernelsFor<Form, double> f64;
    KernelsFor<Form, float> f32;
    KernelsFor<Form, std::int32_t> i32;

    template <class Sample>
    const KernelsFor<Form, Sample>& get() const {
        if constexpr (std::is_same_v<Sample, double>)
            return f64;
        else if constexpr (std::is_same_v<Sample, float>)
            return f32;
        else
            return i32;
    }
};

// The structures with kernels: steady, during a ramp and modulated (double samples only: the
// engine converts other samples around them; the modulated form's sectionsAcrossLanes takes
// one channel of sections whose coefficients it finds from their ratios, ModulatedSection).
using KernelForms =
    std::tuple<FormKernels<DirectFormIIForm>, FormKernels<TransposedDirectFormIIForm>,
               FormKernels<StateVariableForm>, FormKernels<RampingForm<DirectFormIIForm>>,
               FormKernels<RampingForm<TransposedDirectFormIIForm>>,
               FormKernels<RampingForm<StateVariableForm>>, FormKernels<ModulatedForm>>;

struct Kernels {
    KernelForms forms;
    // modulationPrepass (modulation.h) on whole vectors of frames.
    void (*modulationPrepass)(const ModulationBlock& block);
    int doublesPerVector;
    int sectionsAcrossLanesCapacity;
    int channelCapacity;
    // Blocks of up to this many channels run channel by channel, each with its sections side by
    // side, when the cascade has 4 sections a channel or more.
    int channelsAloneWidth;

    template <class Form>
    const FormKernels<Form>& of() const {
        return std::get<FormKernels<Form>>(forms);
    }
};

// Sections and channels per call of channelsAcrossLanes (its state lives on the stack).
constexpr int channelsAcrossLanesSections = 64;
constexpr int channelsAcrossLanesWidth = 16;
// Channels whose sections can share vectors, and the vectors of sections of their calls.
constexpr int sharedVectorChannels = 4;
constexpr int sharedVectorsOfSections = 2;
// Sections per call of shortCascade.
constexpr int shortCascadeSections = 4;
// The structures with the short-cascade kernels and the shared-lanes calls of
// sectionsAcrossLanes, on double samples (the engine converts others around them): the
// steady structures' fast path. Ramps run on channelsAcrossLanes.
template <class Form>
constexpr bool hasShortKernels =
    std::is_same_v<Form, DirectFormIIForm> || std::is_same_v<Form, TransposedDirectFormIIForm> ||
    std::is_same_v<Form, StateVariableForm>;

// Defined only where built (x86-64); each is the table of one instruction set.
const Kernels& sse2Kernels();
const Kernels& avx2Kernels();
const Kernels& avx512Kernels();
const Kernels& neonKernels();
const Kernels& simd128Kernels();

}  // namespace Dsp::Vector
