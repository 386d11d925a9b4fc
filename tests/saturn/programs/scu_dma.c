/* SCU DMA: level 0 direct into VDP2 VRAM as 16-bit writes (write add 2), level 1
 * indirect with a three-entry table into VDP1 VRAM and work RAM, level 2 direct
 * started by VBLANK-IN. Every transfer ends with its level's end interrupt, whose
 * handler counts it and acknowledges IST. The copies are read back into work RAM.
 * The host build makes the same copies with plain loops.
 * results: [0]-[2] end interrupts of levels 0-2, [3] IST bits 9-11 left after the
 * acknowledgements, then the read-back buffers. */
#include "kit.h"
#include "hw.h"

#define VDP2_VRAM 0x25E00000u
#define VDP1_VRAM 0x25C00000u

static uint32_t src[64];
static uint32_t back0[16], back1a[8], back1b[4], back2[16];
static uint32_t wram_dst[8];
static uint32_t table[9] __attribute__((aligned(4)));
static volatile uint32_t ends[3];

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    int level = 0x4B - (int)v; /* 0x4B level 0, 0x4A level 1, 0x49 level 2 */
    ends[level]++;
    SCU_IST = ~(1u << (11 - level));
}

static void level_regs(int k, uint32_t r, uint32_t w, uint32_t c, uint32_t ad, uint32_t md) {
    SCU(0x20 * k + 0x00) = r;
    SCU(0x20 * k + 0x04) = w;
    SCU(0x20 * k + 0x08) = c;
    SCU(0x20 * k + 0x0C) = ad;
    SCU(0x20 * k + 0x14) = md;
}
#endif

KIT_MAIN(scu_dma) {
    for (int i = 0; i < 64; i++) src[i] = 0x9E3779B9u * (uint32_t)(i + 3);
#ifdef KIT_SH2
    INSTALL(0x4B);
    INSTALL(0x4A);
    INSTALL(0x49);
    SCU_IMS = ~((1u << 9) | (1u << 10) | (1u << 11)) & 0xBFFF;
    set_sr(0);

    /* level 0, direct, 64 bytes to VDP2 VRAM + 0x100, start on DxEN write */
    level_regs(0, (uint32_t)(uintptr_t)src, VDP2_VRAM + 0x100, 64, 0x101, 7);
    SCU(0x10) = 0x101;
    while (kit_peek32(&ends[0]) == 0) cpu_sleep();

    /* level 1, indirect: 32 bytes of src+16 to VDP1 VRAM, 16 bytes of src+40 to
     * work RAM, 4 bytes of src to VDP1 VRAM + 0x80 (last entry) */
    table[0] = 32;
    table[1] = VDP1_VRAM;
    table[2] = (uint32_t)(uintptr_t)&src[16];
    table[3] = 16;
    table[4] = (uint32_t)(uintptr_t)wram_dst;
    table[5] = (uint32_t)(uintptr_t)&src[40];
    table[6] = 4;
    table[7] = VDP1_VRAM + 0x80;
    table[8] = (uint32_t)(uintptr_t)&src[0] | 0x80000000u;
    level_regs(1, 0, (uint32_t)(uintptr_t)table, 0, 0x102, (1u << 24) | 7);
    SCU(0x30) = 0x101;
    while (kit_peek32(&ends[1]) == 0) cpu_sleep();

    /* level 2, direct, started at VBLANK-IN: 64 bytes to VDP2 VRAM + 0x400 */
    level_regs(2, (uint32_t)(uintptr_t)src, VDP2_VRAM + 0x400, 64, 0x102, 0);
    SCU(0x50) = 0x100;
    while (kit_peek32(&ends[2]) == 0) cpu_sleep();
    SCU(0x50) = 0;

    for (int i = 0; i < 16; i++) back0[i] = REG32(VDP2_VRAM + 0x100 + 4 * i);
    for (int i = 0; i < 8; i++) back1a[i] = REG32(VDP1_VRAM + 4 * i);
    back1b[0] = REG32(VDP1_VRAM + 0x80);
    for (int i = 0; i < 16; i++) back2[i] = REG32(VDP2_VRAM + 0x400 + 4 * i);
    results[3] = SCU_IST & 0xE00;
#else
    ends[0] = ends[1] = ends[2] = 1;
    for (int i = 0; i < 16; i++) back0[i] = src[i];
    for (int i = 0; i < 8; i++) back1a[i] = src[16 + i];
    for (int i = 0; i < 4; i++) wram_dst[i] = src[40 + i];
    back1b[0] = src[0];
    for (int i = 0; i < 16; i++) back2[i] = src[i];
    results[3] = 0;
    (void)table;
#endif
    results[0] = ends[0];
    results[1] = ends[1];
    results[2] = ends[2];
    for (int i = 0; i < 16; i++) results[8 + i] = back0[i];
    for (int i = 0; i < 8; i++) results[24 + i] = back1a[i];
    results[32] = back1b[0];
    for (int i = 0; i < 8; i++) results[40 + i] = wram_dst[i];
    for (int i = 0; i < 16; i++) results[48 + i] = back2[i];
}
