// VDP1 colour calculation, mesh and MSB on, checked dot by dot against values
// worked out by hand from the hardware rules (channels: red bits 4-0, green 9-5,
// blue 14-10; bit 15 marks an RGB dot).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "vdp1_kit.h"

namespace {

using namespace v1kit;

constexpr uint16_t rgb(int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | b << 10 | g << 5 | r);
}

constexpr uint32_t GRD = 0x2000; // Gouraud tables
constexpr uint32_t LUT = 0x3000; // lookup table of the sprite cases
constexpr uint32_t TEX = 0x4000;

void put_gouraud(saturn *m, uint32_t at, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const uint16_t w[4] = {a, b, c, d};
    for (int k = 0; k < 4; k++) put_be16(m->vdp1_vram + at + 2 * k, w[k]);
}

void fill_fb(saturn *m, uint16_t v) {
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) put_be16(vdp1_draw_fb(m) + (y * 512 + x) * 2, v);
}

cmd polygon(int x1, int y1, int x2, int y2, uint16_t pmod, uint16_t colr) {
    cmd c;
    c.ctrl = KIND_POLYGON;
    c.pmod = pmod;
    c.colr = colr;
    c.grda = GRD / 8;
    c.xa = int16_t(x1), c.ya = int16_t(y1), c.xb = int16_t(x2), c.yb = int16_t(y1);
    c.xc = int16_t(x2), c.yc = int16_t(y2), c.xd = int16_t(x1), c.yd = int16_t(y2);
    return c;
}

// An 8 x 3 lookup-table sprite at (x, y) whose texels all give `colour`.
cmd lut_sprite(saturn *m, int x, int y, uint16_t pmod, uint16_t colour) {
    for (int i = 0; i < 8 * 3 / 2; i++) m->vdp1_vram[TEX + i] = 0x11;
    put_be16(m->vdp1_vram + LUT + 2, colour);
    cmd c;
    c.ctrl = KIND_NORMAL;
    c.pmod = static_cast<uint16_t>(pmod | colour_mode(1));
    c.colr = LUT / 8;
    c.srca = TEX / 8;
    c.size = tex_size(8, 3);
    c.grda = GRD / 8;
    c.xa = int16_t(x), c.ya = int16_t(y);
    return c;
}

// Source dots: RGB S = (20, 10, 5), white W = (31, 31, 31) and a palette code P.
// Destination dots: RGB D = (7, 30, 16) and a palette code Q. The Gouraud colour
// (20, 0, 31) adds (+4, -16, +15).
constexpr uint16_t S = rgb(20, 10, 5), W = rgb(31, 31, 31), P = 0x0123;
constexpr uint16_t D = rgb(7, 30, 16), Q = 0x0456;
constexpr uint16_t G = 0x7C14;

TEST(vdp1_colour, every_mode_on_rgb_and_palette_sources_and_destinations) {
    struct tc {
        int mode;
        uint16_t src, dst, want;
        const char *why;
    } const cases[] = {
        {0, S, D, S, "replace"},
        {0, P, D, P, "replace, palette source"},
        {1, S, D, rgb(3, 15, 8), "shadow halves an RGB destination"},
        {1, P, D, rgb(3, 15, 8), "shadow takes nothing from the source"},
        {1, S, Q, Q, "shadow keeps a palette destination"},
        {2, S, D, rgb(10, 5, 2), "half-luminance"},
        {2, P, D, P, "half-luminance leaves a palette source"},
        {3, S, D, rgb(13, 20, 10), "half-transparency averages, truncating"},
        {3, S, rgb(9, 11, 17), rgb(14, 10, 11), "half-transparency of two odd channels"},
        {3, S, Q, S, "half-transparency over a palette dot replaces"},
        {3, P, D, P, "half-transparency leaves a palette source"},
        {4, S, D, rgb(24, 0, 20), "Gouraud adds, saturating at 0"},
        {4, W, D, rgb(31, 15, 31), "Gouraud saturates at 31"},
        {4, P, D, P, "Gouraud leaves a palette source"},
        {5, S, D, rgb(3, 15, 8), "mode 5 draws as shadow"},
        {6, S, D, rgb(12, 0, 10), "Gouraud, then half-luminance"},
        {6, P, Q, P, "Gouraud with half-luminance leaves a palette source"},
        {7, S, D, rgb(15, 15, 18), "Gouraud, then half-transparency"},
        {7, S, Q, rgb(24, 0, 20), "Gouraud with half-transparency over a palette dot"},
    };
    for (const tc &t : cases)
        for (bool sprite : {false, true}) {
            SCOPED_TRACE(std::string(t.why) + (sprite ? " (lookup-table sprite)" : " (polygon)"));
            machine m;
            put_gouraud(m.m, GRD, G, G, G, G);
            fill_fb(m.m, t.dst);
            const uint16_t pmod = static_cast<uint16_t>(t.mode);
            table(m.m, sprite ? lut_sprite(m.m, 10, 10, pmod, t.src)
                              : polygon(10, 10, 17, 12, pmod, t.src));
            vdp1_draw(m.m);
            for (int y = 8; y <= 14; y++)
                for (int x = 8; x <= 19; x++) {
                    const bool in = x >= 10 && x <= 17 && y >= 10 && y <= 12;
                    ASSERT_EQ(draw_dot(m.m, x, y), in ? t.want : t.dst) << x << "," << y;
                }
        }
}

// With a source of (16, 16, 16) the dot is the Gouraud colour itself. Every dot of
// a 32 x 16 polygon must be the floor of the linear blend of its corners, and a
// line the floor of the blend of its two ends. A second copy of the polygon, its
// left 10 columns off the screen, must show the same dots for the rest.
TEST(vdp1_colour, gouraud_is_the_floor_of_the_blend_of_the_corners) {
    const int a[3] = {0, 31, 5}, b[3] = {31, 0, 9}, c[3] = {20, 10, 30}, d[3] = {3, 3, 3};
    auto word = [](const int v[3]) { return static_cast<uint16_t>(v[2] << 10 | v[1] << 5 | v[0]); };
    auto channel = [](uint16_t v, int k) { return (v >> (5 * k)) & 31; };
    machine m;
    put_gouraud(m.m, GRD, word(a), word(b), word(c), word(d));
    const uint16_t grey = rgb(16, 16, 16);
    cmd quad = polygon(0, 0, 31, 15, 4, grey);
    cmd ln = polygon(0, 0, 0, 0, 4, grey);
    ln.ctrl = KIND_LINE;
    ln.xa = 40, ln.ya = 40, ln.xb = 40 + 29, ln.yb = 40 + 12; // 30 dots, A to B
    cmd cut = polygon(-10, 100, 21, 115, 4, grey);
    table(m.m, quad, ln, cut);
    vdp1_draw(m.m);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            for (int k = 0; k < 3; k++) {
                const int num =
                    (a[k] * (15 - y) + d[k] * y) * (31 - x) + (b[k] * (15 - y) + c[k] * y) * x;
                ASSERT_EQ(channel(draw_dot(m.m, x, y), k), num / (15 * 31))
                    << x << "," << y << " channel " << k;
                if (x >= 10) {
                    ASSERT_EQ(draw_dot(m.m, x - 10, 100 + y), draw_dot(m.m, x, y)) << x << "," << y;
                }
            }
    for (int j = 0; j < 30; j++)
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(channel(draw_dot(m.m, 40 + j, 40 + j * 12 / 29), k),
                      (a[k] * (29 - j) + b[k] * j) / 29)
                << j << " channel " << k;
    EXPECT_EQ(draw_dot(m.m, 0, 0), 0x8000 | word(a));
    EXPECT_EQ(draw_dot(m.m, 31, 0), 0x8000 | word(b));
    EXPECT_EQ(draw_dot(m.m, 31, 15), 0x8000 | word(c));
    EXPECT_EQ(draw_dot(m.m, 0, 15), 0x8000 | word(d));
}

// Mesh writes the dots whose drawing coordinates add up to an even number; in
// double interlace the drawing line is the line of the whole picture, so each
// field holds every other line of one checkerboard.
TEST(vdp1_colour, mesh_writes_the_even_dots_of_a_checkerboard) {
    struct tc {
        int dil; // -1 without double interlace
        uint16_t pmod;
    } const cases[] = {{-1, 0}, {0, 0}, {1, 0}, {-1, 3}, {1, 3}};
    for (const tc &t : cases) {
        SCOPED_TRACE(testing::Message() << "field " << t.dil << " mode " << t.pmod);
        machine m;
        if (t.dil >= 0)
            set_reg(m.m, VDP1_FBCR, static_cast<uint16_t>(FBCR_DIE | (t.dil ? FBCR_DIL : 0)));
        fill_fb(m.m, D);
        table(m.m, polygon(10, 10, 17, 15, static_cast<uint16_t>(PMOD_MESH | t.pmod), S));
        vdp1_draw(m.m);
        const uint16_t mark = t.pmod == 3 ? rgb(13, 20, 10) : S;
        for (int y = 8; y <= 17; y++)
            for (int x = 8; x <= 19; x++) {
                int fy = y;
                if (t.dil >= 0) {
                    if ((y & 1) != t.dil) continue;
                    fy = y / 2;
                }
                const bool in = x >= 10 && x <= 17 && y >= 10 && y <= 15 && (x + y) % 2 == 0;
                ASSERT_EQ(draw_dot(m.m, x, fy), in ? mark : D) << x << "," << y;
            }
    }
}

// MSB on sets bit 15 of each dot drawn and keeps the rest; shadow and MSB on touch
// no dot where the texture is transparent.
TEST(vdp1_colour, msb_on_and_shadow_leave_transparent_texels_alone) {
    const uint16_t dst[4] = {0x0000, 0x0456, 0x1234, rgb(7, 30, 16)};
    struct tc {
        uint16_t pmod;
        const char *why;
    } const cases[] = {
        {PMOD_MSB_ON, "MSB on"}, {PMOD_MSB_ON | 3, "MSB on ignores the mode"}, {1, "shadow"}};
    for (const tc &t : cases) {
        SCOPED_TRACE(t.why);
        machine m;
        // 8 x 2 colour-bank texture: texel u of line v is 0 (transparent) when u + v is odd.
        for (int v = 0; v < 2; v++)
            for (int u = 0; u < 8; u += 2) m->vdp1_vram[TEX + v * 4 + u / 2] = v ? 0x05 : 0x50;
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 12; x++)
                put_be16(vdp1_draw_fb(m.m) + (y * 512 + x) * 2, dst[(x + y) % 4]);
        cmd c;
        c.ctrl = KIND_NORMAL;
        c.pmod = t.pmod; // colour mode 0
        c.colr = 0x7FF0;
        c.srca = TEX / 8;
        c.size = tex_size(8, 2);
        c.xa = 1, c.ya = 1;
        table(m.m, c);
        vdp1_draw(m.m);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 12; x++) {
                const uint16_t old = dst[(x + y) % 4];
                const int u = x - 1, v = y - 1;
                const bool opaque = u >= 0 && u < 8 && v >= 0 && v < 2 && (u + v) % 2 == 0;
                uint16_t want = old;
                if (opaque && (t.pmod & PMOD_MSB_ON)) want = old | 0x8000;
                if (opaque && t.pmod == 1 && (old & 0x8000)) want = rgb(3, 15, 8);
                ASSERT_EQ(draw_dot(m.m, x, y), want) << x << "," << y;
            }
    }
}

// In the 8-bit framebuffer no colour is calculated (the low byte of the source is
// written), mesh still applies and MSB on sets bit 7.
TEST(vdp1_colour, eight_bit_framebuffer_writes_low_bytes_under_every_mode) {
    struct tc {
        uint16_t pmod;
        uint8_t want_even, want_odd;
    } const cases[] = {
        {3, 0x54, 0x54},                         // half-transparency: the low byte of S
        {7, 0x54, 0x54},                         // Gouraud + half-transparency too
        {PMOD_MESH | 2, 0x54, 0x21},             // mesh keeps the odd dots
        {PMOD_MSB_ON, 0x21 | 0x80, 0x21 | 0x80}, // bit 7 over 0x21
    };
    for (const tc &t : cases) {
        SCOPED_TRACE(t.pmod);
        machine m;
        set_reg(m.m, VDP1_TVMR, TVMR_8BIT);
        put_gouraud(m.m, GRD, G, G, G, G);
        memset(vdp1_draw_fb(m.m), 0x21, VDP1_ONE_FB);
        table(m.m, polygon(600, 3, 607, 5, t.pmod, S));
        vdp1_draw(m.m);
        const uint8_t *fb = vdp1_draw_fb(m.m);
        for (int y = 2; y <= 6; y++)
            for (int x = 598; x <= 609; x++) {
                const bool in = x >= 600 && x <= 607 && y >= 3 && y <= 5;
                const uint8_t want = !in ? 0x21 : (x + y) % 2 ? t.want_odd : t.want_even;
                ASSERT_EQ(fb[y * 1024 + x], want) << x << "," << y;
            }
    }
}

} // namespace
