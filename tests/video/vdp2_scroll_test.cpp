// Normal backgrounds beyond whole-dot scrolling: fractional scroll, zoom and
// reduction, line scroll, vertical cell scroll and mosaic, each scene checked dot
// by dot against the map position the scroll rules give.
//
// The rules, in map dots with 8 fraction bits: the dot at column x of line y is
// map X = (SCX + x ZMX) >> 8 and Y = (SCY + y ZMY) >> 8. A line scroll table
// entry (one per 1 << n lines) stands in for SCX, SCY or ZMX on its lines; a
// vertical cell scroll entry (one per 8 columns) stands in for SCY in its
// columns. Table longs keep the integer in bits 26-16 and the fraction in 15-8
// (the X increment: 18-16 and 15-8). Mosaic shows the first dot of each block.
#include <gtest/gtest.h>

#include "tests/video/vdp2_map_kit.h"

using namespace vmap;

namespace {

constexpr uint32_t LINE_TABLE = 0x70000;
constexpr uint32_t CELL_TABLE = 0x71000;

struct scene {
    const char *name;
    std::function<void(rig &)> setup;
    std::function<uint32_t(int, int)> expect;
};

// A scroll register value and its fraction as 8-fraction-bit map dots.
void scroll(rig &r, uint32_t int_reg, uint32_t v) {
    r.reg(int_reg, uint16_t(v >> 8));
    r.reg(int_reg + 2, uint16_t((v & 0xFF) << 8));
}
void table_address(rig &r, uint32_t reg, uint32_t byte) {
    r.reg(reg, uint16_t(byte / 2 >> 16));
    r.reg(reg + 2, uint16_t(byte / 2 & 0xFFFF));
}
uint32_t entry(uint32_t v) { // 8-fraction-bit value as a table long
    return v << 8;
}
uint32_t at(uint32_t sx, uint32_t step, int x, uint32_t sy, uint32_t zy, int y) {
    return nbg_map(int64_t((sx + uint32_t(x) * step) >> 8), int64_t((sy + uint32_t(y) * zy) >> 8));
}

// Fractional scroll X 5.5, Y 3.25 with zoom steps zx, zy; ZMCTL z.
scene zoom(const char *name, uint32_t zx, uint32_t zy, uint16_t zmctl, uint32_t drawn_zx) {
    return {name,
            [=](rig &r) {
                show_nbg0(r);
                scroll(r, 0x070, 0x580);
                scroll(r, 0x074, 0x340);
                scroll(r, 0x078, zx);
                scroll(r, 0x07C, zy);
                r.reg(0x098, zmctl);
            },
            [=](int x, int y) { return at(0x580, drawn_zx, x, 0x340, zy, y); }};
}

// Line scroll X on every line: whole and half dots.
uint32_t line_x(int y) {
    return uint32_t((y * 7) % 61) << 8 | (y & 1) << 7;
}
scene line_scroll_x() {
    return {"line scroll x",
            [](rig &r) {
                show_nbg0(r);
                r.reg(0x09A, 0x0002);
                table_address(r, 0x0A0, LINE_TABLE);
                for (int y = 0; y < 224; y++) r.v32(LINE_TABLE + 4 * y, entry(line_x(y)));
            },
            [](int x, int y) { return at(line_x(y), 0x100, x, 0, 0x100, y); }};
}

// Line scroll X and Y, one entry pair per 4 lines, over NBG0's own scroll.
scene line_scroll_xy_every_4() {
    return {"line scroll x and y every 4 lines",
            [](rig &r) {
                show_nbg0(r);
                r.reg(0x070, 999), r.reg(0x074, 999); // replaced by the table
                r.reg(0x09A, 0x0026);
                table_address(r, 0x0A0, LINE_TABLE);
                for (int g = 0; g < 56; g++) {
                    r.v32(LINE_TABLE + 8 * g, entry(uint32_t(g * 3) << 8));
                    r.v32(LINE_TABLE + 8 * g + 4, entry(uint32_t(200 + g * 2) << 8));
                }
            },
            [](int x, int y) {
                const int g = y / 4;
                return at(uint32_t(g * 3) << 8, 0x100, x, uint32_t(200 + g * 2) << 8, 0x100, y);
            }};
}

// Line zoom: X increments 1, 1.25 and 1.5 by line, 1/2 reduction allowed.
uint32_t line_zx(int y) {
    return 0x100 + uint32_t(y % 3) * 0x40;
}
scene line_zoom() {
    return {"line zoom",
            [](rig &r) {
                show_nbg0(r);
                r.reg(0x070, 40);
                r.reg(0x098, 0x0001);
                r.reg(0x09A, 0x0008);
                table_address(r, 0x0A0, LINE_TABLE);
                for (int y = 0; y < 224; y++) r.v32(LINE_TABLE + 4 * y, entry(line_zx(y)));
            },
            [](int x, int y) { return at(40 << 8, line_zx(y), x, 0, 0x100, y); }};
}

// NBG1 with line scroll X from its own table.
scene nbg1_line_scroll() {
    return {"nbg1 line scroll x",
            [](rig &r) {
                show_nbg0(r);
                r.reg(0x020, 0x0002); // NBG1 alone, with NBG0's map
                r.reg(0x032, 0x8000);
                r.reg(0x044, r.reg(0x040)), r.reg(0x046, r.reg(0x042));
                r.reg(0x0F8, 4 << 8);
                r.reg(0x09A, 0x0200);
                table_address(r, 0x0A4, LINE_TABLE);
                for (int y = 0; y < 224; y++) r.v32(LINE_TABLE + 4 * y, entry(line_x(y)));
            },
            [](int x, int y) { return at(line_x(y), 0x100, x, 0, 0x100, y); }};
}

// Vertical cell scroll: each 8-dot column at its own height, with zoom Y 0.75.
uint32_t column_y(int col) {
    return uint32_t((col * 13) % 40) << 8 | 0x80;
}
scene vertical_cell_scroll() {
    return {"vertical cell scroll",
            [](rig &r) {
                show_nbg0(r);
                r.reg(0x070, 17);
                scroll(r, 0x07C, 0xC0);
                r.reg(0x09A, 0x0001);
                table_address(r, 0x09C, CELL_TABLE);
                for (int c = 0; c < 41; c++) r.v32(CELL_TABLE + 4 * c, entry(column_y(c)));
            },
            [](int x, int y) { return at(17 << 8, 0x100, x, column_y(x / 8), 0xC0, y); }};
}

// Mosaic 4 x 3 over a scroll of (9, 2).
scene mosaic(bool with_zoom) {
    return {with_zoom ? "mosaic over zoom" : "mosaic",
            [=](rig &r) {
                show_nbg0(r);
                r.reg(0x070, 9), r.reg(0x074, 2);
                if (with_zoom) scroll(r, 0x078, 0x80);
                r.reg(0x022, 0x2301);
            },
            [=](int x, int y) {
                return at(9 << 8, with_zoom ? 0x80 : 0x100, x - x % 4, 2 << 8, 0x100, y - y % 3);
            }};
}

class Scroll : public testing::TestWithParam<scene> {};

TEST_P(Scroll, PictureFollowsTheScrollRules) {
    rig r;
    GetParam().setup(r);
    r.render();
    ASSERT_EQ(r.w, 320);
    r.check(GetParam().expect);
    r.shot(testing::UnitTest::GetInstance()->current_test_info()->name());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Scroll,
    testing::Values(zoom("zoom 2x with fractions", 0x80, 0x80, 0, 0x80),
                    zoom("zoom 0.5x", 0x200, 0x200, 0x0001, 0x200),
                    zoom("reduction 3x with 1/4 allowed", 0x300, 0x100, 0x0002, 0x300),
                    zoom("reduction beyond ZMCTL drawn at 1", 0x200, 0x200, 0, 0x100),
                    zoom("reduction 4x held at 2 by 1/2", 0x400, 0x100, 0x0001, 0x200),
                    line_scroll_x(), line_scroll_xy_every_4(), line_zoom(), nbg1_line_scroll(),
                    vertical_cell_scroll(), mosaic(false), mosaic(true)),
    [](const testing::TestParamInfo<scene> &i) {
        std::string s;
        for (const char *p = i.param.name; *p; p++)
            s += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s + "_" + std::to_string(i.index);
    });

// The reduction limit follows the colour mode: a 256-colour NBG0 never steps
// more than 2 dots a column, whatever ZMCTL allows.
TEST(Scroll, TwoHundredFiftySixColoursReduceToHalfAtMost) {
    rig r;
    show_nbg0(r);
    r.reg(0x028, 0x0010); // NBG0 256 colours: the map's bytes read as 256-colour cells
    scroll(r, 0x078, 0x400);
    r.reg(0x098, 0x0003);
    r.render();
    rig s;
    show_nbg0(s);
    s.reg(0x028, 0x0010);
    scroll(s, 0x078, 0x200);
    s.reg(0x098, 0x0001);
    s.render();
    for (int y = 0; y < r.h; y++)
        for (int x = 0; x < r.w; x++) ASSERT_EQ(s.at(x, y), r.at(x, y)) << x << ", " << y;
}

} // namespace
