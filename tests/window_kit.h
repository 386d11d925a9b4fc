// Shared by the window tests: the built program under a fresh X server (xvfb-run),
// xdotool around it, and its screenshots read back by independent readers (a Python
// PNG reader built on zlib, and a BMP reader here) into plain RGB dots.
#pragma once
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testkit.h"

namespace wkit {

struct rgb {
    int r, g, b;
    bool operator==(const rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};
std::ostream &operator<<(std::ostream &os, const rgb &c);

// A 15-bit colour's components widened to 8 bits each (x8 + x/4), as shown on screen.
rgb widen(int r5, int g5, int b5);

// A screenshot as RGB bytes, row by row from the top.
struct shot {
    int w = 0, h = 0;
    std::vector<unsigned char> bytes;
    rgb at(int x, int y) const {
        size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
        return {bytes[i], bytes[i + 1], bytes[i + 2]};
    }
    // How many dots of the box have the colour.
    int count(int x, int y, int w_, int h_, rgb c) const;
};

// Read a PNG (through tests/frontend/png_read.py) or a 24/32-bit BMP. With
// VELL_TEST_SHOTS set to a folder, the file is also kept there, named after the
// running test and the tag, to look at. A failure is reported to the test.
bool read_png(const std::string &path, shot *s, const std::string &tag = "");
bool read_bmp(const std::string &path, shot *s, const std::string &tag = "");

using env_list = std::vector<std::pair<std::string, std::string>>;

// "env K='V' ..." for a shell command line.
std::string env_words(const env_list &env);

// Runs a shell command under a fresh X server (1600x1200, 24 bits); `alongside` runs
// in the same shell while the command runs (to send keys with xdotool), and the
// command's status is the result. The script is written to `script`.
testkit::run_result run_in_x(const std::string &script, const std::string &command,
                             const std::string &alongside = "");

// Shell text that waits (up to 20 s) for a window whose name matches the pattern,
// leaves its id in $w and gives it the keyboard.
std::string wait_for_window(const std::string &name_pattern);

} // namespace wkit
