// Included first by every public header. Below C++20 it stops the build with one line, and the
// headers then declare nothing, so no page of errors about std::span follows that line.
#pragma once

#if defined(_MSVC_LANG)
#define VEXA_LANGUAGE_VERSION _MSVC_LANG
#else
#define VEXA_LANGUAGE_VERSION __cplusplus
#endif

#if VEXA_LANGUAGE_VERSION >= 202002L
#define VEXA_LANGUAGE_SUPPORTED 1
#else
#define VEXA_LANGUAGE_SUPPORTED 0
#error "Vexa IIR needs C++20: compile with -std=c++20 (or /std:c++20) or later."
#endif
