// Morvane engine: whether the SSE2 fast paths are compiled. They are on
// every x86-64 compiler the engine is built with (GCC and clang, MSVC and
// mingw) and on 32-bit x86 where SSE2 is enabled; elsewhere the scalar
// paths run alone.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64) || \
    (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define MORVANE_SSE2 1
#include <emmintrin.h>
#else
#define MORVANE_SSE2 0
#endif
