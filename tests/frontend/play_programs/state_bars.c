/* The machine-record tests' game: on a black 320x224 NBG0 bitmap, two white bars.
 * The top bar (lines 100-115) grows by one dot each frame player 1 holds Right: it
 * is the game's memory of its input. The lower bar (lines 140-155) is the frame count
 * modulo 256 in dots, so every frame's picture differs from the one before. The
 * frame count is in results[0], the top bar's length in results[1]. */
#include "kit.h"
#ifdef KIT_SH2
#include "kit_smpc.h"
#endif

#ifdef KIT_SH2
#define REG16(a) (*(volatile uint16_t *)(a))
#define VDP2_VRAM ((volatile uint16_t *)0x25E00000)
#define TVMD REG16(0x25F80000)
#define TVSTAT REG16(0x25F80004)
#define BGON REG16(0x25F80020)
#define CHCTLA REG16(0x25F80028)
#define MPOFN REG16(0x25F8003C)
#define PRINA REG16(0x25F800F8)
#define WHITE 0xFFFF
#define BLACK 0x8000
#define BITMAP_LINE 512
#define PAD_RIGHT 0x8000
#define TVSTAT_VBLANK 0x0008

static void column(int x, int top, uint16_t colour) {
    for (int y = top; y < top + 16; y++) VDP2_VRAM[y * BITMAP_LINE + x] = colour;
}

static void wait_frame(void) {
    while (!(TVSTAT & TVSTAT_VBLANK)) {
    }
    while (TVSTAT & TVSTAT_VBLANK) {
    }
}
#endif

KIT_MAIN(state_bars) {
#ifdef KIT_SH2
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 320; x++) VDP2_VRAM[y * BITMAP_LINE + x] = BLACK;
    CHCTLA = 3 << 4 | 0 << 2 | 1 << 1; /* NBG0: 32K-colour bitmap of 512x256 */
    MPOFN = 0;
    PRINA = 7;
    BGON = 1;
    TVMD = 0x8000; /* display on, 320x224 */
    uint32_t frames = 0, length = 0;
    for (;;) {
        wait_frame();
        frames++;
        uint16_t pads[KIT_PAD_SLOTS];
        kit_read_pads(pads);
        if (!(pads[0] & PAD_RIGHT) && length < 320) column((int)length++, 100, WHITE);
        const int x = (int)(frames & 255);
        if (x == 0)
            for (int k = 0; k < 256; k++) column(k, 140, BLACK);
        else
            column(x - 1, 140, WHITE);
        results[0] = frames;
        results[1] = length;
    }
#else
    (void)results;
#endif
}
