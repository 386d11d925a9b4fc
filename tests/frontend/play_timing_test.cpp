// The play loop's pacing, render throttling and picture placement against a
// made-up clock and output sizes.
#include "frontend/play.h"

#include <gtest/gtest.h>

#include "frontend/overlay.h"

namespace {

constexpr int64_t MS = 1'000'000, SECOND = 1000 * MS;

// Runs the loop's timing for `span` of made-up time with frames costing `cost`
// each; returns the frames run.
int frames_in(int64_t span, int64_t period, int64_t cost) {
    int64_t now = 0, deadline = 0;
    int frames = 0;
    while (now < span) {
        now += cost; // the frame's own work
        frames++;
        int64_t wait = 0;
        deadline = play_next_deadline(deadline, now, period, &wait);
        now += wait;
    }
    return frames;
}

TEST(play_timing, machines_run_at_their_field_rate) {
    EXPECT_EQ(20 * MS, play_frame_period(true, false));
    EXPECT_EQ(16'666'667, play_frame_period(true, true)) << "a 50 Hz edition forced to 60 Hz";
    EXPECT_EQ(16'666'667, play_frame_period(false, false));
    EXPECT_EQ(60, frames_in(SECOND, play_frame_period(false, false), 3 * MS));
    EXPECT_EQ(50, frames_in(SECOND, play_frame_period(true, false), 3 * MS));
}

TEST(play_timing, lost_time_is_not_caught_up) {
    int64_t wait = -1;
    // Behind by 100 ms: go on at once, and the new base is now.
    EXPECT_EQ(300 * MS, play_next_deadline(100 * MS, 300 * MS, 20 * MS, &wait));
    EXPECT_EQ(0, wait);
    // The next frame is paced from there, not squeezed in to make up the loss.
    EXPECT_EQ(320 * MS, play_next_deadline(300 * MS, 305 * MS, 20 * MS, &wait));
    EXPECT_EQ(15 * MS, wait);
    // Frames slower than the period run back to back at their own speed.
    EXPECT_EQ(25, frames_in(SECOND, 20 * MS, 40 * MS));
}

TEST(play_timing, hidden_window_presents_four_times_a_second) {
    int64_t last_present = 0, next_render = 0;
    int presents = 0;
    for (int64_t now = 0; now < 10 * SECOND; now += 16'666'667) {
        if (play_render_due(true, now, next_render, last_present)) {
            presents++;
            last_present = now;
        }
    }
    // A present once more than 250 ms have passed: about four a second, never more.
    EXPECT_LE(presents, 40);
    EXPECT_GE(presents, 37);
    EXPECT_TRUE(play_render_due(false, 10 * MS, 0, 5 * MS)) << "visible: every frame";
    EXPECT_FALSE(play_render_due(false, 10 * MS, 400 * MS, 5 * MS)) << "after a slow present";
    EXPECT_TRUE(play_render_due(false, 300 * MS, 400 * MS, 5 * MS)) << "but never more than 250 ms apart";
}

TEST(play_timing, picture_placement) {
    struct {
        const char *what;
        int32_t scale;
        int margin, ow, oh, w, h;
        play_rect want;
    } cases[] = {
        {"4:3 fills 4:3", SCALE_SHARP, 0, 960, 720, 320, 224, {0, 0, 960, 720}},
        {"wider output: bars left and right", SCALE_SMOOTH, 0, 1280, 720, 320, 224, {160, 0, 960, 720}},
        {"taller output: bars above and below", SCALE_SHARP, 0, 960, 1000, 352, 240, {0, 140, 960, 720}},
        {"integer: 3 x 224 high", SCALE_INTEGER, 0, 960, 720, 320, 224, {32, 24, 896, 672}},
        {"integer below one multiple keeps the fit", SCALE_INTEGER, 0, 300, 200, 320, 224,
         {16.667f, 0, 266.667f, 200}},
        {"stretch", SCALE_STRETCH, 53, 1000, 500, 426, 224, {0, 0, 1000, 500}},
        // 426 columns with 53-dot margins: A = 426 * 4/3 / 320 = 1.775.
        {"widescreen margins", SCALE_SHARP, 53, 1280, 720, 426, 224, {1, 0, 1278, 720}},
        {"sharp bilinear places like sharp", SCALE_SHARP_BILINEAR, 0, 960, 720, 320, 224, {0, 0, 960, 720}},
    };
    for (const auto &c : cases) {
        play_rect r = play_place_picture(c.scale, c.margin, c.ow, c.oh, c.w, c.h);
        EXPECT_NEAR(c.want.x, r.x, 0.01) << c.what;
        EXPECT_NEAR(c.want.y, r.y, 0.01) << c.what;
        EXPECT_NEAR(c.want.w, r.w, 0.01) << c.what;
        EXPECT_NEAR(c.want.h, r.h, 0.01) << c.what;
    }
}

} // namespace
