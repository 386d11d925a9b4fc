// VDP1 drawing checked dot by dot against what the hardware rules predict: shapes,
// colour modes, flips, zoom points, clipping, local coordinates, interlace, the
// wide shift, both framebuffer depths, and the command lists games build.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vdp1_kit.h"

namespace {

using namespace v1kit;

using dot_set = std::set<std::pair<int, int>>;

// Every non-zero dot of the 16-bit draw framebuffer.
dot_set drawn(saturn *m) {
    // Only x 0-511 and y 0-255 are read. A dot is counted when draw_dot returns non-zero, so every
    // colour these tests draw must be non-zero to be seen.
    dot_set s;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++)
            if (draw_dot(m, x, y)) s.insert({x, y});
    return s;
}

// The bounds are inclusive and are cut to the same 512 x 256 window that drawn reads. The caller
// must pass x1 <= x2 and y1 <= y2, or the set comes out empty. Example: rect(-5, -7, 3, 2) keeps x
// 0-3 and y 0-2, which is 12 dots.
dot_set rect(int x1, int y1, int x2, int y2) {
    dot_set s;
    for (int y = std::max(y1, 0); y <= std::min(y2, 255); y++)
        for (int x = std::max(x1, 0); x <= std::min(x2, 511); x++) s.insert({x, y});
    return s;
}

// The corners go round the rectangle: A=(x1,y1), B=(x2,y1), C=(x2,y2), D=(x1,y2). Each coordinate
// is narrowed to int16_t, the width of the command fields.
cmd polygon(int x1, int y1, int x2, int y2, uint16_t colr = 0x8421) {
    cmd c;
    c.ctrl = KIND_POLYGON;
    c.colr = colr;
    c.xa = int16_t(x1), c.ya = int16_t(y1), c.xb = int16_t(x2), c.yb = int16_t(y1);
    c.xc = int16_t(x2), c.yc = int16_t(y2), c.xd = int16_t(x1), c.yd = int16_t(y2);
    return c;
}

// Only the A and B corners are set. The rest of the command keeps whatever cmd starts with.
cmd line(int x1, int y1, int x2, int y2, uint16_t colr = 0x8001) {
    cmd c;
    c.ctrl = KIND_LINE;
    c.colr = colr;
    c.xa = int16_t(x1), c.ya = int16_t(y1), c.xb = int16_t(x2), c.yb = int16_t(y2);
    return c;
}

// Used for the non-drawing entries (local origin, user and system clip). XA/YA and XC/YC carry the
// origin or the clip corners.
cmd special(int kind, int xa, int ya, int xc = 0, int yc = 0) {
    cmd c;
    c.ctrl = static_cast<uint16_t>(kind);
    c.xa = int16_t(xa), c.ya = int16_t(ya), c.xc = int16_t(xc), c.yc = int16_t(yc);
    return c;
}

// ---- Polygons and lines ----------------------------------------------------------

TEST(vdp1_shapes, axis_aligned_polygon_covers_exactly_its_rectangle) {
    // The cases cover reversed corners, a single dot, negative and partly off-screen corners,
    // one-dot-wide strips and the full int16 range. The expected rectangle orders the corners with
    // min/max, so corner order must not change the result.
    struct rc {
        int x1, y1, x2, y2;
    } const cases[] = {
        {10, 20, 40, 35}, {40, 35, 10, 20}, {0, 0, 0, 0}, {-5, -7, 3, 2}, {500, 250, 530, 270},
        {7, 100, 7, 140}, {100, 7, 180, 7}, {-32768, -32768, 32767, 32767},
        {32767, 32767, -32768, 200},
    };
    for (const rc &r : cases) {
        // A fresh machine for each case keeps dots from earlier cases out of the comparison.
        machine m;
        table(m.m, polygon(r.x1, r.y1, r.x2, r.y2));
        vdp1_draw(m.m);
        EXPECT_EQ(drawn(m.m), rect(std::min(r.x1, r.x2), std::min(r.y1, r.y2),
                                   std::max(r.x1, r.x2), std::max(r.y1, r.y2)))
            << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
        // Exactly one command is counted, so the walk stops right after the polygon.
        EXPECT_EQ(m->vdp1.draw_commands, 1);
    }
}

TEST(vdp1_shapes, polygon_with_four_equal_corners_plots_one_dot) {
    machine m;
    table(m.m, polygon(33, 44, 33, 44, 0x8765));
    vdp1_draw(m.m);
    EXPECT_EQ(drawn(m.m), (dot_set{{33, 44}}));
    EXPECT_EQ(draw_dot(m.m, 33, 44), 0x8765);
}

// The dots of a line from P to Q by the rule: P + j * (Q - P) / N, truncating, and
// at every step that moves both coordinates the dot between them that has moved
// along the minor axis only (X when |dx| >= |dy|).
dot_set line_rule(int px, int py, int qx, int qy) {
    // n is the longer axis length, so j takes n + 1 steps and the major coordinate moves by
    // exactly one each step. Example: (10,10)-(60,35) gives dx=50, dy=25, n=50. At j=2 the point
    // is (12,11), and both coordinates moved from (11,10), so (11,11) is added. The total is 51 +
    // 25 = 76 = |dx| + |dy| + 1.
    const long long dx = qx - px, dy = qy - py, n = std::max(std::llabs(dx), std::llabs(dy));
    dot_set s;
    auto put = [&](long long x, long long y) {
        // Points outside the window are dropped, as drawn does, so long off-screen lines compare
        // on their visible part only.
        if (x >= 0 && x < 512 && y >= 0 && y < 256) s.insert({int(x), int(y)});
    };
    long long ox = px, oy = py;
    for (long long j = 0; j <= n; j++) {
        // The n == 0 guard covers a one-dot line without dividing by zero. C++ integer division
        // truncates toward zero, so lines going left or up round toward P.
        long long x = n ? px + j * dx / n : px, y = n ? py + j * dy / n : py;
        if (x != ox && y != oy) {
            if (std::llabs(dx) >= std::llabs(dy))
                put(ox, y);
            else
                put(x, oy);
        }
        // Corner dots are put before the step's own dot. Both go into the same set, so order does
        // not matter.
        put(x, y);
        ox = x, oy = y;
    }
    return s;
}

// A line is a four-connected staircase: |dx| + |dy| + 1 dots, each but the last with
// exactly one neighbour further along.
TEST(vdp1_shapes, line_steps_from_a_to_b_without_diagonal_gaps) {
    struct lc {
        int px, py, qx, qy;
    } const cases[] = {
        {10, 10, 10, 10}, {10, 10, 50, 10},  {50, 10, 10, 10},   {10, 10, 10, 90},
        {10, 10, 60, 35}, {60, 35, 10, 10},  {100, 20, 80, 200}, {5, 200, 300, 199},
        {0, 0, 511, 255}, {0, 0, 255, 255}, {300, 100, 299, 250}, {40, 90, 90, 40},
    };
    for (const lc &l : cases) {
        machine m;
        table(m.m, line(l.px, l.py, l.qx, l.qy));
        vdp1_draw(m.m);
        dot_set got = drawn(m.m);
        // A four-connected staircase from P to Q needs exactly one dot per unit step on either
        // axis plus the start.
        EXPECT_EQ(got.size(), size_t(std::abs(l.qx - l.px) + std::abs(l.qy - l.py) + 1));
        EXPECT_EQ(got, line_rule(l.px, l.py, l.qx, l.qy));
        EXPECT_TRUE(got.count({l.px, l.py}) && got.count({l.qx, l.qy}));
        // Walked from P, every dot is a side neighbour of the one before.
        std::pair<int, int> at{l.px, l.py};
        dot_set left = got;
        left.erase(at);
        while (!left.empty()) {
            // The step direction is taken toward Q on each axis. When a coordinate already equals
            // Q's, the sign picks -1, which points away from Q, so that neighbour is never in the
            // set.
            const int sx = l.qx > at.first ? 1 : -1, sy = l.qy > at.second ? 1 : -1;
            const std::pair<int, int> x_step{at.first + sx, at.second},
                y_step{at.first, at.second + sy};
            const bool by_x = left.count(x_step) != 0, by_y = left.count(y_step) != 0;
            // Having both side neighbours left would mean a fork; having neither would mean a gap
            // or a diagonal jump. Either one breaks the staircase.
            ASSERT_TRUE(by_x != by_y) << l.px << "," << l.py << " at " << at.first << ","
                                      << at.second;
            at = by_x ? x_step : y_step;
            left.erase(at);
        }
    }
}

TEST(vdp1_shapes, polyline_draws_its_four_edges) {
    machine m;
    cmd c = polygon(20, 30, 70, 60);
    // The A-B-C-D corners from polygon stay; only the kind changes to a four-edge outline.
    c.ctrl = KIND_POLYLINE;
    c.xc = 90; // a skewed quad: edges B-C and C-D are diagonal
    table(m.m, c);
    vdp1_draw(m.m);
    // The edges are traced in command order A-B, B-C, C-D, D-A because line_rule's truncation
    // depends on direction.
    dot_set want = line_rule(20, 30, 70, 30);
    for (auto &d : line_rule(70, 30, 90, 60)) want.insert(d);
    for (auto &d : line_rule(90, 60, 20, 60)) want.insert(d);
    for (auto &d : line_rule(20, 60, 20, 30)) want.insert(d);
    EXPECT_EQ(drawn(m.m), want);
}

TEST(vdp1_shapes, lines_at_the_coordinate_extremes_are_cut_to_the_framebuffer) {
    machine m;
    // With both ends at ±32768/32767, dx = 65535 = n, so each step adds exactly 1. The diagonal
    // therefore passes through (0,0)-(255,255), and the horizontal and vertical lines cover whole
    // rows and columns.
    table(m.m, line(-32768, 100, 32767, 100), line(200, -32768, 200, 32767),
          line(-32768, -32768, 32767, 32767));
    vdp1_draw(m.m);
    dot_set want = rect(0, 100, 511, 100);
    for (auto &d : rect(200, 0, 200, 255)) want.insert(d);
    for (auto &d : line_rule(-32768, -32768, 32767, 32767)) want.insert(d);
    EXPECT_EQ(drawn(m.m), want);
}

// ---- Sprites: colour modes, codes, flips -------------------------------------------

constexpr int TW = 16, TH = 3;
// Addresses are in bytes. Commands carry them divided by 8 (SRCA and, for mode 1, COLR).
constexpr uint32_t TEX = 0x8000;  // texture address
constexpr uint32_t LUT = 0x10000; // lookup table address (mode 1)

// The raw texel a test texture holds in each mode: zero and end codes in each row,
// with ordinary texels after them.
uint32_t raw_texel(int mode, int u, int v) {
    // Modes 0-1 give 4-bit texels where (u + 5v) % 16 puts 0 and 0xF at different columns per row:
    // in row 0, u=0 holds 0 and u=15 holds 0xF; in row 1, u=11 holds 0 and u=10 holds 0xF. The
    // 8-bit modes put 0 at column 1 and 0xFF at column 2. The 16-bit modes put 0 at column 1,
    // 0x7FFF at column 2, and set bit 15 elsewhere.
    if (mode <= 1) return uint32_t(u + 5 * v) % 16;
    if (mode <= 4) return u == 1 ? 0 : u == 2 ? 0xFF : uint32_t(u * 29 + v * 83 + 7) & 0xFF;
    return u == 1 ? 0 : u == 2 ? 0x7FFF : 0x8000 | uint32_t(u * 97 + v * 1031);
}

void write_texture(saturn *m, int mode) {
    for (int v = 0; v < TH; v++)
        for (int u = 0; u < TW; u++) {
            uint32_t t = raw_texel(mode, u, v);
            if (mode <= 1) {
                // Two texels share a byte, even u in the high nibble, and each row takes TW/2 = 8
                // bytes. The read-modify-write keeps the neighbour nibble already stored.
                uint8_t &b = m->vdp1_vram[TEX + v * TW / 2 + u / 2];
                b = static_cast<uint8_t>(u & 1 ? (b & 0xF0) | t : (b & 0x0F) | t << 4);
            } else if (mode <= 4) {
                m->vdp1_vram[TEX + v * TW + u] = static_cast<uint8_t>(t);
            } else {
                // The 16-bit texels are stored big-endian, two bytes each, 32 bytes per row.
                put_be16(m->vdp1_vram + TEX + 2 * (v * TW + u), static_cast<uint16_t>(t));
            }
        }
    // The 16-entry lookup table for mode 1: entry n holds 0x8000 | n * 0x111, the same value
    // texel_dot gives for mode 1.
    for (int n = 0; n < 16; n++) put_be16(m->vdp1_vram + LUT + 2 * n, uint16_t(0x8000 | n * 0x111));
}

// The dot a texel becomes, or false when it stays undrawn.
bool texel_dot(int mode, uint16_t pmod, uint16_t colr, uint32_t t, uint16_t &out) {
    // The zero and end-code tests look at the raw texel before any masking. Modes 0 and 2-4 keep
    // the upper bits of COLR as a bank: 12, 10, 9 and 8 bits. Example: mode 2, COLR 0x5A5A, texel
    // 0x47 gives 0x5A40 | 0x07 = 0x5A47. Modes 5 and above fall to default and use the texel as
    // is.
    const bool spd = pmod & PMOD_SPD, ecd = pmod & PMOD_ECD;
    if (t == 0 && !spd) return false;
    if (mode <= 1 && t == 0xF && !ecd) return false;
    if (mode >= 2 && mode <= 4 && t == 0xFF && !ecd) return false;
    if (mode >= 5 && t == 0x7FFF && !ecd) return false;
    switch (mode) {
    case 0: out = uint16_t((colr & 0xFFF0) | t); break;
    case 1: out = uint16_t(0x8000 | t * 0x111); break;
    case 2: out = uint16_t((colr & 0xFFC0) | (t & 0x3F)); break;
    case 3: out = uint16_t((colr & 0xFF80) | (t & 0x7F)); break;
    case 4: out = uint16_t((colr & 0xFF00) | t); break;
    default: out = uint16_t(t); break;
    }
    return true;
}

TEST(vdp1_sprites, normal_sprite_reproduces_its_texture_in_every_colour_mode) {
    const uint16_t flags[] = {0, PMOD_SPD, PMOD_ECD, PMOD_SPD | PMOD_ECD};
    const uint16_t flips[] = {0, CTRL_HFLIP, CTRL_VFLIP, CTRL_HFLIP | CTRL_VFLIP};
    const int X = 100, Y = 50;
    // Modes 5-7 all take texel_dot's default case, so they are expected to draw the raw 16-bit
    // texel.
    for (int mode = 0; mode < 8; mode++) {
        machine m;
        write_texture(m.m, mode);
        // In mode 1, COLR holds the lookup table address in 8-byte units rather than a bank.
        const uint16_t colr = mode == 1 ? uint16_t(LUT / 8) : 0x5A5A;
        for (uint16_t f : flags)
            for (uint16_t fl : flips) {
                // The machine and its texture are reused across the 16 flag and flip combinations,
                // so the framebuffer is cleared before each.
                memset(m->vdp1_fb, 0, VDP1_FB_SIZE);
                cmd c;
                c.ctrl = static_cast<uint16_t>(KIND_NORMAL | fl);
                c.pmod = static_cast<uint16_t>(colour_mode(mode) | f);
                c.colr = colr;
                c.srca = TEX / 8;
                c.size = tex_size(TW, TH);
                c.xa = X, c.ya = Y;
                table(m.m, c);
                vdp1_draw(m.m);
                int wrong = 0;
                // A 2-dot border around the sprite is checked too, so stray dots outside the
                // texture area count as wrong.
                for (int y = Y - 2; y < Y + TH + 2; y++)
                    for (int x = X - 2; x < X + TW + 2; x++) {
                        uint16_t want = 0;
                        int u = x - X, v = y - Y;
                        if (u >= 0 && u < TW && v >= 0 && v < TH) {
                            // A flipped screen column u shows texel column TW - 1 - u. Rows work
                            // the same way.
                            if (fl & CTRL_HFLIP) u = TW - 1 - u;
                            if (fl & CTRL_VFLIP) v = TH - 1 - v;
                            uint16_t d;
                            if (texel_dot(mode, c.pmod, colr, raw_texel(mode, u, v), d)) want = d;
                        }
                        if (draw_dot(m.m, x, y) != want) wrong++;
                    }
                EXPECT_EQ(wrong, 0) << "mode " << mode << " pmod " << std::hex << c.pmod
                                    << " flips " << fl;
            }
    }
}

TEST(vdp1_sprites, transparent_texel_drawn_with_spd_as_the_bank_value) {
    machine m;
    write_texture(m.m, 0); // texel (0, 0) is 0
    cmd c;
    c.ctrl = KIND_NORMAL;
    c.pmod = colour_mode(0) | PMOD_SPD;
    c.colr = 0x1237;
    c.srca = TEX / 8;
    c.size = tex_size(TW, TH);
    table(m.m, c);
    vdp1_draw(m.m);
    // Dot (0,0) is expected to show texel (0,0), whose value is 0. With SPD it keeps only the bank
    // bits: 0x1237 & 0xFFF0 = 0x1230.
    EXPECT_EQ(draw_dot(m.m, 0, 0), 0x1230);
}

TEST(vdp1_sprites, sprite_without_width_or_height_draws_nothing) {
    // The polygon corners give the scaled and distorted kinds an area to fill, so an empty result
    // comes from the zero size alone.
    for (int kind : {KIND_NORMAL, KIND_SCALED, KIND_DISTORTED})
        for (uint16_t size : {tex_size(0, 8), tex_size(16, 0)}) {
            machine m;
            write_texture(m.m, 5);
            cmd c = polygon(10, 10, 40, 40);
            c.ctrl = static_cast<uint16_t>(kind);
            c.pmod = colour_mode(5);
            c.srca = TEX / 8;
            c.size = size;
            table(m.m, c);
            vdp1_draw(m.m);
            EXPECT_TRUE(drawn(m.m).empty()) << kind;
        }
}

TEST(vdp1_sprites, texel_and_lookup_table_addresses_wrap_in_vram) {
    machine m;
    // The last 16 bytes of VRAM, 0x7FFF0-0x7FFFF, get distinct non-zero values. The mask 0x7FFFF
    // below sets the wrap at 0x80000.
    for (uint32_t i = 0; i < 16; i++) m->vdp1_vram[0x7FFF0 + i] = uint8_t(0x10 + i);
    // Mode 4, 16 x 2 from 0x7FFF0: the second line wraps to address 0 (the table).
    cmd c;
    c.ctrl = KIND_NORMAL;
    // SPD and ECD make zero and end-code texels draw, so each dot equals its raw byte whatever the
    // bytes hold.
    c.pmod = colour_mode(4) | PMOD_SPD | PMOD_ECD;
    c.srca = 0x7FFF0 / 8;
    c.size = tex_size(16, 2);
    c.xa = 10, c.ya = 10;
    // Mode 1 with its table at 0x7FFF8: entries 4 and up wrap to address 0.
    cmd d = c;
    d.pmod = colour_mode(1) | PMOD_SPD | PMOD_ECD;
    // Entry n lives at 0x7FFF8 + 2n. From n = 4 it passes 0x80000; for example n = 5 reads
    // (0x80002 & 0x7FFFF) = 2.
    d.colr = 0x7FFF8 / 8;
    d.srca = 0x7FFF0 / 8;
    d.size = tex_size(16, 1);
    d.ya = 20;
    table(m.m, c, d);
    vdp1_draw(m.m);
    const uint8_t *vr = m->vdp1_vram;
    for (int u = 0; u < 16; u++) {
        EXPECT_EQ(draw_dot(m.m, 10 + u, 10), vr[0x7FFF0 + u]);
        // The second texel row of c starts at 0x7FFF0 + 16 = 0x80000 and must read from address 0
        // up.
        EXPECT_EQ(draw_dot(m.m, 10 + u, 11), vr[u]);
        uint8_t b = vr[0x7FFF0 + u / 2];
        // The even texel is the high nibble, as write_texture packs it.
        uint32_t nib = u & 1 ? b & 0xF : b >> 4;
        EXPECT_EQ(draw_dot(m.m, 10 + u, 20), be16(vr + ((0x7FFF8 + nib * 2) & 0x7FFFF))) << u;
    }
}

// ---- Scaled and distorted sprites --------------------------------------------------

void solid_texture(saturn *m, int w, int h) {
    // Each texel is 0x8000 | row << 8 | column. That makes every texel non-zero and unique, so a
    // dot's value tells which texel it shows.
    for (int v = 0; v < h; v++)
        for (int u = 0; u < w; u++)
            put_be16(m->vdp1_vram + TEX + 2 * (v * w + u), uint16_t(0x8000 | v << 8 | u));
}

cmd scaled(int zp, int xa, int ya, int xb, int yb, int xc, int yc) {
    cmd c;
    // The zoom point goes into CTRL above CTRL_ZOOM_SHIFT. With a non-zero zoom point, B is read
    // as width and height. With zero, C is the opposite corner.
    c.ctrl = static_cast<uint16_t>(KIND_SCALED | zp << CTRL_ZOOM_SHIFT);
    c.pmod = colour_mode(5);
    c.srca = TEX / 8;
    c.size = tex_size(16, 8);
    c.xa = int16_t(xa), c.ya = int16_t(ya), c.xb = int16_t(xb), c.yb = int16_t(yb);
    c.xc = int16_t(xc), c.yc = int16_t(yc);
    return c;
}

TEST(vdp1_sprites, scaled_sprite_of_each_zoom_point_lands_on_its_rectangle) {
    // Anchor (200, 100), size 31 x 20; the zero zoom point takes (XA, YA)-(XC, YC).
    for (int zp = 0; zp < 16; zp++) {
        machine m;
        solid_texture(m.m, 16, 8);
        table(m.m, scaled(zp, 200, 100, 31, 20, 230, 140));
        vdp1_draw(m.m);
        // For non-zero zoom points the width 31 spans x 200-231. The low two zoom bits pick the
        // horizontal anchor: 2 centres on XA, 3 puts XA at the right end, and other values start
        // at XA. The next two bits do the same vertically. Example: zp = 10 has both fields equal
        // to 2, giving x 185-216 and y 90-110.
        int x1 = 200, x2 = 231, y1 = 100, y2 = 120;
        if (zp == 0) {
            x2 = 230;
            y2 = 140;
        } else {
            if ((zp & 3) == 2) x1 = 200 - 15, x2 = x1 + 31;
            if ((zp & 3) == 3) x1 = 200 - 31, x2 = 200;
            if ((zp >> 2 & 3) == 2) y1 = 100 - 10, y2 = y1 + 20;
            if ((zp >> 2 & 3) == 3) y1 = 100 - 20, y2 = 100;
        }
        EXPECT_EQ(drawn(m.m), rect(x1, y1, x2, y2)) << "zoom point " << zp;
    }
}

TEST(vdp1_sprites, doubled_sprite_repeats_every_texel_on_two_by_two_dots) {
    machine m;
    solid_texture(m.m, 16, 8);
    // C = A + (31, 15) gives 32 x 16 dots for the 16 x 8 texture.
    table(m.m, scaled(0, 50, 60, 0, 0, 50 + 31, 60 + 15));
    vdp1_draw(m.m);
    int wrong = 0;
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++)
            if (draw_dot(m.m, 50 + x, 60 + y) != (0x8000 | (y / 2) << 8 | x / 2)) wrong++;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(drawn(m.m).size(), 32u * 16u);
}

TEST(vdp1_sprites, distorted_sprite_on_a_rectangle_equals_the_scaled_sprite) {
    for (uint16_t fl : {0, int(CTRL_HFLIP), int(CTRL_VFLIP)}) {
        machine a, b;
        solid_texture(a.m, 16, 8);
        solid_texture(b.m, 16, 8);
        // The scaled sprite takes corners (30,40)-(52,52), and the distorted one gets the same
        // rectangle as four corners. The framebuffers must then match byte for byte for no flip, H
        // flip and V flip.
        cmd s = scaled(0, 30, 40, 0, 0, 52, 52);
        s.ctrl |= fl;
        cmd d = s;
        d.ctrl = static_cast<uint16_t>(KIND_DISTORTED | fl);
        d.xa = 30, d.ya = 40, d.xb = 52, d.yb = 40, d.xc = 52, d.yc = 52, d.xd = 30, d.yd = 52;
        table(a.m, s);
        table(b.m, d);
        vdp1_draw(a.m);
        vdp1_draw(b.m);
        // 52 - 30 + 1 = 23 columns and 52 - 40 + 1 = 13 rows.
        EXPECT_EQ(drawn(a.m).size(), 23u * 13u);
        EXPECT_EQ(memcmp(vdp1_draw_fb(a.m), vdp1_draw_fb(b.m), VDP1_ONE_FB), 0) << fl;
    }
}

// ---- Clipping and local coordinates ------------------------------------------------

TEST(vdp1_clip, user_and_system_clipping_cut_exactly) {
    struct cc {
        const char *name;
        uint16_t pmod;
        bool system;
        dot_set want;
    };
    // The expected result with outside clipping is the visible polygon with the user rectangle
    // taken out.
    dot_set outside = rect(0, 0, 100, 80);
    for (auto &d : rect(20, 10, 60, 40)) outside.erase(d);
    const cc cases[] = {
        {"no user clipping", 0, false, rect(0, 0, 100, 80)},
        {"inside", PMOD_USER_CLIP, false, rect(20, 10, 60, 40)},
        {"outside", PMOD_USER_CLIP | PMOD_CLIP_OUTSIDE, false, outside},
        {"clip mode without clipping", PMOD_CLIP_OUTSIDE, false, rect(0, 0, 100, 80)},
        {"system", 0, true, rect(0, 0, 50, 30)},
        {"system and inside", PMOD_USER_CLIP, true, rect(20, 10, 50, 30)},
    };
    for (const cc &c : cases) {
        machine m;
        cmd p = polygon(-10, -10, 100, 80);
        p.pmod = c.pmod;
        // Without system clipping, that slot holds an entry of kind 15. The non-system cases
        // expect it to leave the drawing unclipped.
        cmd sys = special(c.system ? KIND_SYSTEM_CLIP : 15, 0, 0, 50, 30);
        // The local origin does not move either clip rectangle.
        table(m.m, special(KIND_LOCAL, 5, 5), special(KIND_USER_CLIP, 20, 10, 60, 40), sys,
              special(KIND_LOCAL, 0, 0), p);
        vdp1_draw(m.m);
        EXPECT_EQ(drawn(m.m), c.want) << c.name;
    }
}

TEST(vdp1_clip, local_coordinates_shift_every_kind) {
    machine m;
    solid_texture(m.m, 16, 8);
    cmd spr;
    spr.ctrl = KIND_NORMAL;
    spr.pmod = colour_mode(5);
    spr.srca = TEX / 8;
    spr.size = tex_size(16, 8);
    spr.xa = 100, spr.ya = 0;
    // All four drawing kinds follow the (30,40) origin.
    table(m.m, special(KIND_LOCAL, 30, 40), polygon(0, 0, 10, 10), line(20, 0, 20, 5), spr,
          scaled(0, 0, 20, 0, 0, 4, 24));
    vdp1_draw(m.m);
    // The polygon (0,0)-(10,10) lands at 30-40 by 40-50, and the line at x = 20 lands at x 50 with
    // y 40-45. The 16 x 8 sprite at (100,0) lands at 130-145 by 40-47. The scaled sprite
    // (0,20)-(4,24) lands at 30-34 by 60-64.
    dot_set want = rect(30, 40, 40, 50);
    for (auto &d : rect(50, 40, 50, 45)) want.insert(d);
    for (auto &d : rect(130, 40, 145, 47)) want.insert(d);
    for (auto &d : rect(30, 60, 34, 64)) want.insert(d);
    EXPECT_EQ(drawn(m.m), want);
}

// ---- Interlace, wide shift, 8-bit framebuffer --------------------------------------

TEST(vdp1_fb, double_interlace_keeps_the_lines_of_its_field_on_half_lines) {
    for (int dil : {0, 1}) {
        machine m;
        // DIE turns on double interlace, and DIL picks the field: 0 draws even lines, 1 draws odd
        // ones.
        set_reg(m.m, VDP1_FBCR, static_cast<uint16_t>(FBCR_DIE | (dil ? FBCR_DIL : 0)));
        // Drawing lines 0-8: the odd field has 1, 3, 5, 7; the even one 0, 2, 4, 6, 8.
        table(m.m, polygon(0, 0, 9, 8), polygon(100, 500, 100, 511));
        vdp1_draw(m.m);
        dot_set want = rect(0, 0, 9, dil ? 3 : 4);
        for (auto &d : rect(100, 250, 100, 255)) want.insert(d);
        EXPECT_EQ(drawn(m.m), want) << dil;
        // The draw buffer records which field it holds, and the other buffer keeps -1.
        EXPECT_EQ(m->vdp1.fb_line[m->vdp1.fb_draw], dil);
        EXPECT_EQ(m->vdp1.fb_line[m->vdp1.fb_draw ^ 1], -1);
    }
}

TEST(vdp1_fb, wide_shift_moves_dots_and_widens_the_range) {
    // With wide_offset s, every dot moves right by s. So x = -s lands on 0, x = 319 + s on 319 +
    // 2s, and x = -s-1 falls off the left edge.
    const int s = 16;
    {
        machine m;
        m->vdp1.wide_offset = s;
        table(m.m, polygon(-s, 5, -s, 5), polygon(319 + s, 6, 319 + s, 6),
              polygon(-s - 1, 7, -s - 1, 7), polygon(0, 8, 0, 8));
        vdp1_draw(m.m);
        EXPECT_EQ(drawn(m.m), (dot_set{{0, 5}, {319 + 2 * s, 6}, {s, 8}}));
        EXPECT_EQ(m->vdp1.fb_wide[m->vdp1.fb_draw], s);
    }
    {
        machine m;
        m->vdp1.wide_offset = s;
        // The system clip's right edge 318 applies before the shift. The line is cut to 0-318 and
        // then lands at s to 318 + s.
        table(m.m, special(KIND_SYSTEM_CLIP, 0, 0, 318, 255), polygon(-s, 5, 318 + s, 5));
        vdp1_draw(m.m);
        EXPECT_EQ(drawn(m.m), rect(s, 5, 318 + s, 5));
    }
}

TEST(vdp1_fb, eight_bit_framebuffer_takes_low_bytes_over_1024_dots) {
    machine m;
    // The framebuffer rows here are 1024 bytes, one byte per dot. fb_wide must stay 0 even though
    // wide_offset is set.
    m->vdp1.wide_offset = 16; // no shift in 8-bit mode
    set_reg(m.m, VDP1_TVMR, TVMR_8BIT);
    write_texture(m.m, 4);
    cmd spr;
    spr.ctrl = KIND_NORMAL;
    spr.pmod = colour_mode(4);
    spr.colr = 0x0300;
    spr.srca = TEX / 8;
    spr.size = tex_size(TW, TH);
    spr.xa = 20, spr.ya = 30;
    // The polygon's low byte 0xAB must appear alone. Its right part past x 1023 is cut.
    table(m.m, polygon(1000, 0, 1030, 3, 0x12AB), spr);
    vdp1_draw(m.m);
    const uint8_t *fb = vdp1_draw_fb(m.m);
    int wrong = 0, count = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 1024; x++) {
            uint8_t want = 0;
            if (x >= 1000 && y <= 3) want = 0xAB;
            if (x >= 20 && x < 20 + TW && y >= 30 && y < 30 + TH) {
                uint16_t d;
                if (texel_dot(4, spr.pmod, spr.colr, raw_texel(4, x - 20, y - 30), d))
                    want = uint8_t(d);
            }
            if (fb[y * 1024 + x] != want) wrong++;
            if (fb[y * 1024 + x]) count++;
        }
    EXPECT_EQ(wrong, 0);
    // The polygon leaves x 1000-1023, which is 24 dots on each of rows 0-3. Each sprite row loses
    // its zero texel at column 1 and its end code at column 2, leaving TW - 2 dots.
    EXPECT_EQ(count, 24 * 4 + (TW - 2) * TH);
    EXPECT_EQ(m->vdp1.fb_wide[m->vdp1.fb_draw], 0);
}

// ---- Command lists -----------------------------------------------------------------

uint16_t jump(int mode, uint16_t base = 0) {
    // The jump mode goes above CTRL_JUMP_SHIFT and is ORed with the entry's kind or its skip flag.
    return static_cast<uint16_t>(base | mode << CTRL_JUMP_SHIFT);
}

TEST(vdp1_lists, first_entry_end_draws_nothing) {
    machine m;
    // Entries are 32 bytes apart. An end marker at the first entry means the polygon at 32 is
    // never read.
    put_end(m.m, 0);
    put_cmd(m.m, 32, polygon(0, 0, 5, 5));
    m->vdp1.draw_commands = 7;
    vdp1_draw(m.m);
    // draw_commands starts again from 0 on each draw; the 7 set above is not kept.
    EXPECT_EQ(m->vdp1.draw_commands, 0);
    EXPECT_TRUE(drawn(m.m).empty());
}

TEST(vdp1_lists, subroutine_called_from_two_places) {
    machine m;
    cmd here = special(KIND_LOCAL, 0, 0);
    // Both callers are local-origin entries that call 0x200. The first sets origin (0,0) and the
    // second (50,0), so the one subroutine polygon lands in two places.
    here.ctrl = jump(JUMP_CALL, KIND_LOCAL);
    here.link = 0x200 / 8;
    cmd there = here;
    there.xa = 50;
    put_cmd(m.m, 0x000, here);
    put_cmd(m.m, 0x020, there);
    put_end(m.m, 0x040);
    put_cmd(m.m, 0x200, polygon(0, 0, 3, 3));
    cmd ret;
    ret.ctrl = jump(JUMP_RETURN, CTRL_SKIP);
    put_cmd(m.m, 0x220, ret);
    vdp1_draw(m.m);
    dot_set want = rect(0, 0, 3, 3);
    for (auto &d : rect(50, 0, 53, 3)) want.insert(d);
    EXPECT_EQ(drawn(m.m), want);
    // The two origin entries and the two polygon runs are counted.
    EXPECT_EQ(m->vdp1.draw_commands, 4); // the skipped returns are not counted
}

TEST(vdp1_lists, call_inside_a_call_keeps_the_outer_return) {
    machine m;
    cmd call;
    // A skipped entry that calls 0x100, where a second call leads to the return at 0x200.
    call.ctrl = jump(JUMP_CALL, CTRL_SKIP);
    call.link = 0x100 / 8;
    put_cmd(m.m, 0x000, call);
    put_cmd(m.m, 0x020, polygon(1, 1, 1, 1));
    put_end(m.m, 0x040);
    call.link = 0x200 / 8;
    put_cmd(m.m, 0x100, call);
    put_cmd(m.m, 0x120, polygon(2, 2, 2, 2)); // never reached
    cmd ret;
    ret.ctrl = jump(JUMP_RETURN, CTRL_SKIP);
    put_cmd(m.m, 0x200, ret);
    vdp1_draw(m.m);
    // The inner return goes back to 0x020, after the outer call, not to 0x120. So the dot at (2,2)
    // is absent.
    EXPECT_EQ(drawn(m.m), (dot_set{{1, 1}}));
}

TEST(vdp1_lists, return_without_a_call_goes_on_with_the_next_entry) {
    machine m;
    cmd ret = polygon(4, 4, 4, 4);
    // A polygon entry with a return jump draws itself, and with no call pending the walk continues
    // at the next entry.
    ret.ctrl = jump(JUMP_RETURN, KIND_POLYGON);
    table(m.m, ret, polygon(5, 5, 5, 5));
    vdp1_draw(m.m);
    EXPECT_EQ(drawn(m.m), (dot_set{{4, 4}, {5, 5}}));
}

TEST(vdp1_lists, skipped_entries_still_follow_their_jumps) {
    machine m;
    cmd skip = polygon(9, 9, 9, 9);
    // The skip flag stops the draw at (9,9) but not the jump to 0x100.
    skip.ctrl = jump(JUMP_TO, KIND_POLYGON | CTRL_SKIP);
    skip.link = 0x100 / 8;
    put_cmd(m.m, 0x000, skip);
    put_cmd(m.m, 0x020, polygon(8, 8, 8, 8)); // jumped over
    put_cmd(m.m, 0x100, polygon(7, 7, 7, 7));
    put_end(m.m, 0x120);
    vdp1_draw(m.m);
    EXPECT_EQ(drawn(m.m), (dot_set{{7, 7}}));
    // Only the polygon at 0x100 counts; the skipped entry does not.
    EXPECT_EQ(m->vdp1.draw_commands, 1);
}

TEST(vdp1_lists, jump_loop_is_cut_at_the_limit) {
    {
        machine m;
        cmd loop = polygon(3, 3, 3, 3);
        // The entry jumps to itself, so the walk only ends at VDP1_COMMAND_LIMIT. Every pass
        // counts as a draw, with colour calculation mode 0 from the zero PMOD.
        loop.ctrl = jump(JUMP_TO, KIND_POLYGON);
        loop.link = 0;
        table(m.m, loop);
        vdp1_draw(m.m);
        EXPECT_EQ(m->vdp1.draw_commands, VDP1_COMMAND_LIMIT);
        EXPECT_EQ(m->vdp1.cc_mode_count[0], uint64_t(VDP1_COMMAND_LIMIT));
        EXPECT_EQ(drawn(m.m), (dot_set{{3, 3}}));
    }
    {
        // Skipped entries count toward the limit too.
        machine m;
        cmd loop;
        loop.ctrl = jump(JUMP_TO, CTRL_SKIP);
        loop.link = 0x7FFE0 / 8;
        put_cmd(m.m, 0, loop);
        put_cmd(m.m, 0x7FFE0, loop); // jumps to itself, at the top of VRAM
        vdp1_draw(m.m);
        // Nothing is drawn or counted, yet the walk still has to stop, so skipped entries are held
        // to the same limit.
        EXPECT_EQ(m->vdp1.draw_commands, 0);
    }
}

TEST(vdp1_lists, walk_wraps_at_the_end_of_vram) {
    machine m;
    cmd to_end;
    to_end.ctrl = jump(JUMP_TO, CTRL_SKIP);
    to_end.link = 0x7FFE0 / 8;
    put_cmd(m.m, 0, to_end);
    // Each lap is two entries: the jump at 0 and this polygon, followed by 0x80000 wrapping to 0.
    // One in two entries draws, giving half the limit.
    put_cmd(m.m, 0x7FFE0, polygon(6, 6, 6, 6)); // then on at 0x80000, which is 0 again
    vdp1_draw(m.m);
    EXPECT_EQ(drawn(m.m), (dot_set{{6, 6}}));
    EXPECT_EQ(m->vdp1.draw_commands, VDP1_COMMAND_LIMIT / 2);
}

TEST(vdp1_lists, counters_by_colour_calculation_and_mesh) {
    machine m;
    cmd p = polygon(0, 0, 1, 1);
    // The low three bits of PMOD select the colour calculation mode counted in cc_mode_count.
    p.pmod = 3 | PMOD_MESH;
    cmd l = line(0, 5, 3, 5);
    l.pmod = 4;
    cmd clip = special(KIND_USER_CLIP, 0, 0, 511, 255);
    clip.pmod = 5 | PMOD_MESH; // not a drawing command
    cmd odd;
    // Kind 3, given a PMOD of 6; the expected mode-6 count of 0 shows it is not counted as
    // drawing.
    odd.ctrl = 3;
    odd.pmod = 6;
    table(m.m, p, l, clip, odd, p);
    vdp1_draw(m.m);
    vdp1_draw(m.m);
    // draw_commands counts all five entries, clip and kind 3 included, and covers the last draw
    // only. The mode and mesh counters keep adding up across both draws: 2 polygons x 2 = 4 in
    // mode 3 and in mesh_count, 1 line x 2 = 2 in mode 4.
    EXPECT_EQ(m->vdp1.draw_commands, 5);
    const uint64_t want[8] = {0, 0, 0, 4, 2, 0, 0, 0};
    for (int i = 0; i < 8; i++) EXPECT_EQ(m->vdp1.cc_mode_count[i], want[i]) << i;
    EXPECT_EQ(m->vdp1.mesh_count, 4u);
}

// ---- End codes and high-speed shrink ---------------------------------------------

// A 16 x 1 texture whose columns 3 and 6 hold the mode's end code; the dot each
// other column u gives.
constexpr int END_A = 3, END_B = 6;

uint16_t end_row_dot(int mode, int u) {
    const bool end = u == END_A || u == END_B;
    // Non-end columns get u % 14 + 1, a value from 1 to 14, so they are neither transparent nor an
    // end code. 0x0100 is the bank that the test's mode-0 COLR supplies.
    if (mode == 0) return uint16_t(0x0100 | (end ? 0xF : u % 14 + 1));
    if (mode == 4) return uint16_t(end ? 0xFF : 0x10 + u);
    return uint16_t(end ? 0x7FFF : 0x8000 | (u * 33 + 1));
}

void write_end_row(saturn *m, int mode) {
    for (int u = 0; u < 16; u++) {
        const uint16_t d = end_row_dot(mode, u);
        if (mode == 0) {
            uint8_t &b = m->vdp1_vram[TEX + u / 2];
            // Same nibble packing as write_texture, one 8-byte row; only the low nibble of d is
            // stored.
            b = uint8_t(u & 1 ? (b & 0xF0) | (d & 0xF) : (b & 0x0F) | (d & 0xF) << 4);
        } else if (mode == 4) {
            m->vdp1_vram[TEX + u] = uint8_t(d);
        } else {
            put_be16(m->vdp1_vram + TEX + 2 * u, d);
        }
    }
}

// Each case draws the row as a scaled sprite `dots` wide from x and lists the
// texel column every dot from x = 0 shows (-1: not drawn). The same row drawn
// flipped the other way just before it must not change what it shows.
TEST(vdp1_sprites, end_codes_and_high_speed_shrink_pick_the_columns_drawn) {
    struct tc {
        const char *why;
        int x, dots;
        uint16_t pmod, ctrl, fbcr;
        std::vector<int> want;
    } const cases[] = {
        {"the second end code ends the row", 0, 16, 0, 0, 0,
         {0, 1, 2, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"with ECD end codes are colours", 0, 16, PMOD_ECD, 0, 0,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"flipped, the row is read from its right end", 0, 16, 0, CTRL_HFLIP, 0,
         {15, 14, 13, 12, 11, 10, 9, 8, 7, -1, 5, 4, -1, -1, -1, -1}},
        {"doubled, the cut falls on the first dot of column 6", 0, 32, 0, 0, 0,
         {0, 0, 1, 1, 2, 2, -1, -1, 4, 4, 5, 5, -1, -1, -1, -1, -1, -1}},
        {"end codes left of the screen still count", -5, 16, 0, 0, 0, {5, -1, -1, -1, -1}},
        {"shrunk to 6 dots, columns 16j/6", 0, 6, PMOD_ECD, 0, 0, {0, 2, 5, 8, 10, 13, -1}},
        {"high-speed shrink, even columns", 0, 6, PMOD_ECD | PMOD_HSS, 0, 0,
         {0, 2, 4, 8, 10, 12, -1}},
        {"high-speed shrink, odd columns", 0, 6, PMOD_ECD | PMOD_HSS, 0, FBCR_EOS,
         {1, 3, 5, 9, 11, 13, -1}},
        {"high-speed shrink reads one end code of the two", 0, 6, PMOD_HSS, 0, FBCR_EOS,
         {1, -1, 5, 9, 11, 13, -1}},
        {"high-speed shrink leaves a row as long as the texture", 0, 16, PMOD_HSS | PMOD_ECD, 0,
         FBCR_EOS, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (int mode : {0, 4, 5})
        for (const tc &t : cases) {
            // Modes 0, 4 and 5 cover a 4-bit, an 8-bit and a 16-bit texel.
            SCOPED_TRACE(testing::Message() << t.why << ", mode " << mode);
            machine m;
            write_end_row(m.m, mode);
            set_reg(m.m, VDP1_FBCR, t.fbcr);
            cmd c;
            c.ctrl = static_cast<uint16_t>(KIND_SCALED | t.ctrl);
            c.pmod = static_cast<uint16_t>(t.pmod | colour_mode(mode));
            // The mode-0 bank matches the 0x0100 in end_row_dot.
            c.colr = mode == 0 ? 0x0100 : 0;
            c.srca = TEX / 8;
            c.size = tex_size(16, 1);
            // A zero zoom point with C on the same row, so the row spans dots x to x + dots - 1.
            // Example: dots = 6 gives texel columns 16j/6 truncated: 0, 2, 5, 8, 10, 13.
            c.xa = int16_t(t.x), c.ya = 7, c.xc = int16_t(t.x + t.dots - 1), c.yc = 7;
            cmd other = c;
            other.ctrl ^= CTRL_HFLIP;
            other.ya = other.yc = 3;
            table(m.m, other, c);
            vdp1_draw(m.m);
            for (size_t x = 0; x < t.want.size(); x++)
                EXPECT_EQ(draw_dot(m.m, int(x), 7),
                          t.want[x] < 0 ? 0 : end_row_dot(mode, t.want[x]))
                    << "dot " << x;
        }
}

} // namespace
