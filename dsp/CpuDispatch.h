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
// GCC fuses a multiply into an add wherever it may, so the libraries that use
// it build with -ffp-contract=off (CMakeLists.txt), which the clones keep.
// Everything the loop calls is built into the clone (flatten). TROB_V4_AVX2_CLONES keeps an AVX2 clone as well,
// for processors with AVX2 and no AVX-512.
//
// TROB_V4_WIDE builds one function for x86-64-v4 alone, its loops vectorised sixteen floats wide: for loops
// bound by the throughput of the divider or of the vector units, which take a 512-bit vector at the rate of a
// 256-bit one where the processor has them. GCC's own tuning keeps loops 256 bits wide, and target_clones
// cannot say otherwise, so the caller picks such a function itself when cpuRunsV4Wide() (TROB_HAS_V4_WIDE 1).
#if defined(__GNUC__) && ! defined(TROB_NO_AVX2_CLONES) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
 #define TROB_AVX2_CLONES __attribute__ ((target_clones ("avx2", "default")))
 #define TROB_V4_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "default"), flatten))
 #define TROB_V4_AVX2_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default"), flatten))
 #define TROB_V4_WIDE __attribute__ ((target ("arch=x86-64-v4,prefer-vector-width=512")))
 #define TROB_HAS_V4_WIDE 1
inline bool cpuRunsV4Wide() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("x86-64-v4") != 0;
}
#else
 #define TROB_AVX2_CLONES
 #define TROB_V4_CLONES
 #define TROB_V4_AVX2_CLONES
 #define TROB_V4_WIDE
 #define TROB_HAS_V4_WIDE 0
inline bool cpuRunsV4Wide() noexcept { return false; }
#endif
