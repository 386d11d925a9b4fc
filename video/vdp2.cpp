// VDP2 register image access and the composition of the picture.
//
// A picture is composed a line at a time: the back colour first, then the four
// normal backgrounds from NBG3 up to NBG0 and the sprite dot, keeping the top two
// colours of every column by priority; colour calculation mixes them and the
// colour offset finishes the pixel. Each layer's line is drawn once, a character
// row at a time. Every VRAM and colour RAM address wraps inside its block.
#include "video/vdp2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "app/bytes.h"
#include "saturn/saturn.h"
#include "video/vdp1.h"
#include "video/vdp2_scene.h"

using namespace vdp2_draw;

uint16_t vdp2_reg(const saturn *m, uint32_t r) {
    const uint8_t *p = m->vdp2.vdp2_regs + (r & 0x1FE);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

int vdp2_cram_mode(const saturn *m) {
    return (vdp2_reg(m, VDP2_RAMCTL) & RAMCTL_CRMD) >> RAMCTL_CRMD_SHIFT;
}

void vdp2_cram_write(saturn *m, uint32_t offset, uint32_t value, int size) {
    constexpr uint32_t HALF = VDP2_CRAM_SIZE / 2;
    const bool twice = vdp2_cram_mode(m) == 0;
    offset &= VDP2_CRAM_SIZE - 1;
    for (uint32_t copy = 0; copy < (twice ? 2u : 1u); copy++) {
        uint8_t *p = m->vdp2_cram + (twice ? (offset & (HALF - 1)) + copy * HALF : offset);
        switch (size) {
        case 1: *p = static_cast<uint8_t>(value); break;
        case 2: put_be16(p, static_cast<uint16_t>(value)); break;
        default: put_be32(p, value); break;
        }
    }
}

namespace vdp2_draw {

name_info decode_one_word(const layer &l, uint16_t n) {
    name_info ni{};
    const uint16_t sb = l.supp;
    ni.sp = sb & 0x200;
    ni.scc = sb & 0x100;
    ni.palette = l.colours == 0 ? (uint32_t(n >> 12) & 0xF) | (uint32_t(sb >> 5) & 7) << 4
                                : (uint32_t(n >> 12) & 7) << 4;
    if (!l.supp_mode) {
        ni.vflip = n & 0x800;
        ni.hflip = n & 0x400;
        ni.chr = l.big_chars ? (uint32_t(sb >> 2) & 7) << 12 | (n & 0x3FFu) << 2
                             : (uint32_t(sb) & 0x1F) << 10 | (n & 0x3FFu);
    } else {
        ni.chr = l.big_chars ? (uint32_t(sb >> 4) & 1) << 14 | (n & 0xFFFu) << 2
                             : (uint32_t(sb >> 2) & 7) << 12 | (n & 0xFFFu);
    }
    ni.name = n;
    ni.palette = l.colours <= 1 ? ni.palette * 16 : 0;
    return ni;
}

name_info decode_name(const scene &s, const layer &l, uint32_t addr) {
    if (!l.two_word) return decode_one_word(l, v16(s, addr));
    name_info ni{};
    const uint16_t w0 = v16(s, addr), w1 = v16(s, addr + 2);
    ni.vflip = w0 & 0x8000;
    ni.hflip = w0 & 0x4000;
    ni.sp = w0 & 0x2000;
    ni.scc = w0 & 0x1000;
    ni.palette = l.colours == 0 ? (w0 & 0x7F) : (w0 & 0x70);
    ni.chr = w1 & 0x7FFF;
    ni.name = int64_t(w0) * 65536 + w1;
    ni.palette = l.colours <= 1 ? ni.palette * 16 : 0;
    return ni;
}

} // namespace vdp2_draw

namespace {


constexpr int SPRITE = 5;    // "top layer" index of the sprite
constexpr int CC_WINDOW = 6; // window results of colour calculation
constexpr int RP_WINDOW = 7; // window results of the rotation parameter window
constexpr int WINDOW_USERS = 8;
constexpr int NO_LAYER = -1; // nothing but the back screen
constexpr int NO_GRADATION = -2;
// The layer each gradation screen number (CCCTL bits 14-12) names.
constexpr int GRADATION_LAYERS[8] = {SPRITE, RBG0, 0, NO_GRADATION, 1, 2, 3, NO_GRADATION};
constexpr int NO_EDGE = 1 << 30;

constexpr int WIDTHS[4] = {320, 352, 640, 704};
constexpr int HEIGHTS[4] = {224, 240, 256, 256};

// Window control byte bits.
constexpr uint8_t WIN0_AREA = 0x01, WIN0_ON = 0x02, WIN1_AREA = 0x04, WIN1_ON = 0x08;
constexpr uint8_t SWIN_AREA = 0x10, SWIN_ON = 0x20, WIN_AND = 0x80;
constexpr uint8_t WIN_ANY_ON = WIN0_ON | WIN1_ON | SWIN_ON;

// SPCTL bits.
constexpr uint16_t SPCTL_TYPE = 0x000F, SPCTL_WINDOW = 0x0010, SPCTL_RGB = 0x0020;
constexpr int LNCLEN_SPRITE_BIT = 5;

// NBG0 zoom ease: the trigger window (window 1, halved X units) and its length.
constexpr int ZOOM_X0 = 16, ZOOM_X1 = 303, ZOOM_Y0 = 16, ZOOM_Y1 = 207;
constexpr uint64_t ZOOM_FRAMES = 60;

// Margin fill: histogram columns per side, distinct names kept, most common tiles.
constexpr int EDGE_COLUMNS = 8;
constexpr int NAMES_KEPT = 32;
constexpr int COMMON_MAX = 6;
constexpr int FAR_STEPS = 16;

// Developer settings, read once from the environment.
struct env_settings {
    bool read = false;
    unsigned keep = 0x3F; // bits 0-3 NBG0-NBG3, bit 4 sprite, bit 5 RBG0
    bool wide_plain = false;
};
env_settings g_vdp2_env;

const env_settings &env() {
    if (!g_vdp2_env.read) {
        g_vdp2_env = env_settings{};
        g_vdp2_env.read = true;
        if (const char *s = getenv("VELL_LAYERS")) {
            char *end = nullptr;
            long v = strtol(s, &end, 16);
            if (end != s && v >= 0) g_vdp2_env.keep = static_cast<unsigned>(v);
        }
        g_vdp2_env.wide_plain = getenv("VELL_WIDE_PLAIN") != nullptr;
    }
    return g_vdp2_env;
}

// Byte offset of colour RAM entry i under the current mode. Mode 0 reads the first
// half, which bus writes keep the same as the second (vdp2_cram_write).
uint32_t cram_entry(const scene &s, uint32_t i) {
    switch (s.cram_mode) {
    case 0: return (i & 0x3FF) * 2;
    case 1: return (i & 0x7FF) * 2;
    default: return (i & 0x3FF) * 4;
    }
}

} // namespace

void vdp2_draw::widen_cram(scene &s) {
    s.cram_mask = s.cram_mode == 1 ? 0x7FF : 0x3FF;
    for (uint32_t e = 0; e <= s.cram_mask; e++) {
        const uint8_t *p = s.cram + cram_entry(s, e);
        s.cram_rgb[e] = s.cram_mode >= 2 ? rgb24(p) : rgb15(be16(p));
        s.cram_top[e] = p[0] >> 7;
    }
}

namespace {

// Bit 15 of a colour RAM entry.
bool cram_msb(const scene &s, uint32_t i) {
    return s.cram_top[i & s.cram_mask];
}

// Where the pattern name of map dot (X, Y) lies, the map wrapping; (i, j) is the
// dot inside its character before flips.
uint32_t name_address(const layer &l, uint32_t X, uint32_t Y, uint32_t *i, uint32_t *j) {
    const uint32_t sx = 9 + uint32_t(l.pw - 1), sy = 9 + uint32_t(l.ph - 1);
    X &= (2u << sx) - 1;
    Y &= (2u << sy) - 1;
    const uint32_t plane = (X >> sx) + 2 * (Y >> sy);
    const uint32_t px = X & ((1u << sx) - 1), py = Y & ((1u << sy) - 1);
    return l.plane_addr[plane] + name_in_plane(l, l.pw, px, py, i, j);
}

} // namespace

dot vdp2_draw::nbg_map_dot(const scene &s, const layer &l, uint32_t X, uint32_t Y, name_cache &nc) {
    if (l.bitmap)
        return bitmap_at(s, l, l.bmp_base, X & uint32_t(l.bmp_w - 1), Y & uint32_t(l.bmp_h - 1));
    uint32_t i, j;
    const uint32_t addr = name_address(l, X, Y, &i, &j);
    if (addr != nc.addr) {
        nc.ni = decode_name(s, l, addr);
        nc.addr = addr;
    }
    return cell_dot(s, l, nc.ni, i, j);
}

namespace {

// One dot of NBG k at screen coordinates (x, y), after its scroll, zoom and line
// scroll (vertical cell scroll and mosaic aside).
dot nbg_pixel(const scene &s, int k, int x, int y) {
    const layer &l = s.L[k];
    const nbg_line_pos at = nbg_line_start(s, l, y);
    return nbg_map_dot(s, l, (at.x0 + uint32_t(x) * at.step) >> 8, at.y);
}

// A run of dots across one character row: the same name, so the same palette,
// flips, special bits and, unless special priority mode 2 looks at each dot's
// code, the same priority for every opaque dot.
// CCD: colour calculation decided per dot (special modes 2 and 3).
template <int MODE, bool CCD>
[[gnu::always_inline]] inline void cell_run(const scene &s, const layer &l, const name_info &ni,
                                            uint32_t i, uint32_t j, int run, line_dot *out) {
    const uint32_t v = l.big_chars ? 16 : 8;
    if (ni.vflip) j = v - 1 - j;
    uint32_t row_base = ni.chr * 32;
    if (l.big_chars) row_base += 2 * (j / 8) * CELL_BYTES[MODE];
    const uint32_t jj = j % 8;
    dot probe{};
    probe.opaque = true;
    probe.sp = ni.sp;
    probe.scc = ni.scc;
    const uint8_t prio = uint8_t(dot_priority(l, probe));
    const bool cc = dot_cc(l, probe);
    const uint32_t base = ni.palette + l.cram_off;
    // Locals, so that the stores below cannot make the compiler read these again.
    const uint8_t *vram = s.vram;
    const uint32_t *cram = s.cram_rgb;
    const uint32_t mask = s.cram_mask;
    const uint8_t shown = l.shown0 ? prio : 0;
    // Per dot: mode 2 looks up code bits 3-1 in the special code (none without
    // the character's special bit), mode 3 the colour's MSB.
    const uint8_t sfc = ni.scc ? l.sf_code : 0;
    const bool by_msb = l.cc_mode == 3;
    const uint8_t *top = s.cram_top;
    auto dot_cc_of = [&](uint32_t code, bool msb) {
        if constexpr (!CCD) return cc;
        return by_msb ? msb : bool(sfc >> ((code >> 1) & 7) & 1);
    };
    if constexpr (MODE <= 1) {
        // A cell's row of dots is 4 or 8 bytes on a like boundary, so it never wraps
        // inside VRAM: one address per cell half, then plain byte reads.
        const uint32_t row_off = jj * (MODE == 0 ? 4 : 8);
        const uint8_t *half[2] = {vram + ((row_base + row_off) & VRAM_MASK),
                                  vram + ((row_base + CELL_BYTES[MODE] + row_off) & VRAM_MASK)};
        auto dots = [&](auto flip, auto whole) {
            // A whole 8-dot cell row (most runs): a fixed count the compiler unrolls.
            const int count = whole ? 8 : run;
            const uint32_t first = whole ? 0 : i;
            for (int t = 0; t < count; t++) {
                const uint32_t ii = flip ? v - 1 - (first + uint32_t(t)) : first + uint32_t(t);
                const uint8_t *r = half[ii >> 3];
                const uint32_t x = ii & 7;
                uint32_t code;
                if constexpr (MODE == 0) {
                    const uint8_t b = r[x >> 1];
                    code = (x & 1) ? b & 15 : b >> 4;
                } else {
                    code = r[x];
                }
                const uint32_t e = (code + base) & mask;
                out[t] = {cram[e], code ? prio : shown, dot_cc_of(code, top[e])};
            }
        };
        const bool whole = run == 8 && i == 0 && v == 8;
        if (ni.hflip)
            whole ? dots(std::true_type{}, std::true_type{}) : dots(std::true_type{}, std::false_type{});
        else
            whole ? dots(std::false_type{}, std::true_type{})
                  : dots(std::false_type{}, std::false_type{});
        return;
    }
    for (int t = 0; t < run; t++) {
        uint32_t ii = i + uint32_t(t);
        if (ni.hflip) ii = v - 1 - ii;
        const uint32_t data = row_base + (ii / 8) * CELL_BYTES[MODE];
        const uint32_t idx = ii % 8 + 8 * jj;
        const raw_dot r = read_dot(s, MODE, data, idx);
        const uint32_t e = (r.code + base) & mask;
        out[t] = {MODE >= 3 ? r.color : cram[e], r.opaque ? prio : shown,
                  dot_cc_of(r.code, MODE >= 3 ? r.opaque : top[e] != 0)};
    }
}

// A line of a cell layer from map dot (X0, Y), one run per character row
// (characters never straddle the map's wrap), with the colour mode fixed for the
// whole line; runs with no open column (`open` as in layer_line) are skipped.
template <int MODE, bool CCD>
void cell_line(const scene &s, const layer &l, uint32_t X0, uint32_t Y, int n, line_dot *out,
               const uint16_t *open) {
    const int v = l.big_chars ? 16 : 8;
    for (int c = 0; c < n;) {
        uint32_t i, j;
        const uint32_t addr = name_address(l, X0 + uint32_t(c), Y, &i, &j);
        const int run = std::min(v - int(i), n - c);
        if (!open || open[c + run] != open[c])
            cell_run<MODE, CCD>(s, l, decode_name(s, l, addr), i, j, run, out + c);
        c += run;
    }
}

using cell_line_fn = void (*)(const scene &, const layer &, uint32_t, uint32_t, int, line_dot *,
                              const uint16_t *);
constexpr cell_line_fn CELL_LINES[2][5] = {
    {cell_line<0, false>, cell_line<1, false>, cell_line<2, false>, cell_line<3, false>,
     cell_line<4, false>},
    {cell_line<0, true>, cell_line<1, true>, cell_line<2, true>, cell_line<3, true>,
     cell_line<4, true>}};

// A line of a normal background that steps one map dot per column from X0.
void plain_line(const scene &s, const layer &l, uint32_t X0, uint32_t Y, line_dot *out,
                const uint16_t *open) {
    const int n = s.W + 2 * s.margin;
    if (l.bitmap) {
        for (int c = 0; c < n; c++) out[c] = to_line_dot(l, nbg_map_dot(s, l, X0 + uint32_t(c), Y));
        return;
    }
    if (l.sp_mode != 2) {
        CELL_LINES[l.per_dot][l.colours](s, l, X0, Y, n, out, open);
        return;
    }
    // Special priority by dot code: each dot on its own.
    const int v = l.big_chars ? 16 : 8;
    for (int c = 0; c < n;) {
        uint32_t i, j;
        const uint32_t addr = name_address(l, X0 + uint32_t(c), Y, &i, &j);
        const name_info ni = decode_name(s, l, addr);
        const int run = std::min(v - int(i), n - c);
        for (int t = 0; t < run; t++) out[c + t] = to_line_dot(l, cell_dot(s, l, ni, i + t, j));
        c += run;
    }
}

// Line y of normal background k. With `open` (see mark_open), character runs
// over columns where the layer cannot show are left undrawn.
void layer_line(const scene &s, int k, int y, line_dot *out, const uint16_t *open) {
    const layer &l = s.L[k];
    y = mosaic_start(y, l.mosaic_h);
    const nbg_line_pos at = nbg_line_start(s, l, y);
    if (at.step == 0x100 && !l.sc.cell_y && l.mosaic_w == 1)
        plain_line(s, l, (at.x0 >> 8) - uint32_t(s.margin), at.y, out, open);
    else
        nbg_line_dotwise(s, l, at, y, out);
}

// Windows 0 and 1 on one line: their X bounds (from the line tables where on).
struct window_x {
    int x0[2], x1[2];
};

// Window test: whether control byte c hides the dot at game column x, line y.
bool win_hidden(const scene &s, const window_x &b, uint8_t c, int x, int y, bool sprite_win) {
    if (!(c & WIN_ANY_ON)) return false;
    bool and_logic = c & WIN_AND;
    bool result = and_logic;
    auto fold = [&](bool inside, bool area) {
        bool v = inside != area;
        result = and_logic ? (result && v) : (result || v);
    };
    for (int w = 0; w < 2; w++) {
        uint8_t on = w ? WIN1_ON : WIN0_ON, area = w ? WIN1_AREA : WIN0_AREA;
        if (!(c & on)) continue;
        bool inside = b.x0[w] <= x && x <= b.x1[w] && s.wy0[w] <= y && y <= s.wy1[w];
        fold(inside, c & area);
    }
    if (c & SWIN_ON) fold(sprite_win, c & SWIN_AREA);
    return result;
}

// One line of window test results for control byte c over the picture's
// columns: bit 0 the result without the sprite window flag, bit 1 with it. Only
// the windows' X bounds change the result along a line, so it is worked out once
// per stretch between them.
void window_line(const scene &s, const window_x &wx, uint8_t c, int y, uint8_t *out) {
    const int lo = -s.margin, hi = s.W + s.margin;
    int cuts[6] = {lo, hi, wx.x0[0], wx.x1[0] + 1, wx.x0[1], wx.x1[1] + 1};
    for (int &x : cuts) x = x < lo ? lo : x > hi ? hi : x;
    std::sort(cuts, cuts + 6);
    for (int i = 0; i + 1 < 6; i++) {
        const int a = cuts[i], b = cuts[i + 1];
        if (a >= b) continue;
        const uint8_t v = uint8_t((win_hidden(s, wx, c, a, y, false) ? 1 : 0) |
                                  (win_hidden(s, wx, c, a, y, true) ? 2 : 0));
        memset(out + (a - lo), v, size_t(b - a));
    }
}

// The window X bounds of line y: the registers', or the line table's entry.
window_x window_bounds(const scene &s, int y) {
    window_x b;
    for (int w = 0; w < 2; w++) {
        b.x0[w] = s.wx0[w];
        b.x1[w] = s.wx1[w];
        if (s.line_win[w] == ~0u) continue;
        const uint32_t a = s.line_win[w] + 4 * uint32_t(y);
        int sx = v16(s, a) & 0x3FF, ex = v16(s, a + 2) & 0x3FF;
        if (!s.hires) sx >>= 1, ex >>= 1;
        b.x0[w] = sx;
        b.x1[w] = ex;
    }
    return b;
}

// Colour offset of the image whose CLOFEN bit is `bit`: each channel moved by
// its set's offset and clamped, through tables built once per picture.
uint32_t offset_by(const offset_table &t, uint32_t c) {
    return 0xFF000000u | t[0][(c >> 16) & 0xFF] | t[1][(c >> 8) & 0xFF] | t[2][c & 0xFF];
}
uint32_t offset_color(const scene &s, uint32_t c, int bit) {
    if (!(s.offset_on >> bit & 1)) return c;
    return offset_by(s.off_tab[s.offset_b >> bit & 1], c);
}

void build_offset(scene &s, int set, const int off[3]) {
    for (int ch = 0; ch < 3; ch++)
        for (int v = 0; v < 256; v++) {
            const int o = v + off[ch];
            s.off_tab[set][ch][v] = uint32_t(o < 0 ? 0 : o > 255 ? 255 : o) << (16 - 8 * ch);
        }
}

int signed9(uint16_t v) {
    int x = v & 0x1FF;
    return x & 0x100 ? x - 0x200 : x;
}

} // namespace

void vdp2_draw::build_layers(scene &s) {
    const env_settings &e = env();
    const uint16_t bgon = reg(s, VDP2_BGON), chctla = reg(s, VDP2_CHCTLA),
                   chctlb = reg(s, VDP2_CHCTLB), bmpna = reg(s, VDP2_BMPNA),
                   plsz = reg(s, VDP2_PLSZ), mpofn = reg(s, VDP2_MPOFN), crao = reg(s, VDP2_CRAOFA),
                   sfprmd = reg(s, VDP2_SFPRMD), sfsel = reg(s, VDP2_SFSEL),
                   sfcode = reg(s, VDP2_SFCODE), ccctl = reg(s, VDP2_CCCTL),
                   sfccmd = reg(s, VDP2_SFCCMD);
    const uint32_t SCX[4] = {VDP2_SCXIN0, VDP2_SCXIN1, VDP2_SCXN2, VDP2_SCXN3};
    const uint32_t SCY[4] = {VDP2_SCYIN0, VDP2_SCYIN1, VDP2_SCYN2, VDP2_SCYN3};
    for (int k = 0; k < NBG_COUNT; k++) {
        layer &l = s.L[k];
        l = layer{};
        l.on = (bgon >> k & 1) && (e.keep >> k & 1);
        l.shown0 = bgon >> (8 + k) & 1;
        switch (k) {
        case 0:
            l.bitmap = chctla & 0x2;
            l.big_chars = chctla & 0x1;
            l.colours = (chctla >> 4) & 7;
            l.bmp_w = chctla & 0x8 ? 1024 : 512;
            l.bmp_h = chctla & 0x4 ? 512 : 256;
            l.bmp_palette = bmpna & 7;
            l.bmp_sp = bmpna & 0x20;
            l.bmp_scc = bmpna & 0x10;
            break;
        case 1:
            l.bitmap = chctla & 0x200;
            l.big_chars = chctla & 0x100;
            l.colours = (chctla >> 12) & 3;
            l.bmp_w = chctla & 0x800 ? 1024 : 512;
            l.bmp_h = chctla & 0x400 ? 512 : 256;
            l.bmp_palette = (bmpna >> 8) & 7;
            l.bmp_sp = bmpna & 0x2000;
            l.bmp_scc = bmpna & 0x1000;
            break;
        case 2:
            l.big_chars = chctlb & 0x1;
            l.colours = (chctlb >> 1) & 1;
            break;
        case 3:
            l.big_chars = chctlb & 0x10;
            l.colours = (chctlb >> 5) & 1;
            break;
        }
        if (l.colours > 4) l.colours = 4;
        const uint16_t pncn = reg(s, VDP2_PNCN0 + 2 * k);
        l.two_word = !(pncn & 0x8000);
        l.supp_mode = pncn & 0x4000;
        l.supp = pncn & 0x3FF;
        const int size = (plsz >> (2 * k)) & 3;
        l.pw = size & 1 ? 2 : 1;
        l.ph = size & 2 ? 2 : 1;
        l.page_bytes =
            l.two_word ? (l.big_chars ? 0x1000 : 0x4000) : (l.big_chars ? 0x800 : 0x2000);
        const int pages_log2 = (l.pw == 2) + (l.ph == 2);
        const uint32_t map_off = (mpofn >> (4 * k)) & 7;
        const uint32_t plane_bytes = l.page_bytes << pages_log2;
        const uint16_t ab = reg(s, VDP2_MPABN0 + 4 * k), cd = reg(s, VDP2_MPABN0 + 4 * k + 2);
        const uint32_t fields[4] = {ab & 0x3Fu, (ab >> 8) & 0x3Fu, cd & 0x3Fu, (cd >> 8) & 0x3Fu};
        for (int p = 0; p < 4; p++)
            l.plane_addr[p] =
                (((map_off * 64) | fields[p]) >> pages_log2) * plane_bytes & VRAM_MASK;
        l.bmp_base = map_off * 0x20000;
        l.scx = reg(s, SCX[k]) & 0x7FF;
        l.scy = reg(s, SCY[k]) & 0x7FF;
        scroll_setup(s, k, l);
        l.rot = -1;
        const uint16_t prin = reg(s, k < 2 ? VDP2_PRINA : VDP2_PRINB);
        l.prio = (prin >> (k & 1 ? 8 : 0)) & 7;
        l.cram_off = ((crao >> (4 * k)) & 7) * 256;
        l.sp_mode = (sfprmd >> (2 * k)) & 3;
        l.top_number = l.prio | (l.sp_mode ? 1 : 0);
        l.sf_code = static_cast<uint8_t>(sfsel >> k & 1 ? sfcode >> 8 : sfcode);
        l.cc_mode = (sfccmd >> (2 * k)) & 3;
        l.cc_on = ccctl >> k & 1;
        l.per_dot = l.sp_mode == 2 || (l.cc_on && l.cc_mode >= 2);
        const uint16_t ccrn = reg(s, k < 2 ? VDP2_CCRNA : VDP2_CCRNB);
        l.ratio = (ccrn >> (k & 1 ? 8 : 0)) & 31;
        const uint16_t wctl = reg(s, k < 2 ? VDP2_WCTLA : VDP2_WCTLB);
        l.wctl = static_cast<uint8_t>(k & 1 ? wctl >> 8 : wctl);
        l.left = l.right = NO_EDGE;
    }
    rot_setup(s);
    for (int k = 0; k < LAYER_COUNT; k++) {
        const uint16_t mz = reg(s, VDP2_MZCTL);
        const bool on = mz >> k & 1;
        s.L[k].mosaic_w = on ? ((mz >> 8) & 15) + 1 : 1;
        // Rotation screens have no vertical mosaic.
        s.L[k].mosaic_h = on && s.L[k].rot < 0 ? ((mz >> 12) & 15) + 1 : 1;
    }
    if (!(e.keep & 1)) s.L[0].on = false;
    if (!(e.keep >> 5 & 1)) s.L[RBG0].on = false;
}

namespace {

// Margin fill: the layer's dots along column x at every second line.
struct column_scan {
    int n;       // opaque samples
    int f;       // samples whose name is not a common tile
    bool varied; // two opaque samples of different colours
};

struct common_tiles {
    int count = 0;
    int64_t names[COMMON_MAX];
    bool has(int64_t n) const {
        for (int i = 0; i < count; i++)
            if (names[i] == n) return true;
        return false;
    }
};

column_scan scan_column(const scene &s, int k, int x, const common_tiles &common) {
    column_scan r{};
    uint32_t first = 0;
    for (int y = 0; y < s.H; y += 2) {
        dot d = nbg_pixel(s, k, x, y);
        if (common.count == 0 || !common.has(d.name)) r.f++;
        if (!d.opaque) continue;
        if (r.n == 0)
            first = d.color;
        else if (d.color != first)
            r.varied = true;
        r.n++;
    }
    return r;
}

// Whether column x shows picture: its opaque dots in more than one colour and,
// with common tiles, more than a tenth of its samples off them. Yields the
// opaque count, or 0.
int column_picture(const scene &s, int k, int x, const common_tiles &common, int samples) {
    column_scan c = scan_column(s, k, x, common);
    if (!c.varied) return 0;
    if (common.count > 0 && !(10 * c.f > samples)) return 0;
    return c.n;
}

common_tiles find_common(const scene &s, int k, bool left, int samples) {
    common_tiles out;
    if (s.L[k].bitmap) return out;
    int64_t names[NAMES_KEPT];
    int counts[NAMES_KEPT];
    int kept = 0;
    for (int c = 0; c < EDGE_COLUMNS; c++) {
        int x = left ? -s.margin + c : s.W + s.margin - 1 - c;
        for (int y = 0; y < s.H; y += 2) {
            int64_t n = nbg_pixel(s, k, x, y).name;
            int i = 0;
            while (i < kept && names[i] != n) i++;
            if (i < kept)
                counts[i]++;
            else if (kept < NAMES_KEPT) {
                names[kept] = n;
                counts[kept++] = 1;
            }
        }
    }
    int found = 0;
    int64_t common[NAMES_KEPT];
    for (int i = 0; i < kept; i++)
        if (counts[i] * 20 >= EDGE_COLUMNS * samples) common[found++] = names[i];
    if (found > COMMON_MAX) return out;
    out.count = found;
    for (int i = 0; i < found; i++) out.names[i] = common[i];
    return out;
}

int find_edge(const scene &s, int k, bool left) {
    const int samples = (s.H - 1) / 2 + 1;
    const common_tiles common = find_common(s, k, left, samples);
    auto column = [&](int step) { return left ? -s.margin + step : s.W + s.margin - 1 - step; };
    if (column_picture(s, k, column(0), common, samples)) return NO_EDGE;
    int found = -1;
    for (int step = 1; step <= s.margin + EDGE_COLUMNS; step++) {
        if (column_picture(s, k, column(step), common, samples)) {
            found = step;
            break;
        }
    }
    if (found < 0) return NO_EDGE;
    if (found > FAR_STEPS && common.count > 0) {
        for (int step = 1; step < found; step++)
            if (scan_column(s, k, column(step), common).varied) return NO_EDGE;
    }
    const int cand = column(found);
    int opaque = 0;
    for (int c = 0; c < EDGE_COLUMNS; c++)
        opaque += scan_column(s, k, left ? cand + c : cand - c, common).n;
    if (10 * opaque < 24 * ((s.H + 1) / 2)) return NO_EDGE;
    return cand;
}

// The column a layer is sampled at once the margin fill mirrors its edges.
int mirrored(const scene &s, const layer &l, int x) {
    if (l.left != NO_EDGE && x < l.left && x < EDGE_COLUMNS) return 2 * l.left - 1 - x;
    if (l.right != NO_EDGE && x > l.right && x >= s.W - EDGE_COLUMNS) return 2 * l.right + 1 - x;
    return x;
}

// The NBG0 zoom ease after its trigger window shows; sets s.zoom and s.zoom_z.
void zoom_ease(scene &s) {
    const uint8_t wctl = s.L[0].wctl;
    const bool trigger = (wctl & 0xF) == WIN1_ON && s.wx0[1] == ZOOM_X0 && s.wx1[1] == ZOOM_X1 &&
                         s.wy0[1] == ZOOM_Y0 && s.wy1[1] == ZOOM_Y1;
    uint64_t u;
    if (trigger) {
        s.m->vdp2.zoom_start_frame = static_cast<int64_t>(s.m->frame + 1);
        u = 0;
    } else if (s.m->vdp2.zoom_start_frame != 0) {
        u = s.m->frame + 1 - static_cast<uint64_t>(s.m->vdp2.zoom_start_frame);
    } else {
        return;
    }
    if (u >= ZOOM_FRAMES) return;
    s.zoom = true;
    s.zoom_z = static_cast<int>(65536.0 / ((1.0 - double(u) / ZOOM_FRAMES) / 3.0 + 1.0));
}

// Windows 0 and 1 (X in the picture's dots) and the window control bytes.
void read_windows(scene &s) {
    const uint32_t WS[2][4] = {{VDP2_WPSX0, VDP2_WPSY0, VDP2_WPEX0, VDP2_WPEY0},
                               {VDP2_WPSX1, VDP2_WPSY1, VDP2_WPEX1, VDP2_WPEY1}};
    for (int w = 0; w < 2; w++) {
        int sx = reg(s, WS[w][0]) & 0x3FF, ex = reg(s, WS[w][2]) & 0x3FF;
        if (!s.hires) sx >>= 1, ex >>= 1;
        s.wx0[w] = sx;
        s.wx1[w] = ex;
        s.wy0[w] = reg(s, WS[w][1]) & 0x1FF;
        s.wy1[w] = reg(s, WS[w][3]) & 0x1FF;
    }
    const uint32_t LW[2] = {VDP2_LWTA0, VDP2_LWTA1};
    for (int w = 0; w < 2; w++)
        s.line_win[w] = reg(s, LW[w]) & LWTA_ON ? table_address(s, LW[w]) : ~0u;
    s.wctl_sprite = static_cast<uint8_t>(reg(s, VDP2_WCTLC) >> 8);
    s.wctl_cc = static_cast<uint8_t>(reg(s, VDP2_WCTLD) >> 8);
    s.wctl_rpw = static_cast<uint8_t>(reg(s, VDP2_WCTLD));
    s.win_in_use = ((s.wctl_sprite | s.wctl_cc | s.wctl_rpw) & WIN_ANY_ON) != 0;
    for (int k = 0; k < LAYER_COUNT; k++)
        if (s.L[k].wctl & WIN_ANY_ON) s.win_in_use = true;
}

uint8_t byte_of(const scene &s, uint32_t base, int r) {
    uint16_t w = reg(s, base + 2 * uint32_t(r / 2));
    return static_cast<uint8_t>(r & 1 ? w >> 8 : w);
}

struct sprite_dot {
    bool present; // a dot to draw
    bool shadow;  // a shadow dot: nothing drawn, the images beneath darkened
    uint32_t color;
    int prio;
    int ratio;
    bool cc;
};

// Shadow: every channel halved.
uint32_t half(uint32_t c) {
    return 0xFF000000u | (c >> 1 & 0x7F7F7F);
}

// Whether a sprite dot of priority p is colour-calculated: SPCTL's condition
// against its number N, or the colour's MSB.
bool sprite_cc(const scene &s, int p, bool msb) {
    if (!(s.ccctl & CCCTL_SPRITE)) return false;
    const int n = (s.spctl >> 8) & 7;
    switch ((s.spctl >> 12) & 3) {
    case 0: return p <= n;
    case 1: return p == n;
    case 2: return p >= n;
    default: return msb;
    }
}

// The sprite layer's dot for framebuffer value raw (a byte or a 16-bit word).
sprite_dot sprite_from(const scene &s, uint32_t raw) {
    sprite_dot d{};
    const int type = s.spctl & SPCTL_TYPE;
    uint32_t mask; // the type's colour code field
    int pr, rr;
    bool msb = false; // bit 15 free of the type's fields: MSB shadow
    if (s.fb8) {
        const uint32_t b = raw;
        switch (type) {
        case 8: mask = 0x7F, pr = b >> 7 & 1, rr = 0; break;
        case 9: mask = 0x3F, pr = b >> 7 & 1, rr = b >> 6 & 1; break;
        case 10: mask = 0x3F, pr = b >> 6 & 3, rr = 0; break;
        case 11: mask = 0x3F, pr = 0, rr = b >> 6 & 3; break;
        case 12: mask = 0xFF, pr = b >> 7 & 1, rr = 0; break;
        case 13: mask = 0xFF, pr = b >> 7 & 1, rr = b >> 6 & 1; break;
        case 14: mask = 0xFF, pr = b >> 6 & 3, rr = 0; break;
        default: mask = 0xFF, pr = 0, rr = b >> 6 & 3; break;
        }
    } else {
        const uint32_t w = raw;
        // With the sprite window on, bit 15 of types 2-7 marks a window dot. In the
        // mixed palette/RGB mode it is an RGB dot as well, except black (0x8000),
        // which is the window alone: SBL erases VDP1's framebuffer to 0x8000 and
        // must see VDP2's layers through it, around RGB sprites that show.
        const bool window_dot = type >= 2 && (w & 0x8000) && (s.spctl & SPCTL_WINDOW);
        if (window_dot && (!(s.spctl & SPCTL_RGB) || w == 0x8000)) return d;
        if ((s.spctl & SPCTL_RGB) && (w & 0x8000)) {
            d.present = true;
            d.color = rgb15(static_cast<uint16_t>(w));
            d.prio = s.pris[0];
            d.ratio = s.ccrs[0];
            d.cc = sprite_cc(s, d.prio, true);
            return d;
        }
        switch (type) {
        case 0: mask = 0x7FF, pr = w >> 14 & 3, rr = w >> 11 & 7; break;
        case 1: mask = 0x7FF, pr = w >> 13 & 7, rr = w >> 11 & 3; break;
        case 2: mask = 0x7FF, pr = w >> 14 & 1, rr = w >> 11 & 7; break;
        case 3: mask = 0x7FF, pr = w >> 13 & 3, rr = w >> 11 & 3; break;
        case 4: mask = 0x3FF, pr = w >> 13 & 3, rr = w >> 10 & 7; break;
        case 5: mask = 0x7FF, pr = w >> 12 & 7, rr = w >> 11 & 1; break;
        case 6: mask = 0x3FF, pr = w >> 12 & 7, rr = w >> 10 & 3; break;
        default: mask = 0x1FF, pr = w >> 12 & 7, rr = w >> 9 & 7; break;
        }
        msb = type >= 2 && (w & 0x8000);
    }
    const uint32_t code = raw & mask;
    d.prio = s.pris[pr];
    d.ratio = s.ccrs[rr];
    if (code == (mask & ~1u) || (msb && code == 0)) {
        // A normal shadow dot, or a transparent MSB one where SDCTL allows it.
        d.shadow = code != 0 || (s.sdctl & SDCTL_TPSDSL);
        return d;
    }
    if (code == 0) return d;
    d.present = true;
    const uint32_t index = code + s.sprite_cram_off;
    d.color = cram_color(s, index);
    if (msb) d.color = half(d.color);
    d.cc = sprite_cc(s, d.prio, cram_msb(s, index));
    return d;
}

// Colour calculation of two 0xFFRRGGBB colours, red and blue side by side in
// 16-bit lanes. Additive: each channel min(a + b, 255). Ratio r: each channel
// (a (31 - r) + b (r + 1)) / 32, which never passes 255.
uint32_t mix(uint32_t top, uint32_t second, bool add, int r) {
    constexpr uint32_t RB = 0x00FF00FF, G = 0x0000FF00;
    if (add) {
        uint32_t rb = (top & RB) + (second & RB);
        uint32_t g = (top & G) + (second & G);
        rb |= ((rb & 0x01000100) >> 8) * 0xFF; // a carry out of a lane saturates it
        g |= ((g & 0x00010000) >> 8) * 0xFF;
        return 0xFF000000u | (rb & RB) | (g & G);
    }
    const uint32_t ka = uint32_t(31 - r), kb = uint32_t(r + 1);
    const uint32_t rb = (((top & RB) * ka + (second & RB) * kb) >> 5) & RB;
    const uint32_t g = ((((top & G) >> 8) * ka + ((second & G) >> 8) * kb) >> 5) << 8;
    return 0xFF000000u | rb | g;
}

} // namespace

void vdp2_reload_env() {
    g_vdp2_env.read = false;
}

namespace {

// The picture's registers, once: sizes, colour RAM, layers, sprite, windows.
void scene_setup(scene &s, saturn *m) {
    s.m = m;
    s.vram = m->vdp2_vram;
    s.cram = m->vdp2_cram;
    const env_settings &e = env();
    const uint16_t tvmd = reg(s, VDP2_TVMD);
    s.cram_mode = vdp2_cram_mode(m);
    widen_cram(s);
    s.W = WIDTHS[tvmd & 3];
    s.H = HEIGHTS[(tvmd >> 4) & 3];
    s.hires = tvmd & 2;
    s.interlace = ((tvmd >> 6) & 3) == 3;
    if (s.interlace) s.H *= 2;
    s.fb8 = be16(m->vdp1.vdp1_regs + VDP1_TVMR) & TVMR_8BIT;
    int wide = m->vdp1.wide_offset;
    s.margin = (s.hires || s.fb8)       ? 0
               : wide < 0               ? 0
               : wide > VDP2_MARGIN_MAX ? VDP2_MARGIN_MAX
                                        : wide;
    m->vdp2.render_margin = s.margin;

    s.offset_on = reg(s, VDP2_CLOFEN) & 0x7F;
    s.offset_b = reg(s, VDP2_CLOFSL) & 0x7F;
    for (int set = 0; set < 2; set++) {
        const uint16_t used = set ? s.offset_on & s.offset_b : s.offset_on & ~s.offset_b;
        if (!used) continue;
        const uint32_t r0 = set ? VDP2_COBR : VDP2_COAR;
        const int off[3] = {signed9(reg(s, r0)), signed9(reg(s, r0 + 2)), signed9(reg(s, r0 + 4))};
        build_offset(s, set, off);
    }
    s.sdctl = reg(s, VDP2_SDCTL);
    const uint16_t ccrlb = reg(s, VDP2_CCRLB);
    s.line_ratio = ccrlb & 31;
    s.back_ratio = (ccrlb >> 8) & 31;

    build_layers(s);
    s.spctl = reg(s, VDP2_SPCTL);
    s.ccctl = reg(s, VDP2_CCCTL);
    // Gradation shares the hardware of extended colour calculation: 15-bit
    // colour RAM modes only, and not both at once.
    const bool gradation =
        (s.ccctl & CCCTL_GRADATION) && s.cram_mode <= 1 && !(s.ccctl & CCCTL_EXTENDED);
    s.grad_layer =
        gradation ? GRADATION_LAYERS[(s.ccctl >> CCCTL_GRADATION_SHIFT) & 7] : NO_GRADATION;
    s.lnclen = reg(s, VDP2_LNCLEN);
    s.sprite_cram_off = ((reg(s, VDP2_CRAOFB) >> 4) & 7) * 256;
    for (int r = 0; r < 8; r++) {
        s.pris[r] = byte_of(s, VDP2_PRISA, r) & 7;
        s.ccrs[r] = byte_of(s, VDP2_CCRSA, r) & 31;
    }
    read_windows(s);
    s.fb = vdp1_display_fb(m);
    s.field = m->field_copy;
    s.draw_sprite = e.keep >> 4 & 1;
}

// Image layers in the order that wins a tie of priorities (the later wins),
// the back screen first: an image's rank.
constexpr int LAYER_OF_RANK[] = {NO_LAYER, 3, 2, 1, 0, RBG0, SPRITE};
constexpr uint8_t rank_of(int layer) {
    uint8_t r = 0;
    while (LAYER_OF_RANK[r] != layer) r++;
    return r;
}

// One image in a column, with what colour calculation, shadow and the offset
// need of it, packed in 64 bits so that moving one down a place is one register
// copy: the colour in bits 0-31, then the colour calculation flag, the ratio,
// the layer's rank and the priority a byte each. The top 16 bits are the
// image's key: of two images in a column the greater key is shown.
using image = uint64_t;
constexpr image make_image(uint32_t color, uint8_t prio, uint8_t rank, uint8_t ratio, bool cc) {
    return color | uint64_t(cc) << 32 | uint64_t(ratio) << 40 | uint64_t(rank) << 48 |
           uint64_t(prio) << 56;
}
constexpr uint16_t image_key(image i) {
    return uint16_t(i >> 48);
}
constexpr uint16_t key_of(int prio, int layer) {
    return uint16_t(prio << 8 | rank_of(layer));
}
constexpr uint32_t image_color(image i) {
    return uint32_t(i);
}
constexpr bool image_cc(image i) {
    return i >> 32 & 1;
}
constexpr uint8_t image_ratio(image i) {
    return uint8_t(i >> 40);
}
constexpr int image_layer(image i) {
    return LAYER_OF_RANK[uint8_t(i >> 48)];
}
constexpr uint8_t image_prio(image i) {
    return uint8_t(i >> 56);
}
constexpr image with_color(image i, uint32_t color) {
    return (i & ~uint64_t(0xFFFFFFFF)) | color;
}

// What every line of the picture shares, and the line's working columns.
struct line_work {
    int PW; // columns, margins included
    uint32_t back_addr, line_addr;
    bool back_per_line, line_per_line;
    int64_t fb_shift;   // framebuffer column of picture column 0
    int fb_line;        // the display framebuffer's interlace field, or -1
    bool swin_possible; // sprite window dots can occur
    uint8_t window_ctl[WINDOW_USERS];
    int active[LAYER_COUNT]; // the layers that can show, highest key first
    uint16_t best_key[LAYER_COUNT]; // the key of a layer's dots at their highest priority
    int active_count;
    bool by_window; // a rotation screen picks its parameters by window
    bool remapped[LAYER_COUNT];
    int16_t sample_col[NBG_COUNT][VDP2_PICTURE_MAX_W]; // margin fill's sampled columns

    line_dot lines[LAYER_COUNT][VDP2_PICTURE_MAX_W]; // this line of each layer, as drawn
    // A rotation screen's line colour entries (RBG1 in slot 0, RBG0 in slot 1).
    uint16_t rot_lc[2][VDP2_PICTURE_MAX_W];
    uint8_t use_b[VDP2_PICTURE_MAX_W];
    // This line's window results for NBG0-3, RBG0, the sprite, colour calculation
    // and the rotation parameter window.
    uint8_t hidden[WINDOW_USERS][VDP2_PICTURE_MAX_W];
    // The top three images of every column (the third kept for extended colour
    // calculation alone).
    bool three;
    int kept; // how many of them can matter: 1 when nothing is colour calculated
    image top[VDP2_PICTURE_MAX_W], sec[VDP2_PICTURE_MAX_W], thr[VDP2_PICTURE_MAX_W];
    // Columns a layer can still reach before column c (see mark_open).
    uint16_t open_sum[VDP2_PICTURE_MAX_W + 1];
    uint8_t shadow_p[VDP2_PICTURE_MAX_W]; // a shadow dot's priority, 0 for none
    bool in_fb_f[VDP2_PICTURE_MAX_W];
    uint8_t swin_f[VDP2_PICTURE_MAX_W];
    uint16_t raw_f[VDP2_PICTURE_MAX_W];
};

void plan_margin_fill(const scene &s, line_work &w) {
    for (int k = 0; k < NBG_COUNT; k++) {
        if (s.L[k].left == NO_EDGE && s.L[k].right == NO_EDGE) continue;
        w.remapped[k] = true;
        for (int c = 0; c < w.PW; c++) {
            const int at = mirrored(s, s.L[k], c - s.margin) + s.margin;
            w.sample_col[k][c] = int16_t(at >= 0 && at < w.PW ? at : c);
        }
    }
}

// Whether extended colour calculation applies (see vdp2.h for the colour RAM
// modes); mode 1 is checked again per dot against line colour insertion.
bool extended_cc(const scene &s) {
    return (s.ccctl & CCCTL_EXTENDED) && s.cram_mode <= 1;
}

void plan_picture(const scene &s, line_work &w) {
    const saturn *m = s.m;
    w.PW = s.W + 2 * s.margin;
    const uint16_t bktau = reg(s, VDP2_BKTAU), lctau = reg(s, VDP2_LCTAU);
    w.back_addr = ((uint32_t(bktau & 7) << 16) | reg(s, VDP2_BKTAL)) * 2;
    w.line_addr = ((uint32_t(lctau & 7) << 16) | reg(s, VDP2_LCTAL)) * 2;
    w.back_per_line = bktau & 0x8000;
    w.line_per_line = lctau & 0x8000;
    const int disp = (m->vdp1.fb_draw & 1) ^ 1;
    // In 64 bits: the offsets are the machine's to set and must not overflow here.
    w.fb_shift = int64_t(m->vdp1.fb_wide[disp]) - (s.fb8 ? 0 : m->vdp1.wide_offset);
    w.fb_line = m->vdp1.fb_line[disp];
    const int type = s.spctl & SPCTL_TYPE;
    w.swin_possible = s.win_in_use && (s.spctl & SPCTL_WINDOW) && type >= 2 && type <= 7 && !s.fb8;
    const uint8_t ctl[WINDOW_USERS] = {s.L[0].wctl, s.L[1].wctl,   s.L[2].wctl, s.L[3].wctl,
                                       s.L[4].wctl, s.wctl_sprite, s.wctl_cc,   s.wctl_rpw};
    for (int i = 0; i < WINDOW_USERS; i++) {
        w.window_ctl[i] = ctl[i];
        if (!(ctl[i] & WIN_ANY_ON)) memset(w.hidden[i], 0, sizeof w.hidden[i]);
    }
    // Highest key first: once a column holds the images it shows, the layers
    // below them need not be drawn there.
    w.active_count = 0;
    for (int k : {3, 2, 1, 0, RBG0}) {
        if (!s.L[k].on || s.L[k].prio == 0) continue;
        w.best_key[k] = key_of(s.L[k].top_number, k);
        w.active[w.active_count++] = k;
    }
    std::sort(w.active, w.active + w.active_count,
              [&](int a, int b) { return w.best_key[a] > w.best_key[b]; });
    w.by_window = (s.L[RBG0].on && s.L[RBG0].rot == 3) || (s.L[0].on && s.L[0].rot == 3);
    w.three = extended_cc(s);
    bool any_cc = s.ccctl & CCCTL_SPRITE;
    for (int k = 0; k < LAYER_COUNT; k++) any_cc |= s.L[k].on && s.L[k].cc_on;
    // Only colour calculation looks below the top image.
    w.kept = w.three ? 3 : any_cc ? 2 : 1;
    memset(w.use_b, 0, sizeof w.use_b);
    memset(w.remapped, 0, sizeof w.remapped);
}

// The line's framebuffer dots and its columns reset to the back colour.
void line_start(const scene &s, line_work &w, int y) {
    const uint32_t back = rgb15(v16(s, w.back_addr + (w.back_per_line ? 2u * y : 0)));
    const int row = s.interlace ? y / 2 : y;
    const uint8_t *src = s.fb;
    if (s.interlace && w.fb_line >= 0 && w.fb_line != (y & 1) &&
        s.m->vdp1.field_copy_line == (y & 1))
        src = s.field;
    const int fb_cols = s.fb8 ? VDP1_FB_WIDTH8 : VDP1_FB_WIDTH16;
    for (int c = 0; c < w.PW; c++) {
        int64_t col = c + w.fb_shift;
        if (s.hires && !s.fb8) col /= 2;
        const bool in_fb = row < VDP1_FB_LINES && col >= 0 && col < fb_cols;
        uint16_t raw = 0;
        if (in_fb)
            raw = s.fb8 ? src[row * VDP1_FB_WIDTH8 + col] : be16(src + (row * VDP1_FB_WIDTH16 + col) * 2);
        w.in_fb_f[c] = in_fb;
        w.raw_f[c] = raw;
        w.swin_f[c] = w.swin_possible && in_fb && (raw & 0x8000);
    }
    // Every column starts with the back screen alone (plain fills, which vectorise).
    const size_t n = size_t(w.PW);
    const image back_image = make_image(back, 0, rank_of(NO_LAYER), s.back_ratio, false);
    std::fill_n(w.top, n, back_image);
    std::fill_n(w.sec, n, back_image);
    if (w.three) std::fill_n(w.thr, n, back_image);
    memset(w.shadow_p, 0, n);
    if (s.win_in_use) {
        const window_x b = window_bounds(s, y);
        for (int i = 0; i < WINDOW_USERS; i++)
            if (w.window_ctl[i] & WIN_ANY_ON) window_line(s, b, w.window_ctl[i], y, w.hidden[i]);
    }
    if (w.by_window)
        for (int c = 0; c < w.PW; c++) w.use_b[c] = w.hidden[RP_WINDOW][c] >> w.swin_f[c] & 1;
}

// Line y of layer k, drawn into w.lines[k]; with `open` (see mark_open) only
// where it can show.
void draw_layer(const scene &s, line_work &w, int k, int y, const uint16_t *open) {
    const layer &l = s.L[k];
    line_dot *ld = w.lines[k];
    if (l.rot >= 0) {
        rot_line(s, k, y, w.use_b, ld, w.rot_lc[k == RBG0], open);
    } else if (k == 0 && s.zoom) {
        for (int c = 0; c < w.PW; c++) {
            const int sx = int((int64_t(c - s.margin - s.W / 2) * s.zoom_z) >> 16) + s.W / 2;
            const int sy = int((int64_t(y - s.H / 2) * s.zoom_z) >> 16) + s.H / 2;
            ld[c] = to_line_dot(l, nbg_pixel(s, k, sx, sy));
        }
    } else {
        // Remapped columns read other columns' dots, which must all be drawn.
        layer_line(s, k, y, ld, w.remapped[k] ? nullptr : open);
    }
}

// Puts an image into column c's top three (two unless THREE) by its key, so
// that the order in which layers are merged does not matter.
template <bool THREE> [[gnu::always_inline]] inline void insert_image(line_work &w, int c, image im) {
    const image top = w.top[c], sec = w.sec[c];
    const uint16_t key = image_key(im);
    if (key > image_key(top)) {
        if constexpr (THREE) w.thr[c] = sec;
        w.sec[c] = top;
        w.top[c] = im;
    } else if (key > image_key(sec)) {
        if constexpr (THREE) w.thr[c] = sec;
        w.sec[c] = im;
    } else if (THREE && key > image_key(w.thr[c])) {
        w.thr[c] = im;
    }
}

// Marks the columns where a layer of key `best` would still be among the images
// kept (open_sum[c]: how many such columns lie before c); false when none.
bool mark_open(line_work &w, uint16_t best) {
    const image *floor = w.kept == 1 ? w.top : w.kept == 2 ? w.sec : w.thr;
    uint16_t n = 0;
    for (int c = 0; c < w.PW; c++) {
        w.open_sum[c] = n;
        n += best > image_key(floor[c]);
    }
    w.open_sum[w.PW] = n;
    return n != 0;
}

// Layer k's line into the top images of every column.
template <bool THREE> void merge_layer(const scene &s, line_work &w, int k) {
    const layer &l = s.L[k];
    const line_dot *ld = w.lines[k];
    const int16_t *map = w.remapped[k] ? w.sample_col[k] : nullptr;
    const uint8_t *hid = (l.wctl & WIN_ANY_ON) ? w.hidden[k] : nullptr;
    const uint8_t ratio = uint8_t(l.ratio), rank = rank_of(k);
    const uint16_t *open = w.open_sum;
    for (int c = 0; c < w.PW; c++) {
        if (open[c + 1] == open[c]) continue;
        if (hid && (hid[c] >> w.swin_f[c] & 1)) continue;
        const line_dot &d = ld[map ? map[c] : c];
        if (d.prio == 0) continue;
        insert_image<THREE>(w, c, make_image(d.color, d.prio, rank, ratio, d.cc));
    }
}

// Column c's framebuffer dot as the sprite layer reads it; false where there is
// none to read: a zero dot (never shown, whatever the sprite type), off the
// framebuffer, or hidden by the sprite's window.
inline bool sprite_at(const scene &s, const line_work &w, int c, sprite_dot *sd) {
    if (w.raw_f[c] == 0 || !w.in_fb_f[c]) return false;
    if (s.win_in_use && (w.hidden[SPRITE][c] >> w.swin_f[c] & 1)) return false;
    *sd = sprite_from(s, w.raw_f[c]);
    return true;
}

// The sprite dots into the top images, above a layer of equal priority; shadow
// dots are kept aside for line_finish.
template <bool THREE> void merge_sprite(const scene &s, line_work &w) {
    for (int c = 0; c < w.PW; c++) {
        sprite_dot sd;
        if (!sprite_at(s, w, c, &sd)) continue;
        if (sd.shadow) {
            w.shadow_p[c] = uint8_t(sd.prio);
            continue;
        }
        if (!sd.present || sd.prio == 0) continue;
        insert_image<THREE>(
            w, c, make_image(sd.color, uint8_t(sd.prio), rank_of(SPRITE), uint8_t(sd.ratio), sd.cc));
    }
}

// The SDCTL bit of image layer l (the back screen: NO_LAYER).
int shadow_bit(int l) {
    return l == NO_LAYER ? SDCTL_BACK_BIT : l == SPRITE ? -1 : l;
}
bool shadowed(const scene &s, int l) {
    const int bit = shadow_bit(l);
    return bit >= 0 && (s.sdctl >> bit & 1);
}

// Column c's images under a shadow dot, halved where their layer takes shadow.
void apply_shadow(const scene &s, line_work &w, int c) {
    const uint8_t p = w.shadow_p[c];
    auto shade = [&](image &im) {
        if (image_prio(im) <= p && shadowed(s, image_layer(im)))
            im = with_color(im, half(image_color(im)));
    };
    shade(w.top[c]);
    shade(w.sec[c]);
    if (w.three) shade(w.thr[c]);
}

// Whether image layer l has colour calculation enabled in CCCTL.
bool cc_enabled(const scene &s, int l) {
    if (l == NO_LAYER) return false;
    if (l == SPRITE) return s.ccctl & CCCTL_SPRITE;
    return s.L[l].cc_on;
}

uint32_t average(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a & 0xFEFEFE) >> 1) + ((b & 0xFEFEFE) >> 1) + (a & b & 0x010101));
}

// The dot image layer k shows at column c, if any: opaque, on the picture and
// not hidden by the layer's window.
bool shown_dot(const scene &s, const line_work &w, int k, int c, uint32_t *colour) {
    if (c < 0) return false;
    if (k == SPRITE) {
        sprite_dot sd;
        if (!sprite_at(s, w, c, &sd) || !sd.present || sd.prio == 0) return false;
        *colour = sd.color;
        return true;
    }
    if ((s.L[k].wctl & WIN_ANY_ON) && (w.hidden[k][c] >> w.swin_f[c] & 1)) return false;
    const line_dot &d = w.lines[k][w.remapped[k] ? w.sample_col[k][c] : c];
    if (d.prio == 0) return false;
    *colour = d.color;
    return true;
}

// Whether column c's top image is colour-calculated: its flag on and the
// colour-calculation window not hiding the column.
bool cc_applies(const scene &s, const line_work &w, int c) {
    return image_layer(w.top[c]) != NO_LAYER && image_cc(w.top[c]) &&
           !(s.win_in_use && (w.hidden[CC_WINDOW][c] >> w.swin_f[c] & 1));
}

// Gradation: where the chosen screen's dot d0 is the top image and colour
// calculation will mix it, it is blurred first with the same screen's dots d1
// and d2 one and two columns to its left, (2 d0 + d1 + d2) / 4 per channel.
// Shadow, applied later, halves the result.
void blur_line(const scene &s, line_work &w) {
    const int k = s.grad_layer;
    for (int c = 0; c < w.PW; c++) {
        if (image_layer(w.top[c]) != k || !cc_applies(s, w, c)) continue;
        const uint32_t d0 = image_color(w.top[c]);
        uint32_t d1 = d0, d2 = d0;
        shown_dot(s, w, k, c - 1, &d1);
        shown_dot(s, w, k, c - 2, &d2);
        w.top[c] = with_color(w.top[c], average(d0, average(d1, d2)));
    }
}

// Colour calculation (with the line colour screen as the second image where
// LNCLEN asks) and the colour offset, into the picture's line.
void line_finish(const scene &s, line_work &w, int y, uint32_t *out) {
    const uint32_t line_entry = v16(s, w.line_addr + (w.line_per_line ? 2u * y : 0)) & 0x7FF;
    const uint32_t line_color = cram_color(s, line_entry);
    const bool add = s.ccctl & CCCTL_ADD;
    const bool second_ratio = s.ccctl & CCCTL_SECOND_RATIO;
    // Each image layer's offset table (null where its offset is off), by layer + 1.
    const offset_table *offsets[SPRITE + 2];
    for (int l = NO_LAYER; l <= SPRITE; l++) {
        const int bit = l == NO_LAYER ? CLOFEN_BACK_BIT : l == SPRITE ? CLOFEN_SPRITE_BIT : l;
        offsets[l + 1] = s.offset_on >> bit & 1 ? &s.off_tab[s.offset_b >> bit & 1] : nullptr;
    }
    for (int c = 0; c < w.PW; c++) {
        if (w.shadow_p[c]) apply_shadow(s, w, c);
        const image top = w.top[c];
        uint32_t pix = image_color(top);
        const int tl = image_layer(top);
        if (cc_applies(s, w, c)) {
            const int bit = tl == SPRITE ? LNCLEN_SPRITE_BIT : tl;
            const bool line = s.lnclen >> bit & 1;
            uint32_t second = image_color(w.sec[c]);
            const bool ext = w.three && !(line && s.cram_mode == 1);
            if (ext && cc_enabled(s, image_layer(w.sec[c])))
                second = average(second, image_color(w.thr[c]));
            if (line) {
                const bool rot = (tl == 0 || tl == RBG0) && s.L[tl].rot >= 0;
                const uint16_t e = rot ? w.rot_lc[tl == RBG0][c] : 0xFFFF;
                const uint32_t lc =
                    e == 0xFFFF ? line_color : cram_color(s, (line_entry & 0x780) | e);
                second = (s.ccctl & CCCTL_LINE) ? mix(lc, second, add, s.line_ratio)
                         : ext                  ? average(lc, second)
                                                : lc;
            }
            pix = mix(pix, second, add, second_ratio ? image_ratio(w.sec[c]) : image_ratio(top));
        }
        const offset_table *t = offsets[tl + 1];
        out[c] = t ? offset_by(*t, pix) : pix;
    }
}

// The picture with the display off: black, or the back colour with BDCLMD.
void display_off(const scene &s, uint32_t *pixels) {
    const uint16_t bktau = reg(s, VDP2_BKTAU);
    const uint32_t back_addr = ((uint32_t(bktau & 7) << 16) | reg(s, VDP2_BKTAL)) * 2;
    const int PW = s.W + 2 * s.margin;
    for (int y = 0; y < s.H; y++) {
        uint32_t c = 0xFF000000u;
        if (reg(s, VDP2_TVMD) & TVMD_BDCLMD)
            c = offset_color(s, rgb15(v16(s, back_addr + (bktau & 0x8000 ? 2u * y : 0))),
                             CLOFEN_BACK_BIT);
        for (int x = 0; x < PW; x++) pixels[size_t(y) * PW + x] = c;
    }
}

// The picture, its lines cut to at most `lines`. Each line is composed in passes
// over its columns: the framebuffer dots, then the layers from the highest key
// down, each drawn only where it can still be among the images a column keeps,
// the sprite over them, gradation, and colour calculation with the colour offset.
void compose(saturn *m, uint32_t *pixels, int lines, int *width, int *height) {
    scene s{};
    scene_setup(s, m);
    s.H = std::min(s.H, lines);
    *width = s.W + 2 * s.margin;
    *height = s.H;
    const bool fill = s.margin > 0 && !env().wide_plain;
    // The zoom trigger is watched whether or not the display is on.
    if (fill && s.L[0].on) zoom_ease(s);
    if (!(reg(s, VDP2_TVMD) & TVMD_DISP)) {
        display_off(s, pixels);
        return;
    }
    if (fill) {
        for (int k = 0; k < NBG_COUNT; k++) {
            if (!s.L[k].on || s.L[k].rot >= 0 || (k == 0 && s.zoom)) continue;
            s.L[k].left = find_edge(s, k, true);
            s.L[k].right = find_edge(s, k, false);
        }
    }
    line_work w; // on the stack (as big as before the split): renders may run at once
    plan_picture(s, w);
    if (fill) plan_margin_fill(s, w);
    for (int y = 0; y < s.H; y++) {
        line_start(s, w, y);
        for (int a = 0; a < w.active_count; a++) {
            const int k = w.active[a];
            // Gradation reads its screen's dots beside the column too: all are drawn.
            const bool whole = k == s.grad_layer;
            if (!mark_open(w, w.best_key[k]) && !whole) continue;
            draw_layer(s, w, k, y, whole ? nullptr : w.open_sum);
            (w.three ? merge_layer<true> : merge_layer<false>)(s, w, k);
        }
        if (s.draw_sprite) (w.three ? merge_sprite<true> : merge_sprite<false>)(s, w);
        if (s.grad_layer != NO_GRADATION) blur_line(s, w);
        line_finish(s, w, y, pixels + size_t(y) * w.PW);
    }
}

} // namespace

void saturn_render(saturn *m, uint32_t *pixels, int *width, int *height) {
    compose(m, pixels, VDP2_PICTURE_MAX_H, width, height);
}

void saturn_render_lines(saturn *m, uint32_t *pixels, int lines, int *width, int *height) {
    compose(m, pixels, std::max(lines, 1), width, height);
}
