/* 64-bit multiplication: full 64 x 64 products (which the compiler builds from
 * DMULU.L and MUL.L), widening 32 x 32 -> 64 products
 * (DMULS.L, DMULU.L) and 16 x 16 -> 32 (MULS.W, MULU.W).
 * results: [0..31] 64-bit products as word pairs (high, low), [32..63] widening
 * products, [64..79] 16-bit products, [80..81] a running product. */
#include "kit.h"

static const uint64_t U[] = {0,
                             1,
                             2,
                             0xFFFFFFFFull,
                             0x100000000ull,
                             0x123456789ABCDEF0ull,
                             0xFFFFFFFFFFFFFFFFull,
                             0x8000000000000000ull};
static const int32_t S[] = {0, 1, -1, 0x7FFFFFFF, (int32_t)0x80000000, 12345, -54321, 65536};

static void put64(uint32_t *r, uint64_t v) {
    r[0] = (uint32_t)(v >> 32);
    r[1] = (uint32_t)v;
}

KIT_MAIN(mul64) {
    int k = 0;
    for (int i = 0; i < 8; i++) {
        uint64_t a = U[i], b = U[(i * 3 + 1) & 7];
        KIT_OPAQUE(a);
        KIT_OPAQUE(b);
        put64(results + k, a * b);
        k += 2;
        /* a signed product has the same low 64 bits; unsigned keeps C defined */
        uint64_t na = a ^ 0x5555555555555555ull, nb = 0 - (b >> 1);
        put64(results + k, na * nb);
        k += 2;
    }
    k = 32;
    for (int i = 0; i < 8; i++) {
        int32_t a = S[i], b = S[(i * 5 + 3) & 7];
        KIT_OPAQUE(a);
        KIT_OPAQUE(b);
        put64(results + k, (uint64_t)((int64_t)a * (int64_t)b));
        k += 2;
        put64(results + k, (uint64_t)(uint32_t)a * (uint32_t)b);
        k += 2;
    }
    k = 64;
    for (int i = 0; i < 8; i++) {
        int16_t a = (int16_t)S[i], b = (int16_t)(S[(i + 2) & 7] >> 3);
        KIT_OPAQUE(a);
        KIT_OPAQUE(b);
        results[k++] = (uint32_t)((int32_t)a * (int32_t)b);
        results[k++] = (uint32_t)((uint32_t)(uint16_t)a * (uint16_t)b);
    }
    uint64_t acc = 1;
    for (uint32_t i = 1; i < 40; i++) acc = acc * (i | 0x10001) + i;
    put64(results + 80, acc);
}
