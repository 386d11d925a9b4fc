/* VDP1 as a game drives it: the program writes a command table (a local origin, a
 * polygon, a sprite of 16-bit texels, END) and the texture into VDP1 VRAM through
 * the bus, unmasks the sprite-draw-end interrupt, starts a draw with PTMR = 1, waits
 * for the interrupt and reads dots back through the framebuffer window. The host
 * build writes down what the drawing rules give for the same table.
 * results: [0] sprite-draw-end interrupts taken, [1] EDSR, [2]-[9] polygon dots
 * (corners inside and dots just outside), [10]-[25] the sprite's 8 x 2 dots,
 * [26] the dot right of the sprite. */
#include "kit.h"
#include "hw.h"

#include "vdp1_bus.h"

static uint16_t texel(int u, int v) {
    return (uint16_t)(0x8000 | v << 8 | (u + 1));
}

KIT_MAIN(vdp1_draw) {
#ifdef KIT_SH2
    /* kind, link, pmod, colr, srca, size, xa, ya, xb, yb, xc, yc, xd, yd */
    static const uint16_t local[16] = {10, 0, 0, 0, 0, 0, 5, 6};
    static const uint16_t poly[16] = {4, 0, 0, 0x8421, 0, 0, 10, 20, 13, 20, 13, 22, 10, 22};
    static const uint16_t sprite[16] = {0, 0, 5 << 3, 0, TEXTURE / 8, 1 << 8 | 2, 40, 30};
    static const uint16_t end[16] = {0x8000};
    entry(0x00, local);
    entry(0x20, poly);
    entry(0x40, sprite);
    entry(0x60, end);
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 8; u++) REG16(VDP1_VRAM + TEXTURE + 2 * (v * 8 + u)) = texel(u, v);
    draw_and_wait();
    results[0] = draw_ends;
    results[1] = VDP1_REG(0x10);
    /* The local origin (5, 6) moves the polygon to (15, 26)-(18, 28). */
    results[2] = dot(15, 26);
    results[3] = dot(18, 26);
    results[4] = dot(18, 28);
    results[5] = dot(15, 28);
    results[6] = dot(14, 26);
    results[7] = dot(19, 27);
    results[8] = dot(16, 25);
    results[9] = dot(16, 29);
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 8; u++) results[10 + v * 8 + u] = dot(45 + u, 36 + v);
    results[26] = dot(53, 36);
#else
    results[0] = 1;
    results[1] = 3;
    for (int i = 2; i < 6; i++) results[i] = 0x8421;
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 8; u++) results[10 + v * 8 + u] = texel(u, v);
#endif
}
