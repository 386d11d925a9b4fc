// Rotation screens: parameter tables, coefficient tables and screen-over written
// by hand, and the picture the rotation formulas predict, dot for dot.
#include <gtest/gtest.h>

#include "tests/video/vdp2_map_kit.h"

using namespace vmap;

namespace {

constexpr uint32_t COEFS = 0x70000;          // coefficient table (byte address)
constexpr int64_t COEF_START = 0xC000 << 10; // KAst of entry 0 with KTAOF 1 (4-byte entries)
constexpr uint32_t LINE_COLOURS = 0x7F000;

struct scene {
    const char *name;
    std::function<void(rig &)> setup;
    std::function<uint32_t(int, int)> expect;
};

void coefficient(rig &r, int entry, uint32_t v) {
    r.v32(COEFS + 4 * uint32_t(entry), v);
}

rot_set turned(int64_t a, int64_t b, int64_t d, int64_t e) {
    rot_set p;
    p.a = a, p.b = b, p.d = d, p.e = e;
    p.px = p.cx = 160, p.py = p.cy = 112;
    return p;
}

scene plain(const char *name, const rot_set &p, std::function<uint32_t(int, int)> expect) {
    return {name,
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
            },
            expect};
}

scene identity() {
    return plain("identity", rot_set{}, [](int x, int y) { return rot_map(x, y); });
}
scene quarter_turn() {
    // A 90 degree turn about the screen centre (160, 112).
    return plain("quarter turn", turned(0, -1024, 1024, 0),
                 [](int x, int y) { return rot_map(272 - y, x - 48); });
}
scene scaled(int64_t k, std::function<int64_t(int, int)> map_x) {
    rot_set p = turned(1024, 0, 0, 1024);
    p.kx = p.ky = k;
    return plain(k < 65536 ? "scaled by 2" : "scaled by 1/2", p,
                 [=](int x, int y) { return rot_map(map_x(x, 160), map_x(y, 112)); });
}

// A floor: the map turned by 30 degrees, each line scaled by its own coefficient
// (the top 16 lines transparent), one table entry per line.
int64_t floor_k(int y) {
    return 65536 * 48 / (y - 8);
}
scene perspective_floor() {
    rot_set p = turned(887, -512, 512, 887);
    p.kast = COEF_START;
    p.dkast = 1024;
    return {"perspective floor",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x0B4, 0x0001); // KTCTL: A's table on, two-word, scales kx and ky
                r.reg(0x0B6, 0x0001); // KTAOF
                for (int y = 0; y < 224; y++)
                    coefficient(r, y, y < 16 ? 0x80000000u : uint32_t(floor_k(y)));
            },
            [=](int x, int y) {
                if (y < 16) return BACK_C;
                const map_dot m = rotate(p, x, y, floor_k(y), floor_k(y));
                return rot_map(m.X, m.Y);
            }};
}

// Screen-over: the map moved 100 dots right and 400 up, so the left columns
// fall outside it and the lines from 112 down leave the first 512 x 512.
scene screen_over(int mode) {
    rot_set p;
    p.mx = -100 * 1024;
    p.my = 400 * 1024;
    static const char *names[4] = {"screen-over repeat", "screen-over character",
                                   "screen-over transparent", "screen-over 512 area"};
    return {names[mode],
            [=](rig &r) {
                show_rbg0(r, mode);
                put_set(r, TABLE, p);
                r.reg(0x0B8, uint16_t(7 << 12 | (CHARS + 3))); // OVPNRA
            },
            [=](int x, int y) {
                const int X = x - 100, Y = y + 400;
                const bool outside = X < 0;
                if (mode == 1 && outside) {
                    const int d = chr_dot(3, X & 7, Y & 7);
                    return d ? pal(uint32_t(d + 16 * 7)) : BACK_C;
                }
                if (mode == 2 && outside) return BACK_C;
                if (mode == 3 && (outside || Y >= 512)) return BACK_C;
                return rot_map(X, Y);
            }};
}

// A coefficient per 16 dots across (1.25 entries per line down): every third
// entry transparent, the others scaling by 1 or 2.
int64_t dot_entry(int x, int y) {
    return (1280 * y + 64 * x) >> 10;
}
scene coefficient_per_dot() {
    rot_set p;
    p.kast = COEF_START;
    p.dkast = 1280;
    p.dkax = 64;
    return {"coefficient per dot",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x0B4, 0x0001);
                r.reg(0x0B6, 0x0001);
                for (int e = 0; e < 400; e++)
                    coefficient(r, e, e % 3 == 0 ? 0x80000000u : uint32_t(65536 * (1 + e % 2)));
            },
            [=](int x, int y) {
                const int64_t e = dot_entry(x, y);
                if (e % 3 == 0) return BACK_C;
                const map_dot m = rotate(p, x, y, 65536 * (1 + e % 2), 65536 * (1 + e % 2));
                return rot_map(m.X, m.Y);
            }};
}

// Parameter B: the map moved 37 dots left and 11 up.
rot_set moved() {
    rot_set b;
    b.mx = 37 * 1024;
    b.my = 11 * 1024;
    return b;
}

// RPMD 2: A's coefficient table is transparent every fourth line; B shows there.
scene switch_by_coefficient() {
    rot_set a;
    a.kast = COEF_START;
    a.dkast = 1024;
    return {"parameter B where A's coefficient is transparent",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, a);
                put_set(r, TABLE + 0x80, moved());
                r.reg(0x0B0, 2);
                r.reg(0x0B4, 0x0001);
                r.reg(0x0B6, 0x0001);
                for (int y = 0; y < 224; y++) coefficient(r, y, y % 4 == 0 ? 0x80000000u : 65536);
            },
            [](int x, int y) { return y % 4 == 0 ? rot_map(x + 37, y + 11) : rot_map(x, y); }};
}

// RPMD 3: parameter B inside window 0 (40..199, 30..150), A outside.
scene switch_by_window() {
    return {"parameter B inside the rotation parameter window",
            [](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, rot_set{});
                put_set(r, TABLE + 0x80, moved());
                r.reg(0x0B0, 3);
                r.reg(0x0C0, 80), r.reg(0x0C2, 30), r.reg(0x0C4, 398), r.reg(0x0C6, 150);
                r.reg(0x0D6, 0x0002); // WCTLD: rotation parameter window = window 0
            },
            [](int x, int y) {
                const bool in = x >= 40 && x <= 199 && y >= 30 && y <= 150;
                return in ? rot_map(x + 37, y + 11) : rot_map(x, y);
            }};
}

// RBG1 alone: NBG0's character and priority settings, parameter set B (a
// quarter turn), B's maps.
scene rbg1() {
    return {"rbg1 through parameter B",
            [](rig &r) {
                show_rbg0(r, 0);
                r.reg(0x020, 0x0020); // RBG1 only
                r.reg(0x030, 0x8000); // PNCN0
                r.reg(0x0F8, 3);      // PRINA
                put_set(r, TABLE, rot_set{});
                put_set(r, TABLE + 0x80, turned(0, -1024, 1024, 0));
            },
            [](int x, int y) { return rot_map(272 - y, x - 48); }};
}

// A 512 x 256, 256-colour bitmap seen at half size, repeating.
uint32_t bitmap_dot(int64_t X, int64_t Y) {
    const int d = int((X * 3 + Y * 5) % 256);
    return d ? pal(uint32_t(d)) : BACK_C;
}
scene bitmap_half() {
    rot_set p = turned(1024, 0, 0, 1024);
    p.kx = p.ky = 131072;
    return {"256-colour bitmap at half size",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x02A, 0x1200); // CHCTLB: RBG0 bitmap, 512 x 256, 256 colours
                r.reg(0x03E, 0x0001); // MPOFR: bitmap at 0x20000
                for (int Y = 0; Y < 256; Y++)
                    for (int X = 0; X < 512; X++)
                        r.v8(0x20000 + uint32_t(Y * 512 + X), uint8_t((X * 3 + Y * 5) % 256));
            },
            [](int x, int y) { return bitmap_dot((2 * x - 160) & 511, (2 * y - 112) & 255); }};
}

// Horizontal mosaic of 4 on the quarter turn (rotation screens take no vertical
// mosaic, so the 3-line setting does nothing).
scene mosaic() {
    return {"mosaic",
            [](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, turned(0, -1024, 1024, 0));
                r.reg(0x022, 0x2310);
            },
            [](int x, int y) {
                x -= x % 4;
                return rot_map(272 - y, x - 48);
            }};
}

// Line colour insertion with the line colour from each line's coefficient: RBG0
// mixed at ratio 16 with colour RAM entry (table entry & 0x780) | (y & 0x7F).
scene coefficient_line_colour() {
    rot_set p;
    p.kast = COEF_START;
    p.dkast = 1024;
    return {"line colour from the coefficient",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x0B4, 0x0011); // KTCTL: table on, line colour from its data
                r.reg(0x0B6, 0x0001);
                for (int y = 0; y < 224; y++) coefficient(r, y, uint32_t((y & 0x7F) << 24 | 65536));
                r.reg(0x0A8, uint16_t(LINE_COLOURS / 2 >> 16)); // LCTA: one entry
                r.reg(0x0AA, uint16_t(LINE_COLOURS / 2 & 0xFFFF));
                r.v16(LINE_COLOURS, 0x0480);
                r.reg(0x0E8, 0x0010); // LNCLEN: RBG0
                r.reg(0x0EC, 0x0010); // CCCTL: RBG0
                r.reg(0x10C, 16);     // CCRR
            },
            [](int x, int y) {
                const uint32_t top = rot_map(x, y);
                return top == BACK_C ? BACK_C
                                     : mix_ratio(top, pal(0x480u | uint32_t(y & 0x7F)), 16);
            }};
}

// One-word coefficients standing in for Xp (mode 3), one entry per line: line y's
// entry is y / 16 dots (s5.10 holds less than 16), so the identity map moves
// left by y / 16.
scene coefficient_as_xp() {
    rot_set p;
    p.kast = int64_t(0x8000) << 10; // entry 0x38000 (KTAOF 3) = byte 0x70000
    p.dkast = 1024;
    return {"one-word coefficients as Xp",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x0B4, 0x000F); // KTCTL: on, one word, mode 3
                r.reg(0x0B6, 0x0003);
                for (int y = 0; y < 224; y++) r.v16(COEFS + 2 * uint32_t(y), uint16_t(y * 64));
            },
            [](int x, int y) { return rot_map(x + y / 16, y); }};
}

// RPMD 1: parameter set B alone.
scene parameter_b_only() {
    return {"parameter B only",
            [](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, rot_set{});
                put_set(r, TABLE + 0x80, turned(0, -1024, 1024, 0));
                r.reg(0x0B0, 1);
            },
            [](int x, int y) { return rot_map(272 - y, x - 48); }};
}

// 2048-colour 16 x 16 characters (four 8 x 8 cells of 16-bit dots each), one-word
// names, the 16 planes at map offset 1; the map turned a quarter.
int big_code(int c, int i, int j) {
    return (i * 37 + j * 11 + c * 101) % 2048;
}
uint32_t big_map(int64_t X, int64_t Y) {
    const int x = int(X & 2047), y = int(Y & 2047);
    const int q = x / 512 + 4 * (y / 512), px = x % 512, py = y % 512;
    const int code = big_code(tile(q, px / 16, py / 16), px % 16, py % 16);
    return code ? pal(uint32_t(code)) : BACK_C;
}
scene big_chars_2048() {
    return {"2048-colour 16x16 characters",
            [](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, turned(0, -1024, 1024, 0));
                r.reg(0x02A, 0x2100); // CHCTLB: RBG0 2048 colours, 16 x 16
                r.reg(0x03E, 0x0001); // MPOFR: map offset 1
                for (uint32_t q = 0; q < 16; q += 2) r.reg(0x050 + q, uint16_t((q + 1) << 8 | q));
                for (int c = 0; c < 8; c++)
                    for (int j = 0; j < 16; j++)
                        for (int i = 0; i < 16; i++)
                            r.v16(0x2000 + 512 * uint32_t(c) + 128 * uint32_t(i / 8 + 2 * (j / 8)) +
                                      2 * uint32_t(i % 8 + 8 * (j % 8)),
                                  uint16_t(big_code(c, i, j)));
                for (int q = 0; q < 16; q++)
                    for (int row = 0; row < 32; row++)
                        for (int col = 0; col < 32; col++)
                            r.v16(0x20000 + uint32_t(q) * 0x800 + uint32_t(row * 32 + col) * 2,
                                  uint16_t(0x40 + 4 * tile(q, col, row)));
            },
            [](int x, int y) { return big_map(272 - y, x - 48); }};
}

// A 32K-colour RGB bitmap, 512 x 256, scaled by 1/2: dots without bit 15 clear.
uint16_t rgb_dot(int X, int Y) {
    return uint16_t((X * 7 + Y * 13) % 3 ? 0x8000 | ((X * 5 + Y * 3) & 0x7FFF) : 0x1234);
}
scene rgb_bitmap() {
    rot_set p = turned(1024, 0, 0, 1024);
    p.kx = p.ky = 131072;
    return {"32K-colour bitmap",
            [=](rig &r) {
                show_rbg0(r, 0);
                put_set(r, TABLE, p);
                r.reg(0x02A, 0x3200); // CHCTLB: RBG0 bitmap, 512 x 256, 32K colours
                r.reg(0x03E, 0x0001); // MPOFR: bitmap at 0x20000
                for (int Y = 0; Y < 256; Y++)
                    for (int X = 0; X < 512; X++)
                        r.v16(0x20000 + uint32_t(Y * 512 + X) * 2, rgb_dot(X, Y));
            },
            [](int x, int y) {
                const uint16_t v = rgb_dot((2 * x - 160) & 511, (2 * y - 112) & 255);
                return v & 0x8000 ? c15(v & 0x7FFF) : BACK_C;
            }};
}

class Rotation : public testing::TestWithParam<scene> {};

TEST_P(Rotation, PictureFollowsTheFormulas) {
    rig r;
    GetParam().setup(r);
    r.render();
    ASSERT_EQ(r.w, 320);
    r.check(GetParam().expect);
    r.shot(testing::UnitTest::GetInstance()->current_test_info()->name());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Rotation,
    testing::Values(identity(), quarter_turn(),
                    scaled(32768, [](int v, int c) { return c + ((v - c) >> 1); }),
                    scaled(131072, [](int v, int c) { return 2 * v - c; }), perspective_floor(),
                    screen_over(0), screen_over(1), screen_over(2), screen_over(3),
                    coefficient_per_dot(), switch_by_coefficient(), switch_by_window(), rbg1(),
                    bitmap_half(), mosaic(), coefficient_line_colour(), coefficient_as_xp(),
                    parameter_b_only(), big_chars_2048(), rgb_bitmap()),
    [](const testing::TestParamInfo<scene> &i) {
        std::string s;
        for (const char *p = i.param.name; *p; p++)
            s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s + "_" + std::to_string(i.index);
    });

// The same map drawn as NBG0 and as RBG0 under identity parameters gives the same
// picture, scrolled or not.
TEST(Rotation, IdentityEqualsTheSamePlaneAsNbg) {
    rig n, r;
    show_nbg0(n);
    n.reg(0x070, 300), n.reg(0x074, 700);
    n.render();
    show_rbg0(r, 0);
    rot_set p;
    p.mx = 300 * 1024, p.my = 700 * 1024;
    put_set(r, TABLE, p);
    r.render();
    ASSERT_EQ(n.w, r.w);
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) ASSERT_EQ(n.at(x, y), r.at(x, y)) << x << ", " << y;
}

// With the wide margin, the margin columns are screen columns like any other:
// the formulas carry on past both edges, and the margin fill (which mirrors a
// normal background's edges) leaves rotation screens alone.
TEST(Rotation, WideMarginCarriesTheFormulasOn) {
    constexpr int M = 40;
    rig r;
    r.m->vdp1.wide_offset = M;
    r.m->vdp1.fb_wide[1] = M;
    show_rbg0(r, 0);
    put_set(r, TABLE, turned(0, -1024, 1024, 0));
    r.render();
    ASSERT_EQ(r.w, 320 + 2 * M);
    r.check([](int x, int y) { return rot_map(272 - y, x - 48); }, M);
}

// A rotation screen sits between layers by priority, and wins a tie with NBG0.
TEST(Rotation, PriorityAgainstNbgZero) {
    for (int rbg_prio : {3, 4, 5}) {
        rig r;
        show_rbg0(r, 0);
        put_set(r, TABLE, turned(0, -1024, 1024, 0));
        r.reg(0x0FC, uint16_t(rbg_prio));
        show_nbg0(r); // priority 4
        r.render();
        r.check([&](int x, int y) {
            const uint32_t rot = rot_map(272 - y, x - 48), nbg = nbg_map(x, y);
            if (rot == BACK_C) return nbg;
            if (nbg == BACK_C) return rot;
            return rbg_prio >= 4 ? rot : nbg;
        });
    }
}

} // namespace
