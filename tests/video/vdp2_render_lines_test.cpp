// The picture's first lines alone: they are the lines the whole picture has, and
// nothing past them is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/bytes.h"
#include "saturn/saturn.h"

namespace {

// 320 x 224, display on, nothing but the back screen with one colour per line
// from the table at 0x7E000: line y's colour is 0x0421 * (y % 31 + 1).
constexpr uint32_t BACK_TABLE = 0x7E000;

uint16_t back15(int y) {
    return uint16_t(0x0421 * (y % 31 + 1));
}

// The 15-bit colour as the picture shows it, each 5-bit channel c as c << 3 | c >> 2.
uint32_t shown(uint16_t w) {
    auto wide = [](uint32_t c) { return c << 3 | c >> 2; };
    return 0xFF000000u | wide(w & 31) << 16 | wide(w >> 5 & 31) << 8 | wide(w >> 10 & 31);
}

TEST(vdp2_render_lines, first_lines_of_the_picture_and_no_more) {
    saturn *m = saturn_create();
    put_be16(m->vdp2.vdp2_regs + 0x000, 0x8000);                          // TVMD: display on
    put_be16(m->vdp2.vdp2_regs + 0x0AC, 0x8000 | (BACK_TABLE / 2 >> 16)); // BKTAU: per line
    put_be16(m->vdp2.vdp2_regs + 0x0AE, BACK_TABLE / 2 & 0xFFFF);
    for (int y = 0; y < 224; y++) put_be16(m->vdp2_vram + BACK_TABLE + 2 * y, back15(y));
    const struct {
        int asked, lines;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-7, 1}, {224, 224}, {1000, 224}};
    for (const auto &c : cases) {
        std::vector<uint32_t> px(VDP2_PICTURE_PIXELS, 0xDEADBEEF);
        int w = 0, h = 0;
        saturn_render_lines(m, px.data(), c.asked, &w, &h);
        ASSERT_EQ(320, w) << c.asked;
        ASSERT_EQ(c.lines, h) << c.asked;
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) wrong += px[size_t(y) * w + x] != shown(back15(y));
        EXPECT_EQ(0, wrong) << c.asked;
        EXPECT_EQ(0xDEADBEEFu, px[size_t(h) * w]) << c.asked;
    }
    saturn_destroy(m);
}

} // namespace
