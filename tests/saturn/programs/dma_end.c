/* SGL's sound-DMA handshake under HBLANK-IN handlers: the program starts an SCU
 * DMA (level 1, direct, started by the DxEN write), then sets a flag byte, and waits
 * for the level's end handler to add bit 2 to it, while HBLANK-IN (level 13, above
 * the end's 6) has a handler that runs at every line. The end interrupt must come
 * after the code that follows the start, and be taken although HBLANK-IN is raised
 * at every line. The host build states the outcome.
 * results: [0] the flag byte (0x08 | 0x04), [1] end interrupts taken, [2] 1 when
 * HBLANK-IN handlers ran, [3] 1 when the copy was whole. */
#include "kit.h"
#include "hw.h"

static uint32_t src[64], dst[64];
static volatile uint8_t flag;
static volatile uint32_t ends, hblanks;

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    if (v == 0x42) {
        hblanks++;
        SCU_IST = ~(1u << 2);
        return;
    }
    ends++;
    flag |= 4;
    SCU_IST = ~(1u << 10);
}
#endif

KIT_MAIN(dma_end) {
    for (int i = 0; i < 64; i++) src[i] = 0x9E3779B9u * (uint32_t)(i + 1);
#ifdef KIT_SH2
    INSTALL(0x42);
    INSTALL(0x4A);
    SCU_IMS = ~((1u << 2) | (1u << 10)) & 0xBFFF;
    set_sr(0);
    SCU(0x20) = (uint32_t)(uintptr_t)src;
    SCU(0x24) = (uint32_t)(uintptr_t)dst;
    SCU(0x28) = sizeof src;
    SCU(0x2C) = 0x102;
    SCU(0x34) = 7;
    SCU(0x30) = 0x101;
    flag = 8; /* SGL sets its flag right after the start */
    const uint32_t h0 = kit_peek32(&hblanks);
    while (!(kit_peek8(&flag) & 4) && kit_peek32(&hblanks) < h0 + 3 * 263) {
    }
    results[2] = kit_peek32(&hblanks) > 0;
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
#else
    for (int i = 0; i < 64; i++) dst[i] = src[i];
    flag = 8 | 4;
    ends = 1;
    results[2] = 1;
#endif
    results[0] = flag;
    results[1] = ends;
    uint32_t same = 1;
    for (int i = 0; i < 64; i++) same &= dst[i] == src[i];
    results[3] = same;
}
