// Composition: priorities, colour calculation, line colour, windows, colour
// offset, back screen, display off, the sprite layer, interlace and high
// resolution. Each scene's picture is predicted from the hardware rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "tests/video/vdp2_rig.h"

using namespace vrig;

namespace {

uint32_t mix_add(uint32_t top, uint32_t second) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8)
        out |= std::min<uint32_t>(((top >> sh) & 0xFF) + ((second >> sh) & 0xFF), 255) << sh;
    return out;
}

struct scene {
    const char *name;
    std::function<void(rig &)> setup;
    std::function<uint32_t(int, int)> expect;
    int w = 320, h = 224;
};

void PrintTo(const scene &s, std::ostream *os) {
    *os << s.name;
}

const auto EVEN_COLS = [](int col, int) { return col % 2 == 0 ? 1 : 0; };
const auto EVEN_ROWS = [](int, int row) { return row % 2 == 0 ? 2 : 0; };
const auto EVERYWHERE3 = [](int, int) { return 3; };

// Priorities of NBG0 (even tile columns), NBG1 (even tile rows), NBG2 and NBG3
// (everywhere): the highest wins, ties go to the lower layer number, 0 hides.
scene priorities(int p0, int p1, int p2, int p3) {
    return {"priorities",
            [=](rig &r) {
                solid_layer(r, 0, p0, EVEN_COLS);
                solid_layer(r, 1, p1, EVEN_ROWS);
                solid_layer(r, 2, p2, EVERYWHERE3);
                solid_layer(r, 3, p3, [](int, int) { return 4; });
            },
            [=](int x, int y) {
                const bool op[4] = {(x / 8) % 2 == 0, (y / 8) % 2 == 0, true, true};
                const int pr[4] = {p0, p1, p2, p3}, v[4] = {1, 2, 3, 4};
                int best = -1;
                for (int k = 3; k >= 0; k--)
                    if (op[k] && pr[k] > 0 && (best < 0 || pr[k] >= pr[best])) best = k;
                return best < 0 ? BACK_C : solid(best, v[best]);
            }};
}

// Special priority: NBG0 (number 4, supplement special-priority bit set) against
// NBG1 at 5 everywhere. Mode 1 raises every NBG0 dot to 5; mode 2 raises only the
// dots whose code picks a set bit of the special function code (code 2 picks bit
// 1, code 4 bit 2; the code is 0x02).
scene special_priority(int mode) {
    return {"special priority",
            [=](rig &r) {
                r.reg(0x030, 0x0200); // supplement: special priority bit
                r.reg(0x0EA, uint16_t(mode));
                r.reg(0x026, 0x0002);
                solid_layer(r, 0, 4, [](int col, int) { return col % 2 == 0 ? 2 : 4; });
                solid_layer(r, 1, 5, [](int, int) { return 5; });
            },
            [=](int x, int) {
                const int v = (x / 8) % 2 == 0 ? 2 : 4;
                const bool raised = mode == 1 || v == 2;
                return raised ? solid(0, v) : solid(1, 5);
            }};
}

// Per-dot special bits of two-word names: NBG0 (number 4, special priority mode
// 1, special colour-calculation mode 1) has the special priority bit on even tile
// rows and the special colour-calculation bit on even tile columns; NBG1 is at 5.
scene two_word_special_bits() {
    return {"two-word special bits",
            [](rig &r) {
                put_solid_chars(r);
                r.reg(0x020, 0x0001);
                r.reg(0x030, 0x0000); // two-word names
                r.reg(0x040, 0x0808); // map 8: 0x20000
                r.reg(0x042, 0x0808);
                r.reg(0x0F8, 4);
                r.reg(0x0EA, 0x0001); // special priority mode 1
                r.reg(0x0EE, 0x0001); // special colour calculation mode 1
                r.reg(0x0EC, 0x0001);
                r.reg(0x108, 16);
                for (int row = 0; row < 64; row++)
                    for (int col = 0; col < 64; col++) {
                        const uint32_t a = 0x20000 + (row * 64 + col) * 4;
                        r.v16(a, uint16_t((row % 2 == 0 ? 0x2000 : 0) |
                                          (col % 2 == 0 ? 0x1000 : 0) | 1));
                        r.v16(a + 2, 0x301);
                    }
                solid_layer(r, 1, 5, [](int, int) { return 2; });
            },
            [](int x, int y) {
                if ((y / 8) % 2) return solid(1, 2);
                return (x / 8) % 2 == 0 ? mix_ratio(solid(0, 1), solid(1, 2), 16) : solid(0, 1);
            }};
}

// Colour calculation of NBG0 (tiles with dot 1, every fourth column empty) over
// NBG1: ratio r or additive, optionally against the line colour screen.
scene colour_calc(int r, bool add, bool line) {
    return {"colour calculation",
            [=](rig &g) {
                solid_layer(g, 0, 4, [](int col, int) { return col % 4 == 3 ? 0 : 1; });
                solid_layer(g, 1, 2, [](int, int) { return 2; });
                g.reg(0x0EC, uint16_t(0x0001 | (add ? 0x0100 : 0)));
                g.reg(0x108, uint16_t(r | 7 << 8)); // NBG1's ratio is never used
                if (line) {
                    g.reg(0x0E8, 0x0001);
                    g.reg(0x0A8, 0x8000 | (0x7C000 / 2) >> 16);
                    g.reg(0x0AA, (0x7C000 / 2) & 0xFFFF);
                    for (int y = 0; y < 224; y++)
                        g.v16(0x7C000 + 2 * y, uint16_t(0xF800 | (0x600 + y)));
                }
            },
            [=](int x, int y) {
                if ((x / 8) % 4 == 3) return solid(1, 2);
                const uint32_t top = solid(0, 1);
                const uint32_t second = line ? pal(0x600 + y) : solid(1, 2);
                return add ? mix_add(top, second) : mix_ratio(top, second, r);
            }};
}

// Layers under dot-sized holes: NBG0 (number 6, colour calculation at ratio 10)
// is tile 3 with dot 5 of every row transparent; NBG1 (4) tile 2 on even tile
// columns; NBG2 (2) and NBG3 (1) everywhere. A column shows NBG0 mixed with
// whatever lies next below it, and where NBG0 has a hole the next layer plain.
scene under_holes() {
    return {"under holes",
            [](rig &r) {
                constexpr int HOLES = 17;
                solid_layer(r, 0, 6, [](int, int) { return HOLES; });
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++) r.nib((0x300 + HOLES) * 32, i, j, i == 5 ? 0 : 3);
                solid_layer(r, 1, 4, [](int col, int) { return col % 2 == 0 ? 2 : 0; });
                solid_layer(r, 2, 2, [](int, int) { return 4; });
                solid_layer(r, 3, 1, [](int, int) { return 5; });
                r.reg(0x0EC, 0x0001);
                r.reg(0x108, 10);
            },
            [](int x, int) {
                const uint32_t below = (x / 8) % 2 == 0 ? solid(1, 2) : solid(2, 4);
                return x % 8 == 5 ? below : mix_ratio(solid(0, 3), below, 10);
            }};
}

// Window 0 covers game X 40-100 (registers in doubled units), Y 30-80; window 1
// X 60-150, Y 50-120. NBG0 over NBG1 with NBG0's window control byte c.
bool in_w0(int x, int y) {
    return x >= 40 && x <= 100 && y >= 30 && y <= 80;
}
bool in_w1(int x, int y) {
    return x >= 60 && x <= 150 && y >= 50 && y <= 120;
}
bool in_sprite_win(int x, int y) {
    return x >= 10 && x <= 30 && y >= 10 && y <= 20;
}

void set_windows(rig &r) {
    r.reg(0x0C0, 80);
    r.reg(0x0C2, 30);
    r.reg(0x0C4, 200);
    r.reg(0x0C6, 80);
    r.reg(0x0C8, 120);
    r.reg(0x0CA, 50);
    r.reg(0x0CC, 300);
    r.reg(0x0CE, 120);
}

scene windows(uint8_t c, const std::function<bool(int, int)> &hidden) {
    return {"windows",
            [=](rig &r) {
                set_windows(r);
                solid_layer(r, 0, 5, [](int, int) { return 1; });
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                r.reg(0x0D0, c);
                // Sprite window: type 2 dots with bit 15 set.
                r.reg(0x0E0, 0x0012);
                for (int y = 10; y <= 20; y++)
                    for (int x = 10; x <= 30; x++) r.fb16(x, y, 0x8000);
            },
            [=](int x, int y) { return hidden(x, y) ? solid(1, 2) : solid(0, 1); }};
}

// The colour-calculation window (WCTLD bits 15-8) stops colour calculation
// inside window 0; the sprite window hides the sprite.
scene cc_window() {
    return {"colour calculation window",
            [](rig &r) {
                set_windows(r);
                solid_layer(r, 0, 4, [](int, int) { return 1; });
                solid_layer(r, 1, 2, [](int, int) { return 2; });
                r.reg(0x0EC, 0x0001);
                r.reg(0x108, 10);
                r.reg(0x0D6, 0x0200);
            },
            [](int x, int y) {
                return in_w0(x, y) ? solid(0, 1) : mix_ratio(solid(0, 1), solid(1, 2), 10);
            }};
}

uint32_t offset(uint32_t c, int dr, int dg, int db) {
    auto ch = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return 0xFF000000u | ch(int((c >> 16) & 0xFF) + dr) << 16 | ch(int((c >> 8) & 0xFF) + dg) << 8 |
           ch(int(c & 0xFF) + db);
}

// Colour offset set A or B over NBG0 in the left half and a black back screen.
scene colour_offset(bool set_b) {
    return {"colour offset",
            [=](rig &r) {
                r.v16(BACK_TABLE, 0);
                solid_layer(r, 0, 1, [](int col, int) { return col < 20 ? 7 : 0; });
                r.reg(0x110, 0x0021); // NBG0 and the back screen
                r.reg(0x112, set_b ? 0x21 : 0);
                r.reg(0x114, 0x1FF); // A: red -1, green +255, blue -0x30
                r.reg(0x116, 0x0FF);
                r.reg(0x118, 0x1D0);
                r.reg(0x11A, 0x020); // B: red +0x20, green -0x100, blue 0
                r.reg(0x11C, 0x100);
                r.reg(0x11E, 0x000);
            },
            [=](int x, int) {
                uint32_t c = x < 160 ? solid(0, 7) : 0xFF000000u;
                return set_b ? offset(c, 0x20, -0x100, 0) : offset(c, -1, 255, -0x30);
            }};
}

scene back_per_line() {
    return {"back screen per line",
            [](rig &r) {
                r.reg(0x0AC, 0x8000 | (BACK_TABLE / 2) >> 16);
                for (int y = 0; y < 224; y++) r.v16(BACK_TABLE + 2 * y, uint16_t(0x100 + 3 * y));
                solid_layer(r, 0, 0, [](int, int) { return 1; }); // priority 0: never drawn
            },
            [](int, int y) { return c15(uint16_t(0x100 + 3 * y)); }};
}

scene display_off(bool back) {
    return {"display off",
            [=](rig &r) {
                solid_layer(r, 0, 7, [](int, int) { return 1; });
                r.reg(0x000, back ? 0x0100 : 0x0000);
                r.reg(0x110, 0x0021); // NBG0 and the back screen
                r.reg(0x114, 0x008);
            },
            [=](int, int) { return back ? offset(BACK_C, 8, 0, 0) : 0xFF000000u; }};
}

class Compose : public testing::TestWithParam<scene> {};

TEST_P(Compose, PictureFollowsTheRules) {
    rig r;
    GetParam().setup(r);
    r.render();
    ASSERT_EQ(r.w, GetParam().w);
    ASSERT_EQ(r.h, GetParam().h);
    EXPECT_EQ(r.m->vdp2.render_margin, 0);
    r.check(GetParam().expect);
    r.shot(testing::UnitTest::GetInstance()->current_test_info()->name());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Compose,
    testing::Values(priorities(3, 3, 2, 0), priorities(3, 5, 2, 1), priorities(0, 1, 1, 7),
                    special_priority(1), special_priority(2), two_word_special_bits(), under_holes(),
                    colour_calc(0, false, false), colour_calc(31, false, false),
                    colour_calc(13, false, false), colour_calc(0, true, false),
                    colour_calc(20, false, true), windows(0x02, in_w0),
                    windows(0x03, [](int x, int y) { return !in_w0(x, y); }),
                    windows(0x0A, [](int x, int y) { return in_w0(x, y) || in_w1(x, y); }),
                    windows(0x8A, [](int x, int y) { return in_w0(x, y) && in_w1(x, y); }),
                    windows(0x8E, [](int x, int y) { return in_w0(x, y) && !in_w1(x, y); }),
                    windows(0x20, in_sprite_win),
                    windows(0x22, [](int x, int y) { return in_w0(x, y) || in_sprite_win(x, y); }),
                    cc_window(), colour_offset(false), colour_offset(true), back_per_line(),
                    display_off(false), display_off(true)),
    [](const testing::TestParamInfo<scene> &i) {
        std::string s;
        for (const char *p = i.param.name; *p; p++)
            s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s + "_" + std::to_string(i.index);
    });

TEST(Compose, WindowWithStartAfterEndHoldsNothing) {
    rig r;
    solid_layer(r, 0, 5, [](int, int) { return 1; });
    r.reg(0x0C0, 200); // X 100 .. 40
    r.reg(0x0C4, 80);
    r.reg(0x0C6, 223);
    r.reg(0x0D0, 0x02);
    r.render();
    r.check([](int, int) { return solid(0, 1); });
}

// Sprite layer ----------------------------------------------------------------

// Priority and ratio registers: sprite register r gives priority PRIS[r] and
// ratio CCRS[r]; one priority register is 0 (no sprite).
constexpr int PRIS[8] = {4, 3, 5, 0, 6, 2, 7, 1};
constexpr int CCRS[8] = {0, 5, 9, 13, 17, 21, 25, 31};

void sprite_regs(rig &r, uint16_t spctl) {
    for (int i = 0; i < 4; i++) {
        r.reg(0x0F0 + 2 * i, uint16_t(PRIS[2 * i + 1] << 8 | PRIS[2 * i]));
        r.reg(0x100 + 2 * i, uint16_t(CCRS[2 * i + 1] << 8 | CCRS[2 * i]));
    }
    r.reg(0x0E0, spctl);
    r.reg(0x0E6, 0x0010); // sprite colour RAM offset 256
    r.reg(0x0EC, 0x0040); // sprite colour calculation
}

struct sprite_fields {
    uint32_t code;
    int pr, rr;
};

// The sprite types' field layouts, (colour code, priority, ratio) bit ranges.
sprite_fields fields16(int type, uint16_t w) {
    auto b = [w](int hi, int lo) { return int((w >> lo) & ((1 << (hi - lo + 1)) - 1)); };
    switch (type) {
    case 0: return {uint32_t(b(10, 0)), b(15, 14), b(13, 11)};
    case 1: return {uint32_t(b(10, 0)), b(15, 13), b(12, 11)};
    case 2: return {uint32_t(b(10, 0)), b(14, 14), b(13, 11)};
    case 3: return {uint32_t(b(10, 0)), b(14, 13), b(12, 11)};
    case 4: return {uint32_t(b(9, 0)), b(14, 13), b(12, 10)};
    case 5: return {uint32_t(b(10, 0)), b(14, 12), b(11, 11)};
    case 6: return {uint32_t(b(9, 0)), b(14, 12), b(11, 10)};
    default: return {uint32_t(b(8, 0)), b(14, 12), b(11, 9)};
    }
}
sprite_fields fields8(int type, uint8_t v) {
    switch (type) {
    case 8: return {uint32_t(v & 0x7F), v >> 7, 0};
    case 9: return {uint32_t(v & 0x3F), v >> 7, (v >> 6) & 1};
    case 10: return {uint32_t(v & 0x3F), v >> 6, 0};
    case 11: return {uint32_t(v & 0x3F), 0, v >> 6};
    case 12: return {v, v >> 7, 0};
    case 13: return {v, v >> 7, (v >> 6) & 1};
    case 14: return {v, v >> 6, 0};
    default: return {v, 0, v >> 6};
    }
}

// Every sprite type of both framebuffer modes over the back screen: random dots,
// colour calculation always on (condition: priority >= 0). A code of all ones but
// bit 0 is a shadow dot (no layer takes shadow here); types 2-7 use bit 15 as
// the MSB shadow flag: such a dot is drawn at half brightness, one of code 0 not.
TEST(Sprites, EveryTypeReadsItsFields) {
    std::mt19937 rng(6);
    for (int type = 0; type < 16; type++) {
        SCOPED_TRACE("sprite type " + std::to_string(type));
        rig r;
        const bool eight = type >= 8;
        sprite_regs(r, uint16_t(type | 2 << 12));
        if (eight) put_be16(r.m->vdp1.vdp1_regs, 1);
        std::vector<uint32_t> dots(320 * 224);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) {
                uint32_t v = rng(); // RGB and window dots are off
                dots[y * 320 + x] = v;
                if (eight)
                    r.fb8(x, y, uint8_t(v));
                else
                    r.fb16(x, y, uint16_t(v));
            }
        r.render();
        r.check([&](int x, int y) {
            uint32_t v = dots[y * 320 + x];
            sprite_fields f = eight ? fields8(type, uint8_t(v)) : fields16(type, uint16_t(v));
            const uint32_t mask = eight ? (type == 8   ? 0x7F
                                           : type < 12 ? 0x3F
                                                       : 0xFF)
                                        : (type == 4 || type == 6 ? 0x3FF
                                           : type == 7            ? 0x1FF
                                                                  : 0x7FF);
            const bool msb = !eight && type >= 2 && (v & 0x8000);
            if (f.code == 0 || f.code == mask - 1 || PRIS[f.pr] == 0) return BACK_C;
            uint32_t c = pal(f.code + 256);
            if (msb) c = 0xFF000000u | ((c >> 1) & 0x7F7F7F);
            return mix_ratio(c, BACK_C, CCRS[f.rr]);
        });
    }
}

// One dot word per sprite type with its fields worked out by hand from the type's
// layout (0x5A5A and 0xA5), so that a bit range wrong in both the renderer and the
// table above cannot pass.
TEST(Sprites, LiteralWordsGiveTheFieldsOfTheirType) {
    struct {
        int type;
        uint16_t word;
        uint32_t code;
        int pr, rr;
    } cases[] = {
        {0, 0x5A5A, 0x25A, 1, 3},  {1, 0x5A5A, 0x25A, 2, 3},  {2, 0x5A5A, 0x25A, 1, 3},
        {3, 0x5A5A, 0x25A, 2, 3},  {4, 0x5A5A, 0x25A, 2, 6},  {5, 0x5A5A, 0x25A, 5, 1},
        {6, 0x5A5A, 0x25A, 5, 2},  {7, 0x5A5A, 0x05A, 5, 5},  {8, 0xA5, 0x25, 1, 0},
        {9, 0xA5, 0x25, 1, 0},     {10, 0xA5, 0x25, 2, 0},    {11, 0xA5, 0x25, 0, 2},
        {12, 0xA5, 0xA5, 1, 0},    {13, 0xA5, 0xA5, 1, 0},    {14, 0xA5, 0xA5, 2, 0},
        {15, 0xA5, 0xA5, 0, 2},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE("sprite type " + std::to_string(k.type));
        rig r;
        const bool eight = k.type >= 8;
        sprite_regs(r, uint16_t(k.type | 2 << 12));
        if (eight) put_be16(r.m->vdp1.vdp1_regs, 1);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) {
                if (eight)
                    r.fb8(x, y, uint8_t(k.word));
                else
                    r.fb16(x, y, k.word);
            }
        r.render();
        const uint32_t want = mix_ratio(pal(k.code + 256), BACK_C, CCRS[k.rr]);
        r.check([&](int, int) { return want; });
    }
}

// RGB dots, code 0, and priority against a layer of priority 5 at x 80-199.
TEST(Sprites, RgbCodeZeroAndPriority) {
    rig r;
    solid_layer(r, 0, 5, [](int col, int) { return col >= 10 && col < 25 ? 1 : 0; });
    // Type 1 (code 10-0, priority 15-13, ratio 12-11); bit 15 makes an RGB dot.
    sprite_regs(r, 0x0021 | 2 << 12);
    for (int y = 0; y < 224; y++) {
        for (int x = 0; x < 40; x++) r.fb16(x, y, uint16_t(0x8000 | ((x * 99 + y) & 0x7FFF)));
        for (int x = 80; x < 120; x++) r.fb16(x, y, 0x4000 | 0x55);  // register 2: priority 5
        for (int x = 120; x < 160; x++) r.fb16(x, y, 0x2000 | 0x66); // register 1: priority 3
        for (int x = 160; x < 200; x++) r.fb16(x, y, 0x6000 | 0x77); // register 3: priority 0
    }
    r.render();
    r.check([](int x, int y) {
        const uint32_t layer = x >= 80 && x < 200 ? solid(0, 1) : BACK_C;
        // RGB: priority and ratio from register 0 (4 and 0), the condition holds.
        if (x < 40) return mix_ratio(c15(uint16_t((x * 99 + y) & 0x7FFF)), BACK_C, CCRS[0]);
        // Equal priority: the sprite is on top; ratio register 0 (ratio 0).
        if (x >= 80 && x < 120) return mix_ratio(pal(0x55 + 256), layer, CCRS[0]);
        return layer;
    });
}

// Mixed palette/RGB sprites with the sprite window on (SPCTL 0x0035, as SBL sets
// it up): bit 15 of a type 2-7 dot marks a window dot, and the 0x8000 VDP1 erases
// to is the window alone, so NBG0 shows through it; a palette dot (bit 15 clear)
// and an RGB sprite's coloured dot still show. Off the window, 0x8000 is an
// opaque black RGB dot. (SBL's falling-block game draws its pieces as RGB sprites
// over such an erased framebuffer.)
TEST(Sprites, WindowDotsOfAnErasedFramebufferAreNotShown) {
    constexpr uint16_t RGB = 0x2A5;
    for (bool window : {true, false}) {
        SCOPED_TRACE(window ? "sprite window on" : "sprite window off");
        rig r;
        solid_layer(r, 0, 3, EVERYWHERE3);
        sprite_regs(r, uint16_t(window ? 0x0035 : 0x0025)); // type 5, mixed colours
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++)
                r.fb16(x, y,
                       x >= 100 && x < 140   ? uint16_t(2 << 12 | 0x44)
                       : x >= 200 && x < 240 ? uint16_t(0x8000 | RGB)
                                             : 0x8000);
        r.render();
        r.check([window](int x, int) {
            if (x >= 100 && x < 140) return pal(0x44 + 256); // priority register 2: 5
            // RGB: priority register 0 (4) beats 3.
            if (x >= 200 && x < 240) return c15(RGB);
            return window ? solid(0, 3) : c15(0);
        });
    }
}

// SPCTL bits 13-12 against N = 3 or 4: priority <= N, = N, >= N, or the colour
// data's MSB (bit 15 of the colour RAM entry; always set in an RGB dot). Type 5
// (code 10-0, priority register 14-12, ratio register 11): priority register
// x / 40 and ratio register 1 on lines 0-199; RGB dots (SPCTL bit 5) on lines
// 200-223, priority and ratio from register 0.
TEST(Sprites, ColourCalculationConditions) {
    for (int n : {3, 4})
        for (int cond = 0; cond < 4; cond++) {
            SCOPED_TRACE("condition " + std::to_string(cond) + " N " + std::to_string(n));
            rig r;
            sprite_regs(r, uint16_t(0x25 | n << 8 | cond << 12));
            r.cram16(0x100 + 0x21, pal15(0x121) | 0x8000);
            for (int y = 0; y < 224; y++)
                for (int x = 0; x < 320; x++)
                    r.fb16(x, y,
                           y < 200 ? uint16_t((x / 40) << 12 | 1 << 11 | (0x20 + (y & 1)))
                                   : uint16_t(0x8000 | (x * 37 + y)));
            r.render();
            r.check([cond, n](int x, int y) {
                const bool rgb = y >= 200;
                const int p = rgb ? PRIS[0] : PRIS[x / 40];
                const uint32_t code = 0x20 + (y & 1);
                if (p == 0) return BACK_C;
                const bool msb = rgb || code == 0x21;
                const bool cc = cond == 0 ? p <= n : cond == 1 ? p == n : cond == 2 ? p >= n : msb;
                const uint32_t c = rgb ? c15(uint16_t((x * 37 + y) & 0x7FFF)) : pal(code + 256);
                return cc ? mix_ratio(c, BACK_C, CCRS[rgb ? 0 : 1]) : c;
            });
        }
}

// The colour RAM mode limits a sprite's colour index (code 0x2A5 + colour RAM
// offset 0x300 = 0x5A5): 1024 15-bit entries in mode 0 (0x1A5), 2048 in mode 1
// (0x5A5), 1024 24-bit ones in mode 2 (0x1A5). Condition 3 takes the MSB of the
// entry so chosen: only 15-bit entry 0x1A5 has it. Type 0 dots, priority
// register 0 (4), ratio register 1 (5).
TEST(Sprites, ColourRamModeLimitsTheirColours) {
    struct {
        int mode;
        uint32_t colour;
        bool cc;
    } cases[] = {
        {0, c15(pal15(0x1A5)), true}, {1, c15(pal15(0x5A5)), false}, {2, pal24(0x1A5), false}};
    for (const auto &k : cases) {
        SCOPED_TRACE("colour RAM mode " + std::to_string(k.mode));
        rig r;
        sprite_regs(r, 3 << 12);
        r.reg(0x0E6, 0x0030);
        r.reg(0x00E, uint16_t(k.mode << 12));
        r.cram16(0x1A5, pal15(0x1A5) | 0x8000);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 320; x++) r.fb16(x, y, 1 << 11 | 0x2A5);
        r.render();
        const uint32_t want = k.cc ? mix_ratio(k.colour, BACK_C, CCRS[1]) : k.colour;
        r.check([&](int, int) { return want; });
    }
}

} // namespace
