// The LV2 entry points: the ports, their buffers, and StereoFilter over them.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <new>

#include "stereo_filter.h"

namespace {

// Bridges the host's C callbacks to one StereoFilter per instance. Connecting a port only stores
// its pointer; each run then reads the control ports afresh, passes the audio buffers to the
// filter and reports whether the requested kind was accepted.
constexpr char uri[] = "urn:vexa-iir:lv2:filter";

// The port indices of vexa-filter.ttl.
enum Port : std::uint32_t {
    InLeft,
    InRight,
    OutLeft,
    OutRight,
    FrequencyCv,
    Family,
    Type,
    Order,
    Frequency,
    Q,
    Ripple,
    Stop,
    Gain,
    GlideMs,
    Accepted,
    // Sizes Plugin::ports and bounds connectPort, so it must stay last.
    PortCount
};

struct Plugin {
    explicit Plugin(double sampleRate) : filter(sampleRate) {}
    VexaLv2::StereoFilter filter;
    void* ports[PortCount] = {};
};

// A port left unconnected is still null and yields the fallback.
float control(const Plugin& plugin, Port port, float fallback) {
    const auto* value = static_cast<const float*>(plugin.ports[port]);
    return value ? *value : fallback;
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*,
                       const LV2_Feature* const*) {
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(sampleRate > 0)) return nullptr;
    try {
        return new Plugin(sampleRate);
    } catch (const std::exception&) {
        // The constructor allocates and designs filters; an exception must not cross the C
        // interface, so failure becomes null.
        return nullptr;
    }
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) {
    if (port < PortCount) static_cast<Plugin*>(instance)->ports[port] = data;
}

void activate(LV2_Handle instance) { static_cast<Plugin*>(instance)->filter.restart(); }

void run(LV2_Handle instance, std::uint32_t frames) {
    auto& plugin = *static_cast<Plugin*>(instance);
    const VexaLv2::Controls defaults;
    VexaLv2::Controls controls;
    controls.family = control(plugin, Family, defaults.family);
    controls.type = control(plugin, Type, defaults.type);
    controls.order = control(plugin, Order, defaults.order);
    controls.frequency = control(plugin, Frequency, defaults.frequency);
    controls.q = control(plugin, Q, defaults.q);
    controls.ripple = control(plugin, Ripple, defaults.ripple);
    controls.stop = control(plugin, Stop, defaults.stop);
    controls.gain = control(plugin, Gain, defaults.gain);
    controls.glideMs = control(plugin, GlideMs, defaults.glideMs);
    // Audio pointers have no fallback, unlike the controls: the host must connect all four before
    // running.
    const float* const in[] = {static_cast<const float*>(plugin.ports[InLeft]),
                               static_cast<const float*>(plugin.ports[InRight])};
    float* const out[] = {static_cast<float*>(plugin.ports[OutLeft]),
                          static_cast<float*>(plugin.ports[OutRight])};
    // A null CV means no modulation; otherwise each sample is added to log2 of the frequency, so
    // 1.0 turns 1000 Hz into 2000 Hz, within the design's range.
    plugin.filter.run(controls, in, out, static_cast<const float*>(plugin.ports[FrequencyCv]),
                      frames);
    if (auto* accepted = static_cast<float*>(plugin.ports[Accepted]))
        *accepted = plugin.filter.accepted() ? 1.0f : 0.0f;
}

void cleanup(LV2_Handle instance) { delete static_cast<Plugin*>(instance); }

const void* extensionData(const char*) { return nullptr; }

// The null entry is the optional deactivate callback.
constexpr LV2_Descriptor descriptor = {uri, instantiate, connectPort, activate,
                                       run, nullptr,     cleanup,     extensionData};

}  // namespace

// Hosts count up from index 0 until they get null, so one plugin is listed.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &descriptor : nullptr;
}
