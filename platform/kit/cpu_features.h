// The processor features the kit's vector paths ask for.
//
// With glibc the dynamic loader has already asked the processor, and
// <sys/platform/x86.h> reads its answer. __builtin_cpu_supports would link
// libgcc's own detection instead, whose constructor asks again (a few dozen cpuid
// instructions, each a trap under a hypervisor) in the program and in the plug-in
// at every start, whether a vector path runs or not.
#ifndef PICODEX_PLATFORM_KIT_CPU_FEATURES_H_
#define PICODEX_PLATFORM_KIT_CPU_FEATURES_H_

#include <cstddef>  // brings <features.h>, which says whether this is glibc

#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/platform/x86.h>)
#if defined(__clang__) && !defined(_Bool)
// The header spells C's boolean type, which only GCC also takes in C++.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define PICODEX_CPU_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define PICODEX_CPU_HAS(glibc_name, gcc_name) __builtin_cpu_supports(gcc_name)
#endif

namespace picodex::kit {

inline bool CpuHasSsse3() { return PICODEX_CPU_HAS(SSSE3, "ssse3"); }
inline bool CpuHasAvx2() { return PICODEX_CPU_HAS(AVX2, "avx2"); }

}  // namespace picodex::kit

#undef PICODEX_CPU_HAS

#endif  // PICODEX_PLATFORM_KIT_CPU_FEATURES_H_
