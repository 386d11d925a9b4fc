/* On-chip DMA controller: three block transfers (long words incrementing, words to
 * a decrementing destination, bytes from a fixed source), each ending with its
 * channel's end interrupt, whose handler counts it and disables the channel.
 * The host build makes the same copies with plain loops. results: [0] channel 0
 * interrupts, [1] channel 1 interrupts, then the destination buffers. */
#include "kit.h"
#include "hw.h"

static uint32_t src[32];
static uint32_t dst_long[32];
static uint16_t dst_word[32];
static uint8_t dst_byte[32];

static volatile uint32_t ends[2];

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    int c = v == 0x71;
    ends[c]++;
    CHCR(c) = 0;
}

static void run(int c, uint32_t sar, uint32_t dar, uint32_t count, uint32_t chcr) {
    uint32_t before = ends[c];
    SAR(c) = sar;
    DAR(c) = dar;
    TCR_DMA(c) = count;
    CHCR(c) = chcr | 4 | 1; /* IE, DE */
    while (ends[c] == before) cpu_sleep();
}
#endif

KIT_MAIN(dmac) {
    for (int i = 0; i < 32; i++) src[i] = 0x01020304u * (uint32_t)(i + 1) ^ 0xA5000000u;
#ifdef KIT_SH2
    VCRDMA(0) = 0x70;
    VCRDMA(1) = 0x71;
    INSTALL(0x70);
    INSTALL(0x71);
    IPRA = 0x0A00; /* DMAC level 10 */
    DMAOR = 1;
    set_sr(0);
    /* long words, source and destination incrementing */
    run(0, (uint32_t)(uintptr_t)src, (uint32_t)(uintptr_t)dst_long, 32, 0x5800);
    /* words, source incrementing, destination decrementing from the last word */
    run(1, (uint32_t)(uintptr_t)src, (uint32_t)(uintptr_t)&dst_word[31], 32, 0x9400);
    /* bytes from a fixed source */
    run(0, (uint32_t)(uintptr_t)src + 1, (uint32_t)(uintptr_t)dst_byte, 32, 0x4000);
#else
    ends[0] = 2;
    ends[1] = 1;
    for (int i = 0; i < 32; i++) dst_long[i] = src[i];
    const uint8_t *sb = (const uint8_t *)src; /* the SH-2 sees big-endian words */
    for (int i = 0; i < 32; i++) {
        uint32_t w = src[i / 2];
        uint16_t half = (uint16_t)((i & 1) ? w : w >> 16);
        dst_word[31 - i] = half;
    }
    (void)sb;
    for (int i = 0; i < 32; i++) dst_byte[i] = (uint8_t)(src[0] >> 16);
#endif
    results[0] = ends[0];
    results[1] = ends[1];
    for (int i = 0; i < 32; i++) results[2 + i] = dst_long[i];
    for (int i = 0; i < 32; i++) results[34 + i] = dst_word[i];
    for (int i = 0; i < 32; i++) results[66 + i] = dst_byte[i];
}
