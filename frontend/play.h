// The play window for one game.
#pragma once

// id: "usa"/"eur"/"jpn"/"jdemo", "built", or a disc image path. any_disc: a Saturn
// disc that is no edition plays as a game of its own (disc/plain.h). Returns the exit
// code.
int play_run(const char *id, bool any_disc);

// The loop's timing and placement rules, kept apart from SDL so they can be tested
// with a made-up clock. Times are nanoseconds.
#include <cstdint>

// Nanoseconds per emulated frame: 50 Hz timing unless 60 Hz is forced.
int64_t play_frame_period(bool pal, bool force_60hz);
// The next frame's deadline after `deadline`; *sleep_ns receives how long to wait
// from now. A deadline already passed is not caught up: the new base is now.
int64_t play_next_deadline(int64_t deadline, int64_t now, int64_t period, int64_t *sleep_ns);
// Whether to render: when visible and due, and in any case once 250 ms have passed
// since the last present.
bool play_render_due(bool hidden, int64_t now, int64_t next_render, int64_t last_present);

struct play_rect {
    float x, y, w, h;
};
// Where a picture of w x h (margin columns m on each side) goes in an output of
// ow x oh for a scale mode (settings_scale).
play_rect play_place_picture(int32_t scale, int margin, int ow, int oh, int w, int h);

