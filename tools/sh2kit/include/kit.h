/* Shared header of the SH-2 kit's C programs.
 *
 * A program is one portable C function that writes its results into a word array;
 * it builds twice from the same source:
 *   - for the SH-2 (KIT_SH2 defined by the kit's build): the function is kit_main,
 *     which the entry stub calls with the address of the symbol "results" and
 *     follows with SLEEP;
 *   - for the host: the function is kit_main_<name>, so that one test binary can
 *     hold every program and compare each with its SH-2 run.
 *
 * Use fixed-width types only (long is 32 bits on the SH-2 and 64 on the host), keep
 * helpers static, and leave results[] words you do not use alone: both sides start
 * from zero. */
#ifndef SH2KIT_KIT_H
#define SH2KIT_KIT_H

#include <stdint.h>

/* Size of the result area, in 32-bit words. */
#define KIT_RESULT_WORDS 256

#ifdef KIT_SH2
#define KIT_MAIN(name) void kit_main(uint32_t *results)
#else
#ifdef __cplusplus
#define KIT_MAIN(name) extern "C" void kit_main_##name(uint32_t *results)
#else
#define KIT_MAIN(name) void kit_main_##name(uint32_t *results)
#endif
#endif

/* Keeps the compiler from folding a computation away at build time, so that the
 * SH-2 really executes it. */
#if defined(__GNUC__)
#define KIT_OPAQUE(v) __asm__("" : "+r"(v))
#else
#define KIT_OPAQUE(v) ((void)0)
#endif

#endif
