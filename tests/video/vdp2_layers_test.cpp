// Background layers: scenes written into registers, VRAM and colour RAM, and the
// picture the hardware rules predict for them, dot for dot.
#include <gtest/gtest.h>

#include "tests/video/vdp2_rig.h"

using namespace vrig;

namespace {

uint32_t pal_wide(uint32_t i) { // colour RAM mode 1: 2048 entries
    return c15(pal15(i & 0x7FF));
}

// 16-colour 8 x 8 character c: dot (i, j) is 0 on the diagonal, else 1-15.
uint8_t chr16(uint32_t c, int i, int j) {
    return i == j ? 0 : uint8_t(1 + (i + 2 * j + c) % 15);
}
void put_chr16(rig &r, uint32_t c) {
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) r.nib(c * 32, i, j, chr16(c, i, j));
}

// 256-colour 8 x 8 cell: 0 at its top-left dot only.
uint8_t cell256(uint32_t t, int cell, int i, int j) {
    return (i == 0 && j == 0) ? 0 : uint8_t(1 + (t * 37 + cell * 11 + i + 8 * j) % 255);
}

struct scene {
    const char *name;
    std::function<void(rig &)> setup;
    std::function<uint32_t(int, int)> expect;
    int w = 320, h = 224;
};

// NBG0, 16 colours, one-word names, 8 x 8 characters, supplement mode 0 with the
// supplement's palette and character bits s, flips and palettes per name, scroll.
scene nbg0_cells_16(uint16_t supp) {
    const uint32_t chr_hi = uint32_t(supp & 0x1F) << 10;
    const uint32_t pal_hi = uint32_t((supp >> 5) & 7) << 4;
    return {"nbg0 16 colours, one-word names",
            [=](rig &r) {
                r.reg(0x020, 0x0001);        // BGON: NBG0
                r.reg(0x030, 0x8000 | supp); // PNCN0: one word, mode 0
                r.reg(0x040, 0x0101);        // MPABN0: planes A, B at map 1 (0x2000)
                r.reg(0x042, 0x0101);        // MPCDN0
                r.reg(0x0F8, 4);             // PRINA
                r.reg(0x070, 3);             // SCXIN0
                r.reg(0x074, 5);             // SCYIN0
                for (int row = 0; row < 64; row++)
                    for (int col = 0; col < 64; col++) {
                        uint16_t n = uint16_t((col & 15) << 12 | ((row >> 1) & 1) << 11 |
                                              (row & 1) << 10 | (0x200 + ((col + row) & 3)));
                        r.v16(0x2000 + (row * 64 + col) * 2, n);
                    }
                for (uint32_t c = 0; c < 4; c++) put_chr16(r, chr_hi | (0x200 + c));
            },
            [=](int x, int y) {
                int X = (x + 3) & 511, Y = (y + 5) & 511;
                int col = X / 8, row = Y / 8, i = X % 8, j = Y % 8;
                if (row & 1) i = 7 - i;
                if ((row >> 1) & 1) j = 7 - j;
                uint8_t d = chr16(chr_hi | (0x200 + ((col + row) & 3)), i, j);
                return d ? pal(d + (pal_hi | (col & 15)) * 16) : BACK_C;
            }};
}

// NBG1, 256 colours, two-word names, 16 x 16 characters, planes 2 pages wide with
// A-D at their own addresses; scrolled so all four planes show.
scene nbg1_two_word_16x16() {
    return {
        "nbg1 256 colours, two-word names, 16x16, four planes",
        [](rig &r) {
            r.reg(0x020, 0x0002);
            r.reg(0x028, 0x1100); // CHCTLA: NBG1 16x16, 256 colours
            r.reg(0x032, 0x0000); // PNCN1: two-word names
            r.reg(0x03A, 0x0004); // PLSZ: NBG1 2 x 1
            r.reg(0x044, 0x0604); // MPABN1: A 4, B 6
            r.reg(0x046, 0x0A08); // MPCDN1: C 8, D 10
            r.reg(0x0F8, 3 << 8);
            r.reg(0x080, 1024 - 100);
            r.reg(0x084, 512 - 50);
            for (int P = 0; P < 4; P++)
                for (int pg = 0; pg < 2; pg++)
                    for (int row = 0; row < 32; row++)
                        for (int col = 0; col < 32; col++) {
                            uint32_t a = 0x4000 + P * 0x2000 + pg * 0x1000 + (row * 32 + col) * 4;
                            uint32_t t = P * 4 + pg * 2 + ((col + row) & 1);
                            r.v16(a, uint16_t((row & 1) << 15 | (col & 1) << 14 | P << 4));
                            r.v16(a + 2, uint16_t(0x800 + 8 * t));
                        }
            for (uint32_t t = 0; t < 16; t++)
                for (int cell = 0; cell < 4; cell++)
                    for (int j = 0; j < 8; j++)
                        for (int i = 0; i < 8; i++)
                            r.v8(0x10000 + t * 256 + cell * 64 + i + 8 * j, cell256(t, cell, i, j));
        },
        [](int x, int y) {
            int X = (x + 924) & 2047, Y = (y + 462) & 1023;
            int P = X / 1024 + 2 * (Y / 512);
            int Xp = X % 1024, Yp = Y % 512;
            int pg = Xp / 512, px = Xp % 512;
            int col = px / 16, row = Yp / 16, i = px % 16, j = Yp % 16;
            if (col & 1) i = 15 - i;
            if (row & 1) j = 15 - j;
            uint32_t t = P * 4 + pg * 2 + ((col + row) & 1);
            uint8_t d = cell256(t, i / 8 + 2 * (j / 8), i % 8, j % 8);
            return d ? pal(d + P * 256) : BACK_C;
        }};
}

// NBG2, 256 colours, one-word names, 16 x 16, supplement mode 1, colour RAM
// offset, map offset, transparent dots shown.
scene nbg2_supp1() {
    return {"nbg2 256 colours, supplement mode 1, offset, code 0 shown",
            [](rig &r) {
                r.reg(0x020, 0x0404); // NBG2 on, its code 0 shown
                r.reg(0x02A, 0x0003); // CHCTLB: NBG2 16x16, 256 colours
                r.reg(0x034, 0xC000); // PNCN2: one word, supplement mode 1
                r.reg(0x03C, 0x0100); // MPOFN: NBG2 map offset 1
                r.reg(0x0E4, 0x0200); // CRAOFA: NBG2 + 512
                r.reg(0x0FA, 0x0005); // PRINB
                for (int row = 0; row < 32; row++)
                    for (int col = 0; col < 32; col++) {
                        int t = (col + row) & 3;
                        r.v16(0x20000 + (row * 32 + col) * 2,
                              uint16_t(0x8000 | (row & 7) << 12 | (0x200 + 2 * t)));
                    }
                for (uint32_t t = 0; t < 4; t++)
                    for (int cell = 0; cell < 4; cell++)
                        for (int j = 0; j < 8; j++)
                            for (int i = 0; i < 8; i++)
                                r.v8(0x10000 + t * 256 + cell * 64 + i + 8 * j,
                                     cell256(t, cell, i, j));
            },
            [](int x, int y) {
                int col = (x % 512) / 16, row = (y % 512) / 16, i = x % 16, j = y % 16;
                uint32_t t = (col + row) & 3;
                uint8_t d = cell256(t, i / 8 + 2 * (j / 8), i % 8, j % 8);
                return pal(d + (row & 7) * 256 + 512);
            }};
}

// NBG3, 16 colours, two-word names with 7-bit palettes, colour RAM mode 1 (2048
// entries) and an offset of 1024.
scene nbg3_two_word_16() {
    return {"nbg3 16 colours, two-word names, colour RAM mode 1",
            [](rig &r) {
                r.reg(0x00E, 0x1000); // RAMCTL: mode 1
                r.reg(0x020, 0x0008);
                r.reg(0x036, 0x0000); // PNCN3: two words
                r.reg(0x04C, 0x0202); // MPABN3: map 2 (0x8000)
                r.reg(0x04E, 0x0202);
                r.reg(0x0E4, 0x4000); // CRAOFA: NBG3 + 1024
                r.reg(0x0FA, 0x0100); // PRINB: NBG3 1
                for (int row = 0; row < 64; row++)
                    for (int col = 0; col < 64; col++) {
                        uint32_t a = 0x8000 + (row * 64 + col) * 4;
                        r.v16(a, uint16_t((col + 3 * row) & 0x3F));
                        r.v16(a + 2, uint16_t(0x100 + (col & 1)));
                    }
                put_chr16(r, 0x100);
                put_chr16(r, 0x101);
            },
            [](int x, int y) {
                int col = (x % 512) / 8, row = (y % 512) / 8;
                uint8_t d = chr16(0x100 + (col & 1), x % 8, y % 8);
                return d ? pal_wide(d + ((col + 3 * row) & 0x3F) * 16 + 1024) : BACK_C;
            }};
}

// NBG0 cells in 2048 colours, 32K RGB and 16M RGB (one character everywhere).
scene nbg0_wide_colours(int mode) {
    auto dot = [mode](int i, int j) -> uint32_t {
        if (mode == 2) return i == j ? 0 : 0xF800 | ((i + 8 * j) * 31 + 1);
        if (mode == 3)
            return i == j ? uint32_t(0x7FFF - i) : 0x8000 | ((i * 1000 + j * 77) & 0x7FFF);
        if (i == 1 && j == 0) return 0x80102030;
        return uint32_t(i != j ? 0x80 : 0x00) << 24 | uint32_t(i * 30) << 16 |
               uint32_t(j * 30) << 8 | (i + j);
    };
    return {mode == 2   ? "nbg0 2048 colours"
            : mode == 3 ? "nbg0 32K RGB"
                        : "nbg0 16M RGB",
            [=](rig &r) {
                r.reg(0x00E, mode == 2 ? 0x1000 : 0);
                r.reg(0x020, 0x0001);
                r.reg(0x028, uint16_t(mode << 4));
                r.reg(0x030, 0x8000);
                r.reg(0x040, 0x0808); // map 8: 0x10000
                r.reg(0x042, 0x0808);
                r.reg(0x0F8, 1);
                for (int n = 0; n < 64 * 64; n++) r.v16(0x10000 + 2 * n, 0x0100);
                for (int j = 0; j < 8; j++)
                    for (int i = 0; i < 8; i++) {
                        if (mode == 4)
                            r.v32(0x2000 + 4 * (i + 8 * j), dot(i, j));
                        else
                            r.v16(0x2000 + 2 * (i + 8 * j), uint16_t(dot(i, j)));
                    }
            },
            [=](int x, int y) -> uint32_t {
                uint32_t d = dot(x % 8, y % 8);
                if (mode == 2) return (d & 0x7FF) ? pal_wide(d & 0x7FF) : BACK_C;
                if (mode == 3) return (d & 0x8000) ? c15(uint16_t(d)) : BACK_C;
                if (!(d >> 31)) return BACK_C;
                return 0xFF000000u | (d & 0xFF) << 16 | ((d >> 8) & 0xFF) << 8 | ((d >> 16) & 0xFF);
            }};
}

// Bitmaps: NBG0 512 x 256 in 256 colours with a palette and scroll that wraps,
// NBG1 512 x 256 in 16 colours, NBG1 in 32K RGB.
scene bitmap(int which) {
    if (which == 0)
        return {"nbg0 bitmap 256 colours",
                [](rig &r) {
                    r.reg(0x020, 0x0001);
                    r.reg(0x028, 0x0012); // bitmap, 512 x 256, 256 colours
                    r.reg(0x02C, 0x0002); // BMPNA: palette 2
                    r.reg(0x03C, 0x0001); // MPOFN: 0x20000
                    r.reg(0x0F8, 1);
                    r.reg(0x070, 500);
                    r.reg(0x074, 200);
                    for (int y = 0; y < 256; y++)
                        for (int x = 0; x < 512; x++)
                            r.v8(0x20000 + 512 * y + x, uint8_t(x * 7 + y * 3));
                },
                [](int x, int y) {
                    int bx = (x + 500) & 511, by = (y + 200) & 255;
                    uint8_t d = uint8_t(bx * 7 + by * 3);
                    return d ? pal(d + 512) : BACK_C;
                }};
    if (which == 1)
        return {"nbg1 bitmap 16 colours",
                [](rig &r) {
                    r.reg(0x020, 0x0002);
                    r.reg(0x028, 0x0200); // NBG1 bitmap 512 x 256, 16 colours
                    r.reg(0x02C, 0x0500); // palette 5
                    r.reg(0x03C, 0x0010); // NBG1 at 0x20000
                    r.reg(0x0F8, 1 << 8);
                    for (int y = 0; y < 256; y++)
                        for (int x = 0; x < 512; x += 2)
                            r.v8(0x20000 + (512 * y + x) / 2,
                                 uint8_t(((x + y) & 15) << 4 | ((x + 1 + y * 2) & 15)));
                },
                [](int x, int y) {
                    uint8_t d = (x & 1) ? (x + y * 2) & 15 : (x + y) & 15;
                    return d ? pal(d + 5 * 256) : BACK_C;
                }};
    return {"nbg1 bitmap 32K RGB",
            [](rig &r) {
                r.reg(0x020, 0x0002);
                r.reg(0x028, 0x3200);
                r.reg(0x03C, 0x0010); // 0x20000
                r.reg(0x0F8, 7 << 8);
                for (int y = 0; y < 256; y++)
                    for (int x = 0; x < 512; x++)
                        r.v16(0x20000 + 2 * (512 * y + x),
                              uint16_t((x % 17 ? 0x8000 : 0) | ((x * 5 + y * 9) & 0x7FFF)));
            },
            [](int x, int y) { return x % 17 ? c15(uint16_t((x * 5 + y * 9) & 0x7FFF)) : BACK_C; }};
}

void PrintTo(const scene &s, std::ostream *os) {
    *os << s.name;
}

class Layers : public testing::TestWithParam<scene> {};

TEST_P(Layers, PictureIsWhatTheRegistersDescribe) {
    rig r;
    GetParam().setup(r);
    r.render();
    ASSERT_EQ(r.w, GetParam().w);
    ASSERT_EQ(r.h, GetParam().h);
    r.check(GetParam().expect);
    r.shot(testing::UnitTest::GetInstance()->current_test_info()->name());
}

INSTANTIATE_TEST_SUITE_P(Scenes, Layers,
                         testing::Values(nbg0_cells_16(0), nbg0_cells_16(0x40 | 0x01),
                                         nbg1_two_word_16x16(), nbg2_supp1(), nbg3_two_word_16(),
                                         nbg0_wide_colours(2), nbg0_wide_colours(3),
                                         nbg0_wide_colours(4), bitmap(0), bitmap(1), bitmap(2)),
                         [](const testing::TestParamInfo<scene> &i) {
                             std::string s;
                             for (const char *p = i.param.name; *p; p++)
                                 s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return s + "_" + std::to_string(i.index);
                         });

// Colour RAM mode 0 (1024 colours) keeps its colours twice, once in each 2 KB half:
// a palette the bus writes at 0x5F00FE0 (entries 0x7F0-0x7FF) shows under palette
// 0x7F (the left 20 columns of NBG0) and under palette 0x3F (the rest) alike. In mode
// 1 (2048 colours) the halves are apart: a new write there shows under 0x7F only.
TEST(ColourRam, ModeZeroKeepsABusWriteInBothHalves) {
    rig r;
    r.reg(0x020, 0x0001); // BGON: NBG0
    r.reg(0x030, 0x0000); // PNCN0: two-word names, 7-bit palettes
    r.reg(0x040, 0x0202); // MPABN0: map 2 (0x8000)
    r.reg(0x042, 0x0202);
    r.reg(0x0F8, 1); // PRINA
    for (int row = 0; row < 64; row++)
        for (int col = 0; col < 64; col++) {
            const uint32_t a = 0x8000 + (row * 64 + col) * 4;
            r.v16(a, col < 20 ? 0x7F : 0x3F);
            r.v16(a + 2, 0x100);
        }
    put_chr16(r, 0x100);
    // Set 0 blue, set 1 green, with red by dot.
    auto colour = [](int d, int set) { return uint16_t((set ? 0x03E0 : 0x7C00) | d << 1); };
    auto write_palette = [&](int set) {
        for (int d = 0; d < 16; d++) bus_write(&r.m->master, 0x25F00FE0 + 2 * d, colour(d, set), 2);
    };
    auto shows = [&](int left, int right) {
        return [=](int x, int y) {
            const uint8_t d = chr16(0x100, x % 8, y % 8);
            return d ? c15(colour(d, x < 160 ? left : right)) : BACK_C;
        };
    };
    write_palette(0);
    r.render();
    r.check(shows(0, 0));
    r.shot("cram_mode0");
    r.reg(0x00E, 0x1000); // RAMCTL: mode 1
    write_palette(1);
    r.render();
    r.check(shows(1, 0));
    r.shot("cram_mode1");
}

} // namespace
