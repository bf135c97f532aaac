// The coefficient export interface: fixed-point coefficient sets and the export filters, the
// words of any sections, the bit-true fixed-point cascade and the quantisation report.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include "vexa/errors.h"
#include "vexa/quillon/export_filter.h"
#include "vexa/quillon/filter_coefficients.h"
#include "vexa/quillon/fixed_point.h"
#include "vexa/quillon/quantization.h"
#include "vexa/version.h"

#endif  // VEXA_LANGUAGE_SUPPORTED
