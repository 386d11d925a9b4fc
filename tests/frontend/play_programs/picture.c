/* The play window tests' game: a 320x224 picture of four coloured quadrants on
 * NBG0 (a 16-bit RGB bitmap), and a white 32x32 square at the top left while
 * player 1 holds A. It reads the pad through SMPC INTBACK every pass and keeps
 * the last pad word in results[0] and the pass count in results[1]. */
#include "kit.h"

/* Set by the test in the disc's copy: 1 shows 352 columns instead of 320. */
volatile uint32_t picture_mode = 0;

#ifdef KIT_SH2
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG8(a) (*(volatile uint8_t *)(a))
#define VDP2_VRAM ((volatile uint16_t *)0x25E00000)
#define TVMD REG16(0x25F80000)
#define BGON REG16(0x25F80020)
#define CHCTLA REG16(0x25F80028)
#define MPOFN REG16(0x25F8003C)
#define PRINA REG16(0x25F800F8)
#define SMPC_IREG(i) REG8(0x20100001 + 2 * (i))
#define SMPC_COMREG REG8(0x2010001F)
#define SMPC_OREG(i) REG8(0x20100021 + 2 * (i))
#define SMPC_SR REG8(0x20100061)
#define SMPC_SF REG8(0x20100063)

/* 15-bit colour with the opaque bit: blue 14-10, green 9-5, red 4-0. */
#define RGB(r, g, b) (uint16_t)(0x8000 | (b) << 10 | (g) << 5 | (r))
#define BITMAP_LINE 512

static int columns(void) {
    return picture_mode == 1 ? 352 : 320;
}

static uint16_t quadrant(int x, int y) {
    int half = columns() / 2;
    if (y < 112) return x < half ? RGB(31, 0, 0) : RGB(0, 31, 0);
    return x < half ? RGB(0, 0, 31) : RGB(31, 31, 0);
}

static void square(int on) {
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++)
            VDP2_VRAM[y * BITMAP_LINE + x] = on ? RGB(31, 31, 31) : quadrant(x, y);
}

/* Player 1's pad word (active low) from a peripheral INTBACK, 0xFFFF when none. */
static uint16_t read_pad(void) {
    while (SMPC_SF & 1) {
    }
    SMPC_SF = 1;
    SMPC_IREG(0) = 0x00;
    SMPC_IREG(1) = 0x08;
    SMPC_IREG(2) = 0xF0;
    SMPC_COMREG = 0x10;
    while (SMPC_SF & 1) {
    }
    uint16_t pad = 0xFFFF;
    /* Port 1 connected directly with a standard pad: 0xF1, 0x02, two data bytes. */
    if (SMPC_OREG(0) == 0xF1 && SMPC_OREG(1) == 0x02) pad = (uint16_t)(SMPC_OREG(2) << 8 | SMPC_OREG(3));
    /* Let the report end, so the next command starts afresh. */
    if (SMPC_SR & 0x20) SMPC_IREG(0) = 0x40;
    return pad;
}
#endif

KIT_MAIN(picture) {
#ifdef KIT_SH2
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < columns(); x++) VDP2_VRAM[y * BITMAP_LINE + x] = quadrant(x, y);
    CHCTLA = 3 << 4 | 0 << 2 | 1 << 1; /* NBG0: 32K-colour bitmap of 512x256 */
    MPOFN = 0;
    PRINA = 7;
    BGON = 1;
    TVMD = (uint16_t)(0x8000 | (picture_mode == 1 ? 1 : 0)); /* display on, 224 lines */
    for (;;) {
        uint16_t pad = read_pad();
        square(!(pad & 0x0400)); /* A held */
        results[0] = pad;
        results[1]++;
    }
#else
    (void)results;
#endif
}
