// VDP1: sprite and polygon drawing into a pair of framebuffers.
//
// The machine reaches VDP1 through these entry points: the frame loop calls
// vdp1_frame_end at the start of every frame (and vdp1_draw when the plot trigger
// asks for a draw at every frame start), the bus calls vdp1_fbcr_write and vdp1_draw
// when the game writes FBCR or PTMR, and maps the framebuffer window on
// vdp1_draw_fb. VDP1's drawing is not built yet: frame changes and draws do nothing,
// nothing swaps the framebuffers, and the counters below stay zero.
//
// Register image (vdp1_regs, big-endian 16-bit words at their offsets):
//   0x00 TVMR  0 8-bit framebuffer, 3 VBE
//   0x02 FBCR  0 FCT, 1 FCM, 2 DIL, 3 DIE
//   0x04 PTMR  1-0: 1 draw on write, 2 draw at every frame start
//   0x06 EWDR, 0x08 EWLR, 0x0A EWRR, 0x0C ENDR
//   0x10 EDSR  reads 3: drawing has always ended
#pragma once
#include <cstdint>

struct saturn;

constexpr uint32_t VDP1_VRAM_SIZE = 0x80000;
constexpr uint32_t VDP1_FB_SIZE = 0x80000;    // two framebuffers of 0x40000 bytes
constexpr uint32_t VDP1_FIELD_SIZE = 0x40000; // field copy
constexpr uint32_t VDP1_ONE_FB = 0x40000;

// VDP1 state inside the machine (the VRAM and framebuffer blocks are the machine's).
struct vdp1_state {
    int32_t fb_draw;         // framebuffer being drawn; the other one is displayed
    int32_t fb_line[2];      // interlace parity each was drawn for, -1 none
    int32_t fb_wide[2];      // wide offset each was drawn with
    int32_t field_copy_line; // parity held in field_copy, -1 none
    int32_t wide_offset;     // extra dots on each side in wide mode
    bool erase_pending;
    uint8_t vdp1_regs[32];
    int32_t draw_commands;
    uint64_t cc_mode_count[8];
    uint64_t mesh_count;
};

// Creation values that are not zero.
void vdp1_init(saturn *m);
void vdp1_frame_end(saturn *m);
void vdp1_draw(saturn *m);
void vdp1_fbcr_write(saturn *m);
uint8_t *vdp1_draw_fb(saturn *m);
uint8_t *vdp1_display_fb(saturn *m);
