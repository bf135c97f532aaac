// The coefficient export interface: fixed-point coefficient sets and the export filters.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include "vexa/errors.h"
#include "vexa/quillon/export_filter.h"
#include "vexa/quillon/filter_coefficients.h"
#include "vexa/version.h"

#endif  // VEXA_LANGUAGE_SUPPORTED
