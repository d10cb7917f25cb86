// Hot loops built twice, for the baseline x86-64 and for AVX2, the one the
// processor can run picked once when the library loads. AVX2 only, not FMA:
// a fused multiply-add rounds differently, and the sound must not depend on
// the machine. Elsewhere, and in sanitizer builds (TROB_NO_AVX2_CLONES), the
// attribute is empty and the baseline build stays.
#pragma once

//
// TROB_V4_CLONES builds a loop for x86-64-v4 as well, for its 32 vector
// registers: recursions whose states and coefficients do not fit in 16 spill
// to the stack, and each step then waits on a store. That target has FMA, and
// GCC fuses a multiply into an add wherever it may, so a file using it is
// built with `#pragma GCC optimize ("fp-contract=off")` after its includes.
// Everything the loop calls is built into the clone (flatten).
// TROB_V4_AVX2_CLONES: the same with an AVX2 build between the two.
#if defined(__GNUC__) && ! defined(TROB_NO_AVX2_CLONES) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define TROB_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
 #define TROB_V4_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "default"), flatten))
 #define TROB_V4_AVX2_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default"), flatten))
#else
 #define TROB_AVX2_CLONES
 #define TROB_V4_CLONES
 #define TROB_V4_AVX2_CLONES
#endif
