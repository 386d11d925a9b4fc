// The rotation screens RBG0 and RBG1.
//
// Each screen dot (x, y) is carried onto the screen's map by a rotation
// parameter set (A or B), read from its table in VRAM:
//   Xsp = A (Xst + dXst y - Px) + B (Yst + dYst y - Py) + C (Zst - Pz)
//   Ysp = D (...)               + E (...)               + F (...)
//   Xp  = A (Px - Cx) + B (Py - Cy) + C (Pz - Cz) + Cx + Mx   (Yp with D, E, F, Cy, My)
//   dX  = A dX + B dY,  dY = D dX + E dY      (the per-dot changes)
//   X   = kx (Xsp + dX x) + Xp,  Y = ky (Ysp + dY x) + Yp
// A coefficient table entry (at KAst + dKAst y + dKAx x) may stand in for kx,
// ky, both, or Xp, make the dot transparent and give its line colour. The map is
// 4 x 4 planes (A-P); outside it the screen-over mode repeats the map, repeats
// one character, or shows nothing (mode 3: nothing outside 512 x 512 dots).
// Coordinates keep 10 fraction bits and k values 16, as the table gives them;
// each product is cut back to 10 fraction bits by a floor shift.
//
// RBG1 uses parameter set B and NBG0's character, priority and colour settings,
// in NBG0's place; RBG0 then uses set A alone.
#include <algorithm>

#include "saturn/saturn.h"
#include "video/vdp2_scene.h"

namespace vdp2_draw {

namespace {

constexpr uint16_t NO_LINE_COLOUR = 0xFFFF;
constexpr uint32_t COEF_CRAM = 0x800; // coefficients in colour RAM: its upper half

// Bits hi..lo of w as a signed number.
int64_t sfield(uint32_t w, int hi, int lo) {
    const int width = hi - lo + 1;
    const int64_t v = int64_t((uint64_t(w) >> lo) & ((uint64_t(1) << width) - 1));
    return v >> (width - 1) & 1 ? v - (int64_t(1) << width) : v;
}

uint32_t long_at(const scene &s, uint32_t a) {
    return be32(v32(s, a));
}

void read_table(const scene &s, uint32_t base, rot_params &p) {
    auto L = [&](uint32_t off) { return long_at(s, base + off); };
    auto W14 = [&](uint32_t off) { return sfield(v16(s, base + off), 13, 0); };
    p.xst = sfield(L(VDP2_RP_XST), 28, 6);
    p.yst = sfield(L(VDP2_RP_XST + 4), 28, 6);
    p.zst = sfield(L(VDP2_RP_XST + 8), 28, 6);
    p.dxst = sfield(L(VDP2_RP_DXST), 18, 6);
    p.dyst = sfield(L(VDP2_RP_DXST + 4), 18, 6);
    const int64_t dx = sfield(L(VDP2_RP_DX), 18, 6), dy = sfield(L(VDP2_RP_DX + 4), 18, 6);
    int64_t *m[6] = {&p.a, &p.b, &p.c, &p.d, &p.e, &p.f};
    for (uint32_t i = 0; i < 6; i++) *m[i] = sfield(L(VDP2_RP_A + 4 * i), 19, 6);
    p.px = W14(VDP2_RP_PX), p.py = W14(VDP2_RP_PX + 2), p.pz = W14(VDP2_RP_PX + 4);
    const int64_t cx = W14(VDP2_RP_CX), cy = W14(VDP2_RP_CX + 2), cz = W14(VDP2_RP_CX + 4);
    const int64_t mx = sfield(L(VDP2_RP_MX), 29, 6), my = sfield(L(VDP2_RP_MX + 4), 29, 6);
    p.kx = sfield(L(VDP2_RP_KX), 23, 0);
    p.ky = sfield(L(VDP2_RP_KX + 4), 23, 0);
    p.kast = int64_t(L(VDP2_RP_KAST) >> 6);
    p.dkast = sfield(L(VDP2_RP_DKAST), 25, 6);
    p.dkax = sfield(L(VDP2_RP_DKAX), 25, 6);
    p.xp = p.a * (p.px - cx) + p.b * (p.py - cy) + p.c * (p.pz - cz) + cx * 1024 + mx;
    p.yp = p.d * (p.px - cx) + p.e * (p.py - cy) + p.f * (p.pz - cz) + cy * 1024 + my;
    p.hx = (p.a * dx + p.b * dy) >> 10;
    p.hy = (p.d * dx + p.e * dy) >> 10;
}

void read_coefficient_setup(const scene &s, int set, rot_params &p) {
    const uint16_t kt = reg(s, VDP2_KTCTL) >> (8 * set);
    p.k_on = kt & KTCTL_ON;
    p.k_word = kt & KTCTL_WORD;
    p.k_mode = (kt & KTCTL_MODE) >> KTCTL_MODE_SHIFT;
    p.k_lc = (kt & KTCTL_LC) && !p.k_word;
    p.k_base = uint32_t((reg(s, VDP2_KTAOF) >> (8 * set)) & 7) << 16;
}

// The map of parameter set `set` as layer l reads it.
void read_map(const scene &s, int set, const layer &l, rot_params &p) {
    const uint16_t plsz = reg(s, VDP2_PLSZ);
    const int size = (plsz >> (8 + 4 * set)) & 3;
    p.over = (plsz >> (10 + 4 * set)) & 3;
    p.pw = size & 1 ? 2 : 1;
    p.ph = size & 2 ? 2 : 1;
    const int pages_log2 = (p.pw == 2) + (p.ph == 2);
    const uint32_t map_off = (reg(s, VDP2_MPOFR) >> (4 * set)) & 7;
    const uint32_t plane_bytes = l.page_bytes << pages_log2;
    const uint32_t regs = set ? VDP2_MPABRB : VDP2_MPABRA;
    for (uint32_t q = 0; q < 16; q++) {
        const uint16_t w = reg(s, regs + 2 * (q / 2));
        const uint32_t field = (q & 1 ? w >> 8 : w) & 0x3Fu;
        p.plane_addr[q] = (((map_off * 64) | field) >> pages_log2) * plane_bytes & VRAM_MASK;
    }
    p.over_name = reg(s, set ? VDP2_OVPNRB : VDP2_OVPNRA);
    p.bmp_base = map_off * 0x20000;
}

// RBG0's own character, priority and colour settings.
void rbg0_layer(const scene &s, layer &l) {
    const uint16_t bgon = reg(s, VDP2_BGON), chctlb = reg(s, VDP2_CHCTLB),
                   bmpnb = reg(s, VDP2_BMPNB), pncr = reg(s, VDP2_PNCR);
    l = layer{};
    l.on = bgon & BGON_RBG0;
    l.shown0 = bgon & BGON_RBG0_SHOWN0;
    l.bitmap = chctlb & CHCTLB_R0_BITMAP;
    l.big_chars = chctlb & CHCTLB_R0_BIG;
    l.colours = std::min((chctlb >> CHCTLB_R0_COLOURS_SHIFT) & 7, 4);
    l.bmp_w = 512;
    l.bmp_h = chctlb & CHCTLB_R0_512 ? 512 : 256;
    l.bmp_palette = bmpnb & 7;
    l.bmp_sp = bmpnb & BMPNB_R0_SP;
    l.bmp_scc = bmpnb & BMPNB_R0_SCC;
    l.two_word = !(pncr & 0x8000);
    l.supp_mode = pncr & 0x4000;
    l.supp = pncr & 0x3FF;
    l.page_bytes = l.two_word ? (l.big_chars ? 0x1000 : 0x4000) : (l.big_chars ? 0x800 : 0x2000);
    l.prio = reg(s, VDP2_PRIR) & 7;
    l.cram_off = (reg(s, VDP2_CRAOFB) & 7) * 256;
    l.sp_mode = (reg(s, VDP2_SFPRMD) >> RBG0_SPECIAL_SHIFT) & 3;
    l.top_number = l.prio | (l.sp_mode ? 1 : 0);
    const uint16_t sfcode = reg(s, VDP2_SFCODE);
    l.sf_code = static_cast<uint8_t>(reg(s, VDP2_SFSEL) >> RBG0_BIT & 1 ? sfcode >> 8 : sfcode);
    l.cc_mode = (reg(s, VDP2_SFCCMD) >> RBG0_SPECIAL_SHIFT) & 3;
    l.cc_on = reg(s, VDP2_CCCTL) >> RBG0_BIT & 1;
    l.per_dot = l.sp_mode == 2 || (l.cc_on && l.cc_mode >= 2);
    l.ratio = reg(s, VDP2_CCRR) & 31;
    l.wctl = static_cast<uint8_t>(reg(s, VDP2_WCTLC));
    l.rot = reg(s, VDP2_RPMD) & 3;
}

// ---- per line and per dot ----

// A parameter set's state for one line.
struct line_state {
    int64_t xsp, ysp; // before scaling, 10 fraction bits
    int64_t ka;       // coefficient table position, 10 fraction bits
    int64_t kx, ky, xp;
    bool clear;   // the line's coefficient is transparent
    bool per_dot; // the coefficient changes along the line
    uint16_t lc;  // the line's coefficient line colour
};

uint32_t coefficient_at(const scene &s, uint32_t byte, bool word) {
    const uint8_t *p =
        s.coef_in_cram ? s.cram + COEF_CRAM + (byte & (COEF_CRAM - 1) & ~3u) : v32(s, byte);
    if (!word) return be32(p);
    return be16(p + (byte & 2));
}

// Reads the coefficient at table position ka and puts it where the mode says;
// false when it is transparent.
[[gnu::always_inline]] inline bool apply_coefficient(const scene &s, const rot_params &p,
                                                     int64_t ka, int64_t *kx, int64_t *ky,
                                                     int64_t *xp, uint16_t *lc) {
    const uint32_t entry = p.k_base + (uint32_t(ka >> 10) & 0xFFFF);
    const uint32_t w = coefficient_at(s, entry * (p.k_word ? 2 : 4), p.k_word);
    int64_t k16, k10;
    if (p.k_word) {
        if (w & 0x8000) return false;
        k10 = sfield(w, 14, 0);
        k16 = k10 * 64;
    } else {
        if (w & 0x80000000u) return false;
        k16 = k10 = sfield(w, 23, 0);
        if (p.k_lc) *lc = uint16_t(w >> 24 & 0x7F);
    }
    switch (p.k_mode) {
    case 0: *kx = *ky = k16; break;
    case 1: *kx = k16; break;
    case 2: *ky = k16; break;
    default: *xp = k10; break;
    }
    return true;
}

line_state line_setup(const scene &s, const rot_params &p, int y) {
    line_state st{};
    const int64_t xs = p.xst + p.dxst * y - p.px * 1024;
    const int64_t ys = p.yst + p.dyst * y - p.py * 1024;
    const int64_t zs = p.zst - p.pz * 1024;
    st.xsp = (p.a * xs + p.b * ys + p.c * zs) >> 10;
    st.ysp = (p.d * xs + p.e * ys + p.f * zs) >> 10;
    st.kx = p.kx;
    st.ky = p.ky;
    st.xp = p.xp;
    st.lc = NO_LINE_COLOUR;
    st.ka = p.kast + p.dkast * y;
    st.per_dot = p.k_on && p.dkax != 0;
    if (p.k_on && !st.per_dot)
        st.clear = !apply_coefficient(s, p, st.ka, &st.kx, &st.ky, &st.xp, &st.lc);
    return st;
}

// Map position (10 fraction bits) of screen column x; false where a coefficient
// makes the dot transparent.
[[gnu::always_inline]] inline bool map_point(const scene &s, const rot_params &p,
                                             const line_state &st, int x, int64_t *X, int64_t *Y,
                                             uint16_t *lc) {
    int64_t kx = st.kx, ky = st.ky, xp = st.xp;
    *lc = st.lc;
    if (st.per_dot) {
        if (!apply_coefficient(s, p, st.ka + p.dkax * x, &kx, &ky, &xp, lc)) return false;
    } else if (st.clear) {
        return false;
    }
    *X = ((kx * (st.xsp + p.hx * x)) >> 16) + xp;
    *Y = ((ky * (st.ysp + p.hy * x)) >> 16) + p.yp;
    return true;
}

// Where the pattern name of map dot (X, Y) lies on a 4 x 4 plane map.
uint32_t name_address(const layer &l, const rot_params &p, uint32_t X, uint32_t Y, uint32_t *i,
                      uint32_t *j) {
    const uint32_t sx = 9 + uint32_t(p.pw - 1), sy = 9 + uint32_t(p.ph - 1);
    const uint32_t plane = (X >> sx) + 4 * (Y >> sy);
    const uint32_t px = X & ((1u << sx) - 1), py = Y & ((1u << sy) - 1);
    return p.plane_addr[plane & 15] + name_in_plane(l, p.pw, px, py, i, j);
}

dot bitmap_sample(const scene &s, const layer &l, const rot_params &p, int64_t ix, int64_t iy) {
    const bool outside = ix < 0 || iy < 0 || ix >= l.bmp_w || iy >= l.bmp_h;
    if ((p.over == 2 && outside) || (p.over == 3 && (ix < 0 || iy < 0 || ix >= 512 || iy >= 512)))
        return dot{};
    return bitmap_at(s, l, p.bmp_base, uint32_t(ix) & uint32_t(l.bmp_w - 1),
                     uint32_t(iy) & uint32_t(l.bmp_h - 1));
}

// The dot of the screen at map position (X, Y), after screen-over.
dot sample(const scene &s, const layer &l, const rot_params &p, int64_t X, int64_t Y,
           name_cache &nc) {
    const int64_t ix = X >> 10, iy = Y >> 10;
    if (l.bitmap) return bitmap_sample(s, l, p, ix, iy);
    const int64_t mw = int64_t(p.pw) << 11, mh = int64_t(p.ph) << 11;
    const bool outside = ix < 0 || iy < 0 || ix >= mw || iy >= mh;
    if (outside && p.over == 2) return dot{};
    if (p.over == 3 && (ix < 0 || iy < 0 || ix >= 512 || iy >= 512)) return dot{};
    if (outside && p.over == 1) {
        const uint32_t v = l.big_chars ? 16 : 8;
        return cell_dot(s, l, decode_one_word(l, p.over_name), uint32_t(ix) & (v - 1),
                        uint32_t(iy) & (v - 1));
    }
    uint32_t i, j;
    const uint32_t addr = name_address(l, p, uint32_t(ix) & uint32_t(mw - 1),
                                       uint32_t(iy) & uint32_t(mh - 1), &i, &j);
    if (addr != nc.addr) {
        nc.ni = decode_name(s, l, addr);
        nc.addr = addr;
    }
    return cell_dot(s, l, nc.ni, i, j);
}

// A character's dots as a line run needs them: data base, flips, and the colour
// RAM base, priority and colour calculation every opaque dot of it takes.
struct run_name {
    uint32_t data;
    bool hflip, vflip;
    uint32_t colour_base;
    uint8_t prio, shown;
    bool cc;
};

run_name run_name_of(const layer &l, const name_info &ni) {
    dot probe{};
    probe.opaque = true;
    probe.sp = ni.sp;
    probe.scc = ni.scc;
    const uint8_t prio = uint8_t(dot_priority(l, probe));
    return {ni.chr * 32,
            ni.hflip,
            ni.vflip,
            ni.palette + l.cram_off,
            prio,
            uint8_t(l.shown0 ? prio : 0),
            dot_cc(l, probe)};
}

// A line of a cell screen under one parameter set whose scale holds for the whole
// line: the map position advances by a fixed step, and each character's name is
// decoded once for the dots that fall on it. Screen-over modes 1-3 send the dots
// outside the map to the general path.
template <int MODE>
void cell_line_fast(const scene &s, const layer &l, const rot_params &p, const line_state &st,
                    int x0, int n, line_dot *out, const uint16_t *open) {
    const int64_t mw = int64_t(p.pw) << 11, mh = int64_t(p.ph) << 11;
    const uint32_t v = l.big_chars ? 16 : 8;
    // kx (Xsp + dX x) is kept whole (26 fraction bits) and stepped by kx dX.
    int64_t ax = st.kx * (st.xsp + p.hx * x0), ay = st.ky * (st.ysp + p.hy * x0);
    const int64_t sx = st.kx * p.hx, sy = st.ky * p.hy;
    name_cache nc;
    run_name rn{};
    for (int c = 0; c < n; c++, ax += sx, ay += sy) {
        if (open && open[c + 1] == open[c]) continue;
        const int64_t X = (ax >> 16) + st.xp, Y = (ay >> 16) + p.yp;
        const int64_t ix = X >> 10, iy = Y >> 10;
        if (p.over != 0 && (ix < 0 || iy < 0 || ix >= mw || iy >= mh || p.over == 3)) {
            name_cache other;
            out[c] = to_line_dot(l, sample(s, l, p, X, Y, other));
            continue;
        }
        uint32_t i, j;
        const uint32_t addr = name_address(l, p, uint32_t(ix) & uint32_t(mw - 1),
                                           uint32_t(iy) & uint32_t(mh - 1), &i, &j);
        if (addr != nc.addr) {
            nc.addr = addr;
            rn = run_name_of(l, decode_name(s, l, addr));
        }
        if (rn.hflip) i = v - 1 - i;
        if (rn.vflip) j = v - 1 - j;
        const uint32_t data = rn.data + (i / 8 + 2 * (j / 8)) * CELL_BYTES[MODE];
        const raw_dot r = read_dot(s, MODE, data, (i & 7) + 8 * (j & 7));
        const uint32_t colour = MODE >= 3 ? r.color : cram_color(s, r.code + rn.colour_base);
        out[c] = {colour, r.opaque ? rn.prio : rn.shown, rn.cc};
    }
}

using fast_fn = void (*)(const scene &, const layer &, const rot_params &, const line_state &, int,
                         int, line_dot *, const uint16_t *);
constexpr fast_fn FAST_LINES[5] = {cell_line_fast<0>, cell_line_fast<1>, cell_line_fast<2>,
                                   cell_line_fast<3>, cell_line_fast<4>};

// Whether line y can take cell_line_fast: one parameter set, a scale for the
// whole line, cells, no per-dot special priority or colour calculation, no mosaic.
bool fast_line(const layer &l, const line_state &st) {
    return (l.rot == 0 || l.rot == 1) && !st.per_dot && !l.bitmap && !l.per_dot && l.mosaic_w == 1;
}

} // namespace

void rot_setup(scene &s) {
    layer &r0 = s.L[RBG0];
    rbg0_layer(s, r0);
    const bool rbg1 = reg(s, VDP2_BGON) & BGON_RBG1;
    if (rbg1) {
        layer &r1 = s.L[0];
        r1.on = true;
        r1.bitmap = false;
        r1.rot = 1;
        r0.rot = 0;
    }
    s.coef_in_cram = reg(s, VDP2_RAMCTL) & RAMCTL_CRKTE;
    if (!r0.on && !rbg1) return;
    const uint32_t base = table_address(s, VDP2_RPTAU) & ~VDP2_RP_B_OFFSET;
    for (int set = 0; set < 2; set++) {
        rot_params &p = s.rp[set];
        read_table(s, base + VDP2_RP_B_OFFSET * uint32_t(set), p);
        read_coefficient_setup(s, set, p);
        read_map(s, set, set == 1 && rbg1 ? s.L[0] : r0, p);
    }
}

void rot_line(const scene &s, int k, int y, const uint8_t *use_b, line_dot *out, uint16_t *lc,
              const uint16_t *open) {
    const layer &l = s.L[k];
    const int mode = l.rot;
    line_state st[2];
    if (mode != 1) st[0] = line_setup(s, s.rp[0], y);
    if (mode != 0) st[1] = line_setup(s, s.rp[1], y);
    const int n = s.W + 2 * s.margin;
    const int set0 = mode == 1 ? 1 : 0;
    if (fast_line(l, st[set0])) {
        std::fill(lc, lc + n, st[set0].lc);
        if (st[set0].clear)
            std::fill(out, out + n, line_dot{0, 0, false});
        else
            FAST_LINES[l.colours](s, l, s.rp[set0], st[set0], -s.margin, n, out, open);
        return;
    }
    name_cache nc[2];
    // A mosaic block copies its first column, which must then be drawn.
    if (l.mosaic_w != 1) open = nullptr;
    for (int c = 0; c < n; c++) {
        if (open && open[c + 1] == open[c]) continue;
        const int x = mosaic_start(c - s.margin, l.mosaic_w);
        if (c > 0 && x == mosaic_start(c - 1 - s.margin, l.mosaic_w)) {
            out[c] = out[c - 1]; // inside a mosaic block
            lc[c] = lc[c - 1];
            continue;
        }
        int set = mode == 1 ? 1 : mode == 3 ? use_b[c] : 0;
        int64_t X, Y;
        bool ok = map_point(s, s.rp[set], st[set], x, &X, &Y, &lc[c]);
        if (!ok && mode == 2) {
            set = 1;
            ok = map_point(s, s.rp[1], st[1], x, &X, &Y, &lc[c]);
        }
        out[c] =
            ok ? to_line_dot(l, sample(s, l, s.rp[set], X, Y, nc[set])) : line_dot{0, 0, false};
    }
}

} // namespace vdp2_draw
