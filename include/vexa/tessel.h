// The filter factory interface: parameter sets, the factory and filter handles.
#pragma once

#include "vexa/language.h"
#if VEXA_LANGUAGE_SUPPORTED

#include "vexa/errors.h"
#include "vexa/tessel/design_for.h"
#include "vexa/tessel/engine.h"
#include "vexa/tessel/enums.h"
#include "vexa/tessel/filter_factory.h"
#include "vexa/tessel/filter_net.h"
#include "vexa/tessel/forward_backward.h"
#include "vexa/tessel/parallel.h"
#include "vexa/tessel/params_net.h"
#include "vexa/tessel/sections.h"
#include "vexa/version.h"

#endif  // VEXA_LANGUAGE_SUPPORTED
