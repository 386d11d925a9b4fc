// Colour features of the composition: shadow (normal and MSB), line windows,
// special and extended colour calculation, the second-screen ratio, colour
// calculation of the line colour screen and the colour offset per layer. Each
// scene's picture is predicted dot by dot from the hardware rules.
#include <gtest/gtest.h>

#include "tests/video/vdp2_rig.h"

using namespace vrig;

namespace {

struct scene {
    const char *name;
    std::function<void(rig &)> setup;
    std::function<uint32_t(int, int)> expect;
};

void PrintTo(const scene &s, std::ostream *os) {
    *os << s.name;
}

// Shadow: each channel halved, rounding down.
uint32_t halved(uint32_t c) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) out |= (((c >> sh) & 0xFF) / 2) << sh;
    return out;
}

// The 1:1 average of extended colour calculation, rounding down.
uint32_t avg(uint32_t a, uint32_t b) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8)
        out |= ((((a >> sh) & 0xFF) + ((b >> sh) & 0xFF)) / 2) << sh;
    return out;
}

uint32_t offset(uint32_t c, int dr, int dg, int db) {
    auto ch = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return 0xFF000000u | ch(int((c >> 16) & 0xFF) + dr) << 16 | ch(int((c >> 8) & 0xFF) + dg) << 8 |
           ch(int(c & 0xFF) + db);
}

// Sprite priority registers: register r gives priority PRIS[r].
constexpr int PRIS[8] = {4, 3, 5, 0, 6, 2, 7, 1};

// The sprite layer in type t, colour RAM offset 256, no colour calculation.
void sprites(rig &r, int type) {
    for (int i = 0; i < 4; i++) r.reg(0x0F0 + 2 * i, uint16_t(PRIS[2 * i + 1] << 8 | PRIS[2 * i]));
    r.reg(0x0E0, uint16_t(type));
    r.reg(0x0E6, 0x0010);
}
void sprite_box(rig &r, int x0, int x1, int y0, int y1, uint16_t v) {
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) r.fb16(x, y, v);
}

// NBG0, NBG1 and NBG2 (all priority 3) side by side in 80-dot bands, the back
// screen right of them. Type 1 sprites (priority 15-13): shadow dots (code
// 0x7FE) of priority 5 on lines 50-99 and of priority 2 on lines 100-119.
// SDCTL: NBG0, NBG1 and the back screen take shadow, NBG2 does not.
scene shadow() {
    return {"shadow",
            [](rig &r) {
                solid_layer(r, 0, 3, [](int col, int) { return col < 10 ? 1 : 0; });
                solid_layer(r, 1, 3, [](int col, int) { return col >= 10 && col < 20 ? 2 : 0; });
                solid_layer(r, 2, 3, [](int col, int) { return col >= 20 && col < 30 ? 3 : 0; });
                sprites(r, 1);
                r.reg(0x0E2, 0x0023);
                sprite_box(r, 0, 319, 50, 99, 2 << 13 | 0x7FE);
                sprite_box(r, 0, 319, 100, 119, 5 << 13 | 0x7FE);
            },
            [](int x, int y) {
                const int k = x < 240 ? x / 80 : -1;
                const uint32_t c = k < 0 ? BACK_C : solid(k, k + 1);
                const int shadow_prio = y >= 50 && y < 100 ? 5 : y >= 100 && y < 120 ? 2 : 0;
                const int prio = k < 0 ? 0 : 3;
                const bool takes = k != 2;
                return shadow_prio > 0 && prio <= shadow_prio && takes ? halved(c) : c;
            }};
}

// MSB shadow, type 3 (code 10-0, priority 14-13), over NBG0 at priority 3
// (SDCTL bit 0): a dot with bit 15 and code 5 is drawn halved; one with bit 15
// and code 0 darkens NBG0 only with the transparent shadow bit.
scene msb_shadow(bool transparent) {
    return {"MSB shadow",
            [=](rig &r) {
                solid_layer(r, 0, 3, [](int, int) { return 1; });
                sprites(r, 3);
                r.reg(0x0E2, uint16_t(0x0001 | (transparent ? 0x100 : 0)));
                sprite_box(r, 20, 39, 20, 39, 0x8000 | 1 << 13 | 5);
                sprite_box(r, 60, 79, 20, 39, 0x8000 | 1 << 13);
                sprite_box(r, 100, 119, 20, 39, 1 << 13 | 5); // no MSB: drawn plainly
            },
            [=](int x, int y) {
                const bool rows = y >= 20 && y < 40;
                if (rows && x >= 20 && x < 40) return halved(pal(256 + 5));
                if (rows && x >= 60 && x < 80 && transparent) return halved(solid(0, 1));
                if (rows && x >= 100 && x < 120) return pal(256 + 5);
                return solid(0, 1);
            }};
}

// Shadow goes where the sprite layer's window (WCTLC bits 15-8: window 0 on,
// hiding inside, x 100-199 and lines 0-223) lets sprite dots show. A band of
// shadow dots on lines 50-99 over NBG0 (priority 3, SDCTL bit 0): normal ones
// (type 1, code 0x7FE, priority 5) or transparent MSB ones (type 3, bit 15 and
// code 0, priority register 1: 3; SDCTL bit 8).
scene shadow_window(bool msb) {
    return {msb ? "transparent shadow under the sprite window" : "shadow under the sprite window",
            [=](rig &r) {
                solid_layer(r, 0, 3, [](int, int) { return 1; });
                sprites(r, msb ? 3 : 1);
                r.reg(0x0E2, msb ? 0x0101 : 0x0001);
                sprite_box(r, 0, 319, 50, 99, msb ? 0x8000 | 1 << 13 : 2 << 13 | 0x7FE);
                r.reg(0x0C0, 200);
                r.reg(0x0C4, 398);
                r.reg(0x0C6, 223);
                r.reg(0x0D4, 0x0200);
            },
            [](int x, int y) {
                const bool band = y >= 50 && y < 100, hidden = x >= 100 && x < 200;
                return band && !hidden ? halved(solid(0, 1)) : solid(0, 1);
            }};
}

// Window 0 from its line table: a diamond around (160, 112) of half width
// 80 - |y - 112| (registers in doubled X units), hiding NBG0 over NBG1.
scene diamond() {
    return {"diamond line window",
            [](rig &r) {
                solid_layer(r, 0, 5, [](int, int) { return 1; });
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                constexpr uint32_t TABLE = 0x70000;
                r.reg(0x0D8, 0x8000 | (TABLE / 2) >> 16);
                r.reg(0x0DA, (TABLE / 2) & 0xFFFF);
                r.reg(0x0C2, 0);
                r.reg(0x0C6, 223);
                r.reg(0x0C0, 600); // registers ignored while the table is on
                r.reg(0x0C4, 610);
                for (int y = 0; y < 224; y++) {
                    const int hw = 80 - std::abs(y - 112);
                    r.v16(TABLE + 4 * y, uint16_t(2 * (160 - hw)));
                    r.v16(TABLE + 4 * y + 2, uint16_t(2 * (160 + hw)));
                }
                r.reg(0x0D0, 0x02);
            },
            [](int x, int y) {
                const int hw = 80 - std::abs(y - 112);
                const bool in = hw >= 0 && x >= 160 - hw && x <= 160 + hw;
                return in ? solid(1, 2) : solid(0, 1);
            }};
}

// Sprite window (type 2 dots with bit 15 at x 30-69, y 20-59) AND window 0
// (x 50-99, y 40-79), both hiding inside: NBG0 is hidden where both hold.
scene sprite_and_window0() {
    return {"sprite window and window 0",
            [](rig &r) {
                solid_layer(r, 0, 5, [](int, int) { return 1; });
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                r.reg(0x0C0, 100);
                r.reg(0x0C2, 40);
                r.reg(0x0C4, 198);
                r.reg(0x0C6, 79);
                r.reg(0x0E0, 0x0012);
                sprite_box(r, 30, 69, 20, 59, 0x8000);
                r.reg(0x0D0, 0xA2);
            },
            [](int x, int y) {
                const bool sw = x >= 30 && x < 70 && y >= 20 && y < 60;
                const bool w0 = x >= 50 && x < 100 && y >= 40 && y < 80;
                return sw && w0 ? solid(1, 2) : solid(0, 1);
            }};
}

// Special colour calculation of NBG0 (tile value col % 4 + 1, the supplement's
// special colour bit set) over NBG1, ratio 10. Mode 2: dots whose code bits 3-1
// pick a set bit of code A (0x02: codes 2 and 3). Mode 3: dots whose colour RAM
// entry has bit 15 (code 2's alone).
scene special_cc(int mode) {
    return {"special colour calculation",
            [=](rig &r) {
                solid_layer(r, 0, 4, [](int col, int) { return col % 4 + 1; });
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                r.reg(0x030, 0x8100);
                r.reg(0x0EC, 0x0001);
                r.reg(0x0EE, uint16_t(mode));
                r.reg(0x026, 0x0002);
                r.reg(0x108, 10);
                r.cram16(16 + 2, uint16_t(pal15(16 + 2) | 0x8000));
            },
            [=](int x, int) {
                const int v = (x / 8) % 4 + 1;
                const bool cc = mode == 2 ? (v == 2 || v == 3) : v == 2;
                return cc ? mix_ratio(solid(0, v), solid(1, 2), 10) : solid(0, v);
            }};
}

// The same on a 256-colour bitmap NBG0 (512 x 256 at 0x20000, palette 1, BMPNA's
// special colour bit set): dot (x, y) holds (x / 8) % 4 + 1.
scene special_cc_bitmap(int mode) {
    return {"special colour calculation of a bitmap",
            [=](rig &r) {
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                r.reg(0x020, r.reg(0x020) | 1);
                r.reg(0x028, 0x0012);
                r.reg(0x02C, 0x0011);
                r.reg(0x03C, 0x0001); // bitmap at 0x20000, clear of NBG1's data
                r.reg(0x0F8, uint16_t((r.reg(0x0F8) & 0xFF00) | 4));
                for (int y = 0; y < 256; y++)
                    for (int x = 0; x < 512; x++)
                        r.v8(0x20000 + uint32_t(y * 512 + x), uint8_t((x / 8) % 4 + 1));
                r.reg(0x0EC, 0x0001);
                r.reg(0x0EE, uint16_t(mode));
                r.reg(0x026, 0x0002);
                r.reg(0x108, 10);
                r.cram16(256 + 2, uint16_t(pal15(256 + 2) | 0x8000));
            },
            [=](int x, int) {
                const int v = (x / 8) % 4 + 1;
                const bool cc = mode == 2 ? (v == 2 || v == 3) : v == 2;
                const uint32_t c = pal(256 + uint32_t(v));
                return cc ? mix_ratio(c, solid(1, 2), 10) : c;
            }};
}

// Extended colour calculation: NBG0 (priority 6, ratio 8) over NBG1 (4, colour
// calculation on) over NBG2 (2, off); NBG1 empty in tile columns 10-19, NBG2 in
// 20-29. The second image is the average of the second and third where the
// second's layer has colour calculation on.
scene extended() {
    return {"extended colour calculation",
            [](rig &r) {
                solid_layer(r, 0, 6, [](int, int) { return 1; });
                solid_layer(r, 1, 4, [](int col, int) { return col >= 10 && col < 20 ? 0 : 2; });
                solid_layer(r, 2, 2, [](int col, int) { return col >= 20 && col < 30 ? 0 : 3; });
                r.reg(0x0EC, 0x0403);
                r.reg(0x108, 8 | 20 << 8);
            },
            [](int x, int) {
                const int col = x / 8;
                const uint32_t n0 = solid(0, 1), n1 = solid(1, 2), n2 = solid(2, 3);
                if (col >= 10 && col < 20) return mix_ratio(n0, n2, 8); // NBG2 second: off
                if (col >= 20 && col < 30) return mix_ratio(n0, avg(n1, BACK_C), 8);
                return mix_ratio(n0, avg(n1, n2), 8);
            }};
}

// Extended colour calculation with the line colour screen (entry 0x650) as
// NBG0's second image over the same three layers. Colour RAM mode 0: the line
// colour is averaged with the extended second image. Mode 1 has no extended
// colour calculation under line colour insertion: the line colour alone.
scene extended_line(int cram_mode) {
    return {"extended colour calculation with line colour",
            [=](rig &r) {
                solid_layer(r, 0, 6, [](int, int) { return 1; });
                solid_layer(r, 1, 4, [](int, int) { return 2; });
                solid_layer(r, 2, 2, [](int, int) { return 3; });
                r.reg(0x00E, uint16_t(cram_mode << 12));
                r.reg(0x0EC, 0x0403);
                r.reg(0x108, 8 | 20 << 8);
                r.reg(0x0E8, 0x0001);
                r.reg(0x0A8, (0x7C000 / 2) >> 16);
                r.reg(0x0AA, (0x7C000 / 2) & 0xFFFF);
                r.v16(0x7C000, 0x650);
            },
            [=](int, int) {
                // Mode 0 has 1024 entries, mode 1 2048.
                const uint32_t lc = c15(pal15(cram_mode == 1 ? 0x650 : 0x650 & 0x3FF));
                const uint32_t second =
                    cram_mode == 1 ? lc : avg(lc, avg(solid(1, 2), solid(2, 3)));
                return mix_ratio(solid(0, 1), second, 8);
            }};
}

// Second-screen ratio: NBG0 (ratio 4) over NBG1 (ratio 25), NBG1 empty in the
// right half, where the back screen's ratio (CCRLB, 19) is used.
scene second_ratio() {
    return {"second-screen ratio",
            [](rig &r) {
                solid_layer(r, 0, 5, [](int, int) { return 1; });
                solid_layer(r, 1, 3, [](int col, int) { return col < 20 ? 2 : 0; });
                r.reg(0x0EC, 0x0201);
                r.reg(0x108, 4 | 25 << 8);
                r.reg(0x10E, 19 << 8 | 7);
            },
            [](int x, int) {
                return x < 160 ? mix_ratio(solid(0, 1), solid(1, 2), 25)
                               : mix_ratio(solid(0, 1), BACK_C, 19);
            }};
}

// Colour calculation of the line colour screen: the line colour (one entry,
// 0x650) mixed with NBG1 at CCRLB's ratio 7 becomes NBG0's second image.
scene line_colour_cc() {
    return {
        "line colour screen colour calculation",
        [](rig &r) {
            solid_layer(r, 0, 4, [](int, int) { return 1; });
            solid_layer(r, 1, 2, [](int, int) { return 2; });
            r.reg(0x0EC, 0x0021);
            r.reg(0x108, 12);
            r.reg(0x10E, 7);
            r.reg(0x0E8, 0x0001);
            r.reg(0x0A8, (0x7C000 / 2) >> 16);
            r.reg(0x0AA, (0x7C000 / 2) & 0xFFFF);
            r.v16(0x7C000, 0x650);
        },
        [](int, int) { return mix_ratio(solid(0, 1), mix_ratio(pal(0x650), solid(1, 2), 7), 12); }};
}

// Colour offset A on NBG0 (left half) and B on the sprite (type 1 dots of
// priority 5 at x 100-219, lines 30-59) at once; the back screen takes none.
scene offsets() {
    return {"offset A on NBG0, B on the sprite",
            [](rig &r) {
                solid_layer(r, 0, 3, [](int col, int) { return col < 20 ? 7 : 0; });
                sprites(r, 1);
                sprite_box(r, 100, 219, 30, 59, 2 << 13 | 0x44);
                r.reg(0x110, 0x0041);
                r.reg(0x112, 0x0040);
                r.reg(0x114, 0x1F0); // A: red -16, green +40, blue 0
                r.reg(0x116, 0x028);
                r.reg(0x11A, 0x030); // B: red +48, green 0, blue -256
                r.reg(0x11E, 0x100);
            },
            [](int x, int y) {
                if (x >= 100 && x < 220 && y >= 30 && y < 60)
                    return offset(pal(256 + 0x44), 48, 0, -256);
                return x < 160 ? offset(solid(0, 7), -16, 40, 0) : BACK_C;
            }};
}

// Gradation: the chosen screen's top dot d0 blurred with that screen's own dots
// d1 and d2 one and two columns to its left, each channel (2 d0 + d1 + d2) / 4,
// rounding down; a neighbour the screen does not show (transparent, hidden by
// its window, left of the picture) counts as d0. Then mixed as usual.
uint32_t blur(uint32_t d0, uint32_t d1, uint32_t d2) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
        const uint32_t a = (d0 >> sh) & 0xFF, b = (d1 >> sh) & 0xFF, c = (d2 >> sh) & 0xFF;
        out |= ((2 * a + b + c) / 4) << sh;
    }
    return out;
}

struct gradation_case {
    const char *name;
    int screen;    // CCCTL bits 14-12
    bool extended; // CCCTL bit 10: no gradation
    int cram_mode; // 2: no gradation
    int blurred;   // the layer blurred: 0 NBG0, 1 NBG1, -1 none
};

// A 16-colour character whose dots differ from both left neighbours: (i, j)
// holds (i + 3j) % 15 + 1.
constexpr int RAMP = 20;
int ramp_dot(int i, int j) {
    return (i + 3 * j) % 15 + 1;
}

// NBG0 (priority 4, ratio 10) over NBG1 (priority 2, ratio 20), both of RAMP
// tiles, both colour-calculated. NBG0 is empty in every fifth tile column and
// hidden by window 0 at x 100-103, where NBG1 is the top.
scene gradation(gradation_case g) {
    return {g.name,
            [=](rig &r) {
                solid_layer(r, 0, 4, [](int col, int) { return col % 5 == 4 ? 0 : RAMP; });
                solid_layer(r, 1, 2, [](int, int) { return RAMP; });
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++)
                        r.nib((0x300 + RAMP) * 32, i, j, uint8_t(ramp_dot(i, j)));
                r.reg(0x00E, uint16_t(g.cram_mode << 12));
                r.reg(0x0EC, uint16_t(0x8000 | g.screen << 12 | (g.extended ? 0x400 : 0) | 3));
                r.reg(0x108, 10 | 20 << 8);
                r.reg(0x0C0, 200);
                r.reg(0x0C4, 206);
                r.reg(0x0C6, 223);
                r.reg(0x0D0, 0x02);
            },
            [=](int x, int y) {
                auto shown = [](int k, int at) {
                    if (at < 0) return false;
                    return k == 1 || ((at / 8) % 5 != 4 && (at < 100 || at > 103));
                };
                auto colour = [&](int k, int at) {
                    const uint32_t i = uint32_t(ramp_dot(at % 8, y % 8) + (k + 1) * 16);
                    return g.cram_mode == 2 ? pal24(i) : pal(i);
                };
                const int top = shown(0, x) ? 0 : 1;
                uint32_t t = colour(top, x);
                uint32_t second = top == 0 ? colour(1, x) : BACK_C;
                if (g.extended && top == 0) second = avg(second, BACK_C);
                if (top == g.blurred) {
                    const uint32_t d1 = shown(top, x - 1) ? colour(top, x - 1) : t;
                    const uint32_t d2 = shown(top, x - 2) ? colour(top, x - 2) : t;
                    t = blur(t, d1, d2);
                }
                return mix_ratio(t, second, top == 0 ? 10 : 20);
            }};
}

// Gradation of the sprite (screen 0): type 1 dots of priority register 2 and
// ratio register 0 (ratio 9) on lines 50-99, code 0x40 + x % 7 except where
// x % 9 is 0 (no dot), colour-calculated (priority >= 0), over the back screen.
scene sprite_gradation() {
    return {"gradation of the sprite",
            [](rig &r) {
                sprites(r, 1 | 2 << 12);
                r.reg(0x100, 9);
                r.reg(0x0EC, 0x8040);
                for (int y = 50; y < 100; y++)
                    for (int x = 0; x < 320; x++)
                        r.fb16(x, y, uint16_t(x % 9 ? 2 << 13 | (0x40 + x % 7) : 0));
            },
            [](int x, int y) {
                auto shown = [](int at) { return at >= 0 && at % 9 != 0; };
                auto colour = [](int at) { return pal(256 + 0x40 + uint32_t(at % 7)); };
                if (y < 50 || y >= 100 || !shown(x)) return BACK_C;
                const uint32_t d0 = colour(x);
                const uint32_t d1 = shown(x - 1) ? colour(x - 1) : d0;
                const uint32_t d2 = shown(x - 2) ? colour(x - 2) : d0;
                return mix_ratio(blur(d0, d1, d2), BACK_C, 9);
            }};
}

class Colour : public testing::TestWithParam<scene> {};

TEST_P(Colour, PictureFollowsTheRules) {
    rig r;
    GetParam().setup(r);
    r.render();
    ASSERT_EQ(r.w, 320);
    ASSERT_EQ(r.h, 224);
    r.check(GetParam().expect);
    r.shot(testing::UnitTest::GetInstance()->current_test_info()->name());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Colour,
    testing::Values(shadow(), msb_shadow(true), msb_shadow(false), shadow_window(false),
                    shadow_window(true), diamond(), sprite_and_window0(), special_cc(2),
                    special_cc(3), special_cc_bitmap(2), special_cc_bitmap(3), extended(),
                    extended_line(0), extended_line(1), second_ratio(), line_colour_cc(), offsets(),
                    gradation({"gradation of NBG0", 2, false, 0, 0}),
                    gradation({"gradation of NBG1", 4, false, 1, 1}),
                    gradation({"no screen 3", 3, false, 0, -1}),
                    gradation({"none with extended", 2, true, 0, -1}),
                    gradation({"none in colour RAM mode 2", 2, false, 2, -1}), sprite_gradation()),
    [](const testing::TestParamInfo<scene> &i) {
        std::string s;
        for (const char *p = i.param.name; *p; p++)
            s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s + "_" + std::to_string(i.index);
    });

} // namespace
