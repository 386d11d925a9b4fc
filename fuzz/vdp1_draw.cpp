// A guest can leave anything in VDP1 VRAM and its registers: every draw and frame
// change must end and stay inside VRAM, the framebuffers and the field copy.
// Input: 32 bytes of register window, one byte of wide offset, then VRAM.
#include <cstring>

#include "saturn/saturn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static saturn *m = saturn_create();
    if (!m) return 0;
    memset(m->vdp1_vram, 0, VDP1_VRAM_SIZE);
    memset(&m->vdp1, 0, sizeof m->vdp1);
    vdp1_init(m);
    size_t regs = size < sizeof m->vdp1.vdp1_regs ? size : sizeof m->vdp1.vdp1_regs;
    memcpy(m->vdp1.vdp1_regs, data, regs);
    data += regs;
    size -= regs;
    if (size > 0) {
        m->vdp1.wide_offset = data[0] & 0x3F;
        data++;
        size--;
    }
    memcpy(m->vdp1_vram, data, size < VDP1_VRAM_SIZE ? size : VDP1_VRAM_SIZE);
    vdp1_fbcr_write(m);
    vdp1_draw(m);
    vdp1_frame_end(m);
    vdp1_draw(m);
    vdp1_frame_end(m);
    return 0;
}
