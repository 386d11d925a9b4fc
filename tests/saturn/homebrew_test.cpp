// The public homebrew programs reach their first real screens on the machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "homebrew_kit.h"

namespace {

#define NEED_HOMEBREW()                                                                    \
    if (hbkit::folder().empty())                                                           \
    GTEST_SKIP() << "no ../shared/homebrew beside this checkout: real programs not tried"

// Exploration aid: VELL_HB=<name> VELL_HB_FRAMES=<n> keeps a picture every 60 frames
// and prints the boot report at the end.
TEST(homebrew, explore) {
    NEED_HOMEBREW();
    const char *name = getenv("VELL_HB");
    if (!name) GTEST_SKIP() << "set VELL_HB to a program's folder name to explore it";
    hbkit::program p(name);
    ASSERT_TRUE(p.ok()) << p.err;
    const int frames = getenv("VELL_HB_FRAMES") ? atoi(getenv("VELL_HB_FRAMES")) : 600;
    for (int f = 60; f <= frames; f += 60) {
        p.frames(60);
        p.keep("f" + std::to_string(f));
    }
    saturn_report(p.m, stdout);
}

} // namespace
