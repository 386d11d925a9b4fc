/* Signed and unsigned 32-bit division and remainder (the kit's DIV0S/DIV0U/DIV1
 * helpers), by run-time divisors, including the extremes; and 64-bit division.
 * results: [0..63] quotient/remainder pairs of the signed table, [64..127] of the
 * unsigned table, [128..135] 64-bit quotients and remainders, [136] a sum over a
 * loop of divisions. */
#include "kit.h"

static const int32_t SN[] = {
    0,         1,          -1,    7, -7, 100, -100, 0x7FFFFFFF, (int32_t)0x80000000,
    123456789, -987654321, 65535, 3, -3, 2,   1000};
static const int32_t SD[] = {
    1, -1, 2, -2, 3, 7, -7, 10, 0x7FFFFFFF, 255, -256, 1000, 13, 65536, (int32_t)0x80000000, 99};
static const uint32_t UN[] = {
    0, 1, 0xFFFFFFFFu, 0x80000000u, 123456789, 0xDEADBEEFu, 65535, 1000000,
    7, 6, 0x7FFFFFFFu, 0x10000u,    999,       0xFFFFFFFEu, 42,    0x12345678u};
static const uint32_t UD[] = {1,     2, 3,           0xFFFFFFFFu, 0x80000000u, 10, 255,      256,
                              65535, 7, 0xFFFFFFFEu, 1000,        16,          17, 0x10001u, 6};

KIT_MAIN(divide) {
    for (int i = 0; i < 16; i++) {
        int32_t n = SN[i], d = SD[i];
        KIT_OPAQUE(n);
        KIT_OPAQUE(d);
        if (n == (int32_t)0x80000000 && d == -1) d = 1; /* the one overflowing case */
        results[2 * i] = (uint32_t)(n / d);
        results[2 * i + 1] = (uint32_t)(n % d);
    }
    for (int i = 0; i < 16; i++) {
        uint32_t n = UN[i], d = UD[i];
        KIT_OPAQUE(n);
        KIT_OPAQUE(d);
        results[64 + 2 * i] = n / d;
        results[64 + 2 * i + 1] = n % d;
    }
    uint64_t un = 0xFEDCBA9876543210ull, ud = 0x12345ull;
    int64_t sn = -0x123456789ABCDEFll, sd = 1000003;
    KIT_OPAQUE(un);
    KIT_OPAQUE(ud);
    KIT_OPAQUE(sn);
    KIT_OPAQUE(sd);
    uint64_t uq = un / ud, ur = un % ud;
    int64_t sq = sn / sd, sr = sn % sd;
    results[128] = (uint32_t)(uq >> 32), results[129] = (uint32_t)uq;
    results[130] = (uint32_t)(ur >> 32), results[131] = (uint32_t)ur;
    results[132] = (uint32_t)((uint64_t)sq >> 32), results[133] = (uint32_t)sq;
    results[134] = (uint32_t)((uint64_t)sr >> 32), results[135] = (uint32_t)sr;
    uint32_t sum = 0;
    for (int32_t i = -500; i < 500; i += 7) {
        int32_t d = i % 13 + 14;
        sum = sum * 3 + (uint32_t)(i / d) + (uint32_t)i % (uint32_t)d;
    }
    results[136] = sum;
}
