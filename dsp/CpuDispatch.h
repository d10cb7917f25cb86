// Hot loops built twice, for the baseline x86-64 and for AVX2, the one the
// processor can run picked once when the library loads. AVX2 only, not FMA:
// a fused multiply-add rounds differently, and the sound must not depend on
// the machine. Elsewhere, and in sanitizer builds (TROB_NO_AVX2_CLONES), the
// attribute is empty and the baseline build stays.
#pragma once

#if defined(__GNUC__) && ! defined(TROB_NO_AVX2_CLONES) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define TROB_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define TROB_AVX2_CLONES
#endif
