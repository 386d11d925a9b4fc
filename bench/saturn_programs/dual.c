/* CPU-bound work on both processors for the machine benchmark: the master starts
 * the slave with SSHON, and each then runs the same mix of ALU work, table loads
 * and stores, compares and branches for ever, counting its rounds. */
#include "kit.h"

#define VECTORS ((volatile uint32_t *)0x06000000)
#define SMPC_COMREG (*(volatile uint8_t *)0x2010001F)

volatile uint32_t rounds[2];
volatile uint32_t sums[2];
static uint32_t tables[2][64];

void slave_entry(void);

static uint32_t mix(uint32_t h, uint32_t v) {
    h ^= v;
    h = (h << 5) | (h >> 27);
    return h * 0x01000193u;
}

static void work(int cpu) {
    uint32_t *table = tables[cpu];
    uint32_t h = 0x811C9DC5u + (uint32_t)cpu, x = 1;
    for (int i = 0; i < 64; i++) table[i] = (uint32_t)i * 2654435761u;
    for (;;) {
        for (int i = 0; i < 64; i++) {
            x = x * 1664525u + 1013904223u;
            uint32_t t = table[(x >> 26) & 63];
            table[i] = t ^ x;
            h = mix(h, t + (uint32_t)i);
            if ((int32_t)h < 0) h += x >> 3;
        }
        sums[cpu] = h;
        rounds[cpu]++;
    }
}

void slave_main(void) {
    work(1);
}

KIT_MAIN(dual) {
    (void)results;
    VECTORS[0x94] = (uint32_t)(uintptr_t)slave_entry;
    SMPC_COMREG = 0x02; /* SSHON */
    work(0);
}
