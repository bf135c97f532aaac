/*
 * Exports the checks under an unmangled, visible name that dlsym can look up.
 */
#include "../checks.h"

extern "C" __attribute__((visibility("default"))) int vexa_plugin_run() {
    return RunConsumerChecks();
}
