// VDP2: background layers and the composition of the picture.
//
// The bus keeps the register image (every write stored at address & 0x1FF, TVSTAT,
// HCNT and VCNT computed from the frame loop when read); the picture is composed on
// demand from it. The composition is not built yet: render_margin and
// zoom_start_frame are declared for it and nothing sets them.
#pragma once
#include <cstdint>

struct saturn;

constexpr uint32_t VDP2_VRAM_SIZE = 0x80000;
constexpr uint32_t VDP2_CRAM_SIZE = 0x1000;

// Register offsets the machine reads.
enum : uint32_t {
    VDP2_TVMD = 0x000,
    VDP2_TVSTAT = 0x004,
    VDP2_HCNT = 0x008,
    VDP2_VCNT = 0x00A,
};

// VDP2 state inside the machine (the VRAM and colour RAM blocks are the machine's).
struct vdp2_state {
    uint8_t vdp2_regs[512];   // big-endian 16-bit registers at their offsets
    int32_t render_margin;    // extra columns on each side in the last picture
    int64_t zoom_start_frame; // frame + 1 when the NBG0 zoom trigger was last seen
};

// The 16-bit register at offset r (& 0x1FE) of the image.
uint16_t vdp2_reg(const saturn *m, uint32_t r);
