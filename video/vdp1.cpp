// VDP1 entry points. The framebuffer selection is real; frame changes and draws are
// placeholders until VDP1's drawing lands.
#include "video/vdp1.h"

#include "saturn/saturn.h"

void vdp1_init(saturn *m) {
    m->vdp1.fb_line[0] = m->vdp1.fb_line[1] = -1;
    m->vdp1.field_copy_line = -1;
}

void vdp1_frame_end(saturn *) {}

void vdp1_draw(saturn *) {}

void vdp1_fbcr_write(saturn *) {}

uint8_t *vdp1_draw_fb(saturn *m) {
    return m->vdp1_fb + (m->vdp1.fb_draw & 1) * VDP1_ONE_FB;
}

uint8_t *vdp1_display_fb(saturn *m) {
    return m->vdp1_fb + ((m->vdp1.fb_draw & 1) ^ 1) * VDP1_ONE_FB;
}
