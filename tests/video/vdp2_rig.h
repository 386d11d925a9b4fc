// A machine whose VDP2 registers, VRAM, colour RAM and VDP1 display framebuffer
// the composition tests fill by hand, with the colours the hardware rules give.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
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
        EXPECT_TRUE(png_write_screen(m, (std::string(dir) + "/" + name + ".png").c_str(), nullptr,
                                     nullptr));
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

const uint32_t BACK_C = c15(BACK);

// Colour RAM entry i in mode 0 (1024 entries).
inline uint32_t pal(uint32_t i) {
    return c15(pal15(i & 0x3FF));
}

// Colour RAM entry i in mode 2 (1024 entries): 4 bytes (MSB flag, blue, green,
// red) over the rig's 16-bit entries 2i and 2i + 1.
inline uint32_t pal24(uint32_t i) {
    const uint16_t lo = pal15(2 * (i & 0x3FF)), hi = pal15(2 * (i & 0x3FF) + 1);
    return 0xFF000000u | uint32_t(hi & 0xFF) << 16 | uint32_t(hi >> 8) << 8 | (lo & 0xFF);
}

// 16-colour characters: 0x300 + v is filled with dot v (v < 16); 0x300 + CHECKER
// is a pattern of dots 5 and 6 that varies down every column, even lines alone.
constexpr int CHECKER = 16;
inline void put_solid_chars(rig &r) {
    for (int v = 0; v < 16; v++)
        for (int b = 0; b < 32; b++) r.v8((0x300 + v) * 32 + b, uint8_t(v << 4 | v));
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) r.nib((0x300 + CHECKER) * 32, i, j, (i + j / 2) & 1 ? 6 : 5);
}
// The dot of tile v at (i, j).
inline int tile_dot(int v, int i, int j) {
    return v == CHECKER ? ((i + j / 2) & 1 ? 6 : 5) : v;
}

// NBG k as a 16-colour cell layer (names at 0x10000 + k * 0x2000) of the tiles
// above: tile (col, row) is v(col, row) (0: transparent) in palette k + 1.
inline void solid_layer(rig &r, int k, int prio, const std::function<int(int, int)> &v) {
    put_solid_chars(r);
    r.reg(0x020, r.reg(0x020) | (1 << k));
    r.reg(0x030 + 2 * k, uint16_t(0x8000 | (r.reg(0x030 + 2 * k) & 0x3FF)));
    const uint16_t field = uint16_t(8 + k);
    r.reg(0x040 + 4 * k, uint16_t(field << 8 | field));
    r.reg(0x042 + 4 * k, uint16_t(field << 8 | field));
    const uint32_t prin = k < 2 ? 0x0F8 : 0x0FA;
    const int shift = (k & 1) ? 8 : 0;
    r.reg(prin, uint16_t((r.reg(prin) & ~(7 << shift)) | prio << shift));
    for (int row = 0; row < 64; row++)
        for (int col = 0; col < 64; col++)
            r.v16(0x10000 + k * 0x2000 + (row * 64 + col) * 2,
                  uint16_t((k + 1) << 12 | (0x300 + v(col, row))));
}
// The colour of such a layer's dot value d.
inline uint32_t solid(int k, int d) {
    return pal(d + (k + 1) * 16);
}

inline uint32_t mix_ratio(uint32_t top, uint32_t second, int r) {
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
        uint32_t a = (top >> sh) & 0xFF, b = (second >> sh) & 0xFF;
        out |= std::min<uint32_t>((a * (31 - r) + b * (r + 1)) / 32, 255) << sh;
    }
    return out;
}

} // namespace vrig
