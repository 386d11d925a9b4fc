// VDP2 composition of any register image, VRAM, colour RAM and VDP1 state: every
// read must stay inside its block and every picture must finish, with and without
// the wide margin. The memories start filled with pseudo-random bytes; the input
// is 512 register bytes, a few VDP1 and machine fields, then bytes written over
// VRAM (at an offset the fields give), colour RAM and the framebuffers. A last
// picture forces the display, both rotation screens, every scroll table, zoom
// and mosaic on, so that the parameter, coefficient and scroll tables (wherever
// the registers put them, in VRAM or colour RAM) are read on every input; one
// more turns the line windows, shadows and colour calculation modes on.
// Each picture is only its first 1-4 lines (as the input says), so an input costs
// a few lines of composition, not four whole pictures; the scroll registers and
// tables still take those lines anywhere on the layers' maps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

void noise(uint8_t *dst, size_t n, uint32_t seed) {
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        dst[i] = uint8_t(seed >> 16);
    }
}

saturn *machine() {
    saturn *m = saturn_create();
    noise(m->vdp2_vram, VDP2_VRAM_SIZE, 1);
    noise(m->vdp2_cram, VDP2_CRAM_SIZE, 2);
    noise(m->vdp1_fb, VDP1_FB_SIZE, 3);
    noise(m->field_copy, VDP1_FIELD_SIZE, 4);
    return m;
}

void put(uint8_t *dst, size_t n, uint32_t at, const uint8_t *src, size_t size) {
    for (size_t i = 0; i < size; i++) dst[(at + i) % n] = src[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static saturn *m = machine();
    static std::vector<uint32_t> px(VDP2_PICTURE_PIXELS);
    uint8_t head[512 + 16] = {};
    memcpy(head, data, size < sizeof head ? size : sizeof head);
    const uint8_t *rest = size > sizeof head ? data + sizeof head : data;
    const size_t rest_size = size > sizeof head ? size - sizeof head : size;

    memcpy(m->vdp2.vdp2_regs, head, 512);
    const uint8_t *f = head + 512;
    m->vdp1.vdp1_regs[1] = f[0];
    m->vdp1.fb_draw = f[1] & 1;
    const int lines = 1 + (f[1] >> 1 & 3);
    m->vdp1.fb_line[0] = int8_t(f[2]) % 2;
    m->vdp1.fb_line[1] = int8_t(f[3]) % 2;
    m->vdp1.field_copy_line = int8_t(f[4]) % 2;
    m->vdp1.fb_wide[0] = f[5];
    m->vdp1.fb_wide[1] = f[6];
    m->frame = be32(f + 7);
    m->vdp2.zoom_start_frame = int64_t(be16(f + 11)) - 0x7FFF;
    const uint32_t at = uint32_t(be16(f + 13)) * 8;
    put(m->vdp2_vram, VDP2_VRAM_SIZE, at, rest, rest_size);
    put(m->vdp2_cram, VDP2_CRAM_SIZE, at, rest, rest_size);
    put(m->vdp1_fb, VDP1_FB_SIZE, at, rest, rest_size);
    put(m->field_copy, VDP1_FIELD_SIZE, at, rest, rest_size);

    auto render = [&] {
        int w = 0, h = 0;
        saturn_render_lines(m, px.data(), lines, &w, &h);
        if (w < 1 || h != lines || size_t(w) * size_t(h) > px.size()) __builtin_trap();
    };
    // The margin the input asks for, and one outside what callers may set.
    for (int wide : {int(f[15] % (VDP2_MARGIN_MAX + 1)), f[15] & 1 ? 10000 : -5}) {
        m->vdp1.wide_offset = wide;
        render();
    }
    // Rotation screens, all scroll tables, the largest zoom and mosaic.
    auto force = [&](uint32_t r, uint16_t set) {
        const uint16_t v = uint16_t(be16(m->vdp2.vdp2_regs + r) | set);
        put_be16(m->vdp2.vdp2_regs + r, v);
    };
    force(VDP2_TVMD, TVMD_DISP);
    force(VDP2_BGON, 0x0033);
    force(VDP2_SCRCTL, 0x3F3F);
    force(VDP2_MZCTL, 0x001F);
    force(VDP2_ZMXIN0, 0x0007);
    render();
    // The colour features: line window tables, every window on every user,
    // shadow on every layer, per-dot special and extended colour calculation,
    // line colour mixing, the second-screen ratio and both offset sets.
    force(VDP2_LWTA0, LWTA_ON);
    force(VDP2_LWTA1, LWTA_ON);
    for (uint32_t r = VDP2_WCTLA; r <= VDP2_WCTLD; r += 2) force(r, 0x2A2A);
    force(VDP2_SDCTL, 0x013F);
    force(VDP2_CCCTL, 0x067F);
    force(VDP2_SFCCMD, 0x02AA);
    force(VDP2_LNCLEN, 0x003F);
    force(VDP2_CLOFEN, 0x007F);
    render();
    return 0;
}
