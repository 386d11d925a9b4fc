/*
 * Boots a homebrew program's disc in the machine made by the member initialiser: the cue sheet
 * opens as a disc, its first data track as an ISO table, and the machine boots from it. Failures
 * go into err rather than being thrown. The destructor closes the table and disc only when
 * table_open is set.
 */
#include "homebrew_kit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "frontend/png.h"
#include "testkit.h"
#include "video/vdp2.h"

namespace hbkit {

std::string folder() {
    std::string f = std::string(VELL_SOURCE_DIR) + "/../shared/homebrew";
    return testkit::exists(f + "/README.md") ? f : "";
}

program::program(const std::string &name) {
    char e[256] = "";
    const std::string cue = folder() + "/" + name + "/" + name + ".cue";
    if (!m) {
        err = "out of memory";
    } else if (!disc_open(&d, cue.c_str(), e, sizeof e)) {
        err = e;
    } else if (!iso_open(&t, &d, disc_first_data_track(&d), e, sizeof e)) {
        err = e;
        // The table never opened, so table_open stays false and the destructor won't close the
        // disc; it must be closed here.
        disc_close(&d);
    } else {
        table_open = true;
        if (!saturn_boot(m, &t, e, sizeof e)) err = e;
        int map[12];
        smpc_layout(m, 1, 0, map);
        // All bits set releases every button; the tests press a button by clearing its bit.
        m->smpc.pads[0] = 0xFFFF;
    }
}

program::~program() {
    saturn_destroy(m);
    if (table_open) {
        iso_close(&t);
        disc_close(&d);
    }
}

void program::frames(int n) {
    for (int i = 0; i < n; i++) saturn_run_frame(m);
}

std::vector<uint32_t> program::picture(int *w, int *h) {
    std::vector<uint32_t> px(VDP2_PICTURE_PIXELS);
    saturn_render(m, px.data(), w, h);
    // Trims the largest-picture buffer to the size the render reported, e.g. 320 x 240 keeps 76800
    // dots.
    px.resize(size_t(*w) * size_t(*h));
    return px;
}

void program::keep(const std::string &tag) {
    const char *dir = getenv("VELL_TEST_SHOTS");
    if (!dir || !dir[0]) return;
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "shot";
    for (char &c : name)
        if (c == '/') c = '_';
    int w = 0, h = 0;
    auto px = picture(&w, &h);
    png_write((std::string(dir) + "/" + name + "-" + tag + ".png").c_str(), px.data(), w, h);
}

} // namespace hbkit
