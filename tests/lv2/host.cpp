/*
 * Finds one plugin by its URI in a lilv world, instantiates it and runs it block by block. The
 * constructor files each port's index under its symbol and connects the control ports once, to
 * elements of controls, so set and get only touch that memory. Audio and CV buffers are connected
 * anew before each run.
 */
#include "host.h"

#include <stdexcept>

namespace Lv2Test {

namespace {
constexpr char pluginUri[] = "urn:vexa-iir:lv2:filter";
}

Host::Host(double sampleRate) {
    world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, pluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    if (!plugin) throw std::runtime_error("the plugin is not on LV2_PATH");
    const std::uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Sized once, before any port is connected: the plugin holds the addresses of these elements,
    // so resizing later could leave it with dangling pointers.
    controls.assign(ports, 0.0f);
    std::vector<float> defaults(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    LilvNode* controlClass = lilv_new_uri(world, LILV_URI_CONTROL_PORT);
    instance = lilv_plugin_instantiate(plugin, sampleRate, nullptr);
    if (!instance) throw std::runtime_error("the plugin did not instantiate");
    for (std::uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        indices[lilv_node_as_string(lilv_port_get_symbol(plugin, port))] = i;
        // Control outputs match as well as inputs, which lets get read a value the plugin wrote,
        // such as accepted.
        if (lilv_port_is_a(plugin, port, controlClass)) {
            controls[i] = defaults[i];
            lilv_instance_connect_port(instance, i, &controls[i]);
        }
    }
    lilv_node_free(controlClass);
    lilv_instance_activate(instance);
}

Host::~Host() {
    if (instance) {
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    // Freed last, because plugin belongs to the world and the instance was made from it.
    lilv_world_free(world);
}

std::uint32_t Host::index(const std::string& symbol) const {
    const auto it = indices.find(symbol);
    if (it == indices.end()) throw std::invalid_argument("no port " + symbol);
    return it->second;
}

void Host::set(const std::string& symbol, float value) { controls[index(symbol)] = value; }
float Host::get(const std::string& symbol) const { return controls[index(symbol)]; }

void Host::runBlock(float* left, float* right, const float* cv, std::size_t frames) {
    // The buffers move with each block: in blocks of 300 frames, the second starts at sample 300.
    lilv_instance_connect_port(instance, index("in_l"), left);
    lilv_instance_connect_port(instance, index("in_r"), right);
    lilv_instance_connect_port(instance, index("out_l"), left);
    lilv_instance_connect_port(instance, index("out_r"), right);
    lilv_instance_connect_port(instance, index("frequency_cv"), const_cast<float*>(cv));
    lilv_instance_run(instance, static_cast<std::uint32_t>(frames));
}

}  // namespace Lv2Test
