// Public homebrew programs (../shared/homebrew from the project root, see its
// README) booted as plain Saturn discs: compiled SH-2 code nobody here wrote, so
// they check the machine against real Saturn software rather than our own programs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/iso.h"
#include "saturn/saturn.h"

namespace hbkit {

// The folder of the programs, or "" when this checkout has none beside it.
std::string folder();

// One program's disc booted in a fresh machine (edition none: 60 Hz), one pad in
// port 1; everything is closed in reverse order with the object.
struct program {
    disc d{};
    iso t{};
    bool table_open = false;
    saturn *m = saturn_create();
    std::string err;
    explicit program(const std::string &name);
    ~program();
    program(const program &) = delete;
    program &operator=(const program &) = delete;
    bool ok() const { return err.empty(); }
    void frames(int n);
    // The composed picture of the current frame (0xAARRGGBB), with its size.
    std::vector<uint32_t> picture(int *w, int *h);
    // Keeps the picture as <VELL_TEST_SHOTS>/<test>-<tag>.png when that is set.
    void keep(const std::string &tag);
};

} // namespace hbkit
