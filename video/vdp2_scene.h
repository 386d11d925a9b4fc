// The VDP2 composition's working records, shared by the files that draw it:
// vdp2.cpp (layers set up, normal-scroll lines, composition), vdp2_scroll.cpp
// (NBG lines drawn dot by dot: zoom, line and vertical cell scroll, mosaic) and
// vdp2_rotation.cpp (RBG0 and RBG1), and vdp2_layer_dot.cpp (one layer's map on its
// own). Nothing here is for other modules.
#pragma once
#include <cstdint>

#include "app/bytes.h"
#include "video/vdp2.h"

struct saturn;

namespace vdp2_draw {

constexpr uint32_t VRAM_MASK = VDP2_VRAM_SIZE - 1;
constexpr int NBG_COUNT = 4;
constexpr int RBG0 = 4;         // layer index of RBG0 (RBG1 takes NBG0's, 0)
constexpr int LAYER_COUNT = 5;  // NBG0-3 and RBG0
constexpr int64_t NO_NAME = -1; // pattern name reported for bitmap dots

// Bytes of one 8 x 8 cell by colour mode (16, 256, 2048, 32K, 16M colours).
constexpr uint32_t CELL_BYTES[5] = {32, 64, 128, 128, 256};

inline uint32_t rgb15(uint16_t w) {
    uint32_t r = w & 31, g = (w >> 5) & 31, b = (w >> 10) & 31;
    r = r << 3 | r >> 2;
    g = g << 3 | g >> 2;
    b = b << 3 | b >> 2;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// A 24-bit colour: MSB flag byte, blue, green, red.
inline uint32_t rgb24(const uint8_t *p) {
    return 0xFF000000u | uint32_t(p[3]) << 16 | uint32_t(p[2]) << 8 | p[1];
}

// The scroll state of a normal background, in map dots with 8 fraction bits.
struct nbg_scroll {
    uint32_t x, y;     // scroll registers
    uint32_t zx, zy;   // increments per dot and per line
    uint32_t zx_limit; // the largest X increment allowed (reduction)
    bool line_x, line_y, line_zoom, cell_y;
    int line_shift;       // one table entry per 1 << line_shift lines
    uint32_t line_table;  // byte address of the line scroll table
    uint32_t line_stride; // bytes per entry group
    uint32_t cell_table;  // first vertical cell scroll entry of this layer
    uint32_t cell_stride; // bytes between columns
};

struct layer {
    bool on, shown0, bitmap, big_chars, two_word, supp_mode;
    int colours; // 0 16, 1 256, 2 2048, 3 32K RGB, 4 16M RGB
    int bmp_w, bmp_h;
    uint16_t supp;
    int pw, ph; // pages per plane across and down
    uint32_t plane_addr[4];
    uint32_t page_bytes;
    uint32_t bmp_base;
    uint32_t bmp_palette;
    bool bmp_sp, bmp_scc;
    int scx, scy; // integer scroll
    nbg_scroll sc;
    int mosaic_w, mosaic_h; // 1 when off
    int rot;                // rotation screen: parameter mode (RPMD form), else -1
    int prio;
    int top_number; // the highest priority a dot can take (bit 0 set by special priority)
    uint32_t cram_off;
    int sp_mode;
    uint8_t sf_code;
    bool cc_on; // CCCTL's bit for the layer
    int cc_mode;
    bool per_dot; // priority or colour calculation decided dot by dot
    int ratio;
    uint8_t wctl;
    int left, right; // margin-fill edges, NO_EDGE when none
};

// One rotation parameter set as read from its table, with what follows from it
// for the whole picture. Coordinates carry 10 fraction bits, k values 16.
struct rot_params {
    int64_t xst, yst, zst, dxst, dyst;
    int64_t a, b, c, d, e, f;
    int64_t px, py, pz;
    int64_t kx, ky;
    int64_t kast, dkast, dkax;
    int64_t xp, yp; // viewpoint after rotation and translation
    int64_t hx, hy; // map change per screen dot before scaling
    bool k_on, k_word, k_lc;
    int k_mode;
    uint32_t k_base; // coefficient table offset, in entries
    // The map this parameter set reads.
    uint32_t plane_addr[16];
    int pw, ph;
    int over;
    uint16_t over_name;
    uint32_t bmp_base;
};

struct dot {
    bool opaque;
    uint32_t color;
    int64_t name;
    bool sp, scc;
    bool msb; // the colour's top bit (colour RAM bit 15, or the RGB data's)
    uint32_t code;
};

// One line of a layer over the picture's columns, as the composition needs it.
struct line_dot {
    uint32_t color;
    uint8_t prio; // 0: nothing drawn here
    bool cc;
};

// One colour offset set: red, green and blue, each value after the offset and
// clamped, already in its place in an 0x00RRGGBB word.
using offset_table = uint32_t[3][256];

struct scene {
    saturn *m;
    const uint8_t *vram, *cram;
    int cram_mode;
    uint32_t cram_mask;
    uint32_t cram_rgb[2048];
    uint8_t cram_top[2048]; // bit 15 of each entry
    int W, H, margin;
    bool hires, interlace, fb8, win_in_use, zoom;
    int zoom_z;
    layer L[LAYER_COUNT];
    rot_params rp[2];
    bool coef_in_cram;
    uint16_t spctl, ccctl, lnclen;
    int grad_layer; // the image layer gradation blurs (5: the sprite), or -2 for none
    uint32_t sprite_cram_off;
    uint8_t pris[8], ccrs[8];
    int wx0[2], wy0[2], wx1[2], wy1[2];
    uint8_t wctl_sprite, wctl_cc, wctl_rpw;
    uint16_t offset_on, offset_b; // CLOFEN, CLOFSL
    offset_table off_tab[2];      // sets A and B
    uint16_t sdctl;
    uint8_t line_ratio, back_ratio; // CCRLB
    uint32_t line_win[2];           // line window table byte addresses, or ~0u when off
    const uint8_t *fb, *field;
    bool draw_sprite;
};

inline uint16_t reg(const scene &s, uint32_t r) {
    return vdp2_reg(s.m, r);
}
inline uint8_t v8(const scene &s, uint32_t a) {
    return s.vram[a & VRAM_MASK];
}
inline uint16_t v16(const scene &s, uint32_t a) {
    return be16(s.vram + (a & VRAM_MASK & ~1u));
}
inline const uint8_t *v32(const scene &s, uint32_t a) {
    return s.vram + (a & VRAM_MASK & ~3u);
}
// A table address register pair: bits 18-16 of a word address in the first,
// 15-1 in the second; the byte address, inside VRAM.
inline uint32_t table_address(const scene &s, uint32_t upper) {
    return ((uint32_t(reg(s, upper) & 7) << 16 | (reg(s, upper + 2) & 0xFFFE)) * 2) & VRAM_MASK;
}

// Colour RAM lookup: the entries widened once per picture (cram_rgb), masked by
// the mode's entry count.
[[gnu::always_inline]] inline uint32_t cram_color(const scene &s, uint32_t i) {
    return s.cram_rgb[i & s.cram_mask];
}

// One dot of character or bitmap data: the data's dot code, whether it is opaque,
// and for RGB modes its colour.
struct raw_dot {
    uint32_t code;
    bool opaque;
    bool rgb;
    uint32_t color;
};

// Dot idx (i + 8j in a cell, the dot index in a bitmap) of the data at base.
[[gnu::always_inline]] inline raw_dot read_dot(const scene &s, int colours, uint32_t base,
                                               uint32_t idx) {
    raw_dot r{};
    switch (colours) {
    case 0: {
        uint8_t b = v8(s, base + idx / 2);
        r.code = (idx & 1) ? b & 15 : b >> 4;
        r.opaque = r.code != 0;
        break;
    }
    case 1:
        r.code = v8(s, base + idx);
        r.opaque = r.code != 0;
        break;
    case 2:
        r.code = v16(s, base + 2 * idx) & 0x7FF;
        r.opaque = r.code != 0;
        break;
    case 3: {
        uint16_t w = v16(s, base + 2 * idx);
        r.code = w;
        r.rgb = true;
        r.opaque = w & 0x8000;
        r.color = rgb15(w);
        break;
    }
    default: {
        const uint8_t *p = v32(s, base + 4 * idx);
        r.code = be32(p);
        r.rgb = true;
        r.opaque = p[0] & 0x80;
        r.color = rgb24(p);
        break;
    }
    }
    return r;
}

// A cell layer's pattern name for one map dot, decoded.
struct name_info {
    uint32_t chr;     // character number
    uint32_t palette; // colour index added to a 16/256-colour dot (palette x 16)
    bool hflip, vflip, sp, scc;
    int64_t name;
};

// The last pattern name read, kept while a line stays on one character.
struct name_cache {
    uint32_t addr = ~0u;
    name_info ni{};
};

// Decodes a one-word pattern name n under the layer's supplement settings.
name_info decode_one_word(const layer &l, uint16_t n);
// Decodes the pattern name at VRAM byte addr in the layer's name form.
name_info decode_name(const scene &s, const layer &l, uint32_t addr);

[[gnu::always_inline]] inline dot finish_dot(const scene &s, const layer &l, const raw_dot &r,
                                             uint32_t palette) {
    dot d{};
    d.code = r.code;
    d.opaque = r.opaque || l.shown0;
    if (r.rgb) {
        d.color = r.color;
        d.msb = r.opaque;
    } else {
        const uint32_t i = (r.code + palette + l.cram_off) & s.cram_mask;
        d.color = s.cram_rgb[i];
        d.msb = s.cram_top[i];
    }
    return d;
}

// Dot (i, j) of the character a name gives, (i, j) before flips.
[[gnu::always_inline]] inline dot cell_dot(const scene &s, const layer &l, const name_info &ni,
                                           uint32_t i, uint32_t j) {
    const uint32_t v = l.big_chars ? 16 : 8;
    if (ni.hflip) i = v - 1 - i;
    if (ni.vflip) j = v - 1 - j;
    uint32_t data = ni.chr * 32;
    if (l.big_chars) {
        data += (i / 8 + 2 * (j / 8)) * CELL_BYTES[l.colours];
        i %= 8;
        j %= 8;
    }
    dot d = finish_dot(s, l, read_dot(s, l.colours, data, i + 8 * j), ni.palette);
    d.name = ni.name;
    d.sp = ni.sp;
    d.scc = ni.scc;
    return d;
}

// Dot (x, y) of a bitmap layer's bitmap, both already inside it.
// The byte offset, from its plane's start, of the pattern name of plane dot (px, py)
// in a plane pw pages wide; (i, j) is the dot inside its character before flips.
// Pages, characters and names are powers of two: shifts and masks, not divisions.
inline uint32_t name_in_plane(const layer &l, int pw, uint32_t px, uint32_t py, uint32_t *i,
                              uint32_t *j) {
    const uint32_t page = (py >> 9) * uint32_t(pw) + (px >> 9);
    const uint32_t vs = l.big_chars ? 4 : 3;
    const uint32_t col = (px & 511) >> vs, row = (py & 511) >> vs;
    *i = px & ((1u << vs) - 1);
    *j = py & ((1u << vs) - 1);
    const uint32_t per_row = l.big_chars ? 32 : 64;
    const uint32_t name_size = l.two_word ? 4 : 2;
    return page * l.page_bytes + (row * per_row + col) * name_size;
}

inline dot bitmap_at(const scene &s, const layer &l, uint32_t base, uint32_t x, uint32_t y) {
    const uint32_t a = uint32_t(l.bmp_w) * y + x;
    dot d =
        finish_dot(s, l, read_dot(s, l.colours, base, a), l.colours <= 1 ? l.bmp_palette * 256 : 0);
    d.name = NO_NAME;
    d.sp = l.bmp_sp;
    d.scc = l.bmp_scc;
    return d;
}

// The priority an opaque dot takes (0: not drawn), after special priority.
inline int dot_priority(const layer &l, const dot &d) {
    if (!d.opaque) return 0;
    switch (l.sp_mode) {
    case 0: return l.prio;
    case 1: return (l.prio & 6) | (d.sp ? 1 : 0);
    case 2: return (l.prio & 6) | (d.sp ? (l.sf_code >> ((d.code / 2) & 7) & 1) : 0);
    default: return l.prio;
    }
}

// Whether a dot at the top is colour-calculated, by the layer's special mode.
inline bool dot_cc(const layer &l, const dot &d) {
    if (!l.cc_on) return false;
    switch (l.cc_mode) {
    case 0: return true;
    case 1: return d.scc;
    case 2: return d.scc && (l.sf_code >> ((d.code >> 1) & 7) & 1);
    default: return d.msb;
    }
}

inline line_dot to_line_dot(const layer &l, const dot &d) {
    return {d.color, uint8_t(dot_priority(l, d)), dot_cc(l, d)};
}

// Mosaic: the first column or line of the block holding v (blocks of n from 0).
inline int mosaic_start(int v, int n) {
    if (n <= 1) return v;
    const int q = v >= 0 ? v / n : -((-v + n - 1) / n);
    return q * n;
}

// The dot of cell or bitmap layer l at map coordinates (X, Y), wrapped by its map
// (vdp2.cpp); nc keeps the last name decoded.
dot nbg_map_dot(const scene &s, const layer &l, uint32_t X, uint32_t Y, name_cache &nc);
inline dot nbg_map_dot(const scene &s, const layer &l, uint32_t X, uint32_t Y) {
    name_cache nc;
    return nbg_map_dot(s, l, X, Y, nc);
}

// Colour RAM widened into cram_rgb and cram_top under s.cram_mode (vdp2.cpp).
void widen_cram(scene &s);
// NBG0-NBG3 and the rotation screens set up from the registers of s.m (vdp2.cpp).
void build_layers(scene &s);

// ---- normal backgrounds: scroll, zoom and mosaic (vdp2_scroll.cpp) ----

// Where a line of a normal background starts on its map.
struct nbg_line_pos {
    uint32_t x0;   // map X of screen column 0, 8 fraction bits
    uint32_t step; // map X change per column, 8 fraction bits
    uint32_t y;    // map line (vertical cell scroll aside)
};

// Reads NBG k's fractional scroll, zoom, line and vertical cell scroll settings.
void scroll_setup(const scene &s, int k, layer &l);
// Line y's start, after line scroll and zoom.
nbg_line_pos nbg_line_start(const scene &s, const layer &l, int y);
// Line y of a normal background, dot by dot over the picture's columns.
void nbg_line_dotwise(const scene &s, const layer &l, const nbg_line_pos &at, int y, line_dot *out);

// ---- rotation screens (vdp2_rotation.cpp) ----

// Sets up the RBG0 layer (and RBG1 in layer 0 when it is on) and reads the
// rotation parameter tables.
void rot_setup(scene &s);
// Line y of rotation layer k. use_b: 1 where the rotation parameter window picks
// parameter B (RPMD 3 only). lc: the line colour entry of each column for line
// colour insertion, or 0xFFFF where the line colour table's own entry stands.
// With `open` (columns that can still show, as prefix counts: column c is open
// when open[c + 1] != open[c]), closed columns are left undrawn.
void rot_line(const scene &s, int k, int y, const uint8_t *use_b, line_dot *out, uint16_t *lc,
              const uint16_t *open);

} // namespace vdp2_draw
