/*
 * Runs the header's tangent and pre-pass templates on plain doubles, one frame at a time.
 */
#include "core/engine/modulation.h"

#include <cmath>

namespace Dsp {

namespace {

// Both select arguments are computed beforehand, as in a vector blend.
struct ScalarOps {
    static double load(const double* p) { return *p; }
    static void store(double* p, double v) { *p = v; }
    static double sqrt(double v) { return std::sqrt(v); }
    static double select(bool upper, double a, double b) { return upper ? a : b; }
};

}  // namespace

double prewarpTangent(double x) { return tangent(x, ScalarOps::select); }

// Width 1 leaves count unrounded: 5 frames stay 5, without padding.
void modulationPrepassScalar(const ModulationBlock& block) {
    modulationPrepassWith<double, 1>(block, ScalarOps());
}

}  // namespace Dsp
