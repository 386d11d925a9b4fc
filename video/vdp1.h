// VDP1: sprite and polygon drawing into a pair of framebuffers.
//
// A draw is done in one go: vdp1_draw walks the command table in VDP1 VRAM and
// draws everything into the draw framebuffer before it returns, so the status
// register can always say "done". The frame loop calls vdp1_frame_end at the start
// of every frame (then vdp1_draw when PTMR asks for a draw at every frame start);
// the bus calls vdp1_fbcr_write and vdp1_draw when the game writes FBCR or PTMR,
// and maps the framebuffer window on vdp1_draw_fb. VDP2 shows vdp1_display_fb.
//
// Every dot a shape draws goes through CMDPMOD's colour calculation, mesh and MSB
// on (see the CMDPMOD notes below); drawing commands are also counted by
// colour-calculation mode and mesh bit for the boot report.
//
// Framebuffer layout: 256 lines. 16-bit mode: 512 big-endian dots a line, dot
// (x, y) at byte (y * 512 + x) * 2. 8-bit mode: 1024 one-byte dots, at y * 1024 + x.
#pragma once
#include <cstdint>

struct saturn;

constexpr uint32_t VDP1_VRAM_SIZE = 0x80000;
constexpr uint32_t VDP1_FB_SIZE = 0x80000;    // two framebuffers of 0x40000 bytes
constexpr uint32_t VDP1_FIELD_SIZE = 0x40000; // field copy
constexpr uint32_t VDP1_ONE_FB = 0x40000;
constexpr int32_t VDP1_FB_LINES = 256;
constexpr int32_t VDP1_FB_WIDTH16 = 512;
constexpr int32_t VDP1_FB_WIDTH8 = 1024;
// Entries a draw processes at most (a table that never reaches END stops there).
constexpr int32_t VDP1_COMMAND_LIMIT = 100000;

// Register window (vdp1_regs, 32 bytes; big-endian 16-bit words at their offsets).
//   off   name  access  meaning
//   0x00  TVMR  w       bit 0 8-bit framebuffer (1024 x 256), bit 3 VBE (erase at a
//                       manual change); other bits ignored
//   0x02  FBCR  w       bit 0 FCT change trigger, 1 FCM change mode, 2 DIL line drawn
//                       in double interlace (0 even, 1 odd), 3 DIE double interlace,
//                       4 EOS texel columns high-speed shrink reads (0 even, 1 odd)
//   0x04  PTMR  w       bits 1-0: 1 draw on write, 2 draw at every frame start
//   0x06  EWDR  w       erase/write value
//   0x08  EWLR  w       bits 14-9 left X / 8, bits 8-0 top Y
//   0x0A  EWRR  w       bits 15-9 right X / 8, bits 8-0 bottom Y
//   0x0C  ENDR  w       stored only
//   0x10  EDSR  r       always 3 (both draw-end flags): drawing has always ended
//   0x12  LOPR, 0x14 COPR, 0x16 MODR: read back what was written
enum : uint32_t {
    VDP1_TVMR = 0x00,
    VDP1_FBCR = 0x02,
    VDP1_PTMR = 0x04,
    VDP1_EWDR = 0x06,
    VDP1_EWLR = 0x08,
    VDP1_EWRR = 0x0A,
    VDP1_ENDR = 0x0C,
    VDP1_EDSR = 0x10,
    VDP1_LOPR = 0x12,
    VDP1_COPR = 0x14,
    VDP1_MODR = 0x16,
};
constexpr uint16_t TVMR_8BIT = 1u << 0;
constexpr uint16_t TVMR_VBE = 1u << 3;
constexpr uint16_t FBCR_FCT = 1u << 0;
constexpr uint16_t FBCR_FCM = 1u << 1;
constexpr uint16_t FBCR_DIL = 1u << 2;
constexpr uint16_t FBCR_DIE = 1u << 3;
constexpr uint16_t FBCR_EOS = 1u << 4;
constexpr uint16_t PTMR_MODE = 3;     // plot trigger field
constexpr uint16_t PTMR_ON_WRITE = 1; // draw when PTMR is written
constexpr uint16_t PTMR_AUTO = 2;     // draw at every frame start
constexpr uint16_t EDSR_DONE = 3;

// Command table entry: 32 bytes at a multiple of 32, big-endian words.
//   0x00 CMDCTRL  15 END, 14 skip (jump mode still followed), 13-12 jump mode
//                 (0 next, 1 jump, 2 call, 3 return), 11-8 zoom point, 5 vertical
//                 flip, 4 horizontal flip, 3-0 command kind
//   0x02 CMDLINK  jump or call target / 8
//   0x04 CMDPMOD  15 MSB on, 12 high-speed shrink, 11 pre-clipping disable,
//                 10 user clipping, 9 clip mode (0 inside, 1 outside), 8 mesh,
//                 7 ECD, 6 SPD, 5-3 colour mode, 2-0 colour calculation
//   0x06 CMDCOLR  colour bank, lookup table / 8, or polygon/line colour
//   0x08 CMDSRCA  texture / 8
//   0x0A CMDSIZE  13-8 width / 8, 7-0 height
//   0x0C..0x1A    XA YA XB YB XC YC XD YD, signed
//   0x1C CMDGRDA  Gouraud table / 8: four RGB words, the colours of corners A-D
//
// Colour calculation (CMDPMOD bits 2-0), on the dot a shape writes (the source)
// and the framebuffer dot it lands on (the destination); "RGB" means bit 15 set:
//   0 replace      source written
//   1 shadow       an RGB destination has its channels halved, any other is kept
//   2 half-lum     source channels halved
//   3 half-trans   source and an RGB destination averaged per channel; over a
//                  palette destination the source is written
//   4, 6, 7        Gouraud, then as 0, 2, 3: each channel of the source gets the
//                  corner colours' channel - 16 added (interpolated along the edges
//                  and across each line, truncating), saturated to 0..31
//   5              not a hardware mode; its bits read Gouraud with shadow, and
//                  shadow takes nothing from the source, so it draws as shadow
// A palette-code source (bit 15 clear) only has replace and shadow: half-lum,
// half-trans and Gouraud write it unchanged. In 8-bit framebuffers nothing is
// calculated (the source's low byte is written).
// Mesh: only dots with (x + y) even are written, in drawing coordinates (in double
// interlace y is the line of the whole picture, so the woven picture is a
// checkerboard). MSB on: the destination gets bit 15 set (bit 7 in 8-bit
// framebuffers) and keeps its other bits; colour calculation is not done.
// Pre-clipping disable changes only the hardware's drawing time: the same dots land.
// End codes (nibble 0xF, byte 0xFF, RGB 0x7FFF) are drawn as colours with ECD set;
// otherwise they are not drawn, and the second one a row reads ends the row.
// Shapes: a quad is drawn as lines from edge A-D to edge B-C, as many as the longer
// edge has steps; each line (and each line or polyline edge) steps one dot at a time
// along its longer axis, and a step that also moves along the other axis plots one
// more dot, the one moved along the shorter axis only, so lines are four-connected
// and neighbouring lines leave no holes. Neighbouring lines can share a dot, which
// half-transparency then blends twice, as on the hardware.
// High-speed shrink: a row shorter than its texture reads only the even or odd
// texel columns (FBCR EOS), the column read being the one it would read with its
// low bit replaced.
enum : uint32_t {
    CMD_CTRL = 0x00,
    CMD_LINK = 0x02,
    CMD_PMOD = 0x04,
    CMD_COLR = 0x06,
    CMD_SRCA = 0x08,
    CMD_SIZE = 0x0A,
    CMD_XA = 0x0C,
    CMD_YA = 0x0E,
    CMD_XB = 0x10,
    CMD_YB = 0x12,
    CMD_XC = 0x14,
    CMD_YC = 0x16,
    CMD_XD = 0x18,
    CMD_YD = 0x1A,
    CMD_GRDA = 0x1C,
    CMD_ENTRY_SIZE = 0x20,
};
constexpr uint16_t CTRL_END = 1u << 15;
constexpr uint16_t CTRL_SKIP = 1u << 14;
constexpr int CTRL_JUMP_SHIFT = 12;
constexpr int CTRL_ZOOM_SHIFT = 8;
constexpr uint16_t CTRL_VFLIP = 1u << 5;
constexpr uint16_t CTRL_HFLIP = 1u << 4;
constexpr uint16_t CTRL_KIND = 0xF;
enum : int { JUMP_NEXT = 0, JUMP_TO = 1, JUMP_CALL = 2, JUMP_RETURN = 3 };
constexpr uint16_t PMOD_MSB_ON = 1u << 15;
constexpr uint16_t PMOD_HSS = 1u << 12;
constexpr uint16_t PMOD_PCLP = 1u << 11;
constexpr uint16_t PMOD_USER_CLIP = 1u << 10;
constexpr uint16_t PMOD_CLIP_OUTSIDE = 1u << 9;
constexpr uint16_t PMOD_MESH = 1u << 8;
constexpr uint16_t PMOD_ECD = 1u << 7;
constexpr uint16_t PMOD_SPD = 1u << 6;
constexpr int PMOD_COLOUR_SHIFT = 3;
constexpr uint16_t PMOD_CC = 7;
enum : int { CC_REPLACE = 0, CC_SHADOW = 1, CC_HALF_LUM = 2, CC_HALF_TRANS = 3 };
constexpr uint16_t CC_GOURAUD = 4;     // bit of the mode: Gouraud before the other three
constexpr uint16_t RGB_DOT = 1u << 15; // a 16-bit dot with bit 15 set is RGB

// Command kinds (CMDCTRL bits 3-0); the others are logged and skipped.
enum : int {
    KIND_NORMAL = 0,
    KIND_SCALED = 1,
    KIND_DISTORTED = 2,
    KIND_POLYGON = 4,
    KIND_POLYLINE = 5,
    KIND_LINE = 6,
    KIND_USER_CLIP = 8,
    KIND_SYSTEM_CLIP = 9,
    KIND_LOCAL = 10,
};
struct vdp1_kind {
    const char *name; // null: not a command this drawer knows
    bool draws;       // counted by colour-calculation mode and mesh
};
extern const vdp1_kind VDP1_KINDS[16];

// VDP1 state inside the machine (the VRAM, framebuffer and field-copy blocks are
// the machine's).
struct vdp1_state {
    int32_t fb_draw;         // framebuffer being drawn; the other one is displayed
    int32_t fb_line[2];      // interlace parity each was drawn for, -1 none
    int32_t fb_wide[2];      // wide offset each was drawn with
    int32_t field_copy_line; // parity held in field_copy, -1 none
    int32_t wide_offset;     // extra dots on each side in wide mode
    bool erase_pending;      // manual erase asked through FBCR, done at the next change
    uint8_t vdp1_regs[32];
    int32_t draw_commands;     // commands executed by the last draw
    uint64_t cc_mode_count[8]; // drawing commands by CMDPMOD bits 2-0, never reset
    uint64_t mesh_count;       // drawing commands with the mesh bit, never reset
    uint16_t unknown_logged;   // command kinds already reported as unknown
};

// Creation values that are not zero.
void vdp1_init(saturn *m);
// Frame change at line 0: swap and/or erase as FBCR and TVMR ask.
void vdp1_frame_end(saturn *m);
// One complete draw of the command table into the draw framebuffer.
void vdp1_draw(saturn *m);
// After the game wrote FBCR: FCM = 1 with FCT = 0 asks for an erase at the next change.
void vdp1_fbcr_write(saturn *m);
uint8_t *vdp1_draw_fb(saturn *m);
uint8_t *vdp1_display_fb(saturn *m);
// The 16-bit register at offset r (& 0x1E) of the image.
uint16_t vdp1_reg(const saturn *m, uint32_t r);
