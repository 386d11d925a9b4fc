// One normal background read on its own: its form and its map dots, checked
// against dots worked out by hand from the cell rules for a scene whose NBG2 map
// lies where only the map offset register puts it, in a colour whose widening
// to 8 bits shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

struct machine {
    saturn *m = saturn_create();
    ~machine() { saturn_destroy(m); }
    void reg(uint32_t r, uint16_t v) { put_be16(m->vdp2.vdp2_regs + r, v); }
    void vram16(uint32_t a, uint16_t v) { put_be16(m->vdp2_vram + a, v); }
    void cram16(uint32_t i, uint16_t v) { put_be16(m->vdp2_cram + 2 * i, v); }
};

// NBG2: one-word names (no supplement bits), 16 x 16 dot characters of 16
// colours, 1 x 1 page planes, plane A field 5 with map offset 3, colour RAM
// offset 256. A plane is one page of 32 x 32 names, 0x800 bytes, so plane A's
// names lie at (3 * 64 + 5) * 0x800 = 0x62800, and at 5 * 0x800 = 0x2800 when
// the offset is left out.
constexpr uint32_t NAMES = 0x62800, NAMES_WITHOUT_OFFSET = 0x2800;

void nbg2_scene(machine &t) {
    t.reg(0x020, 0x0004); // BGON: NBG2 on
    t.reg(0x02A, 0x0001); // CHCTLB: NBG2 16 x 16 dot characters, 16 colours
    t.reg(0x034, 0x8000); // PNCN2: one-word names
    t.reg(0x03C, 3 << 8); // MPOFN: NBG2 map offset 3
    t.reg(0x048, 0x0505); // MPABN2: planes A and B field 5
    t.reg(0x04A, 0x0505); // MPCDN2: planes C and D
    t.reg(0x0E4, 1 << 8); // CRAOFA: NBG2 colour RAM offset 1 (x 256)
    // Name of cell (col 3, row 2), at 2 * (2 * 32 + 3) = 0x86: palette 5,
    // horizontal flip, character field 0x021 (character 0x84, data at 0x1080).
    t.vram16(NAMES + 0x86, 0x5000 | 0x0400 | 0x021);
    // The name that reading without the map offset would find: palette 2,
    // character field 0x030 (data at 0x1800).
    t.vram16(NAMES_WITHOUT_OFFSET + 0x86, 0x2030);
    // Map dot (61, 42) is dot (13, 10) of that character; flipped, (2, 10): its
    // lower-left cell (data + 2 * 32), dot (2, 2), byte 0x10C0 + 2 * 4 + 1 = 0x10C9,
    // high nibble. Map dot (58, 42) is dot (10, 10), flipped (5, 10): byte 0x10CA,
    // low nibble.
    t.m->vdp2_vram[0x10C9] = 0xB0;
    t.m->vdp2_vram[0x10CA] = 0x00;
    // Colour RAM 256 + 5 * 16 + 11 = 347: red 31, green 1, blue 16, which widen
    // (c << 3 | c >> 2) to 0xFF, 0x08, 0x84 (not 0xF8, 0x08, 0x80).
    t.cram16(347, 31 | 1 << 5 | 16 << 10);
    // Entry 336 (code 0 of the palette): red 2, green 30, blue 0.
    t.cram16(336, 2 | 30 << 5);
}

TEST(vdp2_layer_dots, map_offset_and_colour_widening) {
    machine t;
    nbg2_scene(t);
    const struct {
        uint32_t x, y;
        uint32_t want;
        const char *what;
    } cases[] = {
        {61, 42, 0xFFFF0884, "opaque dot of palette 5 through the offset plane"},
        {61 + 1024, 42 + 1024, 0xFFFF0884, "the 2 x 2 plane map wraps at 1024"},
        {58, 42, 0x0010F700, "code 0: transparent, with its palette's entry 0"},
    };
    for (const auto &c : cases) {
        uint32_t dot = 0;
        ASSERT_TRUE(vdp2_layer_dots(t.m, 2, c.x, c.y, 1, 1, &dot)) << c.what;
        EXPECT_EQ(c.want, dot) << std::hex << c.what;
    }
    // A block of dots lands row by row: (60..62, 41..42).
    uint32_t block[6];
    ASSERT_TRUE(vdp2_layer_dots(t.m, 2, 60, 41, 3, 2, block));
    EXPECT_EQ(0xFFFF0884u, block[4]);
}

TEST(vdp2_layer_dots, form_and_refusals) {
    machine t;
    nbg2_scene(t);
    vdp2_layer_form f{};
    ASSERT_TRUE(vdp2_layer_form_of(t.m, 2, &f));
    EXPECT_TRUE(f.on);
    EXPECT_FALSE(f.bitmap);
    EXPECT_FALSE(f.two_word);
    EXPECT_TRUE(f.big_chars);
    EXPECT_EQ(0, f.colours);
    EXPECT_EQ(1, f.plane_w);
    EXPECT_EQ(1, f.plane_h);
    ASSERT_TRUE(vdp2_layer_form_of(t.m, 1, &f));
    EXPECT_FALSE(f.on);

    uint32_t dot;
    for (int k : {-1, 4, 5}) {
        EXPECT_FALSE(vdp2_layer_form_of(t.m, k, &f)) << k;
        EXPECT_FALSE(vdp2_layer_dots(t.m, k, 0, 0, 1, 1, &dot)) << k;
    }
    // RBG1 takes NBG0's place: NBG0 is no normal background then.
    t.reg(0x020, 0x0025);
    EXPECT_FALSE(vdp2_layer_form_of(t.m, 0, &f));
    EXPECT_FALSE(vdp2_layer_dots(t.m, 0, 0, 0, 1, 1, &dot));
    EXPECT_TRUE(vdp2_layer_dots(t.m, 2, 61, 42, 1, 1, &dot));
}

} // namespace
