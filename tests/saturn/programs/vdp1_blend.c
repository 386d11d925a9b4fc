/* VDP1 colour calculation as a game drives it: through the bus the program writes an
 * 8 x 2 sprite of RGB texels, then a Gouraud-shaded half-transparent polygon (mode 7)
 * 10 dots wide over it with its Gouraud table, draws with PTMR = 1, waits for the
 * sprite-draw-end interrupt and reads the dots back. The host build works the dots
 * out from the colour rules: the corner colours blended along each line (floored),
 * each channel - 16 added to the polygon colour and saturated, then averaged with
 * the sprite's dot, or written as they are over the erased (non-RGB) dots right of
 * the sprite.
 * results: [0] sprite-draw-end interrupts taken, [1]-[20] the polygon's 10 x 2 dots,
 * [21] the dot right of the polygon. */
#include "kit.h"
#include "hw.h"

#include "vdp1_bus.h"

#define GOURAUD 0x2000u
#define COLOUR 0x9454u /* RGB (20, 2, 5) */

/* Gouraud colours of corners A, B, C, D as (red, green, blue). */
static const uint16_t corner[4][3] = {{24, 16, 8}, {0, 16, 31}, {16, 31, 0}, {16, 16, 16}};

static uint16_t rgb(int r, int g, int b) {
    return (uint16_t)(0x8000 | b << 10 | g << 5 | r);
}

static uint16_t texel(int u, int v) {
    return rgb(u * 3, v * 10 + 1, 31 - u);
}

#ifndef KIT_SH2
static int channel(uint16_t v, int k) {
    return v >> (5 * k) & 31;
}

/* The polygon's dot j of line i (10 dots from x = 40, lines y = 30 and 31). */
static uint16_t expected(int j, int i) {
    const uint16_t *left = corner[i ? 3 : 0], *right = corner[i ? 2 : 1];
    int out[3];
    for (int k = 0; k < 3; k++) {
        int g = (left[k] * (9 - j) + right[k] * j) / 9;
        int c = channel(COLOUR, k) + g - 16;
        c = c < 0 ? 0 : c > 31 ? 31 : c;
        if (j < 8) c = (c + channel(texel(j, i), k)) / 2;
        out[k] = c;
    }
    return rgb(out[0], out[1], out[2]);
}
#endif

KIT_MAIN(vdp1_blend) {
#ifdef KIT_SH2
    /* kind, link, pmod, colr, srca, size, xa, ya, xb, yb, xc, yc, xd, yd, grda */
    static const uint16_t sprite[16] = {0, 0, 5 << 3, 0, TEXTURE / 8, 1 << 8 | 2, 40, 30};
    static const uint16_t poly[16] = {4,  0,  7,  COLOUR, 0,  0,  40,          30,
                                      49, 30, 49, 31,     40, 31, GOURAUD / 8, 0};
    static const uint16_t end[16] = {0x8000};
    entry(0x00, sprite);
    entry(0x20, poly);
    entry(0x40, end);
    for (int v = 0; v < 2; v++)
        for (int u = 0; u < 8; u++) REG16(VDP1_VRAM + TEXTURE + 2 * (v * 8 + u)) = texel(u, v);
    for (int k = 0; k < 4; k++)
        REG16(VDP1_VRAM + GOURAUD + 2 * k) = (uint16_t)(corner[k][2] << 10 | corner[k][1] << 5 |
                                                       corner[k][0]);
    draw_and_wait();
    results[0] = draw_ends;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 10; j++) results[1 + i * 10 + j] = dot(40 + j, 30 + i);
    results[21] = dot(50, 30);
#else
    results[0] = 1;
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 10; j++) results[1 + i * 10 + j] = expected(j, i);
    results[21] = 0;
#endif
}
