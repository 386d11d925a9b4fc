// Where the launcher's layout puts things in its 800x533 shot, for the window tests
// of the launcher and of the sample disc.
#pragma once
#include "window_kit.h"

namespace launcher_shot {

const wkit::rgb BLACK{0, 0, 0}, GREEN{0x39, 0xF8, 0x55}, GREY{0x96, 0x96, 0x96},
    WHITE{255, 255, 255}, DIM{0x10, 0x47, 0x18};

// The building view's four stage rows, every 20 dots from y 136: a finished row reads
// "OK" and its text in green; the active row's text is white (its marker is one lit
// dot of the squares). Counts the finished rows and finds the active one (-1: none).
inline void building_rows(const wkit::shot &s, int *finished, int *active) {
    *finished = 0;
    *active = -1;
    for (int i = 0; i < 4; i++) {
        int y = 136 + 20 * i;
        if (s.count(415, y, 16, 8, GREEN) > 10 && s.count(447, y, 80, 8, GREEN) > 30)
            ++*finished;
        else if (s.count(447, y, 80, 8, WHITE) > 30)
            *active = i;
    }
}

} // namespace launcher_shot
