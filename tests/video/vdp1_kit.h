// Helpers of the VDP1 tests: a machine, command entries written into its VRAM the
// way a game lays them out, register writes and framebuffer reads.
#pragma once
#include <cstdint>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace v1kit {

struct machine {
    saturn *m;
    machine() : m(saturn_create()) {}
    ~machine() { saturn_destroy(m); }
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
    saturn *operator->() const { return m; }
};

// One command table entry; coordinates signed.
struct cmd {
    uint16_t ctrl = 0, link = 0, pmod = 0, colr = 0, srca = 0, size = 0;
    int16_t xa = 0, ya = 0, xb = 0, yb = 0, xc = 0, yc = 0, xd = 0, yd = 0;
    uint16_t grda = 0;
};

inline void put_cmd(saturn *m, uint32_t addr, const cmd &c) {
    uint8_t *e = m->vdp1_vram + addr;
    const uint16_t w[15] = {c.ctrl,         c.link,         c.pmod,         c.colr,
                            c.srca,         c.size,         uint16_t(c.xa), uint16_t(c.ya),
                            uint16_t(c.xb), uint16_t(c.yb), uint16_t(c.xc), uint16_t(c.yc),
                            uint16_t(c.xd), uint16_t(c.yd), c.grda};
    for (int i = 0; i < 15; i++) put_be16(e + 2 * i, w[i]);
}

inline void put_end(saturn *m, uint32_t addr) {
    put_be16(m->vdp1_vram + addr, CTRL_END);
}

// A table of the given entries from address 0, closed by END.
template <typename... C> void table(saturn *m, const C &...c) {
    uint32_t a = 0;
    ((put_cmd(m, a, c), a += 32), ...);
    put_end(m, a);
}

inline void set_reg(saturn *m, uint32_t r, uint16_t v) {
    put_be16(m->vdp1.vdp1_regs + r, v);
}

inline uint16_t dot16(const uint8_t *fb, int x, int y) {
    return be16(fb + (y * 512 + x) * 2);
}

inline uint16_t draw_dot(saturn *m, int x, int y) {
    return dot16(vdp1_draw_fb(m), x, y);
}

inline uint16_t ctrl_kind(int kind, uint16_t extra = 0) {
    return static_cast<uint16_t>(kind | extra);
}

inline uint16_t colour_mode(int mode) {
    return static_cast<uint16_t>(mode << PMOD_COLOUR_SHIFT);
}

inline uint16_t tex_size(int width, int height) {
    return static_cast<uint16_t>((width / 8) << 8 | height);
}

} // namespace v1kit
