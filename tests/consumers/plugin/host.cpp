// Loads the plugin and runs its checks.
#include <dlfcn.h>

#include <cstdio>

int main() {
    // RTLD_NOW resolves functions at load time, so an undefined one fails here and not in mid-run.
    void* plugin = dlopen(PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load the plugin: %s\n", dlerror());
        return 1;
    }
    using Run = int (*)();
    auto run = reinterpret_cast<Run>(dlsym(plugin, "vexa_plugin_run"));
    if (run == nullptr) {
        std::fprintf(stderr, "the plugin has no entry point: %s\n", dlerror());
        return 1;
    }
    const int failures = run();
    // Must follow the call, since run points into the plugin's code.
    dlclose(plugin);
    return failures == 0 ? 0 : 1;
}
