/* The play window tests' game: a 320x224 picture of four coloured quadrants on
 * NBG0 (a 16-bit RGB bitmap), and a white 32x32 square at the top left while
 * player 1 holds A. It reads every pad slot through SMPC INTBACK each pass, shows
 * a marker per slot along the bottom while that slot holds A, and keeps player 1's
 * pad word in results[0], the pass count in results[1] and the 12 slots' words in
 * results[2-13]. */
#include "kit.h"
#ifdef KIT_SH2
#include "kit_smpc.h"
#endif

/* Set by the test in the disc's copy: 1 shows 352 columns instead of 320. */
volatile uint32_t picture_mode = 0;

#ifdef KIT_SH2
#define REG16(a) (*(volatile uint16_t *)(a))
#define VDP2_VRAM ((volatile uint16_t *)0x25E00000)
#define TVMD REG16(0x25F80000)
#define BGON REG16(0x25F80020)
#define CHCTLA REG16(0x25F80028)
#define MPOFN REG16(0x25F8003C)
#define PRINA REG16(0x25F800F8)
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

/* A 16x16 marker per pad slot along the bottom, white while that slot holds A. */
static void marker(int slot, int on) {
    int x0 = 8 + 24 * slot;
    for (int y = 192; y < 208; y++)
        for (int x = x0; x < x0 + 16; x++) VDP2_VRAM[y * BITMAP_LINE + x] = on ? RGB(31, 31, 31) : quadrant(x, y);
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
    uint16_t shown[KIT_PAD_SLOTS];
    for (int k = 0; k < KIT_PAD_SLOTS; k++) shown[k] = KIT_PAD_A;
    for (;;) {
        uint16_t pads[KIT_PAD_SLOTS];
        kit_read_pads(pads);
        square(!(pads[0] & KIT_PAD_A)); /* player 1 holds A */
        for (int k = 0; k < KIT_PAD_SLOTS; k++) {
            if ((pads[k] ^ shown[k]) & KIT_PAD_A) marker(k, !(pads[k] & KIT_PAD_A));
            shown[k] = pads[k];
            results[2 + k] = pads[k];
        }
        results[0] = pads[0];
        results[1]++;
    }
#else
    (void)results;
#endif
}
