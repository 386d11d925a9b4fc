/* A CPU-bound loop for throughput measurements: a mix of ALU work, loads and
 * stores, compares and branches, with a few calls. The number of rounds comes from
 * the word "bench_rounds" in memory, which a benchmark may overwrite before it
 * runs the program. results: [0] checksum, [1] rounds done. */
#include "kit.h"

volatile uint32_t bench_rounds = 2000;

static uint8_t sieve[2048];
static uint32_t table[64];

static uint32_t mix(uint32_t h, uint32_t v) {
    h ^= v;
    h = (h << 5) | (h >> 27);
    return h * 0x01000193u;
}

static uint32_t count_primes(void) {
    uint32_t n = 0;
    for (int i = 0; i < 2048; i++) sieve[i] = 1;
    for (int i = 2; i < 2048; i++) {
        if (!sieve[i]) continue;
        n++;
        for (int k = i + i; k < 2048; k += i) sieve[k] = 0;
    }
    return n;
}

KIT_MAIN(bench) {
    uint32_t rounds = bench_rounds;
    uint32_t h = 0x811C9DC5u, x = 1;
    for (int i = 0; i < 64; i++) table[i] = (uint32_t)i * 2654435761u;
    for (uint32_t r = 0; r < rounds; r++) {
        for (int i = 0; i < 64; i++) {
            x = x * 1664525u + 1013904223u;
            uint32_t t = table[(x >> 26) & 63];
            table[i] = t ^ x;
            h = mix(h, t + (uint32_t)i);
            if ((int32_t)h < 0) h += x >> 3;
        }
        if ((r & 255) == 0) h += count_primes();
    }
    results[0] = h;
    results[1] = rounds;
}
