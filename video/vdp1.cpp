// VDP1: command table walk, sprite/polygon/line drawing, erase and frame change.
//
// Shapes are walked the way the hardware draws them: a quadrilateral is R + 1 rows
// from edge A-D to edge B-C (R the longer edge's step count), each row N + 1 dots,
// every coordinate found by a truncating division. A row or line that moves in both
// coordinates gets one more dot at every diagonal step (see span_dots), so rotated,
// skewed and folded quads fill without holes. Coordinates reach 17 bits (a 16-bit
// vertex plus a 16-bit local origin), so one quad can span 2^17 rows of 2^17 dots.
// The walk therefore visits only what can pass the dot plot's limits: runs of rows
// whose hull misses the clip box are left out, and along a row the range of dots
// inside the box is worked out with the same truncating arithmetic. The divisions
// are stepped incrementally. The dots drawn are exactly those of the plain walk; a
// draw's total work is capped (see draw_ctx::budget).
#include "video/vdp1.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/bytes.h"
#include "app/log.h"
#include "saturn/saturn.h"

const vdp1_kind VDP1_KINDS[16] = {
    {"normal sprite", true}, {"scaled sprite", true},  {"distorted sprite", true},
    {nullptr, false},        {"polygon", true},        {"polyline", true},
    {"line", true},          {nullptr, false},         {"user clipping", false},
    {"system clipping", false}, {"local coordinates", false}, {nullptr, false},
    {nullptr, false},        {nullptr, false},         {nullptr, false},
    {nullptr, false},
};

namespace {

struct point {
    int32_t x, y;
};

// Everything a shape needs while one draw runs.
struct draw_ctx {
    uint8_t *fb;
    const uint8_t *vram;
    bool fb8;
    int32_t local_x, local_y;
    int32_t sys_x, sys_y;
    int32_t ux1, uy1, ux2, uy2; // user clip rectangle
    int32_t line;               // interlace parity drawn, -1 none
    uint32_t eos;               // texel column high-speed shrink keeps: 0 even, 1 odd
    int32_t shift;              // wide shift
    // The command being drawn.
    uint16_t pmod, colr;
    uint32_t tex_base;
    int32_t tex_w, tex_h;
    // Rows, row runs and in-range dots a draw may still visit. Shapes are stepped through
    // whatever their size, so a table that loops over screen-sized (or crossed,
    // 2^17-row) quads until the command limit would otherwise keep the emulation
    // thread for minutes; past the budget the walk goes on but draws nothing.
    mutable int64_t budget;
    // Where rows are cut by their end codes, by texture line: sprites share textures,
    // so most rows of a draw read lines that earlier rows read the same way.
    struct row_cut_entry {
        uint32_t at, line; // line address; width and colour-mode group, 0 for an empty entry
        int32_t ends;      // end codes the line holds (counted up to two)
        uint32_t how;      // flip and shrink of the cut below
        int64_t n1, cut;   // a row of N + 1 dots and where its end codes cut it
    };
    mutable row_cut_entry cuts[64];
};

// Far beyond what VDP1 can fill in a frame (128 screens of 512 x 256).
constexpr int64_t DRAW_BUDGET = int64_t(1) << 24;

int64_t ceil_div(int64_t a, int64_t b) { // b > 0, a >= 0
    return (a + b - 1) / b;
}

// The j in [0, n] for which a + trunc(j * d / n) lies in [lo, hi] (with n = 0 only
// j = 0, at a). The value moves monotonically with j, so they form one interval.
// Always inlined, as line_of: left to the inliner, whether they join draw_quad's row
// set-up shifts with the size of the file, and as calls they cost every sprite row.
[[gnu::always_inline]] inline bool step_range(int64_t a, int64_t d, int64_t n, int64_t lo,
                                              int64_t hi, int64_t &j0, int64_t &j1) {
    if (n == 0) {
        j0 = j1 = 0;
        return a >= lo && a <= hi;
    }
    // With f(j) = floor(j * |d| / n), non-decreasing from 0 to |d|: f(j) in [p, q].
    int64_t p, q, ad;
    if (d >= 0) {
        p = lo - a;
        q = hi - a;
        ad = d;
    } else {
        p = a - hi;
        q = a - lo;
        ad = -d;
    }
    if (p > q || q < 0 || p > ad) return false;
    j0 = p <= 0 ? 0 : ceil_div(p * n, ad);
    j1 = q >= ad ? n : ceil_div((q + 1) * n, ad) - 1;
    return j0 <= j1;
}

// Incremental form of a + trunc(j * d / n) for j = j0, j0 + 1, ...
struct stepper {
    int64_t n, step, q, r;
    int32_t a, sign;
    void start(int32_t a0, int64_t d, int64_t n0, int64_t j0) {
        a = a0;
        sign = d < 0 ? -1 : 1;
        n = n0;
        step = d < 0 ? -d : d;
        q = r = 0;
        if (n && j0) {
            q = j0 * step / n;
            r = j0 * step % n;
        }
    }
    int32_t value() const { return a + sign * static_cast<int32_t>(q); }
    void next() { // step <= n here, so one correction is enough
        r += step;
        const int64_t carry = r >= n;
        q += carry;
        r -= n & -carry;
    }
};

// Incremental j * w / m (texture column), where w may exceed m.
struct texel_stepper {
    int64_t m, whole, part, q, r;
    void start(int64_t w, int64_t m0, int64_t j0) { start_with(w, m0, w / m0, w % m0, j0); }
    // With w / m and w % m already known.
    void start_with(int64_t w, int64_t m0, int64_t whole0, int64_t part0, int64_t j0) {
        m = m0;
        whole = whole0;
        part = part0;
        q = r = 0;
        if (j0) {
            q = j0 * w / m;
            r = j0 * w % m;
        }
    }
    void next() {
        r += part;
        const int64_t carry = r >= m;
        q += whole + carry;
        r -= m & -carry;
    }
};

// Gouraud colour: the 5-bit channels of a table word (red, green, blue), which
// add channel - 16 to the source.
struct shade {
    int32_t ch[3];
};

shade shade_of(uint16_t w) {
    return {{w & 31, (w >> 5) & 31, (w >> 10) & 31}};
}

// A Gouraud colour part way along an edge, kept exact: channel k is num[k] / den.
// Lines take the floor of the exact value between their two ends, so the picture
// is the floor of the linear blend of the corners at every dot, and the corners
// come out exact.
struct shade_frac {
    int64_t num[3], den;
};

// The colour i / n of the way from a to b (a when n = 0).
shade_frac shade_along(const shade &a, const shade &b, int64_t i, int64_t n) {
    shade_frac f{};
    f.den = n ? n : 1;
    for (int k = 0; k < 3; k++) f.num[k] = a.ch[k] * f.den + (b.ch[k] - a.ch[k]) * (n ? i : 0);
    return f;
}

shade_frac shade_at(const shade &a) {
    return shade_along(a, a, 0, 0);
}

// Incremental floor(X(j) / D) per channel, X(j) = P * n + (Q - P) * j and D = den * n
// for the exact ends P, Q over den; X stays between 0 and 31 * D.
struct shade_stepper {
    int64_t d, q[3], r[3], whole[3], part[3];
    void start(const shade_frac &p, const shade_frac &qf, int64_t n0, int64_t j0) {
        const int64_t n = n0 ? n0 : 1;
        d = p.den * n;
        for (int k = 0; k < 3; k++) {
            // Both ends share den: a row's ends have R, a line's ends 1.
            const int64_t step = n0 ? qf.num[k] - p.num[k] : 0;
            const int64_t x = p.num[k] * n + step * j0;
            q[k] = x / d;
            r[k] = x % d;
            whole[k] = step >= 0 ? step / d : -((-step + d - 1) / d);
            part[k] = step - whole[k] * d;
        }
    }
    shade value() const {
        return {
            {static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1]), static_cast<int32_t>(q[2])}};
    }
    // Without branches: the carries come in no pattern a predictor could follow.
    void next() {
        for (int k = 0; k < 3; k++) {
            r[k] += part[k];
            const int64_t carry = r[k] >= d;
            q[k] += whole[k] + carry;
            r[k] -= d & -carry;
        }
    }
};

// Horizontal limits of the dot plot: wide mode widens them by the shift on each side.
void x_limits(const draw_ctx &c, int32_t &lo, int32_t &hi) {
    if (c.shift != 0 && c.sys_x >= 319) {
        lo = -c.shift;
        hi = c.sys_x + c.shift;
    } else {
        lo = 0;
        hi = c.sys_x;
    }
}

// ---- Colour calculation: one rule per mode (the table is in the header) ----------

bool is_rgb(uint16_t v) {
    return v & RGB_DOT;
}

uint16_t rgb_halve(uint16_t v) {
    return RGB_DOT | ((v >> 1) & 0x3DEF);
}

// Per channel (a + b) / 2, truncating: halves of both plus the carry of their low bits.
uint16_t rgb_average(uint16_t a, uint16_t b) {
    return RGB_DOT | (((a & 0x7BDE) >> 1) + ((b & 0x7BDE) >> 1) + (a & b & 0x0421));
}

[[gnu::always_inline]] inline uint16_t rgb_shade(uint16_t v, shade g) {
    uint16_t out = RGB_DOT;
    for (int k = 0; k < 3; k++) {
        const int32_t ch = std::clamp<int32_t>(((v >> (5 * k)) & 31) + g.ch[k] - 16, 0, 31);
        out = static_cast<uint16_t>(out | ch << (5 * k));
    }
    return out;
}

uint16_t cc_replace(uint16_t src, uint16_t) {
    return src;
}
uint16_t cc_shadow(uint16_t, uint16_t dst) {
    return is_rgb(dst) ? rgb_halve(dst) : dst;
}
uint16_t cc_half_lum(uint16_t src, uint16_t) {
    return is_rgb(src) ? rgb_halve(src) : src;
}
uint16_t cc_half_trans(uint16_t src, uint16_t dst) {
    return is_rgb(src) && is_rgb(dst) ? rgb_average(src, dst) : src;
}

// The dot written for source src over destination dst in MODE (CMDPMOD bits 2-0).
// Inlined into the dot loops: as a call, its shade argument went through memory in
// halves and cost a stalled reload on every dot.
template <int MODE>
[[gnu::always_inline]] inline uint16_t colour_calc(uint16_t src, uint16_t dst, shade g) {
    if constexpr ((MODE & CC_GOURAUD) != 0)
        if (is_rgb(src)) src = rgb_shade(src, g);
    if constexpr ((MODE & 3) == CC_SHADOW)
        return cc_shadow(src, dst);
    else if constexpr ((MODE & 3) == CC_HALF_LUM)
        return cc_half_lum(src, dst);
    else if constexpr ((MODE & 3) == CC_HALF_TRANS)
        return cc_half_trans(src, dst);
    else
        return cc_replace(src, dst);
}

// How a shape's dots are written, fixed per command: colour calculation 0-7 on a
// 16-bit framebuffer, MSB on there, or into an 8-bit framebuffer (nothing is
// calculated: the low byte, or bit 7 set with MSB on).
enum : int { WRITE_MSB = 8, WRITE_FB8 = 9, WRITE_FB8_MSB = 10 };

int write_kind(const draw_ctx &c) {
    const bool msb = c.pmod & PMOD_MSB_ON;
    if (c.fb8) return msb ? WRITE_FB8_MSB : WRITE_FB8;
    return msb ? WRITE_MSB : c.pmod & PMOD_CC;
}

// Gouraud colours are stepped along the dots for these.
constexpr bool write_shades(int w) {
    return w < WRITE_MSB && (w & CC_GOURAUD);
}

// Writes source v at framebuffer byte `at` as kind W.
template <int W>
[[gnu::always_inline]] inline void write_dot(uint8_t *at, uint16_t v, shade g) {
    if constexpr (W == WRITE_FB8)
        *at = static_cast<uint8_t>(v);
    else if constexpr (W == WRITE_FB8_MSB)
        *at = static_cast<uint8_t>(*at | 0x80);
    else if constexpr (W == WRITE_MSB)
        put_be16(at, static_cast<uint16_t>(be16(at) | RGB_DOT));
    else
        put_be16(at, colour_calc<W>(v, be16(at), g));
}

// The same with the kind known only while drawing (the shade by reference: passed
// by value to a call, it went through memory in halves and stalled its reload).
inline void put_dot(int w, uint8_t *at, uint16_t v, const shade &g) {
    switch (w) {
    case 0: write_dot<0>(at, v, g); return;
    case 1: write_dot<1>(at, v, g); return;
    case 2: write_dot<2>(at, v, g); return;
    case 3: write_dot<3>(at, v, g); return;
    case 4: write_dot<4>(at, v, g); return;
    case 5: write_dot<5>(at, v, g); return;
    case 6: write_dot<6>(at, v, g); return;
    case 7: write_dot<7>(at, v, g); return;
    case WRITE_MSB: write_dot<WRITE_MSB>(at, v, g); return;
    case WRITE_FB8: write_dot<WRITE_FB8>(at, v, g); return;
    default: write_dot<WRITE_FB8_MSB>(at, v, g); return;
    }
}

// The framebuffer byte a drawing point lands on through system limits, user
// clipping, mesh, interlace and the wide shift; null when it is dropped.
inline uint8_t *dot_at(const draw_ctx &c, int32_t x, int32_t y) {
    int32_t lo, hi;
    x_limits(c, lo, hi);
    if (x < lo || x > hi || y < 0 || y > c.sys_y) return nullptr;
    if (c.pmod & PMOD_USER_CLIP) {
        int inside = x >= c.ux1 && x <= c.ux2 && y >= c.uy1 && y <= c.uy2;
        if (inside == ((c.pmod & PMOD_CLIP_OUTSIDE) ? 1 : 0)) return nullptr;
    }
    if ((c.pmod & PMOD_MESH) && ((x + y) & 1)) return nullptr;
    if (c.line != -1) {
        if ((y & 1) != c.line) return nullptr;
        y /= 2;
    }
    x += c.shift;
    if (x < 0) return nullptr; // only with a negative shift
    if (c.fb8)
        return x <= VDP1_FB_WIDTH8 - 1 && y <= VDP1_FB_LINES - 1 ? c.fb + y * VDP1_FB_WIDTH8 + x
                                                                 : nullptr;
    return x <= VDP1_FB_WIDTH16 - 1 && y <= VDP1_FB_LINES - 1 ? c.fb + (y * VDP1_FB_WIDTH16 + x) * 2
                                                              : nullptr;
}

inline void plot(const draw_ctx &c, int w, int32_t x, int32_t y, uint16_t v, const shade &g) {
    uint8_t *at = dot_at(c, x, y);
    if (at) put_dot(w, at, v, g);
}

// The box a dot must lie in to reach the framebuffer through the dot plot
// (interlace parity and outside-mode user clipping are left to the plot itself).
struct clip_box {
    int64_t x0, x1, y0, y1;
};

clip_box reach(const draw_ctx &c) {
    int32_t lo, hi;
    x_limits(c, lo, hi);
    const int32_t width = c.fb8 ? VDP1_FB_WIDTH8 : VDP1_FB_WIDTH16;
    const int32_t lines = c.line == -1 ? VDP1_FB_LINES : 2 * VDP1_FB_LINES;
    clip_box b{std::max(lo, -c.shift), std::min(hi, width - 1 - c.shift), 0,
               std::min(c.sys_y, lines - 1)};
    if ((c.pmod & (PMOD_USER_CLIP | PMOD_CLIP_OUTSIDE)) == PMOD_USER_CLIP) {
        b.x0 = std::max<int64_t>(b.x0, c.ux1);
        b.x1 = std::min<int64_t>(b.x1, c.ux2);
        b.y0 = std::max<int64_t>(b.y0, c.uy1);
        b.y1 = std::min<int64_t>(b.y1, c.uy2);
    }
    return b;
}

constexpr uint32_t VRAM_MASK = VDP1_VRAM_SIZE - 1;

// Colour-mode groups of the dot loop: 4-bit bank, 4-bit lookup table, 8-bit, 16-bit
// RGB; and untextured shapes.
enum : int { TEX_BANK4, TEX_LUT4, TEX_BYTE, TEX_RGB, UNTEXTURED };

// One shape's fixed facts for its dot loops.
struct shape {
    const draw_ctx &c;
    clip_box box;
    // Every dot inside the box lands on the framebuffer (no outside clipping, no
    // interlace), so the loops may find its place directly.
    bool lands;
    // And the value is written as it is (no mesh, MSB on or colour calculation).
    bool direct;
    bool shaded; // Gouraud: the dot loops step the corner colours
    int write;   // write_kind
    int group;
    uint16_t keep; // texel bits kept over the colour bank in 8-bit modes
    bool hflip;
    // W / (N + 1) and its remainder for the last row length N + 1 seen.
    mutable int64_t u_steps, u_whole, u_part;
};

shape make_shape(const draw_ctx &c, bool textured, bool hflip) {
    shape s{c, reach(c), false, false, false, write_kind(c), UNTEXTURED, 0, hflip, 0, 0, 0};
    const bool as_is = c.fb8 ? !(c.pmod & (PMOD_MESH | PMOD_MSB_ON))
                             : !(c.pmod & (PMOD_MESH | PMOD_MSB_ON | PMOD_CC));
    s.lands = !((c.pmod & PMOD_USER_CLIP) && (c.pmod & PMOD_CLIP_OUTSIDE)) && c.line == -1;
    s.direct = s.lands && as_is;
    s.shaded = write_shades(s.write);
    if (textured) {
        const int mode = (c.pmod >> PMOD_COLOUR_SHIFT) & 7;
        static constexpr int GROUP[8] = {TEX_BANK4, TEX_LUT4, TEX_BYTE, TEX_BYTE,
                                         TEX_BYTE,  TEX_RGB,  TEX_RGB,  TEX_RGB};
        static constexpr uint16_t KEEP[8] = {0, 0, 0x3F, 0x7F, 0xFF, 0, 0, 0};
        s.group = GROUP[mode];
        s.keep = KEEP[mode];
    }
    return s;
}

// A texture line as the dot loops read it, copied into locals so that the writes
// into the framebuffer (through byte pointers, which may alias anything) do not
// force these to be read again for every dot.
struct texture_line {
    const uint8_t *vram;
    uint32_t at; // address of the line's first texel
    uint32_t last; // W - 1
    uint32_t hss_and, hss_or; // high-speed shrink: the column's low bit forced
    uint16_t colr, keep;
    uint16_t nibble_draws; // bit k set: a 4-bit texel k is drawn
    bool spd, ecd, hflip;
};

// The texture line at `at` for a row of N + 1 dots. High-speed shrink applies to
// rows shorter than the texture: it reads only even (FBCR EOS clear) or odd columns.
[[gnu::always_inline]] inline texture_line line_of(const shape &s, uint32_t at, int64_t n) {
    const draw_ctx &c = s.c;
    const bool hss = (c.pmod & PMOD_HSS) && n + 1 < c.tex_w;
    const bool spd = c.pmod & PMOD_SPD, ecd = c.pmod & PMOD_ECD;
    return {c.vram,
            at,
            static_cast<uint32_t>(c.tex_w - 1),
            hss ? ~1u : ~0u,
            hss ? c.eos : 0,
            c.colr,
            s.keep,
            static_cast<uint16_t>(0x7FFE | (spd ? 1 : 0) | (ecd ? 0x8000 : 0)),
            spd,
            ecd,
            s.hflip};
}

// The texel column read for column u of a row (u before the horizontal flip).
inline uint32_t column(const texture_line &t, uint32_t u) {
    if (t.hflip) u = t.last - u;
    return (u & t.hss_and) | t.hss_or;
}

// End codes a row reads before it ends (the rule is with CMDPMOD in the header).
constexpr int END_CODES_PER_ROW = 2;

template <int G>
bool end_code_at(const texture_line &t, uint32_t col) {
    if constexpr (G == TEX_BANK4 || G == TEX_LUT4) {
        const uint8_t b = t.vram[(t.at + col / 2) & VRAM_MASK];
        return ((col & 1) ? b & 0xF : b >> 4) == 0xF;
    } else if constexpr (G == TEX_BYTE) {
        return t.vram[(t.at + col) & VRAM_MASK] == 0xFF;
    } else {
        return be16(t.vram + ((t.at + 2 * col) & VRAM_MASK)) == 0x7FFF;
    }
}

// How many end codes the whole line holds (at least END_CODES_PER_ROW when it holds
// that many). Four-bit and byte lines are counted eight bytes at a time: a lane
// whose bits are all set leaves one bit after ANDing it with its own shifts.
template <int G>
int end_codes_in_line(const texture_line &t) {
    if constexpr (G == TEX_RGB) {
        int ends = 0;
        for (uint32_t col = 0; col <= t.last && ends < END_CODES_PER_ROW; col++)
            ends += end_code_at<G>(t, col);
        return ends;
    } else {
        constexpr bool nibbles = G != TEX_BYTE;
        const uint32_t bytes = nibbles ? (t.last + 1) / 2 : t.last + 1;
        if (t.at + bytes > VDP1_VRAM_SIZE) return END_CODES_PER_ROW; // wraps: scan in order
        constexpr int lane = nibbles ? 4 : 8;
        constexpr uint64_t low = nibbles ? 0x1111111111111111u : 0x0101010101010101u;
        int ends = 0;
        for (uint32_t k = 0; k < bytes; k += 8) { // W is a multiple of 8 dots
            uint64_t v = 0;
            memcpy(&v, t.vram + t.at + k, std::min<uint32_t>(8, bytes - k));
            uint64_t all = v;
            for (int b = 1; b < lane; b++) all &= v >> b;
            ends += __builtin_popcountll(all & low);
        }
        return ends;
    }
}

// The first dot j of a row of N + 1 dots that its end codes leave undrawn for good
// (N + 1 when none), for a line holding END_CODES_PER_ROW end codes or more. Each
// texel column the row uses counts once, in drawing order, whether or not its dot
// is clipped away.
template <int G>
int64_t row_cut(const texture_line &t, int64_t n) {
    const uint32_t w = t.last + 1;
    int ends = 0;
    if (n + 1 >= w) { // every column is used, first at dot ceil(u * (N + 1) / W)
        for (uint32_t u = 0; u < w; u++)
            if (end_code_at<G>(t, column(t, u)) && ++ends == END_CODES_PER_ROW)
                return ceil_div(int64_t(u) * (n + 1), w);
        return n + 1;
    }
    texel_stepper su{};
    su.start(w, n + 1, 0);
    int64_t last = -1;
    for (int64_t j = 0; j <= n; j++, su.next()) {
        const uint32_t col = column(t, static_cast<uint32_t>(su.q));
        if (col == last) continue; // high-speed shrink reads a column once
        last = col;
        if (end_code_at<G>(t, col) && ++ends == END_CODES_PER_ROW) return j;
    }
    return n + 1;
}

// The same through the draw's cache: a line's end codes are counted once, and only
// lines that hold enough of them look at the row's length, flip and shrink.
template <int G>
int64_t cached_row_cut(const draw_ctx &c, const texture_line &t, int64_t n) {
    const uint32_t line = t.last | uint32_t(G) << 16 | 1u << 24;
    draw_ctx::row_cut_entry &e = c.cuts[(t.at * 2654435761u) >> 26];
    if (e.at != t.at || e.line != line) e = {t.at, line, end_codes_in_line<G>(t), 0, 0, 0};
    if (e.ends < END_CODES_PER_ROW) return n + 1; // the common case, whatever the row
    const uint32_t how = uint32_t(t.hflip) | (t.hss_and & 1) << 1 | t.hss_or << 2;
    if (e.n1 != n + 1 || e.how != how) {
        e.n1 = n + 1;
        e.how = how;
        e.cut = row_cut<G>(t, n);
    }
    return e.cut;
}

// Texel u of the line through the colour mode (u before the horizontal flip). False
// when the dot stays undrawn (a transparent or end code without SPD or ECD).
template <int G>
inline bool texel_of(const texture_line &t, uint32_t raw, uint16_t &out);

// Texel u of the line through the colour mode (u before the horizontal flip). False
// when the dot stays undrawn (a transparent or end code without SPD or ECD).
template <int G>
inline bool texel(const texture_line &t, uint32_t u, uint16_t &out) {
    u = column(t, u);
    uint32_t raw;
    if constexpr (G == TEX_BANK4 || G == TEX_LUT4) {
        const uint8_t b = t.vram[(t.at + u / 2) & VRAM_MASK];
        raw = (u & 1) ? b & 0xF : b >> 4;
    } else if constexpr (G == TEX_BYTE) {
        raw = t.vram[(t.at + u) & VRAM_MASK];
    } else {
        raw = be16(t.vram + ((t.at + 2 * u) & VRAM_MASK));
    }
    return texel_of<G>(t, raw, out);
}

// The same for a line that lies whole in VRAM, at `line`, with column col.
template <int G>
inline bool texel_in(const texture_line &t, const uint8_t *line, uint32_t col, uint16_t &out) {
    uint32_t raw;
    if constexpr (G == TEX_BANK4 || G == TEX_LUT4)
        raw = (line[col / 2] >> (~col & 1) * 4) & 0xF;
    else if constexpr (G == TEX_BYTE)
        raw = line[col];
    else
        raw = be16(line + 2 * col);
    return texel_of<G>(t, raw, out);
}

// The dot of a raw texel through the colour mode.
template <int G>
inline bool texel_of(const texture_line &t, uint32_t raw, uint16_t &out) {
    if constexpr (G == TEX_BANK4 || G == TEX_LUT4) {
        if (!((t.nibble_draws >> raw) & 1)) return false;
        if constexpr (G == TEX_BANK4)
            out = static_cast<uint16_t>((t.colr & 0xFFF0) | raw);
        else
            out = be16(t.vram + ((uint32_t(t.colr) * 8 + raw * 2) & VRAM_MASK));
    } else if constexpr (G == TEX_BYTE) {
        if (raw == 0 && !t.spd) return false;
        if (raw == 0xFF && !t.ecd) return false;
        out = static_cast<uint16_t>((t.colr & ~t.keep) | (raw & t.keep));
    } else {
        if (raw == 0 && !t.spd) return false;
        if (raw == 0x7FFF && !t.ecd) return false;
        out = static_cast<uint16_t>(raw);
    }
    return true;
}

// Corner colours of a span's two ends (unused without Gouraud).
struct span_shades {
    shade_frac p, q;
};
constexpr span_shades NO_SHADES{};

// Dots j0..j1 of a span, with the steppers at j0. With STEPS, a step that moves
// both coordinates also plots the dot between the two, the one that has taken the
// minor coordinate's step but not yet the major one's: each line is then a
// four-connected staircase, and neighbouring lines of a quad leave no gaps between
// them. That dot takes the colour of the dot the step lands on.
// One dot of a sloped line through the dot plot's limits; for a shape whose dots
// land, the box alone decides.
inline void plot_shape(const shape &s, int32_t x, int32_t y, uint16_t v, const shade &g) {
    const draw_ctx &c = s.c;
    if (!s.lands) {
        plot(c, s.write, x, y, v, g);
        return;
    }
    const clip_box &b = s.box;
    if (x < b.x0 || x > b.x1 || y < b.y0 || y > b.y1) return;
    uint8_t *at = c.fb8 ? c.fb + y * VDP1_FB_WIDTH8 + x + c.shift
                        : c.fb + (y * VDP1_FB_WIDTH16 + x + c.shift) * 2;
    if (s.direct) {
        if (c.fb8)
            *at = static_cast<uint8_t>(v);
        else
            put_be16(at, v);
        return;
    }
    if ((c.pmod & PMOD_MESH) && ((x + y) & 1)) return;
    put_dot(s.write, at, v, g);
}

template <int G, bool STEPS>
void span_dots(const shape &s, int64_t j0, int64_t j1, stepper sx, stepper sy, texel_stepper su,
               shade_stepper sg, const texture_line t, bool x_major) {
    const draw_ctx &c = s.c;
    uint8_t *const fb = c.fb;
    const bool direct = s.direct, fb8 = c.fb8;
    const int32_t shift = c.shift;
    int32_t px = sx.value(), py = sy.value();
    for (int64_t j = j0; j <= j1; j++) {
        uint16_t val = t.colr;
        bool draw = true;
        if constexpr (G != UNTEXTURED) {
            draw = texel<G>(t, static_cast<uint32_t>(su.q), val);
            su.next();
        }
        const int32_t x = sx.value(), y = sy.value();
        if (draw) {
            if constexpr (STEPS) {
                if (x != px && y != py) {
                    if (x_major)
                        plot_shape(s, px, y, val, sg.value());
                    else
                        plot_shape(s, x, py, val, sg.value());
                }
            }
            // Without the added dots, j0..j1 lie in the box.
            if (STEPS || !direct)
                plot_shape(s, x, y, val, sg.value());
            else if (fb8)
                fb[y * VDP1_FB_WIDTH8 + x + shift] = static_cast<uint8_t>(val);
            else
                put_be16(fb + (y * VDP1_FB_WIDTH16 + x + shift) * 2, val);
        }
        px = x;
        py = y;
        sx.next();
        sy.next();
        if (s.shaded) sg.next();
    }
}

// Dots of a level span written straight into the framebuffer: the common case of
// sprites and rectangles, where x moves by one dot per step.
template <int G, int BYTES>
void level_dots(uint8_t *dst, int step, int64_t count, texel_stepper su, const texture_line t) {
    for (int64_t k = 0; k < count; k++, dst += step) {
        uint16_t val = t.colr;
        if constexpr (G != UNTEXTURED) {
            const uint32_t u = static_cast<uint32_t>(su.q);
            su.next();
            if (!texel<G>(t, u, val)) continue;
        }
        if constexpr (BYTES == 1)
            *dst = static_cast<uint8_t>(val);
        else
            put_be16(dst, val);
    }
}

// The same when the row is as long as the texture, so texel u is dot u: sprites
// drawn at their own size. A line lying whole in VRAM is read in place.
template <int G, int BYTES>
void level_dots_unscaled(uint8_t *dst, int step, int64_t count, const texture_line t) {
    const uint32_t w = t.last + 1;
    const uint32_t bytes = G == TEX_RGB ? 2 * w : G == TEX_BYTE ? w : w / 2;
    if (t.at + bytes > VDP1_VRAM_SIZE) {
        for (uint32_t u = 0; u < count; u++, dst += step) {
            uint16_t val;
            if (!texel<G>(t, u, val)) continue;
            if constexpr (BYTES == 1)
                *dst = static_cast<uint8_t>(val);
            else
                put_be16(dst, val);
        }
        return;
    }
    const uint8_t *line = t.vram + t.at;
    uint32_t col = t.hflip ? t.last : 0;
    const uint32_t dir = t.hflip ? ~0u : 1u;
    for (int64_t k = 0; k < count; k++, dst += step, col += dir) {
        uint16_t val;
        if (!texel_in<G>(t, line, col, val)) continue;
        if constexpr (BYTES == 1)
            *dst = static_cast<uint8_t>(val);
        else
            put_be16(dst, val);
    }
}

// Dots of a level span that land but are calculated: mesh, MSB on or colour
// calculation (written as W) at their places found directly.
template <int G, int W>
void level_calc(const shape &s, const texture_line t, point p, int step, int64_t j0,
                int64_t count, texel_stepper su, shade_stepper sg) {
    const draw_ctx &c = s.c;
    constexpr int32_t width = W >= WRITE_FB8 ? VDP1_FB_WIDTH8 : VDP1_FB_WIDTH16;
    constexpr int32_t bytes = W >= WRITE_FB8 ? 1 : 2;
    int32_t x = p.x + step * static_cast<int32_t>(j0);
    uint8_t *at = c.fb + (p.y * width + x + c.shift) * bytes;
    const bool mesh = c.pmod & PMOD_MESH;
    for (int64_t k = 0; k < count; k++, x += step, at += step * bytes) {
        uint16_t val = t.colr;
        bool draw = true;
        if constexpr (G != UNTEXTURED) {
            draw = texel<G>(t, static_cast<uint32_t>(su.q), val);
            su.next();
        }
        if (draw && !(mesh && ((x + p.y) & 1))) write_dot<W>(at, val, sg.value());
        if constexpr (write_shades(W)) sg.next();
    }
}

template <int G>
void level_calc_as(const shape &s, const texture_line &t, point p, int step, int64_t j0,
                   int64_t count, texel_stepper su, const shade_stepper &sg) {
    switch (s.write) {
    case 0: level_calc<G, 0>(s, t, p, step, j0, count, su, sg); return;
    case 1: level_calc<G, 1>(s, t, p, step, j0, count, su, sg); return;
    case 2: level_calc<G, 2>(s, t, p, step, j0, count, su, sg); return;
    case 3: level_calc<G, 3>(s, t, p, step, j0, count, su, sg); return;
    case 4: level_calc<G, 4>(s, t, p, step, j0, count, su, sg); return;
    case 5: level_calc<G, 5>(s, t, p, step, j0, count, su, sg); return;
    case 6: level_calc<G, 6>(s, t, p, step, j0, count, su, sg); return;
    case 7: level_calc<G, 7>(s, t, p, step, j0, count, su, sg); return;
    case WRITE_MSB: level_calc<G, WRITE_MSB>(s, t, p, step, j0, count, su, sg); return;
    case WRITE_FB8: level_calc<G, WRITE_FB8>(s, t, p, step, j0, count, su, sg); return;
    default: level_calc<G, WRITE_FB8_MSB>(s, t, p, step, j0, count, su, sg); return;
    }
}

// Without ECD a row ends at its end codes: j1 brought before the cut. False when
// nothing of j0..j1 is left.
template <int G>
bool cut_at_end_codes(const draw_ctx &c, const texture_line &t, int64_t n, int64_t j0,
                      int64_t &j1) {
    if constexpr (G != UNTEXTURED) {
        if (!t.ecd) j1 = std::min(j1, cached_row_cut<G>(c, t, n) - 1);
    }
    return j0 <= j1;
}

// Dots j0..j1 (of N + 1) of a level row that lands, from P, x moving by `step`.
template <int G>
void level_span(const shape &s, point p, int step, int64_t n, int64_t j0, int64_t j1,
                texel_stepper su, const span_shades &g, const texture_line &t) {
    const draw_ctx &c = s.c;
    if (!cut_at_end_codes<G>(c, t, n, j0, j1)) return;
    const int64_t count = j1 - j0 + 1;
    if (s.direct) {
        const int32_t x = p.x + step * static_cast<int32_t>(j0) + c.shift;
        uint8_t *dst = c.fb8 ? c.fb + p.y * VDP1_FB_WIDTH8 + x
                             : c.fb + (p.y * VDP1_FB_WIDTH16 + x) * 2;
        if constexpr (G != UNTEXTURED) {
            if (j0 == 0 && n + 1 == c.tex_w) {
                if (c.fb8)
                    level_dots_unscaled<G, 1>(dst, step, count, t);
                else
                    level_dots_unscaled<G, 2>(dst, 2 * step, count, t);
                return;
            }
        }
        if (c.fb8)
            level_dots<G, 1>(dst, step, count, su, t);
        else
            level_dots<G, 2>(dst, 2 * step, count, su, t);
        return;
    }
    shade_stepper sg{}; // kept off the direct paths: clearing it costs as much as a row
    if (s.shaded) sg.start(g.p, g.q, n, j0);
    level_calc_as<G>(s, t, p, step, j0, count, su, sg);
}

// Dots j0..j1 of a span from P moving (dx, dy) over N steps: level rows that land
// go to the level loops, the rest are stepped dot by dot.
template <int G>
void span_run(const shape &s, point p, int64_t dx, int64_t dy, int64_t n, int64_t j0, int64_t j1,
              texel_stepper su, const span_shades &g, uint32_t line_at) {
    const texture_line t = line_of(s, line_at, n);
    if (s.lands && dy == 0) {
        level_span<G>(s, p, dx < 0 ? -1 : 1, n, j0, j1, su, g, t);
        return;
    }
    if (!cut_at_end_codes<G>(s.c, t, n, j0, j1)) return;
    shade_stepper sg{};
    if (s.shaded) sg.start(g.p, g.q, n, j0);
    stepper sx, sy;
    sx.start(p.x, dx, n, j0);
    sy.start(p.y, dy, n, j0);
    if (dx != 0 && dy != 0)
        span_dots<G, true>(s, j0, j1, sx, sy, su, sg, t, std::llabs(dx) >= std::llabs(dy));
    else
        span_dots<G, false>(s, j0, j1, sx, sy, su, sg, t, false);
}

// One row (or line) from P to Q: N + 1 dots and the dots its diagonal steps add;
// textured rows take texture line v.
void draw_span(const shape &s, point p, point q, uint32_t v, const span_shades &g) {
    const draw_ctx &c = s.c;
    if (c.budget <= 0) return;
    c.budget--;
    const clip_box &b = s.box;
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    int64_t j0 = 0, j1 = n;
    if (std::min(p.x, q.x) < b.x0 || std::max(p.x, q.x) > b.x1 || std::min(p.y, q.y) < b.y0 ||
        std::max(p.y, q.y) > b.y1) {
        int64_t x0, x1, y0, y1;
        if (!step_range(p.x, dx, n, b.x0, b.x1, x0, x1)) return;
        if (!step_range(p.y, dy, n, b.y0, b.y1, y0, y1)) return;
        j0 = std::max(x0, y0);
        j1 = std::min(x1, y1);
        if (dx != 0 && dy != 0) {
            // The dot a diagonal step adds takes one coordinate from each end of the
            // step, so it can land when one of them is in range only in x and the
            // other only in y.
            j0 = std::max<int64_t>(j0 - 1, 0);
            j1 = std::min(j1 + 1, n);
        }
        if (j0 > j1) return;
    }
    c.budget -= j1 - j0 + 1;
    texel_stepper su{};
    const uint32_t w = static_cast<uint32_t>(c.tex_w);
    if (s.group != UNTEXTURED) {
        // Rows of one shape mostly share their length: divide once for them.
        if (s.u_steps != n + 1) {
            s.u_steps = n + 1;
            s.u_whole = c.tex_w / (n + 1);
            s.u_part = c.tex_w % (n + 1);
        }
        su.start_with(c.tex_w, n + 1, s.u_whole, s.u_part, j0);
    }
    switch (s.group) {
    case UNTEXTURED: span_run<UNTEXTURED>(s, p, dx, dy, n, j0, j1, su, g, 0); return;
    case TEX_BANK4:
        span_run<TEX_BANK4>(s, p, dx, dy, n, j0, j1, su, g, w / 2 * v + c.tex_base);
        return;
    case TEX_LUT4:
        span_run<TEX_LUT4>(s, p, dx, dy, n, j0, j1, su, g, w / 2 * v + c.tex_base);
        return;
    case TEX_BYTE: span_run<TEX_BYTE>(s, p, dx, dy, n, j0, j1, su, g, w * v + c.tex_base); return;
    default: span_run<TEX_RGB>(s, p, dx, dy, n, j0, j1, su, g, 2 * w * v + c.tex_base); return;
    }
}

// True when no dot near the convex hull of the four points (within 4 in each
// coordinate) lies in the box: separating axes are the box's own and the normals
// of every pair of points, which include the hull's edges.
bool hull_misses(const point p[4], const clip_box &b0) {
    constexpr int64_t MARGIN = 4;
    const clip_box b{b0.x0 - MARGIN, b0.x1 + MARGIN, b0.y0 - MARGIN, b0.y1 + MARGIN};
    int64_t x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (int k = 1; k < 4; k++) {
        x0 = std::min<int64_t>(x0, p[k].x);
        x1 = std::max<int64_t>(x1, p[k].x);
        y0 = std::min<int64_t>(y0, p[k].y);
        y1 = std::max<int64_t>(y1, p[k].y);
    }
    if (x1 < b.x0 || x0 > b.x1 || y1 < b.y0 || y0 > b.y1) return true;
    // Inside the box: nothing to separate.
    if (x0 >= b.x0 && x1 <= b.x1 && y0 >= b.y0 && y1 <= b.y1) return false;
    for (int k = 0; k < 4; k++)
        for (int l = k + 1; l < 4; l++) {
            const int64_t nx = int64_t(p[k].y) - p[l].y, ny = int64_t(p[l].x) - p[k].x;
            if (nx == 0 && ny == 0) continue;
            int64_t lo = nx * p[0].x + ny * p[0].y, hi = lo;
            for (int q = 1; q < 4; q++) {
                const int64_t v = nx * p[q].x + ny * p[q].y;
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            const int64_t c[4] = {nx * b.x0 + ny * b.y0, nx * b.x1 + ny * b.y0,
                                  nx * b.x0 + ny * b.y1, nx * b.x1 + ny * b.y1};
            if (hi < std::min({c[0], c[1], c[2], c[3]}) || lo > std::max({c[0], c[1], c[2], c[3]}))
                return true;
        }
    return false;
}

// The rows of one quad: row i runs from A + (D - A) * i / R to B + (C - B) * i / R.
// Why whole runs of rows can be left out: a row's end lies within 1 (in each
// coordinate) of the straight edge, so the ends of rows i0..i1 lie within 2 of the
// segment between the ends of rows i0 and i1, and every dot of those rows lies
// within 2 of its row (a dot on the line within 1, the dot a diagonal step adds
// within 2), hence within 4 of the hull of the four outer row ends.
struct quad_rows {
    const shape &s;
    point a, b;
    int64_t ldx, ldy, rdx, rdy, r;
    bool textured, vflip;
    const shade *corner; // Gouraud colours of A, B, C, D

    static int32_t along(int32_t from, int64_t d, int64_t i, int64_t r) {
        return from + static_cast<int32_t>(r ? d * i / r : 0);
    }
    point left(int64_t i) const { return {along(a.x, ldx, i, r), along(a.y, ldy, i, r)}; }
    point right(int64_t i) const { return {along(b.x, rdx, i, r), along(b.y, rdy, i, r)}; }

    // Rows i0..i1, their ends stepped like the dots of a span (each edge moves at
    // most R in any coordinate, so one step never moves an end by more than 1).
    void rows(int64_t i0, int64_t i1) const {
        stepper lx, ly, rx, ry;
        lx.start(a.x, ldx, r, i0);
        ly.start(a.y, ldy, r, i0);
        rx.start(b.x, rdx, r, i0);
        ry.start(b.y, rdy, r, i0);
        texel_stepper sv{};
        const int32_t h = s.c.tex_h;
        if (textured) sv.start(h, r + 1, i0);
        for (int64_t i = i0; i <= i1; i++) {
            uint32_t v = 0;
            if (textured) {
                v = static_cast<uint32_t>(vflip ? h - 1 - sv.q : sv.q);
                sv.next();
            }
            const point from{lx.value(), ly.value()}, to{rx.value(), ry.value()};
            if (s.shaded)
                draw_span(s, from, to, v,
                          {shade_along(corner[0], corner[3], i, r),
                           shade_along(corner[1], corner[2], i, r)});
            else
                draw_span(s, from, to, v, NO_SHADES);
            lx.next();
            ly.next();
            rx.next();
            ry.next();
        }
    }

    void walk(int64_t i0, int64_t i1) const {
        const draw_ctx &c = s.c;
        if (c.budget <= 0) return;
        c.budget--;
        const point p[4] = {left(i0), right(i0), right(i1), left(i1)};
        if (hull_misses(p, s.box)) return;
        if (i1 - i0 < 32) {
            rows(i0, i1);
            return;
        }
        const int64_t mid = i0 + (i1 - i0) / 2;
        walk(i0, mid);
        walk(mid + 1, i1);
    }
};

// Upright rectangles whose dots land (sprites drawn level, axis-aligned polygons):
// every row is level and as long as the others, so the rows and dots inside the box
// and the texel steps are found once for the whole shape. Row i is line A.y +- i,
// from A.x to B.x, as in the row walk.
template <int G>
void rect_rows(const shape &s, point a, point b, point d, bool vflip, const shade corner[4]) {
    const draw_ctx &c = s.c;
    const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(d.y) - a.y;
    const int64_t n = std::llabs(dx), r = std::llabs(dy);
    int64_t i0, i1, j0, j1;
    if (!step_range(a.y, dy, r, s.box.y0, s.box.y1, i0, i1) ||
        !step_range(a.x, dx, n, s.box.x0, s.box.x1, j0, j1))
        return;
    const int ystep = dy < 0 ? -1 : 1, xstep = dx < 0 ? -1 : 1;
    texel_stepper su{}, sv{};
    uint32_t line_bytes = 0;
    if constexpr (G != UNTEXTURED) {
        su.start(c.tex_w, n + 1, j0);
        sv.start(c.tex_h, r + 1, i0);
        const uint32_t w = static_cast<uint32_t>(c.tex_w);
        line_bytes = G == TEX_RGB ? 2 * w : G == TEX_BYTE ? w : w / 2;
    }
    texture_line t = line_of(s, 0, n);
    for (int64_t i = i0; i <= i1; i++) {
        if (c.budget <= 0) return;
        c.budget -= j1 - j0 + 2;
        uint32_t v = 0;
        if constexpr (G != UNTEXTURED) {
            v = static_cast<uint32_t>(vflip ? c.tex_h - 1 - sv.q : sv.q);
            sv.next();
        }
        const point p{a.x, a.y + ystep * static_cast<int32_t>(i)};
        t.at = line_bytes * v + c.tex_base;
        if (s.shaded)
            level_span<G>(s, p, xstep, n, j0, j1, su,
                          {shade_along(corner[0], corner[3], i, r),
                           shade_along(corner[1], corner[2], i, r)},
                          t);
        else
            level_span<G>(s, p, xstep, n, j0, j1, su, NO_SHADES, t);
    }
}

// True when the quad was an upright rectangle and drawn as one.
bool draw_rect(const shape &s, point a, point b, point cc, point d, bool vflip,
               const shade corner[4]) {
    if (!s.lands || a.y != b.y || d.y != cc.y || a.x != d.x || b.x != cc.x) return false;
    switch (s.group) {
    case UNTEXTURED: rect_rows<UNTEXTURED>(s, a, b, d, vflip, corner); break;
    case TEX_BANK4: rect_rows<TEX_BANK4>(s, a, b, d, vflip, corner); break;
    case TEX_LUT4: rect_rows<TEX_LUT4>(s, a, b, d, vflip, corner); break;
    case TEX_BYTE: rect_rows<TEX_BYTE>(s, a, b, d, vflip, corner); break;
    default: rect_rows<TEX_RGB>(s, a, b, d, vflip, corner); break;
    }
    return true;
}

// Quadrilateral fill for sprites and polygons: rows from A-D to B-C.
void draw_quad(const draw_ctx &c, point a, point b, point cc, point d, bool textured, bool hflip,
               bool vflip, const shade corner[4]) {
    const shape s = make_shape(c, textured, hflip);
    if (s.box.x0 > s.box.x1 || s.box.y0 > s.box.y1) return;
    if (draw_rect(s, a, b, cc, d, vflip, corner)) return;
    const int64_t ldx = int64_t(d.x) - a.x, ldy = int64_t(d.y) - a.y;
    const int64_t rdx = int64_t(cc.x) - b.x, rdy = int64_t(cc.y) - b.y;
    const int64_t r =
        std::max({std::llabs(rdy), std::llabs(rdx), std::llabs(ldy), std::llabs(ldx)});
    const quad_rows q{s, a, b, ldx, ldy, rdx, rdy, r, textured, vflip, corner};
    q.walk(0, r);
}

void draw_line(const draw_ctx &c, point p, point q, const span_shades &g) {
    draw_span(make_shape(c, false, false), p, q, 0, g);
}

int32_t s16(const uint8_t *p) {
    return static_cast<int16_t>(be16(p));
}

bool fb8_mode(const saturn *m) {
    return vdp1_reg(m, VDP1_TVMR) & TVMR_8BIT;
}

// Erase window of the draw framebuffer filled with EWDR.
void erase_draw_fb(saturn *m) {
    const uint16_t ewlr = vdp1_reg(m, VDP1_EWLR), ewrr = vdp1_reg(m, VDP1_EWRR);
    const uint16_t ewdr = vdp1_reg(m, VDP1_EWDR);
    const bool fb8 = fb8_mode(m);
    int32_t x1 = ((ewlr >> 9) & 0x3F) * 8, y1 = ewlr & 0x1FF;
    int32_t x3 = ((ewrr >> 9) & 0x7F) * 8;
    const int32_t last = std::min<int32_t>(ewrr & 0x1FF, VDP1_FB_LINES - 1);
    const int32_t width = fb8 ? VDP1_FB_WIDTH8 : VDP1_FB_WIDTH16;
    const int32_t s = m->vdp1.wide_offset;
    if (!fb8 && s != 0) {
        x1 = 0;
        x3 += 2 * s;
    }
    const int32_t end = std::min(x3, width);
    if (last < y1 || end <= x1) return;
    uint8_t *fb = vdp1_draw_fb(m);
    const uint8_t hi = static_cast<uint8_t>(ewdr >> 8), lo = static_cast<uint8_t>(ewdr);
    for (int32_t y = y1; y <= last; y++) {
        if (fb8) {
            uint8_t *row = fb + y * VDP1_FB_WIDTH8;
            for (int32_t x = x1; x < end; x++) row[x] = (x & 1) ? lo : hi;
        } else {
            uint8_t *row = fb + y * VDP1_FB_WIDTH16 * 2;
            for (int32_t x = x1; x < end; x++) {
                row[2 * x] = hi;
                row[2 * x + 1] = lo;
            }
        }
    }
}

// The framebuffer just drawn goes on display; the field that was shown is kept
// for weaving when it was an interlaced field.
void swap_fb(saturn *m) {
    vdp1_state &s = m->vdp1;
    const int32_t d = (s.fb_draw & 1) ^ 1;
    s.field_copy_line = s.fb_line[d];
    if (s.field_copy_line >= 0) memcpy(m->field_copy, m->vdp1_fb + d * VDP1_ONE_FB, VDP1_ONE_FB);
    s.fb_draw = d;
}

// ---- Commands ----------------------------------------------------------------------

// What a drawing command's dots are and how they are written, into the context.
void load_drawing_fields(draw_ctx &c, const uint8_t *e) {
    c.pmod = be16(e + CMD_PMOD);
    c.colr = be16(e + CMD_COLR);
    c.tex_base = uint32_t(be16(e + CMD_SRCA)) * 8;
    const uint16_t size = be16(e + CMD_SIZE);
    c.tex_w = ((size >> 8) & 0x3F) * 8;
    c.tex_h = size & 0xFF;
}

// The Gouraud table's colours of corners A-D (CMDGRDA).
void gouraud_colours(const draw_ctx &c, const uint8_t *e, shade g[4]) {
    const uint32_t grda = uint32_t(be16(e + CMD_GRDA)) * 8;
    for (uint32_t k = 0; k < 4; k++) g[k] = shade_of(be16(c.vram + ((grda + 2 * k) & VRAM_MASK)));
}

// Point (x, y) of a command in drawing coordinates.
point local(const draw_ctx &c, int32_t x, int32_t y) {
    return point{x + c.local_x, y + c.local_y};
}

// Vertex k (0-3: A-D) of entry e as written, and in drawing coordinates.
point vertex_as_written(const uint8_t *e, uint32_t k) {
    return point{s16(e + CMD_XA + 4 * k), s16(e + CMD_YA + 4 * k)};
}
point vertex(const draw_ctx &c, const uint8_t *e, uint32_t k) {
    const point p = vertex_as_written(e, k);
    return local(c, p.x, p.y);
}

// One axis of a scaled sprite from its zoom point mode: the point `at` is the
// shape's start (0 or 1), centre (2) or end (3), and len its size.
void zoom_span(int mode, int32_t at, int32_t len, int32_t &lo, int32_t &hi) {
    if (mode == 2) {
        lo = at - len / 2;
        hi = lo + len;
    } else if (mode == 3) {
        lo = at - len;
        hi = at;
    } else {
        lo = at;
        hi = at + len;
    }
}

void draw_normal_sprite(const draw_ctx &c, const uint8_t *e, uint16_t ctrl, const shade g[4]) {
    const point p = vertex(c, e, 0);
    const int32_t x2 = p.x + c.tex_w - 1, y2 = p.y + c.tex_h - 1;
    draw_quad(c, p, {x2, p.y}, {x2, y2}, {p.x, y2}, true, ctrl & CTRL_HFLIP, ctrl & CTRL_VFLIP, g);
}

// Without a zoom point the rectangle runs from A to C; with one, A is the zoom
// point and B the size.
void draw_scaled_sprite(const draw_ctx &c, const uint8_t *e, uint16_t ctrl, const shade g[4]) {
    const int zp = (ctrl >> CTRL_ZOOM_SHIFT) & 0xF;
    const point a = vertex_as_written(e, 0), b = vertex_as_written(e, 1);
    const point cc = vertex_as_written(e, 2);
    int32_t x1 = a.x, y1 = a.y, x2 = cc.x, y2 = cc.y;
    if (zp != 0) {
        zoom_span(zp & 3, a.x, b.x, x1, x2);
        zoom_span((zp >> 2) & 3, a.y, b.y, y1, y2);
    }
    draw_quad(c, local(c, x1, y1), local(c, x2, y1), local(c, x2, y2), local(c, x1, y2), true,
              ctrl & CTRL_HFLIP, ctrl & CTRL_VFLIP, g);
}

// The quad A-B-C-D of a distorted sprite or polygon (which has no flips).
void draw_corners(const draw_ctx &c, const uint8_t *e, bool textured, uint16_t ctrl,
                  const shade g[4]) {
    draw_quad(c, vertex(c, e, 0), vertex(c, e, 1), vertex(c, e, 2), vertex(c, e, 3), textured,
              textured && (ctrl & CTRL_HFLIP), textured && (ctrl & CTRL_VFLIP), g);
}

// Lines A-B, B-C, C-D and D-A (`edges` 4), or A-B alone (1).
void draw_edges(const draw_ctx &c, const uint8_t *e, uint32_t edges, const shade g[4]) {
    for (uint32_t k = 0; k < edges; k++) {
        const uint32_t n = (k + 1) & 3;
        draw_line(c, vertex(c, e, k), vertex(c, e, n), {shade_at(g[k]), shade_at(g[n])});
    }
}

// A drawing command (VDP1_KINDS[kind].draws).
void draw_command(draw_ctx &c, const uint8_t *e, int kind) {
    load_drawing_fields(c, e);
    const uint16_t ctrl = be16(e + CMD_CTRL);
    const bool has_texture = c.tex_w != 0 && c.tex_h != 0;
    shade g[4];
    gouraud_colours(c, e, g);
    switch (kind) {
    case KIND_NORMAL:
        if (has_texture) draw_normal_sprite(c, e, ctrl, g);
        break;
    case KIND_SCALED:
        if (has_texture) draw_scaled_sprite(c, e, ctrl, g);
        break;
    case KIND_DISTORTED:
        if (has_texture) draw_corners(c, e, true, ctrl, g);
        break;
    case KIND_POLYGON: draw_corners(c, e, false, ctrl, g); break;
    case KIND_POLYLINE: draw_edges(c, e, 4, g); break;
    case KIND_LINE: draw_edges(c, e, 1, g); break;
    default: break;
    }
}

// A command that sets the clip rectangles or local coordinates; other kinds are
// logged once each and skipped.
void set_command(saturn *m, draw_ctx &c, const uint8_t *e, int kind) {
    const int32_t xa = s16(e + CMD_XA), ya = s16(e + CMD_YA);
    const int32_t xc = s16(e + CMD_XC), yc = s16(e + CMD_YC);
    switch (kind) {
    case KIND_USER_CLIP:
        c.ux1 = xa;
        c.uy1 = ya;
        c.ux2 = xc;
        c.uy2 = yc;
        break;
    case KIND_SYSTEM_CLIP:
        c.sys_x = xc;
        c.sys_y = yc;
        break;
    case KIND_LOCAL:
        c.local_x = xa;
        c.local_y = ya;
        break;
    default:
        // Guest tables with stray kinds are common while a game builds them; say so once.
        if (!(m->vdp1.unknown_logged & (1u << kind))) {
            m->vdp1.unknown_logged |= static_cast<uint16_t>(1u << kind);
            log_msg(LOG_DEBUG, SUB_VDP1, "unknown command %X", kind);
        }
        break;
    }
}

// Acts on one command of a draw.
void run_command(saturn *m, draw_ctx &c, const uint8_t *e, int kind) {
    if (VDP1_KINDS[kind].draws)
        draw_command(c, e, kind);
    else
        set_command(m, c, e, kind);
}

} // namespace

void vdp1_init(saturn *m) {
    m->vdp1.fb_line[0] = m->vdp1.fb_line[1] = -1;
    m->vdp1.field_copy_line = -1;
}

uint16_t vdp1_reg(const saturn *m, uint32_t r) {
    return be16(m->vdp1.vdp1_regs + (r & 0x1E));
}

void vdp1_draw(saturn *m) {
    vdp1_state &s = m->vdp1;
    const uint16_t fbcr = vdp1_reg(m, VDP1_FBCR);
    draw_ctx c{};
    c.fb = vdp1_draw_fb(m);
    c.vram = m->vdp1_vram;
    c.fb8 = fb8_mode(m);
    c.sys_x = c.fb8 ? VDP1_FB_WIDTH8 - 1 : VDP1_FB_WIDTH16 - 1;
    c.sys_y = (fbcr & FBCR_DIE) ? 511 : 255;
    c.ux2 = c.sys_x;
    c.uy2 = c.sys_y;
    c.line = (fbcr & FBCR_DIE) ? ((fbcr & FBCR_DIL) ? 1 : 0) : -1;
    c.eos = (fbcr & FBCR_EOS) ? 1 : 0;
    c.shift = c.fb8 ? 0 : s.wide_offset;
    c.budget = DRAW_BUDGET;
    s.fb_line[s.fb_draw & 1] = c.line;
    s.fb_wide[s.fb_draw & 1] = c.shift;
    s.draw_commands = 0;

    uint32_t addr = 0, ret = 0;
    bool in_call = false;
    int32_t processed = 0;
    for (;;) {
        const uint32_t at = addr & (VDP1_VRAM_SIZE - CMD_ENTRY_SIZE);
        const uint8_t *e = m->vdp1_vram + at;
        const uint16_t ctrl = be16(e + CMD_CTRL);
        if (ctrl & CTRL_END) break;
        const uint32_t next = at + CMD_ENTRY_SIZE;
        if (!(ctrl & CTRL_SKIP)) {
            const int kind = ctrl & CTRL_KIND;
            s.draw_commands++;
            if (VDP1_KINDS[kind].draws) {
                const uint16_t pmod = be16(e + CMD_PMOD);
                s.cc_mode_count[pmod & PMOD_CC]++;
                if (pmod & PMOD_MESH) s.mesh_count++;
            }
            run_command(m, c, e, kind);
        }
        const uint32_t link = uint32_t(be16(e + CMD_LINK)) * 8;
        switch ((ctrl >> CTRL_JUMP_SHIFT) & 3) {
        case JUMP_NEXT: addr = next; break;
        case JUMP_TO: addr = link; break;
        case JUMP_CALL:
            if (!in_call) {
                ret = next;
                in_call = true;
            }
            addr = link;
            break;
        case JUMP_RETURN:
            if (in_call) {
                addr = ret;
                in_call = false;
            } else {
                addr = next;
            }
            break;
        }
        if (++processed >= VDP1_COMMAND_LIMIT) break;
    }
    if (c.budget <= 0) log_msg(LOG_DEBUG, SUB_VDP1, "draw: dot budget spent, later shapes dropped");
    log_msg(LOG_DEBUG, SUB_VDP1, "draw: %d commands", processed);
}

void vdp1_frame_end(saturn *m) {
    vdp1_state &s = m->vdp1;
    const uint16_t fbcr = vdp1_reg(m, VDP1_FBCR);
    if (!(fbcr & FBCR_FCM)) {
        swap_fb(m);
        erase_draw_fb(m);
    } else if (fbcr & FBCR_FCT) {
        swap_fb(m);
        if (s.erase_pending || (vdp1_reg(m, VDP1_TVMR) & TVMR_VBE)) erase_draw_fb(m);
        put_be16(s.vdp1_regs + VDP1_FBCR, static_cast<uint16_t>(fbcr & ~FBCR_FCT));
        s.erase_pending = false;
    } else if (s.erase_pending) {
        erase_draw_fb(m);
        s.erase_pending = false;
    }
}

void vdp1_fbcr_write(saturn *m) {
    if ((vdp1_reg(m, VDP1_FBCR) & (FBCR_FCM | FBCR_FCT)) == FBCR_FCM) m->vdp1.erase_pending = true;
}

uint8_t *vdp1_draw_fb(saturn *m) {
    return m->vdp1_fb + (m->vdp1.fb_draw & 1) * VDP1_ONE_FB;
}

uint8_t *vdp1_display_fb(saturn *m) {
    return m->vdp1_fb + ((m->vdp1.fb_draw & 1) ^ 1) * VDP1_ONE_FB;
}
