/* Shifts by amounts known only at run time. The compiler emits SH-3/SH-4 dynamic
 * shifts (SHLD, SHAD) for these, which the kit rewrites into helper calls; some of
 * them land in delay slots. Shifts by constants use the SH-2's own instructions.
 * results: [0..31] left shifts, [32..63] logical right, [64..95] arithmetic right,
 * [96..99] 64-bit shifts and a rotate, [100..107] constant shifts, [108..203]
 * shifts by each constant 0 to 31 (left, logical right, arithmetic right), which
 * the compiler partly emits as dynamic shifts of a constant register. */
#include "kit.h"

static uint32_t shl(uint32_t v, uint32_t n) {
    return v << (n & 31);
}
static uint32_t shr(uint32_t v, uint32_t n) {
    return v >> (n & 31);
}
static int32_t sar(int32_t v, uint32_t n) {
    return v >> (n & 31);
}
static uint32_t rotl(uint32_t v, uint32_t n) {
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

#define SHIFT_BY(k)                                                                                \
    do {                                                                                           \
        results[108 + (k)] = v << (k);                                                             \
        results[140 + (k)] = v >> (k);                                                             \
        results[172 + (k)] = (uint32_t)((int32_t)v >> (k));                                        \
    } while (0)
#define SHIFT_BY4(k)                                                                               \
    SHIFT_BY(k);                                                                                   \
    SHIFT_BY(k + 1);                                                                               \
    SHIFT_BY(k + 2);                                                                               \
    SHIFT_BY(k + 3)

static void constant_shifts(uint32_t *results, uint32_t v) {
    SHIFT_BY4(0);
    SHIFT_BY4(4);
    SHIFT_BY4(8);
    SHIFT_BY4(12);
    SHIFT_BY4(16);
    SHIFT_BY4(20);
    SHIFT_BY4(24);
    SHIFT_BY4(28);
}

KIT_MAIN(shifts) {
    uint32_t v = 0x9234ABCDu;
    KIT_OPAQUE(v);
    for (uint32_t n = 0; n < 32; n++) {
        uint32_t k = n;
        KIT_OPAQUE(k);
        results[n] = shl(v, k);
        results[32 + n] = shr(v, k);
        results[64 + n] = (uint32_t)sar((int32_t)v, k);
    }
    uint64_t w = 0x8123456789ABCDEFull;
    uint32_t a = 13, b = 45;
    KIT_OPAQUE(w);
    KIT_OPAQUE(a);
    KIT_OPAQUE(b);
    results[96] = (uint32_t)((w << a) >> 32);
    results[97] = (uint32_t)(w >> b);
    results[98] = (uint32_t)((int64_t)w >> b);
    results[99] = rotl(v, a) ^ rotl(v, b);
    results[100] = v << 1;
    results[101] = v << 2;
    results[102] = v << 8;
    results[103] = v << 16;
    results[104] = v >> 1;
    results[105] = v >> 8;
    results[106] = (uint32_t)((int32_t)v >> 1);
    results[107] = (uint32_t)((int32_t)v >> 31) + (v << 5) + (v >> 21);
    constant_shifts(results, v);
}
