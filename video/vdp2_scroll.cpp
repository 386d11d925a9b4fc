// Normal backgrounds beyond whole-dot scrolling: the fractional scroll and zoom
// of NBG0 and NBG1, their line scroll and vertical cell scroll tables, and
// mosaic. A line that steps one map dot per column is drawn by vdp2.cpp's runs;
// any other is drawn here a dot at a time.
//
// Line scroll table (one group per 1 << n lines, from LSTA): a long for each of
// X, Y and the X increment that SCRCTL turns on, in that order. X and Y hold the
// integer in bits 26-16 and the fraction in 15-8; the increment its integer in
// 18-16 and fraction in 15-8. Vertical cell scroll table (from VCSTA): a long per
// 8-dot column of the screen in the Y form, NBG0's and NBG1's alternating when
// both use it.
#include <algorithm>

#include "saturn/saturn.h"
#include "video/vdp2_scene.h"

namespace vdp2_draw {

namespace {

constexpr uint32_t ONE = 0x100; // 1.0 with 8 fraction bits
constexpr uint32_t NBG_BLOCK = VDP2_SCXIN1 - VDP2_SCXIN0;

// An integer register and its fraction register (bits 15-8) as one 8-fraction-bit
// value, the integer `bits` wide.
uint32_t fixed_pair(const scene &s, uint32_t r, uint32_t bits) {
    return (uint32_t(reg(s, r)) & ((1u << bits) - 1)) << 8 | reg(s, r + 2) >> 8;
}

// A scroll table long: bits 26-8.
uint32_t scroll_entry(const scene &s, uint32_t a) {
    return (be32(v32(s, a)) >> 8) & 0x7FFFF;
}

// The largest X increment the layer may take: 1, 2 or 4 by ZMCTL, and never
// more than 2 for 256 colours or 1 for more.
uint32_t reduction_limit(const scene &s, int k, int colours) {
    const uint16_t z = reg(s, VDP2_ZMCTL) >> (8 * k);
    const uint32_t by_reg = z & ZMCTL_QUARTER ? 4 : z & ZMCTL_HALF ? 2 : 1;
    const uint32_t by_mode = colours == 0 ? 4 : colours == 1 ? 2 : 1;
    return std::min(by_reg, by_mode) * ONE;
}

void tables_setup(const scene &s, int k, nbg_scroll &sc) {
    const uint16_t all = reg(s, VDP2_SCRCTL);
    const uint16_t c = all >> (8 * k);
    sc.cell_y = c & SCRCTL_CELL_Y;
    sc.line_x = c & SCRCTL_LINE_X;
    sc.line_y = c & SCRCTL_LINE_Y;
    sc.line_zoom = c & SCRCTL_LINE_ZOOM;
    sc.line_shift = (c & SCRCTL_INTERVAL) >> SCRCTL_INTERVAL_SHIFT;
    sc.line_table = table_address(s, k ? VDP2_LSTA1U : VDP2_LSTA0U);
    sc.line_stride = 4 * (int(sc.line_x) + int(sc.line_y) + int(sc.line_zoom));
    const bool both = (all & SCRCTL_CELL_Y) && (all >> 8 & SCRCTL_CELL_Y);
    sc.cell_stride = both ? 8 : 4;
    sc.cell_table = table_address(s, VDP2_VCSTAU) + (k == 1 && both ? 4 : 0);
}

} // namespace

void scroll_setup(const scene &s, int k, layer &l) {
    nbg_scroll &sc = l.sc;
    sc = nbg_scroll{};
    sc.x = uint32_t(l.scx) << 8;
    sc.y = uint32_t(l.scy) << 8;
    sc.zx = sc.zy = sc.zx_limit = ONE;
    if (k >= 2) return;
    const uint32_t base = VDP2_SCXIN0 + NBG_BLOCK * uint32_t(k);
    const uint32_t zx_reg = base + (VDP2_ZMXIN0 - VDP2_SCXIN0);
    const uint32_t zy_reg = base + (VDP2_ZMYIN0 - VDP2_SCXIN0);
    sc.x = fixed_pair(s, base, 11);
    sc.y = fixed_pair(s, base + (VDP2_SCYIN0 - VDP2_SCXIN0), 11);
    sc.zx = fixed_pair(s, zx_reg, 3);
    sc.zy = fixed_pair(s, zy_reg, 3);
    if (sc.zx == 0) sc.zx = ONE;
    if (sc.zy == 0) sc.zy = ONE;
    sc.zx_limit = reduction_limit(s, k, l.colours);
    sc.zx = std::min(sc.zx, sc.zx_limit);
    tables_setup(s, k, sc);
}

nbg_line_pos nbg_line_start(const scene &s, const layer &l, int y) {
    const nbg_scroll &sc = l.sc;
    nbg_line_pos at{sc.x, sc.zx, 0};
    uint32_t yf = sc.y;
    if (sc.line_stride) {
        uint32_t a = sc.line_table + (uint32_t(y) >> sc.line_shift) * sc.line_stride;
        if (sc.line_x) at.x0 = scroll_entry(s, a), a += 4;
        if (sc.line_y) yf = scroll_entry(s, a), a += 4;
        if (sc.line_zoom) at.step = std::min(scroll_entry(s, a) & 0x7FF, sc.zx_limit);
    }
    at.y = (yf + uint32_t(y) * sc.zy) >> 8;
    return at;
}

void nbg_line_dotwise(const scene &s, const layer &l, const nbg_line_pos &at, int y,
                      line_dot *out) {
    const int n = s.W + 2 * s.margin;
    int last = 0;
    name_cache nc;
    for (int c = 0; c < n; c++) {
        const int x = mosaic_start(c - s.margin, l.mosaic_w);
        if (c > 0 && x == last) {
            out[c] = out[c - 1]; // inside a mosaic block
            continue;
        }
        last = x;
        const uint32_t X = (at.x0 + uint32_t(x) * at.step) >> 8;
        uint32_t Y = at.y;
        if (l.sc.cell_y) {
            const uint32_t column = uint32_t(std::max(x, 0)) >> 3;
            Y = (scroll_entry(s, l.sc.cell_table + column * l.sc.cell_stride) +
                 uint32_t(y) * l.sc.zy) >>
                8;
        }
        out[c] = to_line_dot(l, nbg_map_dot(s, l, X, Y, nc));
    }
}

} // namespace vdp2_draw
