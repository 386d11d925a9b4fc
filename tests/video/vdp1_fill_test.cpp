// Turned, skewed and folded quads fill solidly: VDP1 draws a quad as lines from edge
// A-D to edge B-C and each line as a four-connected staircase, so neighbouring lines
// leave no gaps. Checked against the outline the corners describe: no unset dot is
// enclosed by the drawn dots, every dot well inside the outline is drawn, no dot
// lies away from it, and a turned texture shows each texel where it maps to.
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vdp1_kit.h"

namespace {

using namespace v1kit;

struct pt {
    int x, y;
};

// Corners A-D of a w x h rectangle centred on (cx, cy), turned by deg degrees;
// folded swaps C and D, giving a bow-tie whose edges B-C and D-A cross.
std::vector<pt> turned(int cx, int cy, double w, double h, double deg, bool folded = false) {
    const double a = deg * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double corner[4][2] = {
        {-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    std::vector<pt> p;
    for (const auto &k : corner)
        p.push_back({cx + int(std::lround(k[0] * c - k[1] * s)),
                     cy + int(std::lround(k[0] * s + k[1] * c))});
    if (folded) std::swap(p[2], p[3]);
    return p;
}

double segment_distance(double px, double py, pt a, pt b) {
    const double vx = b.x - a.x, vy = b.y - a.y, len = vx * vx + vy * vy;
    double t = len == 0 ? 0 : ((px - a.x) * vx + (py - a.y) * vy) / len;
    t = std::fmax(0, std::fmin(1, t));
    return std::hypot(px - a.x - t * vx, py - a.y - t * vy);
}

double outline_distance(double x, double y, const std::vector<pt> &p) {
    double d = 1e9;
    for (int k = 0; k < 4; k++) d = std::fmin(d, segment_distance(x, y, p[k], p[(k + 1) % 4]));
    return d;
}

// Inside the closed outline A-B-C-D by the even-odd rule (a bow-tie's two lobes).
bool inside(double x, double y, const std::vector<pt> &p) {
    bool in = false;
    for (int k = 0; k < 4; k++) {
        const pt a = p[k], b = p[(k + 1) % 4];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * (b.x - a.x) / double(b.y - a.y))
            in = !in;
    }
    return in;
}

// Unset dots that cannot be reached from outside the drawn dots' bounding box by
// side steps over unset dots (and diagonal steps when `diagonal`): the holes, marked
// in a 512 x 256 map.
std::vector<char> enclosed_unset(saturn *m, bool diagonal = false) {
    std::vector<char> enclosed(512 * 256, 0);
    int x0 = 512, x1 = -1, y0 = 256, y1 = -1;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 512; x++)
            if (draw_dot(m, x, y)) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < 0) return enclosed;
    x0--, y0--, x1++, y1++; // a free border around the shape
    const int w = x1 - x0 + 1;
    std::vector<char> seen(size_t(w * (y1 - y0 + 1)), 0);
    auto set = [&](int x, int y) {
        return x >= 0 && x < 512 && y >= 0 && y < 256 && draw_dot(m, x, y) != 0;
    };
    std::vector<std::pair<int, int>> todo{{x0, y0}};
    seen[0] = 1;
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        const int nx[8] = {x + 1, x - 1, x, x, x + 1, x + 1, x - 1, x - 1};
        const int ny[8] = {y, y, y + 1, y - 1, y + 1, y - 1, y + 1, y - 1};
        for (int k = 0; k < (diagonal ? 8 : 4); k++) {
            if (nx[k] < x0 || nx[k] > x1 || ny[k] < y0 || ny[k] > y1) continue;
            char &s = seen[size_t((ny[k] - y0) * w + nx[k] - x0)];
            if (s || set(nx[k], ny[k])) continue;
            s = 1;
            todo.push_back({nx[k], ny[k]});
        }
    }
    for (int y = std::max(y0, 0); y <= std::min(y1, 255); y++)
        for (int x = std::max(x0, 0); x <= std::min(x1, 511); x++)
            enclosed[size_t(y * 512 + x)] = !seen[size_t((y - y0) * w + x - x0)] && !set(x, y);
    return enclosed;
}

int count(const std::vector<char> &map) {
    int n = 0;
    for (char c : map) n += c;
    return n;
}

cmd quad_cmd(int kind, const std::vector<pt> &p) {
    cmd c;
    c.ctrl = uint16_t(kind);
    c.xa = int16_t(p[0].x), c.ya = int16_t(p[0].y), c.xb = int16_t(p[1].x), c.yb = int16_t(p[1].y);
    c.xc = int16_t(p[2].x), c.yc = int16_t(p[2].y), c.xd = int16_t(p[3].x), c.yd = int16_t(p[3].y);
    return c;
}

TEST(vdp1_fill, turned_and_folded_polygons_have_no_holes) {
    struct fc {
        const char *what;
        std::vector<pt> corners;
    };
    std::vector<fc> cases = {
        {"square at 45 degrees", turned(100, 100, 40, 40, 45)},
        {"small square at 45 degrees", turned(60, 60, 8, 8, 45)},
        {"square at 30 degrees", turned(120, 110, 60, 60, 30)},
        {"square at 10 degrees", turned(150, 120, 90, 90, 10)},
        {"rectangle at 60 degrees", turned(200, 120, 120, 30, 60)},
        {"rectangle at 160 degrees, A at the bottom", turned(200, 120, 100, 50, 160)},
        {"rectangle at 290 degrees", turned(200, 120, 70, 20, 290)},
        {"bow-tie", turned(100, 100, 60, 60, 0, true)},
        {"bow-tie at 45 degrees", turned(100, 100, 50, 50, 45, true)},
        {"bow-tie at 20 degrees", turned(120, 120, 80, 40, 20, true)},
        {"bow-tie at 115 degrees", turned(120, 120, 60, 60, 115, true)},
        {"skewed quad", {{20, 20}, {120, 40}, {150, 130}, {40, 100}}},
        {"kite", {{100, 10}, {160, 90}, {100, 200}, {40, 90}}},
        {"sliver", {{10, 200}, {300, 30}, {302, 34}, {12, 205}}},
    };
    for (const fc &f : cases) {
        machine m;
        cmd c = quad_cmd(KIND_POLYGON, f.corners);
        c.colr = 0x8421;
        table(m.m, c);
        vdp1_draw(m.m);
        EXPECT_EQ(count(enclosed_unset(m.m)), 0) << f.what;
        int missing = 0, astray = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) {
                const bool in = inside(x, y, f.corners);
                const double d = outline_distance(x, y, f.corners);
                if (draw_dot(m.m, x, y))
                    astray += !in && d > 1.5;
                else
                    missing += in && d >= 1;
            }
        EXPECT_EQ(missing, 0) << f.what << ": dots well inside left unset";
        EXPECT_EQ(astray, 0) << f.what << ": dots drawn away from the outline";
    }
}

// A polyline on the same corners is the outline itself: a closed four-connected
// loop, so everything inside it is enclosed by drawn dots even against a fill that
// also steps diagonally.
TEST(vdp1_fill, polyline_of_a_turned_square_closes_its_outline) {
    for (double deg : {0.0, 20.0, 45.0, 70.0}) {
        const std::vector<pt> p = turned(100, 100, 60, 60, deg);
        machine m;
        cmd c = quad_cmd(KIND_POLYLINE, p);
        c.colr = 0x8001;
        table(m.m, c);
        vdp1_draw(m.m);
        // Filled from outside, the outline keeps in every dot well inside the corners'
        // outline, and nothing outside it.
        const std::vector<char> enclosed = enclosed_unset(m.m, true);
        int leaked = 0, astray = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) {
                const bool in = inside(x, y, p);
                const double d = outline_distance(x, y, p);
                leaked += in && d >= 1.5 && !enclosed[size_t(y * 512 + x)];
                astray += !in && d > 1 && enclosed[size_t(y * 512 + x)];
            }
        EXPECT_GT(count(enclosed), 2000) << deg;
        EXPECT_EQ(leaked, 0) << deg;
        EXPECT_EQ(astray, 0) << deg;
    }
}

// A W x H texture of unique RGB texels, drawn as a turned distorted sprite larger than
// the texture: every texel shows, and each dot shows the texel that the corners map
// onto it (the texel's cell, give or take 2 dots: a dot lies within 1 of its line, and
// rows and columns are sampled at whole steps).
TEST(vdp1_fill, turned_texture_shows_every_texel_where_it_maps) {
    struct tc {
        int w, h;
        double deg, scale;
        bool hflip, vflip;
    } const cases[] = {
        {8, 8, 45, 3, false, false},     {16, 8, 30, 2, false, false},
        {8, 16, 100, 2.5, false, false}, {16, 16, 17, 1.6, false, false},
        {8, 8, 225, 2, true, false},     {24, 8, -60, 2, false, true},
        {8, 8, 45, 3, true, true},
    };
    constexpr uint32_t TEX = 0x4000;
    auto texel = [](int u, int v) { return uint16_t(0x8000 | v << 5 | u); };
    for (const tc &t : cases) {
        machine m;
        for (int v = 0; v < t.h; v++)
            for (int u = 0; u < t.w; u++)
                put_be16(m->vdp1_vram + TEX + 2 * (v * t.w + u), texel(u, v));
        const std::vector<pt> p = turned(200, 120, t.w * t.scale, t.h * t.scale, t.deg);
        cmd c = quad_cmd(KIND_DISTORTED, p);
        c.ctrl = uint16_t(c.ctrl | (t.hflip ? CTRL_HFLIP : 0) | (t.vflip ? CTRL_VFLIP : 0));
        c.pmod = colour_mode(5);
        c.srca = TEX / 8;
        c.size = tex_size(t.w, t.h);
        table(m.m, c);
        vdp1_draw(m.m);
        // Texture coordinates of a dot through the map A + s (B - A) + r (D - A).
        const double e1x = p[1].x - p[0].x, e1y = p[1].y - p[0].y;
        const double e2x = p[3].x - p[0].x, e2y = p[3].y - p[0].y;
        const double det = e1x * e2y - e1y * e2x, len1 = std::hypot(e1x, e1y),
                     len2 = std::hypot(e2x, e2y);
        std::set<uint16_t> shown;
        int misplaced = 0;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 512; x++) {
                const uint16_t d = draw_dot(m.m, x, y);
                if (!d) continue;
                shown.insert(d);
                int u = d & 31, v = (d >> 5) & 31;
                if (t.hflip) u = t.w - 1 - u;
                if (t.vflip) v = t.h - 1 - v;
                const double px = x - p[0].x, py = y - p[0].y;
                const double s = (px * e2y - py * e2x) / det * t.w,
                             r = (e1x * py - e1y * px) / det * t.h;
                const double off_u = std::fmax(0, std::fmax(u - s, s - (u + 1))) * len1 / t.w;
                const double off_v = std::fmax(0, std::fmax(v - r, r - (v + 1))) * len2 / t.h;
                misplaced += off_u > 2 || off_v > 2;
            }
        EXPECT_EQ(count(enclosed_unset(m.m)), 0) << t.w << "x" << t.h << " at " << t.deg;
        EXPECT_EQ(shown.size(), size_t(t.w * t.h)) << t.w << "x" << t.h << " at " << t.deg;
        EXPECT_EQ(misplaced, 0) << t.w << "x" << t.h << " at " << t.deg;
    }
}

} // namespace
