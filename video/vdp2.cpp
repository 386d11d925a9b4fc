// VDP2 register image access.
#include "video/vdp2.h"

#include "saturn/saturn.h"

uint16_t vdp2_reg(const saturn *m, uint32_t r) {
    const uint8_t *p = m->vdp2.vdp2_regs + (r & 0x1FE);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
