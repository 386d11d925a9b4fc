/* The wallpaper tests' game: once player 1 has pressed Start six times, NBG2 shows
 * a 64x64-cell plane of 16-colour cells that repeats a 16x8-cell (128x64-dot) tile,
 * with flipped cells and several palettes. wallpaper_mode (set by the test in the
 * disc's copy) gives 1: a plane of one flat colour, 2: NBG2 left off. */
#include "kit.h"
#ifdef KIT_SH2
#include "kit_smpc.h"
#endif

volatile uint32_t wallpaper_mode = 0;

#ifdef KIT_SH2
#define REG16(a) (*(volatile uint16_t *)(a))
#define VRAM8 ((volatile uint8_t *)0x25E00000)
#define VRAM16 ((volatile uint16_t *)0x25E00000)
#define CRAM16 ((volatile uint16_t *)0x25F00000)
#define TVMD REG16(0x25F80000)
#define RAMCTL REG16(0x25F8000E)
#define BGON REG16(0x25F80020)
#define CHCTLB REG16(0x25F8002A)
#define PNCN2 REG16(0x25F80034)
#define PLSZ REG16(0x25F8003A)
#define MPABN2 REG16(0x25F80048)
#define CRAOFA REG16(0x25F800E4)
#define PRINB REG16(0x25F800FA)
static void draw_plane(int flat) {
    /* Colour RAM words 256-511: palettes 0-15 of colour bank 1. */
    for (int i = 0; i < 256; i++) CRAM16[256 + i] = flat ? 0x2D6B : (uint16_t)((i * 37 + 5) & 0x7FFF);
    /* Characters 0-63, 32 bytes each, at VRAM 0. */
    for (int k = 0; k < 64; k++)
        for (int b = 0; b < 32; b++) VRAM8[k * 32 + b] = flat ? 0 : (uint8_t)(k * 7 + b * 13);
    /* Pattern names at 0x4000 (plane 1), two words each. */
    for (int cy = 0; cy < 64; cy++)
        for (int cx = 0; cx < 64; cx++) {
            int tx = cx % 16, ty = cy % 8;
            uint16_t f = (uint16_t)((tx + ty) % 16);
            if (tx % 3 == 0) f |= 0x8000;
            if (ty % 2) f |= 0x4000;
            uint16_t c = (uint16_t)((tx + ty * 16) % 64);
            if (flat) f = c = 0;
            VRAM16[(0x4000 >> 1) + (cy * 64 + cx) * 2] = f;
            VRAM16[(0x4000 >> 1) + (cy * 64 + cx) * 2 + 1] = c;
        }
    RAMCTL = 0;
    PNCN2 = 0;
    PLSZ = 0;
    CHCTLB = 0;
    MPABN2 = 1;
    CRAOFA = 1 << 8;
    PRINB = 7;
}
#endif

KIT_MAIN(wallpaper) {
#ifdef KIT_SH2
    TVMD = 0x8000;
    int starts = 0, held = 0;
    while (starts < 6) {
        int now = !(kit_read_pad() & 0x0800);
        if (now && !held) starts++;
        held = now;
        results[0] = (uint32_t)starts;
    }
    draw_plane(wallpaper_mode == 1);
    if (wallpaper_mode != 2) BGON = 4;
    for (;;) results[1]++;
#else
    (void)results;
#endif
}
