// VDP2: background layers and the composition of the picture.
//
// The bus keeps the register image (every write stored at address & 0x1FF, TVSTAT,
// HCNT and VCNT computed from the frame loop when read). saturn_render composes a
// picture on demand from the registers, VDP2 VRAM, colour RAM and the VDP1 display
// framebuffer; nothing is drawn while the machine runs.
//
// Drawn: NBG0-NBG3 (cell and bitmap forms) with fractional scroll, zoom and
// reduction, line scroll, vertical cell scroll and mosaic; the rotation screens
// RBG0 and RBG1 (parameter tables, coefficient tables, parameter switching by
// coefficient or window, screen-over); the sprite layer, the back screen, the
// line colour screen as the second image of colour calculation, priorities with
// special priority, ratio and additive colour calculation, windows 0/1, the
// sprite window and the rotation parameter window with their line tables,
// special colour calculation (per screen, character, dot and colour MSB),
// extended colour calculation, the second-screen ratio mode, colour calculation
// of the line colour screen, gradation, normal and MSB shadow, colour offset A
// or B per layer, and a wide margin.
// VRAM bank and cycle pattern settings are not checked: every layer reads VRAM
// as if allowed.
//
// Colour rules, as drawn here:
// - Shadow halves each of a column's top three images that lies under a shadow
//   dot (its priority at most the dot's) and whose layer has its SDCTL bit (back
//   screen: bit 5), before colour calculation; the offset comes after. A normal
//   shadow dot is a palette dot whose code field is all ones but bit 0. MSB
//   shadow (sprite types 2-7, 16-bit framebuffer, neither the sprite window nor
//   the RGB flag claiming bit 15): a dot with bit 15 and a code is drawn halved;
//   with code 0 it is a shadow dot for the layers beneath when SDCTL bit 8 is
//   set, and nothing otherwise.
// - Special colour calculation mode 2 takes a dot whose character's special
//   colour bit is set and whose code bits 3-1 pick a set bit of its special
//   function code; mode 3 takes the colour's MSB (colour RAM bit 15, or the
//   data's top bit for RGB dots). A bitmap's special colour bit is BMPNA/BMPNB's.
// - Extended colour calculation (colour RAM mode 0, or mode 1 when the top
//   image takes no line colour; never in modes 2 and 3): the second image is the
//   1:1 average of the second and third when the second's layer has colour
//   calculation enabled. Line colour insertion then averages the line colour
//   with that second image; with CCCTL bit 5 it mixes them at CCRLB's line
//   ratio (or adds them) instead, extended or not.
// - Second-screen ratio mode takes the ratio of the second image's layer (the
//   sprite dot's own, the back screen's from CCRLB).
// - Gradation (colour RAM modes 0 and 1, extended colour calculation off): where
//   the chosen screen is the top image and colour calculation happens, its dot
//   is first blurred with the screen's own two dots to its left, weights 2:1:1
//   per channel (a neighbour the screen does not show there counts as the dot
//   itself); shadow and the mix with the second image follow as usual.
// - The sprite's colour calculation condition (SPCTL bits 13-12) holds for RGB
//   dots too: priority and ratio from registers 0, the colour MSB always set.
// - Shadows obey the sprite layer's window (WCTLC bits 15-8), as its other dots
//   do; no other window control acts on them.
// - A line window table holds, for every line of the picture, the start and the
//   end X of the window in the registers' units; the window's Y bounds still come
//   from its registers.
//
// Rotation screens, as drawn here: the parameter tables are read once per
// picture (the start values Xst, Yst and KAst then advance by their per-line
// increments whatever RPRCTL says). A coefficient used as Xp (coefficient mode 3)
// takes its data as 10 fraction bits. With RPMD 3, parameter B is used where the
// rotation parameter window's result is "hidden" and A elsewhere. The screen-over
// pattern name is read as a one-word name in either name form. Rotation screens
// take horizontal mosaic only; their line count y is the picture's line (448
// lines in double-density interlace). RBG1 is a cell screen.
// NBG scroll, as drawn here: a line scroll table's X and Y values and a vertical
// cell scroll value take the place of the scroll registers for their line or
// column; a zero zoom increment (registers never written) steps by 1; a
// reduction beyond what ZMCTL and the colour mode allow is drawn at the largest
// allowed one.
//
// Developer environment (read once): VELL_LAYERS (hex; bits 0-3 keep NBG0-NBG3,
// bit 4 the sprite layer, bit 5 RBG0), VELL_WIDE_PLAIN (set: the margin is drawn
// plainly).
#pragma once
#include <cstdint>

struct saturn;

constexpr uint32_t VDP2_VRAM_SIZE = 0x80000;
constexpr uint32_t VDP2_CRAM_SIZE = 0x1000;

// Largest picture: 704 columns (high resolution, or 352 plus two margins of 176)
// by 512 lines (256 doubled by interlace). saturn_render's buffer holds this many.
constexpr int VDP2_PICTURE_MAX_W = 704;
constexpr int VDP2_PICTURE_MAX_H = 512;
constexpr int VDP2_PICTURE_PIXELS = VDP2_PICTURE_MAX_W * VDP2_PICTURE_MAX_H;
constexpr int VDP2_MARGIN_MAX = 176;

// Register offsets (each a big-endian 16-bit word in vdp2_regs).
enum : uint32_t {
    VDP2_TVMD = 0x000,   // 15 DISP, 8 BDCLMD, 7-6 LSMD, 5-4 VRESO, 1-0 HRESO
    VDP2_TVSTAT = 0x004, // read: 3 VBLANK, 2 HBLANK, 1 ODD, 0 PAL
    VDP2_HCNT = 0x008,
    VDP2_VCNT = 0x00A,
    VDP2_RAMCTL = 0x00E, // 13-12 colour RAM mode (RAMCTL_CRMD)
    VDP2_BGON = 0x020,   // 3-0 NBG0-3 on, 5-4 RBG0-1 on, 12-8 NBG0-3, RBG0 code 0 shown
    VDP2_MZCTL = 0x022,  // 4-0 mosaic NBG0-3, RBG0; 11-8 width - 1, 15-12 height - 1
    VDP2_SFSEL = 0x024,  // 4-0 special function code select per NBG, RBG0
    VDP2_SFCODE = 0x026, // 7-0 code A, 15-8 code B
    VDP2_CHCTLA = 0x028, // NBG0: 0 char size, 1 bitmap, 3-2 bitmap size, 6-4 colours;
                         // NBG1: 8, 9, 11-10, 13-12
    VDP2_CHCTLB = 0x02A, // NBG2: 0 char size, 1 colours; NBG3: 4, 5
                         // RBG0: 8 char size, 9 bitmap, 10 bitmap 512 lines, 14-12 colours
    VDP2_BMPNA = 0x02C,  // NBG0: 2-0 palette, 4 special colour, 5 special priority;
                         // NBG1: 10-8, 12, 13
    VDP2_BMPNB = 0x02E,  // RBG0: 2-0 palette, 4 special colour, 5 special priority
    VDP2_PNCN0 = 0x030,  // +2k: 15 one-word names, 14 supplement mode, 9-0 supplement bits
    VDP2_PNCR = 0x038,   // RBG0 pattern names, same form as PNCN0
    VDP2_PLSZ = 0x03A,   // 2k+1..2k NBG plane size; 9-8 RA, 13-12 RB plane size,
                         // 11-10 RA, 15-14 RB screen-over mode
    VDP2_MPOFN = 0x03C,  // 4k+2..4k map offset
    VDP2_MPOFR = 0x03E,  // 2-0 rotation parameter A map offset, 6-4 B
    VDP2_MPABN0 = 0x040, // +4k: 5-0 plane A, 13-8 plane B; +4k+2: C, D
    VDP2_MPABRA = 0x050, // 8 words, planes A-P of parameter A (low byte first)
    VDP2_MPABRB = 0x060, // the same for parameter B
    VDP2_SCXIN0 = 0x070, // NBG0 block: 10-0 integer scroll X; SCXDN0 +2: 15-8 fraction
    VDP2_SCYIN0 = 0x074,
    VDP2_ZMXIN0 = 0x078, // 2-0 integer X increment; ZMXDN0 +2: 15-8 fraction
    VDP2_ZMYIN0 = 0x07C,
    VDP2_SCXIN1 = 0x080, // NBG1 block, the same form as NBG0's from 0x070
    VDP2_SCYIN1 = 0x084,
    VDP2_SCXN2 = 0x090,
    VDP2_SCYN2 = 0x092,
    VDP2_SCXN3 = 0x094,
    VDP2_SCYN3 = 0x096,
    VDP2_ZMCTL = 0x098,  // 0 NBG0 1/2 reduction, 1 1/4; 8, 9 NBG1
    VDP2_SCRCTL = 0x09A, // NBG0: 0 vertical cell scroll, 1 line X, 2 line Y, 3 line zoom,
                         // 5-4 lines per entry (1 << n); NBG1: 8, 9, 10, 11, 13-12
    VDP2_VCSTAU = 0x09C, // 2-0 vertical cell scroll table address bits 18-16 (words)
    VDP2_VCSTAL = 0x09E, // 15-1
    VDP2_LSTA0U = 0x0A0, // NBG0 line scroll table, the same form
    VDP2_LSTA0L = 0x0A2,
    VDP2_LSTA1U = 0x0A4, // NBG1
    VDP2_LSTA1L = 0x0A6,
    VDP2_LCTAU = 0x0A8, // 15 one entry per line, 2-0 address bits 18-16 (words)
    VDP2_LCTAL = 0x0AA,
    VDP2_BKTAU = 0x0AC, // 15 one colour per line, 2-0 address bits 18-16 (words)
    VDP2_BKTAL = 0x0AE,
    VDP2_RPMD = 0x0B0,   // 1-0 rotation parameters: A, B, by A's coefficient, by window
    VDP2_RPRCTL = 0x0B2, // start value reads per line (not used: see the top)
    VDP2_KTCTL = 0x0B4,  // A: 0 coefficient table on, 1 one-word data, 3-2 mode,
                         // 4 line colour from data; B: 8, 9, 11-10, 12
    VDP2_KTAOF = 0x0B6,  // 2-0 A, 10-8 B coefficient table address bits 18-16 (entries)
    VDP2_OVPNRA = 0x0B8, // screen-over pattern name, parameter A
    VDP2_OVPNRB = 0x0BA,
    VDP2_RPTAU = 0x0BC, // 2-0 parameter table address bits 18-16 (words)
    VDP2_RPTAL = 0x0BE, // 15-1; table A at that byte address with bit 7 clear, B with it set
    VDP2_WPSX0 = 0x0C0, // window 0 start X (9-0), start Y (8-0), end X, end Y
    VDP2_WPSY0 = 0x0C2,
    VDP2_WPEX0 = 0x0C4,
    VDP2_WPEY0 = 0x0C6,
    VDP2_WPSX1 = 0x0C8, // window 1, same form
    VDP2_WPSY1 = 0x0CA,
    VDP2_WPEX1 = 0x0CC,
    VDP2_WPEY1 = 0x0CE,
    VDP2_WCTLA = 0x0D0,  // window control bytes: NBG0 low, NBG1 high
    VDP2_WCTLB = 0x0D2,  // NBG2 low, NBG3 high
    VDP2_WCTLC = 0x0D4,  // RBG0 low, sprite high
    VDP2_WCTLD = 0x0D6,  // rotation parameter window low, colour calculation high
    VDP2_LWTA0 = 0x0D8,  // 15 window 0 line table on (upper word)
    VDP2_LWTA1 = 0x0DC,  // 15 window 1 line table on (upper word)
    VDP2_SPCTL = 0x0E0,  // 3-0 type, 4 window, 5 colour mode, 10-8 CC number, 13-12 CC cond
    VDP2_SDCTL = 0x0E2,  // 5-0 shadow per layer, 8 transparent shadow
    VDP2_CRAOFA = 0x0E4, // 4k+2..4k colour RAM offset / 256 per NBG
    VDP2_CRAOFB = 0x0E6, // 2-0 RBG0, 6-4 sprite colour RAM offset / 256
    VDP2_LNCLEN = 0x0E8, // 3-0 NBG0-3, 4 RBG0, 5 sprite: line colour as second image
    VDP2_SFPRMD = 0x0EA, // 2k+1..2k special priority mode (k = 4: RBG0)
    VDP2_CCCTL = 0x0EC,  // 3-0 NBG0-3, 4 RBG0, 6 sprite colour calculation, 8 additive;
                         // the rest below
    VDP2_SFCCMD = 0x0EE, // 2k+1..2k special colour calculation mode (k = 4: RBG0)
    VDP2_PRISA = 0x0F0,  // PRISA-PRISD: sprite priority registers 0-7 (low byte even)
    VDP2_PRINA = 0x0F8,  // NBG0 2-0, NBG1 10-8
    VDP2_PRINB = 0x0FA,  // NBG2 2-0, NBG3 10-8
    VDP2_PRIR = 0x0FC,   // RBG0 2-0
    VDP2_CCRSA = 0x100,  // CCRSA-CCRSD: sprite ratio registers 0-7 (low byte even)
    VDP2_CCRNA = 0x108,  // NBG0 4-0, NBG1 12-8
    VDP2_CCRNB = 0x10A,  // NBG2 4-0, NBG3 12-8
    VDP2_CCRR = 0x10C,   // RBG0 4-0
    VDP2_CCRLB = 0x10E,  // 4-0 line colour screen ratio, 12-8 back screen ratio
    VDP2_CLOFEN = 0x110, // colour offset on: 3-0 NBG0-3, 4 RBG0, 5 back, 6 sprite
    VDP2_CLOFSL = 0x112, // the same bits: set B instead of A
    VDP2_COAR = 0x114,   // set A red, green, blue (9-bit signed), then set B
    VDP2_COAG = 0x116,
    VDP2_COAB = 0x118,
    VDP2_COBR = 0x11A,
    VDP2_COBG = 0x11C,
    VDP2_COBB = 0x11E,
};

// CCCTL bits beyond the per-layer enables (3-0 NBG0-3, 4 RBG0).
enum : uint16_t {
    CCCTL_LINE = 0x0020, // line colour screen mixed with the image beneath it
    CCCTL_SPRITE = 0x0040,
    CCCTL_ADD = 0x0100,
    CCCTL_SECOND_RATIO = 0x0200, // ratio of the second image's layer
    CCCTL_EXTENDED = 0x0400,     // second and third images averaged
    CCCTL_GRADATION = 0x8000,    // one screen blurred horizontally
};
// CCCTL bits 14-12: the gradation screen. 0 sprite, 1 RBG0, 2 NBG0 or RBG1,
// 4 NBG1, 5 NBG2, 6 NBG3; 3 and 7 none.
constexpr int CCCTL_GRADATION_SHIFT = 12;
// SDCTL: 5-0 shadow on NBG0-3, RBG0, back screen; 8 transparent MSB shadow.
constexpr int SDCTL_BACK_BIT = 5;
constexpr uint16_t SDCTL_TPSDSL = 0x0100;
// CLOFEN and CLOFSL bits of the back screen and the sprite.
constexpr int CLOFEN_BACK_BIT = 5, CLOFEN_SPRITE_BIT = 6;
// LWTA0/LWTA1 upper word: 15 table on, 2-0 address bits 18-16 (words); the
// lower word bits 15-1. Per line two words: start X, end X (9-0).
constexpr uint16_t LWTA_ON = 0x8000;

// TVMD bits.
enum : uint16_t {
    TVMD_DISP = 0x8000,
    TVMD_BDCLMD = 0x0100,
};

// BGON, CHCTLB and BMPNB bits of RBG0 and RBG1.
enum : uint16_t {
    BGON_RBG0 = 0x0010,
    BGON_RBG1 = 0x0020,
    BGON_RBG0_SHOWN0 = 0x1000, // RBG0's code 0 drawn, not clear
    CHCTLB_R0_BIG = 0x0100,    // 16 x 16 characters
    CHCTLB_R0_BITMAP = 0x0200,
    CHCTLB_R0_512 = 0x0400, // bitmap 512 x 512, not 512 x 256
    BMPNB_R0_SP = 0x0020,   // bitmap special priority bit
    BMPNB_R0_SCC = 0x0010,  // bitmap special colour calculation bit
};
constexpr int CHCTLB_R0_COLOURS_SHIFT = 12; // 3 bits
// RBG0's bit in CCCTL, LNCLEN, CLOFEN and SFSEL, and its field in SFPRMD and SFCCMD.
constexpr int RBG0_BIT = 4;
constexpr int RBG0_SPECIAL_SHIFT = 8;

// SCRCTL bits for NBG0 (NBG1's are 8 higher).
enum : uint16_t {
    SCRCTL_CELL_Y = 0x01,    // vertical cell scroll table
    SCRCTL_LINE_X = 0x02,    // line scroll table: X
    SCRCTL_LINE_Y = 0x04,    // Y
    SCRCTL_LINE_ZOOM = 0x08, // X increment
    SCRCTL_INTERVAL = 0x30,  // one table entry per 1 << n lines
};
constexpr int SCRCTL_INTERVAL_SHIFT = 4;
// ZMCTL bits for NBG0 (NBG1's are 8 higher): reduction to 1/2, to 1/4 allowed.
enum : uint16_t { ZMCTL_HALF = 0x01, ZMCTL_QUARTER = 0x02 };
// KTCTL bits for parameter set A (B's are 8 higher).
enum : uint16_t {
    KTCTL_ON = 0x01,   // coefficient table used
    KTCTL_WORD = 0x02, // one-word coefficients, not two
    KTCTL_MODE = 0x0C, // 0 kx and ky, 1 kx, 2 ky, 3 Xp
    KTCTL_LC = 0x10,   // line colour from the coefficient data
};
constexpr int KTCTL_MODE_SHIFT = 2;

// RAMCTL: colour RAM mode in bits 13-12. Mode 0 is 1024 15-bit colours, which the
// colour RAM keeps twice, once in each 2 KB half; mode 1 2048 15-bit colours; modes
// 2 and 3 1024 24-bit colours.
constexpr int RAMCTL_CRMD_SHIFT = 12;
constexpr uint16_t RAMCTL_CRMD = 0x3000;
// RAMCTL bit 15: coefficient tables in the upper half of colour RAM, not VRAM.
constexpr uint16_t RAMCTL_CRKTE = 0x8000;

// The rotation parameter table (one per parameter set, 0x60 bytes, big-endian).
// Fixed-point fields sit in the bits given; "s" marks a signed field, then
// integer.fraction bits.
enum : uint32_t {
    VDP2_RP_XST = 0x00,   // screen start X, Y, Z: long, bits 28-6, s13.10
    VDP2_RP_DXST = 0x0C,  // start X, Y change per line: long, bits 18-6, s3.10
    VDP2_RP_DX = 0x14,    // X, Y change per dot: long, bits 18-6, s3.10
    VDP2_RP_A = 0x1C,     // matrix A-F: long, bits 19-6, s4.10
    VDP2_RP_PX = 0x34,    // viewpoint Px, Py, Pz: word, bits 13-0, s14
    VDP2_RP_CX = 0x3C,    // centre Cx, Cy, Cz: word, bits 13-0, s14
    VDP2_RP_MX = 0x44,    // translation Mx, My: long, bits 29-6, s14.10
    VDP2_RP_KX = 0x4C,    // scaling kx, ky: long, bits 23-0, s8.16
    VDP2_RP_KAST = 0x54,  // coefficient table start: long, bits 31-6, u16.10
    VDP2_RP_DKAST = 0x58, // its change per line: long, bits 25-6, s10.10
    VDP2_RP_DKAX = 0x5C,  // its change per dot: long, bits 25-6, s10.10
    VDP2_RP_B_OFFSET = 0x80,
};
// A coefficient: two words (31 transparent, 30-24 line colour, 23-0 s8.16) or
// one word (15 transparent, 14-0 s5.10). As a viewpoint Xp the data has 10
// fraction bits in either size.

// VDP2 state inside the machine (the VRAM and colour RAM blocks are the machine's).
struct vdp2_state {
    uint8_t vdp2_regs[512];   // big-endian 16-bit registers at their offsets
    int32_t render_margin;    // extra columns on each side in the last picture
    int64_t zoom_start_frame; // frame + 1 when the NBG0 zoom trigger was last seen
};

// The 16-bit register at offset r (& 0x1FE) of the image.
uint16_t vdp2_reg(const saturn *m, uint32_t r);
// The colour RAM mode (RAMCTL bits 13-12).
int vdp2_cram_mode(const saturn *m);
// Stores a bus write of `size` bytes at colour RAM offset & 0xFFF. In mode 0 it lands
// in both halves, at offset & 0x7FF and at that + 0x800: programs load a palette
// into either half and use it under the palette numbers of the other.
void vdp2_cram_write(saturn *m, uint32_t offset, uint32_t value, int size);

// Composes the current picture into pixels (0xAARRGGBB, alpha 0xFF, rows of the
// returned width), which must hold VDP2_PICTURE_PIXELS. Changes nothing in the
// machine but render_margin and zoom_start_frame.
void saturn_render(saturn *m, uint32_t *pixels, int *width, int *height);
// Only the picture's first `lines` lines (at least 1), composed as if the display
// ended there, so that the margin fill looks at those lines alone: a small
// picture for the fuzz target. *height is the number of lines composed.
void saturn_render_lines(saturn *m, uint32_t *pixels, int lines, int *width, int *height);

// Test seam: the next render reads VELL_LAYERS and VELL_WIDE_PLAIN again.
void vdp2_reload_env();

// One normal background on its own, decoded by the composition's own set-up and
// map reads: its form, and the dots of its map before scroll, zoom and every
// step of the composition (priority, colour calculation, shadow, colour offset).
struct vdp2_layer_form {
    bool on;              // BGON's bit (VELL_LAYERS may clear it)
    bool bitmap;          // a bitmap, not cells
    bool two_word;        // two-word pattern names
    bool big_chars;       // 16 x 16 dot characters
    int colours;          // 0 16, 1 256, 2 2048, 3 32K RGB, 4 16M RGB
    int plane_w, plane_h; // pages per plane across and down (1 or 2)
};
// NBG k's form (k 0-3). False when k is none of them or RBG1 takes NBG0's place.
bool vdp2_layer_form_of(const saturn *m, int k, vdp2_layer_form *form);
// NBG k's map dots (x0 + i, y0 + j), the map wrapping, for i < w and j < h, into
// out[j * w + i] as 0xAARRGGBB: alpha 0xFF where the dot is opaque, 0 where it is
// transparent (its colour still the one its code gives). False as above.
bool vdp2_layer_dots(const saturn *m, int k, uint32_t x0, uint32_t y0, int w, int h,
                     uint32_t *out);
