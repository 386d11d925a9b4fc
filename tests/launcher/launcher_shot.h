// Where the launcher's layout puts things in its 800x533 shot, for the window tests
// of the launcher and of the sample disc.
#pragma once
#include "launcher/layout.h"
#include "window_kit.h"

namespace launcher_shot {

const wkit::rgb BLACK{0, 0, 0}, GREEN{0x39, 0xF8, 0x55}, GREY{0x96, 0x96, 0x96},
    WHITE{255, 255, 255}, DIM{0x10, 0x47, 0x18};

// The building view's stage rows: a finished row reads "OK" and its text in green;
// the active row's text is white (its marker is one lit dot of the squares). Counts
// the finished rows and finds the active one (-1: none).
inline void building_rows(const wkit::shot &s, int *finished, int *active) {
    using namespace launcher_layout;
    *finished = 0;
    *active = -1;
    for (int i = 0; i < STAGE_ROWS; i++) {
        const int y = stage_y(i);
        if (s.count(DETAIL_X, y, 16, 8, GREEN) > 10 && s.count(STAGE_TEXT_X, y, 80, 8, GREEN) > 30)
            ++*finished;
        else if (s.count(STAGE_TEXT_X, y, 80, 8, WHITE) > 30)
            *active = i;
    }
}

} // namespace launcher_shot
