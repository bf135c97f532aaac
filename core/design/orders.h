// The largest order each kind of design accepts.
#pragma once

namespace Dsp {

// Butterworth, Chebyshev I and II, elliptic: closed-form or series prototypes stay accurate.
constexpr int maxPoleOrder = 50;
// Bessel and Legendre: their prototypes come from polynomial roots, ill-conditioned beyond this.
constexpr int maxRootOrder = 25;
// The fixed-point export: at most two sections.
constexpr int maxExportOrder = 4;

}  // namespace Dsp
