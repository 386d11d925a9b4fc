// Screen modes: double-density interlace, high resolution, the layer switches of
// VELL_LAYERS, and the wide margin with its fill and the NBG0 zoom ease.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "tests/video/vdp2_rig.h"

using namespace vrig;

namespace {

// Sprite type 0 with every priority register 1 and no colour calculation.
void plain_sprites(rig &r) {
    for (int i = 0; i < 4; i++) r.reg(0x0F0 + 2 * i, 0x0101);
}

// The environment for one test; the cached settings are read again on both ends.
struct env_var {
    const char *name;
    env_var(const char *n, const char *value) : name(n) {
        setenv(n, value, 1);
        vdp2_reload_env();
    }
    ~env_var() {
        unsetenv(name);
        vdp2_reload_env();
    }
};

TEST(Modes, InterlaceWeavesTheFieldCopy) {
    for (int line : {0, -1}) {
        SCOPED_TRACE("display framebuffer drawn for line parity " + std::to_string(line));
        rig r;
        r.reg(0x000, 0x80C0); // double-density interlace: 448 lines
        plain_sprites(r);
        r.m->vdp1.fb_line[1] = line; // the display framebuffer (fb_draw 0)
        r.m->vdp1.field_copy_line = 1;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < 320; x++) {
                r.fb16(x, y, uint16_t(0x10 + y % 32));
                put_be16(r.m->field_copy + (y * 512 + x) * 2, uint16_t(0x40 + y % 32));
            }
        r.render();
        ASSERT_EQ(r.h, 448);
        r.check([line](int, int y) {
            const bool odd_from_copy = line == 0 && (y & 1);
            return pal((odd_from_copy ? 0x40 : 0x10) + (y / 2) % 32);
        });
    }
}

// 640 dots: the framebuffer's columns are halved, window X is used as it is,
// and a wide offset makes no margin.
TEST(Modes, HighResolution) {
    rig r;
    r.reg(0x000, 0x8002);
    r.m->vdp1.wide_offset = 40;
    r.m->vdp1.fb_wide[1] = 40;
    solid_layer(r, 0, 2, [](int col, int row) { return 1 + (col + row) % 15; });
    r.reg(0x0C0, 100);
    r.reg(0x0C2, 0);
    r.reg(0x0C4, 300);
    r.reg(0x0C6, 223);
    r.reg(0x0D0, 0x0002);
    for (int i = 0; i < 4; i++) r.reg(0x0F0 + 2 * i, 0x0303);
    for (int y = 0; y < 224; y++)
        for (int x = 0; x < 40; x++) r.fb16(x, y, uint16_t(0x10 + x));
    r.render();
    ASSERT_EQ(r.w, 640);
    EXPECT_EQ(r.m->vdp2.render_margin, 0);
    r.check([](int x, int y) {
        if (x < 80) return pal(0x10 + x / 2);
        if (x >= 100 && x <= 300) return BACK_C;
        return solid(0, 1 + ((x & 511) / 8 + y / 8) % 15); // the map repeats every 512 dots
    });
}

TEST(Modes, LayerSwitchesRemoveLayers) {
    struct sw {
        const char *value;
        bool nbg0, nbg1, sprite;
    };
    for (sw s : {sw{"11", true, false, true}, sw{"2", false, true, false},
                 sw{"-1", true, true, true}, sw{"0", false, false, false}}) {
        SCOPED_TRACE(std::string("VELL_LAYERS=") + s.value);
        env_var e("VELL_LAYERS", s.value);
        rig r;
        solid_layer(r, 0, 3, [](int col, int) { return col % 2 ? 0 : 1; });
        solid_layer(r, 1, 2, [](int, int) { return 2; });
        plain_sprites(r);
        r.reg(0x0F0, 0x0707);
        for (int y = 0; y < 224; y++)
            for (int x = 0; x < 100; x++) r.fb16(x, y, 0x77);
        r.render();
        r.check([&](int x, int) {
            if (s.sprite && x < 100) return pal(0x77);
            if (s.nbg0 && (x / 8) % 2 == 0) return solid(0, 1);
            if (s.nbg1) return solid(1, 2);
            return BACK_C;
        });
    }
}

// Wide margin ------------------------------------------------------------------

constexpr int M = 40; // the margin in these tests

void wide(rig &r) {
    r.m->vdp1.wide_offset = M;
    r.m->vdp1.fb_wide[1] = M;
}

TEST(Wide, MarginShowsTheLayersAndTheFramebufferBesideThePicture) {
    rig r;
    wide(r);
    // Varied everywhere: every column shows picture, so nothing is mirrored.
    solid_layer(r, 0, 1, [](int col, int row) { return 1 + (col * 3 + row) % 15; });
    plain_sprites(r); // priority 1 as the layer's: the sprite is on top
    for (int y = 0; y < 224; y++) {
        r.fb16(0, y, 0x21);           // game x = -40
        r.fb16(319 + 2 * M, y, 0x22); // game x = 359
    }
    r.render();
    ASSERT_EQ(r.w, 320 + 2 * M);
    EXPECT_EQ(r.m->vdp2.render_margin, M);
    r.check(
        [](int x, int y) {
            if (x == -M) return pal(0x21);
            if (x == 319 + M) return pal(0x22);
            int col = ((x + 512) & 511) / 8;
            return solid(0, 1 + (col * 3 + y / 8) % 15);
        },
        M);
    r.shot("wide_margin");
}

// A layer whose picture covers game columns 0-319 and is empty beside them: the
// margin mirrors the picture's edge columns (x < 0 shows -1 - x).
TEST(Wide, EmptyMarginMirrorsThePictureEdges) {
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "VELL_WIDE_PLAIN" : "margin fill");
        std::unique_ptr<env_var> e(plain ? new env_var("VELL_WIDE_PLAIN", "1") : nullptr);
        rig r;
        wide(r);
        solid_layer(r, 0, 2, [](int col, int row) { return col < 40 ? 1 + (col + row) % 15 : 0; });
        r.render();
        auto layer = [](int x, int y) {
            int col = ((x + 512) & 511) / 8;
            return col < 40 ? solid(0, 1 + (col + y / 8) % 15) : BACK_C;
        };
        r.check(
            [&](int x, int y) {
                if (!plain && x < 0) return layer(-1 - x, y);
                if (!plain && x > 319) return layer(639 - x, y);
                return layer(x, y);
            },
            M);
        if (!plain) r.shot("wide_mirror");
    }
}

// Beside the picture the map repeats a checkered filler tile. A cell layer counts
// it as a common tile and mirrors the picture over it; the same dots as a bitmap
// have no tiles, so its filler columns are picture and stay.
TEST(Wide, CommonTileMarginIsFilledOnlyForCellLayers) {
    // The picture spans map X 0-319; scrolled so that it starts at game x = -28.
    auto map_dot = [](int X, int Y) {
        int col = X / 8, row = Y / 8;
        int v = col < 40 ? 1 + (col + row) % 15 : CHECKER;
        return tile_dot(v, X % 8, Y % 8);
    };
    for (bool bitmap : {false, true}) {
        SCOPED_TRACE(bitmap ? "bitmap" : "cells");
        rig r;
        wide(r);
        if (bitmap) {
            r.reg(0x020, 0x0001);
            r.reg(0x028, 0x0012); // bitmap 512 x 256, 256 colours
            r.reg(0x03C, 0x0001); // at 0x20000
            r.reg(0x02C, 0x0001); // palette 1: the same colours as the cells
            r.reg(0x0F8, 2);
            for (int Y = 0; Y < 256; Y++)
                for (int X = 0; X < 512; X++) r.v8(0x20000 + 512 * Y + X, uint8_t(map_dot(X, Y)));
        } else {
            solid_layer(r, 0, 2,
                        [](int col, int row) { return col < 40 ? 1 + (col + row) % 15 : CHECKER; });
        }
        r.reg(0x070, 28);
        r.render();
        auto layer = [&](int x, int y) {
            int d = map_dot((x + 28) & 511, y & 255);
            return bitmap ? pal(d + 256) : solid(0, d);
        };
        r.check(
            [&](int x, int y) {
                if (!bitmap && x < -28) return layer(2 * -28 - 1 - x, y);
                return layer(x, y);
            },
            M);
        r.shot(bitmap ? "wide_common_bitmap" : "wide_common_cells");
    }
}

// NBG0 zoom ease: the trigger window (window 1 inside, X 16-303, Y 16-207) starts
// it; NBG0 is drawn from 3/4 scale, growing back to full size over 60 frames.
TEST(Wide, ZoomEaseRunsOverItsFramesAfterTheTrigger) {
    rig r;
    wide(r);
    solid_layer(r, 0, 2, [](int col, int row) { return 1 + (col + 2 * row) % 15; });
    r.reg(0x0C8, 32);
    r.reg(0x0CA, 16);
    r.reg(0x0CC, 606);
    r.reg(0x0CE, 207);
    auto layer = [](int x, int y) {
        return solid(0, 1 + (((x & 511) / 8) + 2 * ((y & 511) / 8)) % 15);
    };
    auto zoomed = [&](int z) {
        return [=](int x, int y) {
            int sx = int((int64_t(x - 160) * z) >> 16) + 160;
            int sy = int((int64_t(y - 112) * z) >> 16) + 112;
            return layer(sx, sy);
        };
    };
    struct step {
        uint64_t frame;
        bool trigger;
        int z; // 0: no zoom
    };
    for (step s : {step{0, false, 0}, step{100, true, 49152}, step{130, false, 56173},
                   step{159, false, 65173}, step{160, false, 0}}) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        r.m->frame = s.frame;
        r.reg(0x0D0, s.trigger ? 0x08 : 0x00);
        r.render();
        if (s.trigger) {
            EXPECT_EQ(r.m->vdp2.zoom_start_frame, 101);
            // Inside window 1 NBG0 is hidden.
            auto f = zoomed(s.z);
            r.check(
                [&](int x, int y) {
                    return x >= 16 && x <= 303 && y >= 16 && y <= 207 ? BACK_C : f(x, y);
                },
                M);
        } else if (s.z) {
            r.check(zoomed(s.z), M);
        } else {
            r.check(layer, M);
        }
    }
    // The factors follow 65536 / ((1 - u / 60) / 3 + 1).
    EXPECT_EQ(int(65536.0 / ((1 - 30 / 60.0) / 3 + 1)), 56173);
    EXPECT_EQ(int(65536.0 / ((1 - 59 / 60.0) / 3 + 1)), 65173);
}

TEST(Wide, PlainMarginHasNoZoomEase) {
    env_var e("VELL_WIDE_PLAIN", "");
    rig r;
    wide(r);
    solid_layer(r, 0, 2, [](int col, int row) { return 1 + (col + 2 * row) % 15; });
    r.reg(0x0C8, 32);
    r.reg(0x0CA, 16);
    r.reg(0x0CC, 606);
    r.reg(0x0CE, 207);
    r.reg(0x0D0, 0x08);
    r.m->frame = 5;
    r.render();
    EXPECT_EQ(r.m->vdp2.zoom_start_frame, 0);
    r.check(
        [](int x, int y) {
            if (x >= 16 && x <= 303 && y >= 16 && y <= 207) return BACK_C;
            return solid(0, 1 + (((x & 511) / 8) + 2 * ((y & 511) / 8)) % 15);
        },
        M);
}

TEST(Wide, NoMarginForEightBitFramebuffers) {
    rig r;
    wide(r);
    put_be16(r.m->vdp1.vdp1_regs, 1);
    r.render();
    EXPECT_EQ(r.w, 320);
    EXPECT_EQ(r.m->vdp2.render_margin, 0);
}

} // namespace
