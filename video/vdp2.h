// VDP2: background layers and the composition of the picture.
//
// The bus keeps the register image (every write stored at address & 0x1FF, TVSTAT,
// HCNT and VCNT computed from the frame loop when read). saturn_render composes a
// picture on demand from the registers, VDP2 VRAM, colour RAM and the VDP1 display
// framebuffer; nothing is drawn while the machine runs.
//
// Drawn: NBG0-NBG3 (cell and bitmap forms), the sprite layer, the back screen, the
// line colour screen as the second image of colour calculation, priorities with
// special priority, ratio and additive colour calculation, windows 0/1 and the
// sprite window, one colour offset set for the whole picture, and a wide margin.
// Not drawn: RBG0/RBG1, zoom and fractional scroll, line and vertical-cell scroll,
// mosaic, shadow, line windows, special colour calculation modes 2 and 3, extended
// colour calculation, reduction, per-layer colour offset selection.
//
// Developer environment (read once): VELL_LAYERS (hex; bits 0-3 keep NBG0-NBG3,
// bit 4 the sprite layer), VELL_WIDE_PLAIN (set: the margin is drawn plainly).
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
    VDP2_BGON = 0x020,   // 3-0 NBG0-3 on, 5-4 RBG0-1 on, 11-8 NBG0-3 transparent code shown
    VDP2_MZCTL = 0x022,  // 4-0 mosaic per layer
    VDP2_SFSEL = 0x024,  // 3-0 special function code select per NBG
    VDP2_SFCODE = 0x026, // 7-0 code A, 15-8 code B
    VDP2_CHCTLA = 0x028, // NBG0: 0 char size, 1 bitmap, 3-2 bitmap size, 6-4 colours;
                         // NBG1: 8, 9, 11-10, 13-12
    VDP2_CHCTLB = 0x02A, // NBG2: 0 char size, 1 colours; NBG3: 4, 5
    VDP2_BMPNA = 0x02C,  // NBG0: 2-0 palette, 5 special priority; NBG1: 10-8, 13
    VDP2_PNCN0 = 0x030,  // +2k: 15 one-word names, 14 supplement mode, 9-0 supplement bits
    VDP2_PLSZ = 0x03A,   // 2k+1..2k plane size
    VDP2_MPOFN = 0x03C,  // 4k+2..4k map offset
    VDP2_MPABN0 = 0x040, // +4k: 5-0 plane A, 13-8 plane B; +4k+2: C, D
    VDP2_SCXIN0 = 0x070,
    VDP2_SCYIN0 = 0x074,
    VDP2_SCXIN1 = 0x080,
    VDP2_SCYIN1 = 0x084,
    VDP2_SCXN2 = 0x090,
    VDP2_SCYN2 = 0x092,
    VDP2_SCXN3 = 0x094,
    VDP2_SCYN3 = 0x096,
    VDP2_ZMCTL = 0x098,  // 1-0 NBG0, 9-8 NBG1 reduction
    VDP2_SCRCTL = 0x09A, // line and vertical-cell scroll
    VDP2_LCTAU = 0x0A8,  // 15 one entry per line, 2-0 address bits 18-16 (words)
    VDP2_LCTAL = 0x0AA,
    VDP2_BKTAU = 0x0AC, // 15 one colour per line, 2-0 address bits 18-16 (words)
    VDP2_BKTAL = 0x0AE,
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
    VDP2_WCTLC = 0x0D4,  // sprite high
    VDP2_WCTLD = 0x0D6,  // colour calculation high
    VDP2_LWTA0 = 0x0D8,  // 15 window 0 line table on (upper word)
    VDP2_LWTA1 = 0x0DC,  // 15 window 1 line table on (upper word)
    VDP2_SPCTL = 0x0E0,  // 3-0 type, 4 window, 5 colour mode, 10-8 CC number, 13-12 CC cond
    VDP2_SDCTL = 0x0E2,  // 5-0 shadow per layer, 8 transparent shadow
    VDP2_CRAOFA = 0x0E4, // 4k+2..4k colour RAM offset / 256 per NBG
    VDP2_CRAOFB = 0x0E6, // 6-4 sprite colour RAM offset / 256
    VDP2_LNCLEN = 0x0E8, // 3-0 NBG0-3, 4 RBG0, 5 sprite: line colour as second image
    VDP2_SFPRMD = 0x0EA, // 2k+1..2k special priority mode
    VDP2_CCCTL = 0x0EC,  // 3-0 NBG0-3, 6 sprite colour calculation, 8 additive
    VDP2_SFCCMD = 0x0EE, // 2k+1..2k special colour calculation mode
    VDP2_PRISA = 0x0F0,  // PRISA-PRISD: sprite priority registers 0-7 (low byte even)
    VDP2_PRINA = 0x0F8,  // NBG0 2-0, NBG1 10-8
    VDP2_PRINB = 0x0FA,  // NBG2 2-0, NBG3 10-8
    VDP2_CCRSA = 0x100,  // CCRSA-CCRSD: sprite ratio registers 0-7 (low byte even)
    VDP2_CCRNA = 0x108,  // NBG0 4-0, NBG1 12-8
    VDP2_CCRNB = 0x10A,  // NBG2 4-0, NBG3 12-8
    VDP2_CLOFEN = 0x110, // 6-0 colour offset enables
    VDP2_CLOFSL = 0x112, // 0: set B instead of A
    VDP2_COAR = 0x114,   // set A red, green, blue (9-bit signed), then set B
    VDP2_COAG = 0x116,
    VDP2_COAB = 0x118,
    VDP2_COBR = 0x11A,
    VDP2_COBG = 0x11C,
    VDP2_COBB = 0x11E,
};

// TVMD bits.
enum : uint16_t {
    TVMD_DISP = 0x8000,
    TVMD_BDCLMD = 0x0100,
};

// RAMCTL: colour RAM mode in bits 13-12. Mode 0 is 1024 15-bit colours, which the
// colour RAM keeps twice, once in each 2 KB half; mode 1 2048 15-bit colours; modes
// 2 and 3 1024 24-bit colours.
constexpr int RAMCTL_CRMD_SHIFT = 12;
constexpr uint16_t RAMCTL_CRMD = 0x3000;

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

// Test seam: the next render reads VELL_LAYERS and VELL_WIDE_PLAIN again.
void vdp2_reload_env();
