// A machine whose VDP2 registers, VRAM, colour RAM and VDP1 display framebuffer
// the composition tests fill by hand, with the colours the hardware rules give.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/bytes.h"
#include "frontend/png.h"
#include "saturn/saturn.h"

namespace vrig {

// A 15-bit Saturn colour widened to 0xFFRRGGBB.
inline uint32_t c15(uint16_t w) {
    auto wide = [](uint32_t c) { return (c << 3) | (c >> 2); };
    return 0xFF000000u | wide(w & 31) << 16 | wide((w >> 5) & 31) << 8 | wide((w >> 10) & 31);
}

// The colour the tests store in 16-bit colour RAM entry i: all 2048 differ.
inline uint16_t pal15(uint32_t i) {
    return static_cast<uint16_t>(((i * 7) & 31) | (((i * 3 + 1 + 5 * (i >> 10)) & 31) << 5) |
                                 (((i >> 5) & 31) << 10));
}

constexpr uint16_t BACK = 0x1234 & 0x7FFF;
constexpr uint32_t BACK_TABLE = 0x7E000; // byte address of the back screen table

struct rig {
    saturn *m;
    std::vector<uint32_t> px;
    int w = 0, h = 0;

    rig() : m(saturn_create()), px(704 * 512, 0xDEADBEEF) {
        // 320 x 224, display on, one back colour.
        reg(0x000, 0x8000);
        reg(0x0AC, BACK_TABLE / 2 >> 16);
        reg(0x0AE, (BACK_TABLE / 2) & 0xFFFF);
        v16(BACK_TABLE, BACK);
        for (uint32_t i = 0; i < 2048; i++) put_be16(m->vdp2_cram + 2 * i, pal15(i));
    }
    ~rig() { saturn_destroy(m); }
    rig(const rig &) = delete;
    rig &operator=(const rig &) = delete;

    void reg(uint32_t r, uint16_t v) { put_be16(m->vdp2.vdp2_regs + r, v); }
    uint16_t reg(uint32_t r) const { return be16(m->vdp2.vdp2_regs + r); }
    void v8(uint32_t a, uint8_t v) { m->vdp2_vram[a & 0x7FFFF] = v; }
    void v16(uint32_t a, uint16_t v) { put_be16(m->vdp2_vram + (a & 0x7FFFF), v); }
    void v32(uint32_t a, uint32_t v) { put_be32(m->vdp2_vram + (a & 0x7FFFF), v); }
    void cram16(uint32_t i, uint16_t v) { put_be16(m->vdp2_cram + 2 * i, v); }
    // 16-colour character data: nibble of dot (i, j) of the 8 x 8 cell at byte a.
    void nib(uint32_t a, int i, int j, uint8_t v) {
        uint8_t &b = m->vdp2_vram[(a + i / 2 + 4 * j) & 0x7FFFF];
        b = (i & 1) ? (b & 0xF0) | (v & 15) : (b & 0x0F) | (v << 4);
    }
    // VDP1 display framebuffer dots.
    void fb16(int x, int y, uint16_t v) { put_be16(vdp1_display_fb(m) + (y * 512 + x) * 2, v); }
    void fb8(int x, int y, uint8_t v) { vdp1_display_fb(m)[y * 1024 + x] = v; }

    void render() { saturn_render(m, px.data(), &w, &h); }
    // With VELL_TEST_SHOTS naming a folder, the current screen goes there as
    // <name>.png for a look.
    void shot(std::string name) {
        const char *dir = getenv("VELL_TEST_SHOTS");
        if (!dir) return;
        for (char &c : name)
            if (c == '/') c = '_';
        EXPECT_TRUE(png_write_screen(m, (std::string(dir) + "/" + name + ".png").c_str(), nullptr, nullptr));
    }
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }

    // Compares the whole picture with expect(x, y) for the game columns x (the
    // margin included) and reports the first few differences.
    void check(const std::function<uint32_t(int, int)> &expect, int margin = 0) {
        int bad = 0;
        for (int y = 0; y < h; y++)
            for (int c = 0; c < w; c++) {
                uint32_t want = expect(c - margin, y), got = at(c, y);
                if (want != got && ++bad <= 5)
                    ADD_FAILURE() << "pixel (" << c - margin << ", " << y << "): got " << std::hex
                                  << got << " want " << want;
            }
        EXPECT_EQ(bad, 0);
    }
};

} // namespace vrig
