// VDP1 frame changes over several frames: which framebuffer is shown, what was
// erased (and where), manual changes and erases, interlaced fields kept for
// weaving, and the draw started by the frame loop or by the bus.
#include <cstring>

#include <gtest/gtest.h>

#include "vdp1_kit.h"

namespace {

using namespace v1kit;

constexpr uint16_t ERASE = 0x1234;
constexpr uint16_t FILL = 0xAAAA;

// Erase window over the whole 512 x 256 framebuffer.
void full_window(saturn *m) {
    set_reg(m, VDP1_EWDR, ERASE);
    set_reg(m, VDP1_EWLR, 0);
    set_reg(m, VDP1_EWRR, uint16_t(64 << 9 | 255));
}

void fill(uint8_t *fb, uint16_t v) {
    for (int i = 0; i < 512 * 256; i++) put_be16(fb + 2 * i, v);
}

// Dots of a 16-bit framebuffer that do not hold v.
int not_equal(const uint8_t *fb, uint16_t v) {
    int n = 0;
    for (int i = 0; i < 512 * 256; i++) n += be16(fb + 2 * i) != v;
    return n;
}

void draw_dot_cmd(saturn *m, int x, int y, uint16_t colr) {
    cmd c;
    c.ctrl = KIND_POLYGON;
    c.colr = colr;
    c.xa = c.xb = c.xc = c.xd = int16_t(x);
    c.ya = c.yb = c.yc = c.yd = int16_t(y);
    table(m, c);
    vdp1_draw(m);
}

void set_fbcr(saturn *m, uint16_t v) {
    set_reg(m, VDP1_FBCR, v);
    vdp1_fbcr_write(m);
}

TEST(vdp1_frame, one_frame_mode_swaps_and_erases_every_frame) {
    machine m;
    full_window(m.m);
    uint8_t *fb0 = m->vdp1_fb, *fb1 = m->vdp1_fb + VDP1_ONE_FB;
    fill(fb1, FILL);
    draw_dot_cmd(m.m, 5, 5, 0x8001); // into framebuffer 0
    vdp1_frame_end(m.m);
    EXPECT_EQ(vdp1_display_fb(m.m), fb0);
    EXPECT_EQ(vdp1_draw_fb(m.m), fb1);
    EXPECT_EQ(dot16(fb0, 5, 5), 0x8001);
    EXPECT_EQ(not_equal(fb1, ERASE), 0);
    draw_dot_cmd(m.m, 6, 6, 0x8002); // into framebuffer 1
    vdp1_frame_end(m.m);
    EXPECT_EQ(vdp1_display_fb(m.m), fb1);
    EXPECT_EQ(dot16(fb1, 6, 6), 0x8002);
    EXPECT_EQ(not_equal(fb1, ERASE), 1);
    EXPECT_EQ(not_equal(fb0, ERASE), 0);
}

TEST(vdp1_frame, manual_change_swaps_once_and_erases_only_when_asked) {
    struct mc {
        const char *name;
        bool vbe, pending;
        bool erased;
    } const cases[] = {
        {"plain", false, false, false},
        {"VBE", true, false, true},
        {"pending erase", false, true, true},
    };
    for (const mc &c : cases) {
        machine m;
        full_window(m.m);
        fill(m->vdp1_fb + VDP1_ONE_FB, FILL);
        if (c.vbe) set_reg(m.m, VDP1_TVMR, TVMR_VBE);
        if (c.pending) set_fbcr(m.m, FBCR_FCM);
        EXPECT_EQ(m->vdp1.erase_pending, c.pending) << c.name;
        set_fbcr(m.m, FBCR_FCM | FBCR_FCT);
        vdp1_frame_end(m.m);
        EXPECT_EQ(m->vdp1.fb_draw, 1) << c.name;
        EXPECT_EQ(not_equal(vdp1_draw_fb(m.m), c.erased ? ERASE : FILL), 0) << c.name;
        EXPECT_EQ(vdp1_reg(m.m, VDP1_FBCR), FBCR_FCM) << c.name; // FCT cleared
        EXPECT_FALSE(m->vdp1.erase_pending) << c.name;
        // Without a new trigger the next frame changes nothing.
        fill(vdp1_draw_fb(m.m), FILL);
        vdp1_frame_end(m.m);
        EXPECT_EQ(m->vdp1.fb_draw, 1) << c.name;
        EXPECT_EQ(not_equal(vdp1_draw_fb(m.m), FILL), 0) << c.name;
    }
}

TEST(vdp1_frame, manual_erase_is_consumed_at_the_next_change_without_a_swap) {
    machine m;
    full_window(m.m);
    fill(m->vdp1_fb, FILL);
    fill(m->vdp1_fb + VDP1_ONE_FB, FILL);
    // FCM = 1, FCT = 0 written as a byte through the bus sets the pending erase.
    bus_write(&m->master, 0x25D00003, FBCR_FCM, 1);
    EXPECT_TRUE(m->vdp1.erase_pending);
    vdp1_frame_end(m.m);
    EXPECT_EQ(m->vdp1.fb_draw, 0);
    EXPECT_FALSE(m->vdp1.erase_pending);
    EXPECT_EQ(not_equal(m->vdp1_fb, ERASE), 0);
    EXPECT_EQ(not_equal(m->vdp1_fb + VDP1_ONE_FB, FILL), 0);
    // No pending erase: both framebuffers stay as they are.
    fill(m->vdp1_fb, FILL);
    vdp1_frame_end(m.m);
    EXPECT_EQ(m->vdp1.fb_draw, 0);
    EXPECT_EQ(not_equal(m->vdp1_fb, FILL), 0);
    EXPECT_EQ(not_equal(m->vdp1_fb + VDP1_ONE_FB, FILL), 0);
}

TEST(vdp1_frame, erase_window_in_both_depths_and_with_the_wide_offset) {
    struct ec {
        const char *name;
        bool fb8;
        int wide;
        uint16_t ewlr, ewrr;
        int x1, y1, x_end, y_last; // dots [x1, x_end) of lines y1..y_last
    } const cases[] = {
        {"16-bit", false, 0, 2 << 9 | 10, 5 << 9 | 20, 16, 10, 40, 20},
        {"16-bit wide", false, 8, 2 << 9 | 10, 5 << 9 | 20, 0, 10, 56, 20},
        {"right edge beyond the line", false, 0, 63 << 9 | 0, 127 << 9 | 300, 504, 0, 512, 255},
        {"last line above the first", false, 0, 0 << 9 | 30, 10 << 9 | 29, 0, 0, 0, -1},
        {"8-bit", true, 8, 2 << 9 | 10, 5 << 9 | 20, 16, 10, 40, 20},
        {"8-bit to the end of the line", true, 0, 60 << 9 | 0, 127 << 9 | 1, 480, 0, 1016, 1},
    };
    for (const ec &c : cases) {
        machine m;
        m->vdp1.wide_offset = c.wide;
        set_reg(m.m, VDP1_TVMR, c.fb8 ? TVMR_8BIT : 0);
        set_reg(m.m, VDP1_EWDR, ERASE);
        set_reg(m.m, VDP1_EWLR, c.ewlr);
        set_reg(m.m, VDP1_EWRR, c.ewrr);
        uint8_t *fb = vdp1_draw_fb(m.m);
        memset(fb, 0xAA, VDP1_ONE_FB);
        set_fbcr(m.m, FBCR_FCM);
        vdp1_frame_end(m.m);
        int wrong = 0;
        const int width = c.fb8 ? 1024 : 512;
        for (int y = 0; y < 256; y++)
            for (int x = 0; x < width; x++) {
                const bool in = x >= c.x1 && x < c.x_end && y >= c.y1 && y <= c.y_last;
                if (c.fb8) {
                    uint8_t want = in ? ((x & 1) ? 0x34 : 0x12) : 0xAA;
                    wrong += fb[y * 1024 + x] != want;
                } else {
                    wrong += dot16(fb, x, y) != (in ? ERASE : FILL);
                }
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

TEST(vdp1_frame, interlaced_fields_are_kept_for_weaving) {
    machine m;
    full_window(m.m);
    uint8_t *fb0 = m->vdp1_fb, *fb1 = m->vdp1_fb + VDP1_ONE_FB;
    set_reg(m.m, VDP1_FBCR, FBCR_DIE); // even field into framebuffer 0
    draw_dot_cmd(m.m, 3, 4, 0x8004);    // drawing line 4: framebuffer line 2
    vdp1_frame_end(m.m);
    // The one shown before (never drawn) was not an interlaced field.
    EXPECT_EQ(m->vdp1.field_copy_line, -1);
    set_reg(m.m, VDP1_FBCR, FBCR_DIE | FBCR_DIL); // odd field into framebuffer 1
    draw_dot_cmd(m.m, 3, 5, 0x8005);
    EXPECT_EQ(m->vdp1.fb_line[0], 0);
    EXPECT_EQ(m->vdp1.fb_line[1], 1);
    vdp1_frame_end(m.m);
    // Framebuffer 1 (odd) is shown; the even field is in the copy, then erased.
    EXPECT_EQ(vdp1_display_fb(m.m), fb1);
    EXPECT_EQ(m->vdp1.field_copy_line, 0);
    EXPECT_EQ(dot16(m->field_copy, 3, 2), 0x8004);
    EXPECT_EQ(dot16(fb1, 3, 2), 0x8005);
    EXPECT_EQ(not_equal(fb0, ERASE), 0);
    // A progressive frame next: the copy now holds the odd field.
    set_reg(m.m, VDP1_FBCR, 0);
    draw_dot_cmd(m.m, 9, 9, 0x8009);
    vdp1_frame_end(m.m);
    EXPECT_EQ(m->vdp1.field_copy_line, 1);
    EXPECT_EQ(dot16(m->field_copy, 3, 2), 0x8005);
    vdp1_frame_end(m.m);
    EXPECT_EQ(m->vdp1.field_copy_line, -1); // shown before: the progressive frame
}

TEST(vdp1_frame, frame_loop_draws_at_every_frame_start_with_ptmr_2) {
    machine m;
    m->master.sleeping = 1;
    full_window(m.m);
    cmd c;
    c.ctrl = KIND_POLYGON;
    c.colr = 0x8777;
    c.xa = c.xd = 1, c.xb = c.xc = 2, c.ya = c.yb = 1, c.yc = c.yd = 2;
    table(m.m, c);
    set_reg(m.m, VDP1_PTMR, PTMR_AUTO);
    saturn_run_frame(m.m);
    // Changed (to framebuffer 1), erased, then drawn; the interrupt came at VBLANK-IN.
    EXPECT_EQ(m->vdp1.fb_draw, 1);
    EXPECT_EQ(draw_dot(m.m, 2, 2), 0x8777);
    EXPECT_EQ(draw_dot(m.m, 3, 3), ERASE);
    EXPECT_TRUE(m->scu.ist & (1u << SCU_SPRITE_END));
    saturn_run_frame(m.m);
    EXPECT_EQ(dot16(vdp1_display_fb(m.m), 1, 1), 0x8777);
    EXPECT_EQ(draw_dot(m.m, 1, 1), 0x8777);
    EXPECT_EQ(m->vdp1.draw_commands, 1);
}

TEST(vdp1_frame, bus_draw_on_ptmr_write_and_readback_through_the_window) {
    machine m;
    sh2_state *s = &m->master;
    // polygon at (7, 8) colour 0x8ABC written as a game would, 16 bits at a time
    const uint16_t words[16] = {KIND_POLYGON, 0, 0, 0x8ABC, 0, 0, 7, 8, 7, 8, 7, 8, 7, 8};
    for (int i = 0; i < 16; i++) bus_write(s, 0x25C00000 + 2 * i, words[i], 2);
    bus_write(s, 0x25C00020, CTRL_END, 2);
    bus_write(s, 0x25D00004, PTMR_ON_WRITE, 2);
    EXPECT_TRUE(m->scu.ist & (1u << SCU_SPRITE_END));
    EXPECT_EQ(bus_read(s, 0x25C80000 + (8 * 512 + 7) * 2, 2), 0x8ABCu);
    EXPECT_EQ(bus_read(s, 0x25D00010, 2), uint32_t(EDSR_DONE));
    // PTMR = 2 written does not draw by itself.
    memset(m->vdp1_fb, 0, VDP1_FB_SIZE);
    bus_write(s, 0x25D00004, PTMR_AUTO, 2);
    EXPECT_EQ(bus_read(s, 0x25C80000 + (8 * 512 + 7) * 2, 2), 0u);
}

} // namespace
