// The drawer skips rows and dots that cannot reach the framebuffer and steps its
// divisions incrementally. Here the plain walk (every row, every dot, one division
// per coordinate, the dot a diagonal step adds, then the dot plot) draws random small quads and lines around the
// clip edges, and both framebuffers must be identical. Then tables at the 16-bit
// coordinate extremes must end.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vdp1_kit.h"

namespace {

using namespace v1kit;

// The drawing state the plain walk needs, set up by the test's commands.
struct plain {
    std::vector<uint16_t> fb = std::vector<uint16_t>(512 * 256, 0);
    const uint8_t *vram;
    int sys_x = 511, sys_y = 255, ux1 = 0, uy1 = 0, ux2 = 511, uy2 = 255;
    int line = -1, shift = 0, eos = 0;
    uint16_t pmod = 0, colr = 0;
    uint32_t srca = 0;
    int w = 0, h = 0;

    void plot(long long x, long long y, uint16_t v) {
        long long lo = 0, hi = sys_x;
        if (shift && sys_x >= 319) lo = -shift, hi = sys_x + shift;
        if (x < lo || x > hi || y < 0 || y > sys_y) return;
        if (pmod & PMOD_USER_CLIP) {
            int inside = x >= ux1 && x <= ux2 && y >= uy1 && y <= uy2;
            if (inside == ((pmod >> 9) & 1)) return;
        }
        if (line != -1) {
            if ((y & 1) != line) return;
            y /= 2;
        }
        x += shift;
        if (x >= 0 && x <= 511 && y <= 255) fb[size_t(y * 512 + x)] = v;
    }

    bool texel(uint32_t u, uint32_t v, uint16_t &out) const {
        int mode = (pmod >> 3) & 7;
        uint32_t t;
        if (mode <= 1) {
            uint8_t b = vram[(uint32_t(w) / 2 * v + srca * 8 + u / 2) % 0x80000];
            t = u % 2 ? b & 15 : b >> 4;
            if ((t == 0 && !(pmod & PMOD_SPD)) || (t == 15 && !(pmod & PMOD_ECD))) return false;
            out = mode == 0 ? uint16_t((colr & 0xFFF0) | t)
                            : be16(vram + (uint32_t(colr) * 8 + t * 2) % 0x80000);
        } else if (mode <= 4) {
            t = vram[(uint32_t(w) * v + srca * 8 + u) % 0x80000];
            if ((t == 0 && !(pmod & PMOD_SPD)) || (t == 255 && !(pmod & PMOD_ECD))) return false;
            uint16_t keep = mode == 2 ? 0x3F : mode == 3 ? 0x7F : 0xFF;
            out = uint16_t((colr & ~keep) | (t & keep));
        } else {
            t = be16(vram + (2 * uint32_t(w) * v + srca * 8 + 2 * u) % 0x80000);
            if ((t == 0 && !(pmod & PMOD_SPD)) || (t == 0x7FFF && !(pmod & PMOD_ECD))) return false;
            out = uint16_t(t);
        }
        return true;
    }

    bool end_code(uint32_t u, uint32_t v) const {
        int mode = (pmod >> 3) & 7;
        if (mode <= 1) {
            uint8_t b = vram[(uint32_t(w) / 2 * v + srca * 8 + u / 2) % 0x80000];
            return (u % 2 ? b & 15 : b >> 4) == 15;
        }
        if (mode <= 4) return vram[(uint32_t(w) * v + srca * 8 + u) % 0x80000] == 255;
        return be16(vram + (2 * uint32_t(w) * v + srca * 8 + 2 * u) % 0x80000) == 0x7FFF;
    }

    void quad(const long long p[8], bool tex, bool hf, bool vf) {
        const long long ax = p[0], ay = p[1], bx = p[2], by = p[3], cx = p[4], cy = p[5],
                        dx = p[6], dy = p[7];
        long long r = std::max({std::llabs(cy - by), std::llabs(cx - bx), std::llabs(dy - ay),
                                std::llabs(dx - ax)});
        for (long long i = 0; i <= r; i++) {
            long long lx = r ? ax + (dx - ax) * i / r : ax, ly = r ? ay + (dy - ay) * i / r : ay;
            long long rx = r ? bx + (cx - bx) * i / r : bx, ry = r ? by + (cy - by) * i / r : by;
            long long v = tex ? i * h / (r + 1) : 0;
            if (vf) v = h - 1 - v;
            long long n = std::max(std::llabs(rx - lx), std::llabs(ry - ly));
            // Without ECD the second end code the row reads ends it; with high-speed
            // shrink a row shorter than the texture reads even or odd columns only.
            const bool hss = (pmod & PMOD_HSS) && n + 1 < w;
            long long last = -1, px = lx, py = ly;
            int ends = 0;
            for (long long j = 0; j <= n; j++) {
                long long x = n ? lx + j * (rx - lx) / n : lx, y = n ? ly + j * (ry - ly) / n : ly;
                const long long ox = px, oy = py;
                px = x, py = y;
                uint16_t val = colr;
                if (tex) {
                    long long u = j * w / (n + 1);
                    if (hf) u = w - 1 - u;
                    if (hss) u = (u & ~1LL) | eos;
                    if (u != last && !(pmod & PMOD_ECD) && end_code(uint32_t(u), uint32_t(v)) &&
                        ++ends == 2)
                        break;
                    last = u;
                    if (!texel(uint32_t(u), uint32_t(v), val)) continue;
                }
                step(ox, oy, x, y, std::llabs(rx - lx) >= std::llabs(ry - ly), val);
            }
        }
    }

    // A dot reached from the one before: a diagonal step first plots the dot that has
    // moved along the minor axis only.
    void step(long long ox, long long oy, long long x, long long y, bool x_major, uint16_t v) {
        if (x != ox && y != oy) {
            if (x_major)
                plot(ox, y, v);
            else
                plot(x, oy, v);
        }
        plot(x, y, v);
    }

    void seg(long long px, long long py, long long qx, long long qy) {
        long long n = std::max(std::llabs(qx - px), std::llabs(qy - py));
        long long ox = px, oy = py;
        for (long long j = 0; j <= n; j++) {
            long long x = n ? px + j * (qx - px) / n : px, y = n ? py + j * (qy - py) / n : py;
            step(ox, oy, x, y, std::llabs(qx - px) >= std::llabs(qy - py), colr);
            ox = x, oy = y;
        }
    }
};

TEST(vdp1_walk, skipping_walk_draws_exactly_the_plain_walk) {
    std::mt19937 rng(1234);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int differing = 0, drawn_cases = 0;
    for (int k = 0; k < 600; k++) {
        machine m;
        for (uint32_t i = 0x1000; i < 0x9000; i++) m->vdp1_vram[i] = uint8_t(rng());
        plain o;
        o.vram = m->vdp1_vram;
        // Clip state.
        const int die = rnd(0, 2);
        if (die) {
            set_reg(m.m, VDP1_FBCR, uint16_t(FBCR_DIE | (die == 2 ? FBCR_DIL : 0)));
            o.line = die - 1;
            o.sys_y = o.uy2 = 511;
        }
        const int s = std::array<int, 4>{0, 0, 8, 24}[size_t(rnd(0, 3))];
        m->vdp1.wide_offset = s;
        o.shift = s;
        cmd sys;
        sys.ctrl = KIND_SYSTEM_CLIP;
        sys.xc = int16_t(rnd(0, 2) ? 511 : rnd(-5, 520));
        sys.yc = int16_t(rnd(0, 1) ? o.sys_y : rnd(-5, 300));
        o.sys_x = sys.xc, o.sys_y = sys.yc;
        cmd user;
        user.ctrl = KIND_USER_CLIP;
        user.xa = int16_t(rnd(-20, 300)), user.ya = int16_t(rnd(-20, 200));
        user.xc = int16_t(user.xa + rnd(-10, 250)), user.yc = int16_t(user.ya + rnd(-10, 150));
        o.ux1 = user.xa, o.uy1 = user.ya, o.ux2 = user.xc, o.uy2 = user.yc;
        cmd local;
        local.ctrl = KIND_LOCAL;
        local.xa = int16_t(rnd(-30, 30)), local.ya = int16_t(rnd(-30, 30));
        // The shape, around a clip edge.
        const int hot_x = std::array<int, 5>{0, o.sys_x, o.ux1, o.ux2, -s}[size_t(rnd(0, 4))];
        const int hot_y = std::array<int, 4>{0, o.sys_y, o.uy1, o.uy2}[size_t(rnd(0, 3))];
        const int spread = std::array<int, 8>{40, 40, 40, 40, 160, 160, 160, 700}[size_t(rnd(0, 7))];
        cmd c;
        int16_t *xy[8] = {&c.xa, &c.ya, &c.xb, &c.yb, &c.xc, &c.yc, &c.xd, &c.yd};
        long long p[8];
        for (int i = 0; i < 8; i++) {
            int v = (i % 2 ? hot_y - local.ya : hot_x - local.xa) + rnd(-spread, spread);
            *xy[i] = int16_t(v);
            p[i] = v + (i % 2 ? local.ya : local.xa);
        }
        const int kind = std::array<int, 5>{KIND_POLYGON, KIND_DISTORTED, KIND_LINE,
                                            KIND_POLYLINE, KIND_NORMAL}[size_t(rnd(0, 4))];
        const bool hf = rnd(0, 1), vf = rnd(0, 1);
        c.ctrl = uint16_t(kind | (hf ? CTRL_HFLIP : 0) | (vf ? CTRL_VFLIP : 0));
        const int clip = rnd(0, 2);
        const int mode = std::array<int, 5>{0, 1, 2, 4, 5}[size_t(rnd(0, 4))];
        c.pmod = uint16_t((clip ? PMOD_USER_CLIP : 0) | (clip == 2 ? PMOD_CLIP_OUTSIDE : 0) |
                          (mode << 3) | (rnd(0, 1) ? PMOD_SPD : 0) | (rnd(0, 1) ? PMOD_ECD : 0) |
                          (rnd(0, 1) ? PMOD_HSS : 0));
        if (rnd(0, 1)) {
            set_reg(m.m, VDP1_FBCR, uint16_t(vdp1_reg(m.m, VDP1_FBCR) | FBCR_EOS));
            o.eos = 1;
        }
        c.colr = uint16_t(mode == 1 ? 0x3000 / 8 : rng());
        c.srca = 0x2000 / 8;
        c.size = tex_size(8 * rnd(1, 6), rnd(1, 40));
        o.pmod = c.pmod, o.colr = c.colr, o.srca = c.srca;
        o.w = (c.size >> 8) * 8, o.h = c.size & 0xFF;
        table(m.m, sys, user, local, c);
        vdp1_draw(m.m);
        switch (kind) {
        case KIND_NORMAL: {
            const long long q[8] = {p[0], p[1], p[0] + o.w - 1, p[1], p[0] + o.w - 1,
                                    p[1] + o.h - 1, p[0], p[1] + o.h - 1};
            o.quad(q, true, hf, vf);
            break;
        }
        case KIND_POLYGON: o.quad(p, false, false, false); break;
        case KIND_DISTORTED: o.quad(p, true, hf, vf); break;
        case KIND_LINE: o.seg(p[0], p[1], p[2], p[3]); break;
        default:
            for (int e = 0; e < 4; e++)
                o.seg(p[2 * e], p[2 * e + 1], p[(2 * e + 2) % 8], p[(2 * e + 3) % 8]);
        }
        int wrong = 0, nonzero = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) {
                uint16_t want = o.fb[size_t(y * 512 + x)];
                wrong += draw_dot(m.m, x, y) != want;
                nonzero += want != 0;
            }
        if (wrong) differing++;
        if (nonzero) drawn_cases++;
        EXPECT_EQ(wrong, 0) << "case " << k << " kind " << kind;
        if (differing > 3) break;
    }
    // The cases must mostly reach the framebuffer for the comparison to mean much.
    EXPECT_GT(drawn_cases, 200);
}

// Shapes with corners at the 16-bit extremes span 65536 rows of up to 65536 dots
// each; with a small system clip only a few of those dots can land. A table of 2047
// of them, then an entry that jumps to itself until the command limit, must end.
// (Some such shapes, crossed quads whose every row passes the clip square, really
// plot dots on all 65536 rows; a whole VRAM of them takes minutes here.)
TEST(vdp1_walk, tables_at_the_coordinate_extremes_end) {
    machine m;
    std::mt19937 rng(99);
    const int16_t ends[] = {-32768, 32767};
    const int kinds[] = {KIND_NORMAL, KIND_SCALED, KIND_DISTORTED,
                         KIND_POLYGON, KIND_POLYLINE, KIND_LINE};
    const uint32_t loop_at = 2048 * 32;
    for (uint32_t at = 32; at < loop_at; at += 32) {
        cmd c;
        c.ctrl = uint16_t(kinds[rng() % 6] | (rng() % 16) << CTRL_ZOOM_SHIFT |
                          (rng() % 4) << 4);
        c.pmod = uint16_t(rng());
        c.colr = uint16_t(rng());
        c.srca = uint16_t(rng());
        c.size = uint16_t(rng() | 0x0101);
        int16_t *xy[8] = {&c.xa, &c.ya, &c.xb, &c.yb, &c.xc, &c.yc, &c.xd, &c.yd};
        for (int16_t *v : xy) *v = ends[rng() % 2];
        put_cmd(m.m, at, c);
    }
    cmd sys;
    sys.ctrl = KIND_SYSTEM_CLIP;
    sys.xc = 7, sys.yc = 7;
    put_cmd(m.m, 0, sys);
    cmd loop;
    loop.ctrl = uint16_t(CTRL_SKIP | JUMP_TO << CTRL_JUMP_SHIFT);
    loop.link = uint16_t(loop_at / 8);
    put_cmd(m.m, loop_at, loop);
    vdp1_draw(m.m);
    EXPECT_EQ(m->vdp1.draw_commands, 2048);
    // Only the clip square can have been drawn.
    int outside = 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++) outside += (x > 7 || y > 7) && draw_dot(m.m, x, y);
    EXPECT_EQ(outside, 0);
}

// A draw may step through at most 2^24 rows and dots; what a game can ask of VDP1
// in a frame stays far below that, and a looping table of huge shapes ends.
TEST(vdp1_walk, a_draw_spends_a_bounded_amount_of_work) {
    auto screen = [](uint16_t colr) {
        cmd c;
        c.ctrl = KIND_POLYGON;
        c.colr = colr;
        c.xa = c.xd = 0, c.xb = c.xc = 511, c.ya = c.yb = 0, c.yc = c.yd = 255;
        return c;
    };
    {
        // 100 full-screen layers: every one is drawn.
        machine m;
        for (uint32_t k = 0; k < 100; k++) put_cmd(m.m, 32 * k, screen(uint16_t(0x8000 + k)));
        put_end(m.m, 32 * 100);
        vdp1_draw(m.m);
        int wrong = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) wrong += draw_dot(m.m, x, y) != 0x8000 + 99;
        EXPECT_EQ(wrong, 0);
    }
    {
        // A crossed quad at the extremes (every row crosses the screen) drawn over and
        // over by a jump loop: the walk runs to the limit, the later shapes are dropped.
        machine m;
        cmd x;
        x.ctrl = uint16_t(KIND_POLYGON | JUMP_TO << CTRL_JUMP_SHIFT);
        x.link = 0x40 / 8;
        x.colr = 0x8123;
        x.xa = -32768, x.ya = -32768, x.xb = 32767, x.yb = 32767;
        x.xc = -32768, x.yc = 32767, x.xd = 32767, x.yd = -32768;
        cmd later = screen(0x8456);
        put_cmd(m.m, 0, screen(0x8001));
        put_cmd(m.m, 0x20, later);
        put_cmd(m.m, 0x40, x);
        vdp1_draw(m.m);
        EXPECT_EQ(m->vdp1.draw_commands, VDP1_COMMAND_LIMIT);
        // Its first row runs along the diagonal x = y; on line 128 the later rows reach
        // from x = 128 leftwards only.
        EXPECT_EQ(draw_dot(m.m, 128, 128), 0x8123);
        EXPECT_EQ(draw_dot(m.m, 300, 128), 0x8456);
    }
}

} // namespace
