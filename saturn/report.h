// Boot report statistics the frame loop keeps at VBLANK-IN, so that they exist
// whether or not a report is ever written.
//
// Until the boot report lands the update keeps nothing.
#pragma once
#include <cstdint>

struct saturn;

constexpr int REPORT_FEATURES = 11;

struct report_stats {
    uint64_t first_frame[REPORT_FEATURES]; // 0 = never seen, else frame + 1
    uint64_t frames_on[REPORT_FEATURES];
    uint64_t last_cc_sum; // VDP1 colour-mode counters at the previous VBLANK-IN
};

// Called at line 224 of every frame.
void report_features_update(saturn *m);
