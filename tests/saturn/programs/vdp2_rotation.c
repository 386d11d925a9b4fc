/* RBG0 as a game sets it up: through the bus the program writes a palette, four
 * 16-colour characters, one map plane that all 16 planes of parameter set A show,
 * and the rotation registers; it builds parameter table A in work RAM (a quarter
 * turn about the screen centre, scaled by 2 and moved 37 dots) and copies it to
 * VDP2 VRAM with SCU DMA level 0, waiting for its end interrupt. The host build
 * gives the table, and vdp2_rotation_dot() the picture's dots from the rotation
 * formulas.
 * results: [0] DMA end interrupts taken, [1]-[24] the table read back from VRAM. */
#include "kit.h"
#include "hw.h"

#define VDP2_VRAM 0x25E00000u
#define VDP2_CRAM 0x25F00000u
#define VDP2_REG(r) REG16(0x25F80000u + (r))

#define PLANE 0x10000u /* the map plane (register field 8) */
#define TABLE 0x20000u /* parameter table A */
#define BACK 0x7FFFEu  /* back screen colour */
#define BACK_COLOUR 0x0C63u
#define TABLE_WORDS 24

/* Parameter table A: Xst, Yst, Zst, dXst, dYst, dX, dY, A-F, Px Py, Pz, Cx Cy, Cz,
 * Mx, My, kx, ky, KAst, dKAst, dKAx, each in its bits. */
#define FIX10(v) ((uint32_t)((v)*1024) << 6)
static const int32_t P = 160, Q = 112, MOVE = 37;
static uint32_t table[TABLE_WORDS] __attribute__((aligned(4)));
static volatile uint32_t ends;

static void build_table(void) {
    for (int i = 0; i < TABLE_WORDS; i++) table[i] = 0;
    table[4] = FIX10(1);                          /* dYst */
    table[5] = FIX10(1);                          /* dX */
    table[8] = ((uint32_t)-1024 << 6) & 0xFFFC0u; /* B = -1 */
    table[10] = FIX10(1);                         /* D = 1 */
    table[13] = (uint32_t)(P << 16 | Q);          /* Px, Py */
    table[15] = (uint32_t)(P << 16 | Q);          /* Cx, Cy */
    table[17] = FIX10(MOVE);                      /* Mx */
    table[19] = 0x8000;                           /* kx = 1/2 */
    table[20] = 0x8000;                           /* ky */
}

/* Dot (i, j) of character c, and the colour RAM entry of dot value d. */
static int chr_dot(int c, int i, int j) {
    return (i + j + 4 * c) % 16;
}
static uint16_t colour(int d) {
    return (uint16_t)((d * 2) | (31 - d * 2) << 5 | d << 10);
}

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    (void)v;
    ends++;
    SCU_IST = ~(1u << 11);
}

static void put_scene(void) {
    for (int d = 0; d < 16; d++) REG16(VDP2_CRAM + 2 * d) = colour(d);
    for (int c = 0; c < 4; c++)
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i += 2)
                REG8(VDP2_VRAM + 32 * c + 4 * j + i / 2) =
                    (uint8_t)(chr_dot(c, i, j) << 4 | chr_dot(c, i + 1, j));
    for (int n = 0; n < 64 * 64; n++)
        REG16(VDP2_VRAM + PLANE + 2 * n) = (uint16_t)((n % 64 + n / 64) % 4);
    REG16(VDP2_VRAM + BACK) = BACK_COLOUR;
    VDP2_REG(0xAC) = BACK / 2 >> 16; /* BKTA */
    VDP2_REG(0xAE) = BACK / 2 & 0xFFFF;
    for (int r = 0x50; r < 0x60; r += 2) VDP2_REG(r) = 0x0808; /* MPABRA-MPOPRA */
    VDP2_REG(0x38) = 0x8000;                                   /* PNCR: one-word names */
    VDP2_REG(0xFC) = 1;                                        /* PRIR */
    VDP2_REG(0xBC) = TABLE / 2 >> 16;                          /* RPTA */
    VDP2_REG(0xBE) = TABLE / 2 & 0xFFFF;
    VDP2_REG(0x20) = 0x0010; /* BGON: RBG0 */
    VDP2_REG(0x00) = 0x8000; /* TVMD: display on, 320 x 224 */
}
#endif

KIT_MAIN(vdp2_rotation) {
    build_table();
#ifdef KIT_SH2
    put_scene();
    INSTALL(0x4B);
    SCU_IMS = ~(1u << 11) & 0xBFFF;
    set_sr(0);
    SCU(0x00) = (uint32_t)(uintptr_t)table; /* level 0: read, write, count */
    SCU(0x04) = VDP2_VRAM + TABLE;
    SCU(0x08) = 4 * TABLE_WORDS;
    SCU(0x0C) = 0x101; /* read add 4, write add 2 */
    SCU(0x14) = 7;     /* start on the enable write */
    SCU(0x10) = 0x101;
    while (kit_peek32(&ends) == 0) cpu_sleep();
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
    results[0] = ends;
    for (int i = 0; i < TABLE_WORDS; i++) results[1 + i] = REG32(VDP2_VRAM + TABLE + 4 * i);
#else
    results[0] = 1;
    for (int i = 0; i < TABLE_WORDS; i++) results[1 + i] = table[i];
#endif
}

#ifndef KIT_SH2
static int64_t floor_shift(int64_t v, int n) {
    return v >= 0 ? v >> n : -((-v + ((int64_t)1 << n) - 1) >> n);
}

/* The 15-bit colour of screen dot (x, y): the table's set A by the formulas
 *   Xsp = A (Xst + dXst y - Px) + B (Yst + dYst y - Py), Ysp with D, E
 *   X = kx (Xsp + (A dX + B dY) x) + A (Px - Cx) + B (Py - Cy) + Cx + Mx
 *   Y = ky (Ysp + (D dX + E dY) x) + D (Px - Cx) + E (Py - Cy) + Cy + My
 * with A = E = 0, B = -1, D = 1, dYst = dX = 1, P = C = (160, 112), Mx = 37,
 * k = 1/2, each product floored to 10 fraction bits; then the plane (repeating),
 * its name and the character's dot. */
uint16_t vdp2_rotation_dot(int x, int y) {
    const int64_t xs = -(int64_t)P * 1024, ys = (int64_t)(y - Q) * 1024;
    const int64_t xsp = -ys, ysp = xs; /* A = 0, B = -1; D = 1, E = 0 */
    const int64_t hx = 0, hy = 1024;
    const int64_t X = floor_shift(0x8000 * (xsp + hx * x), 16) + (P + MOVE) * 1024;
    const int64_t Y = floor_shift(0x8000 * (ysp + hy * x), 16) + Q * 1024;
    const int mx = (int)(floor_shift(X, 10) & 511), my = (int)(floor_shift(Y, 10) & 511);
    const int c = (mx / 8 + my / 8) % 4;
    const int d = chr_dot(c, mx % 8, my % 8);
    return d ? colour(d) : BACK_COLOUR;
}
#endif
