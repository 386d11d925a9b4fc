// The launcher window for real: the built vell without options under Xvfb, over a
// games folder of disc-kit discs, captured with its unattended BMP shot and read
// back dot by dot; keys and the mouse come from xdotool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "testkit.h"
#include "launcher_shot.h"
#include "window_kit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;

using wkit::rgb;
using wkit::shot;
using namespace launcher_shot;

// The play tests' picture program, built once.
const std::vector<unsigned char> &picture_program() {
    static temp_dir dir;
    static std::vector<unsigned char> bin;
    if (!bin.empty()) return bin;
    int status = -1;
    std::string out =
        testkit::shell("python3 " + std::string(VELL_SOURCE_DIR) +
                           "/tools/sh2kit/sh2kit.py build --name picture --out " + dir.path + " " +
                           VELL_SOURCE_DIR + "/tests/frontend/play_programs/picture.c 2>&1",
                       &status);
    EXPECT_EQ(0, status) << out;
    std::string b = read_file(dir / "picture.bin");
    bin.assign(b.begin(), b.end());
    return bin;
}

// A games folder: a supported jpn disc, a usa disc the editions file does not name
// (unsupported) and a cue sheet over zeros (not a Saturn disc).
struct games {
    temp_dir dir;
    std::string folder, data, editions, supported, unsupported, junk;
};

void make_games(games *g) {
    g->folder = g->dir / "games";
    g->data = g->dir / "data";
    testkit::make_dirs(g->folder);
    testkit::make_dirs(g->data);
    pipefix::disc_options o;
    o.first_read = picture_program();
    ASSERT_FALSE(o.first_read.empty());
    pipefix::edition_disc jpn, usa;
    std::string err;
    ASSERT_TRUE(pipefix::make_disc(g->folder + "/a_jpn", "jpn", o, &jpn, &err)) << err;
    ASSERT_TRUE(pipefix::make_disc(g->folder + "/b_usa", "usa", {}, &usa, &err)) << err;
    g->supported = jpn.cue;
    g->unsupported = usa.cue;
    g->editions = g->dir / "editions.txt";
    ASSERT_TRUE(pipefix::write_editions(g->editions, {jpn}));
    g->junk = g->folder + "/zeros.cue";
    testkit::write_file(g->folder + "/zeros.bin", std::string(2048 * 32, '\0'));
    testkit::write_file(
        g->junk, "FILE \"zeros.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    testkit::write_file(g->data + "/vell.ini", "games_dir=" + g->folder + "\n");
}

// Finds the launcher's window, waits for its list, then sends keys.
std::string keys(const std::vector<std::string> &sequence, double settle = 3) {
    std::string s = wkit::wait_for_window("^VELL$") + " sleep " + std::to_string(settle) + ";";
    for (const auto &k : sequence) {
        if (k.rfind("sleep", 0) == 0)
            s += " " + k + ";";
        else
            s += " xdotool key --window $w " + k + "; sleep 0.3;";
    }
    return s + " true";
}

testkit::run_result launch(const games &g, const wkit::env_list &env,
                           const std::string &alongside = "") {
    wkit::env_list vars = {{"VELL_EDITIONS", g.editions},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    vars.insert(vars.end(), env.begin(), env.end());
    return wkit::run_in_x(g.dir / "launch.sh",
                          wkit::env_words(vars) + " '" VELL_EXE "' --data '" + g.data + "'",
                          alongside);
}

using wkit::read_bmp;

using namespace launcher_layout;

TEST(launcher_window, list_view_layout) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "list.bmp";
    auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    ASSERT_EQ(CANVAS_W, s.w);
    ASSERT_EQ(CANVAS_H, s.h);
    // Rules across the window and the pane divider.
    for (int y : {TITLE_RULE_Y, FOLDER_RULE_Y, BODY_RULE_Y}) {
        EXPECT_EQ(GREEN, s.at(5, y)) << y;
        EXPECT_EQ(GREEN, s.at(CANVAS_W - 5, y)) << y;
        EXPECT_EQ(BLACK, s.at(5, y + 2)) << y;
    }
    EXPECT_EQ(GREEN, s.at(LIST_W, BODY_Y + 12));
    EXPECT_EQ(GREEN, s.at(LIST_W, BODY_RULE_Y - 1));
    EXPECT_EQ(BLACK, s.at(LIST_W, BODY_RULE_Y + 2));
    // Title and folder line in green.
    EXPECT_GT(s.count(TEXT_X, TITLE_Y, 26 * 8, 8, GREEN), 100);
    EXPECT_GT(s.count(TEXT_X, FOLDER_Y, 14 * 8, 8, GREEN), 40);
    // Row 0, the supported disc, is selected: green band with black text.
    const int text_x = ROW_X0 + ROW_TEXT_DX, band_w = ROW_X1 - ROW_X0, band_h = ROW_PITCH - 1;
    EXPECT_EQ(GREEN, s.at(ROW_X0 + 1, row_y(0) + 1));
    EXPECT_EQ(GREEN, s.at(ROW_X1 - 1, row_y(0) + band_h - 2));
    EXPECT_EQ(BLACK, s.at(ROW_X1, row_y(0) + ROW_TEXT_DY));
    EXPECT_GT(s.count(text_x, row_y(0) + ROW_TEXT_DY, 8 * 8, 8, BLACK), 20);
    // Rows 1 and 2 are unsupported: grey text on black, nothing in white.
    for (int i : {1, 2}) {
        EXPECT_EQ(BLACK, s.at(200, row_y(i) + 1)) << i;
        EXPECT_GT(s.count(text_x, row_y(i) + ROW_TEXT_DY, 8 * 8, 8, GREY), 20) << i;
        EXPECT_EQ(0, s.count(ROW_X0, row_y(i), band_w, band_h, WHITE)) << i;
    }
    EXPECT_EQ(0, s.count(ROW_X0, row_y(3), band_w, band_h * 10, GREY)) << "three entries only";
    // Details: name in green; labels grey and values white, one line each.
    EXPECT_GT(s.count(DETAIL_X, HEADING_Y, 8 * 10, 8, GREEN), 40);
    for (int i = 0; i < 5; i++) {
        EXPECT_GT(s.count(DETAIL_X, DETAIL_Y + DETAIL_PITCH * i, 48, 8, GREY), 10) << i;
        EXPECT_GT(s.count(VALUE_X, DETAIL_Y + DETAIL_PITCH * i, 16, 8, WHITE), 5) << i;
    }
    // "Supported" badge: a green box below the five lines.
    const int badge_y = DETAIL_Y + DETAIL_PITCH * 5 + BADGE_GAP;
    EXPECT_EQ(GREEN, s.at(BADGE_X + 1, badge_y + 1));
    EXPECT_EQ(GREEN, s.at(BADGE_X + 9 * 8 + 7, badge_y + BADGE_H - 1));
    EXPECT_EQ(BLACK, s.at(BADGE_X + 9 * 8 + 9, badge_y + 8));
    EXPECT_GT(s.count(DETAIL_X, badge_y + 6, 72, 8, BLACK), 20);
    // Footer: "Enter" key box at x 10, then "Recompile & play".
    EXPECT_EQ(GREEN, s.at(11, FOOTER_Y + 1));
    EXPECT_EQ(GREEN, s.at(10 + 47, FOOTER_Y + 20));
    EXPECT_GT(s.count(10 + 48 + 6, FOOTER_Y + 6, 16 * 8, 8, GREEN), 60);
    // The next button ("F5", "Scan folder") starts 16 dots after the first one's width.
    int second = 10 + 8 * (5 + 16) + 14 + 16;
    EXPECT_EQ(GREEN, s.at(second + 1, FOOTER_Y + 1));
    EXPECT_EQ(BLACK, s.at(second - 2, FOOTER_Y + 1));
}

TEST(launcher_window, keys_move_and_explain_and_escape_quits) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "keys.bmp";
    // Down twice, Up once: row 1 (the usa disc); Enter shows why it can't be used.
    auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "9000"}},
                    keys({"Down", "Down", "Up", "Return"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    EXPECT_EQ(BLACK, s.at(200, row_y(0) + 1));
    EXPECT_EQ(GREEN, s.at(200, row_y(1) + 1));
    EXPECT_GT(s.count(ROW_X0 + ROW_TEXT_DX, row_y(0) + ROW_TEXT_DY, 4 * 8, 8, WHITE), 20) << "row 0 in white, unselected";
    // Badge "Not supported" on red; the message line in white.
    EXPECT_EQ((rgb{0xC8, 0x24, 0x24}), s.at(412, 228));
    EXPECT_GT(s.count(DETAIL_X, MESSAGE_Y, WRAP * 8, 8, WHITE), 100);
    // No play button for an unsupported entry: "F5" comes first.
    EXPECT_GT(s.count(14, 505, 16, 8, BLACK), 10);
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_EQ(std::string::npos, log.find("build & play")) << log;

    // Escape quits with 0 and plays nothing.
    r = launch(g, {}, keys({"Escape"}));
    EXPECT_EQ(0, r.code) << r.out << r.err;
    log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
    EXPECT_EQ(std::string::npos, log.find("launching")) << log;
}

TEST(launcher_window, enter_builds_then_plays) {
    games g;
    make_games(&g);
    auto r =
        launch(g, {{"VELL_PLAY_SHOT", "40"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, keys({"Return"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("build & play: jpn (" + g.supported + ")")) << log;
    EXPECT_NE(std::string::npos, log.find("Built 1 module(s)")) << log;
    EXPECT_NE(std::string::npos, log.find("launching " + g.data))
        << "the built copy is played: " << log;
    EXPECT_NE(std::string::npos,
              read_file(g.data + "/vell.ini").find("last_game=" + g.supported + "\n"));
    // The game ran: its picture's top-left quadrant is red in the play shot.
    shot played;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &played, "_play"));
    EXPECT_EQ((rgb{255, 0, 0}), played.at(played.w / 4, played.h / 4));

    // Built now: the next launch lists it first as "Ready" and its button says "Play",
    // and the pane shows its wallpaper (here a flat one put there by the test), dimmed.
    std::string stamp = testkit::shell("find '" + g.data + "' -name build.stamp");
    ASSERT_FALSE(stamp.empty());
    std::string wall = stamp.substr(0, stamp.rfind('/')) + "/launcher_bg.bmp";
    std::string wb(54, '\0');
    const unsigned char head[] = {'B', 'M', 0x36, 0x60, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0,  40,
                                  0,   0,   0,    128,  0, 0, 0, 64, 0, 0, 0,  1, 0, 24, 0};
    wb.replace(0, sizeof head, std::string((const char *)head, sizeof head));
    for (int i = 0; i < 128 * 64; i++)
        wb += std::string("\x32\x64\xC8", 3); // blue 50, green 100, red 200
    testkit::write_file(wall, wb);
    std::string bmp = g.dir / "ready.bmp";
    r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    EXPECT_GT(s.count(347, row_y(0) + ROW_TEXT_DY, 40, 8, BLACK), 20) << "Ready on the selected row";
    EXPECT_GT(s.count(411, 228, 8 * 27, 21, GREEN), 8 * 20 * 20) << "Recompiled / ready to play";
    // "Enter" then "Play": the second button starts at 10 + 8 * 9 + 14 + 16.
    EXPECT_EQ(GREEN, s.at(10 + 8 * 9 + 14 + 16 + 1, 500));
    // 200, 100, 50 at 90/255, in the pane's free corners; none outside it.
    for (auto [x, y] : {std::pair{795, 480}, std::pair{402, 300}, std::pair{795, 89}}) {
        rgb c = s.at(x, y);
        EXPECT_NEAR(200 * 90 / 255, c.r, 1) << x << "," << y;
        EXPECT_NEAR(100 * 90 / 255, c.g, 1) << x << "," << y;
        EXPECT_NEAR(50 * 90 / 255, c.b, 1) << x << "," << y;
    }
    EXPECT_EQ(BLACK, s.at(399, 300));
    EXPECT_EQ(BLACK, s.at(795, 490));
}

// A stand-in picker on PATH: prints a folder and exits 0, or exits 1 (cancelled).
std::string stand_in(const games &g, const std::string &body) {
    std::string bin = g.dir / "bin";
    testkit::make_dirs(bin);
    testkit::write_file(bin + "/zenity", "#!/bin/sh\n" + body + "\n");
    chmod((bin + "/zenity").c_str(), 0755);
    return bin + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
}

TEST(launcher_window, folder_change_through_the_desktop_picker) {
    games g;
    make_games(&g);
    std::string other = g.dir / "other";
    testkit::make_dirs(other);
    struct {
        const char *what;
        std::string body;
        std::string games_dir; // afterwards
    } cases[] = {
        {"chosen", "echo '" + other + "'", other},
        {"cancelled", "exit 1", g.folder},
        {"prints nothing", "exit 0", g.folder},
        {"path too long", "printf '/%01100d\\n' 0", g.folder},
    };
    for (const auto &c : cases) {
        testkit::write_file(g.data + "/vell.ini", "games_dir=" + g.folder + "\n");
        std::string bmp = g.dir / "folder.bmp";
        remove(bmp.c_str());
        auto r = launch(g,
                        {{"PATH", stand_in(g, c.body)},
                         {"VELL_LAUNCHER_SHOT", bmp},
                         {"VELL_LAUNCHER_SHOT_MS", "9000"}},
                        keys({"F2", "sleep 1"}));
        ASSERT_EQ(0, r.code) << c.what << r.out << r.err;
        EXPECT_NE(std::string::npos,
                  read_file(g.data + "/vell.ini").find("games_dir=" + c.games_dir + "\n"))
            << c.what;
        shot s;
        ASSERT_TRUE(read_bmp(bmp, &s, c.what));
        if (c.games_dir == other) {
            // The empty folder's rescan: "Nothing found." in grey, no selection.
            EXPECT_GT(s.count(ROW_X0 + ROW_TEXT_DX, row_y(0) + ROW_TEXT_DY, 14 * 8, 8, GREY), 40) << c.what;
            EXPECT_EQ(BLACK, s.at(200, row_y(0) + 1)) << c.what;
            EXPECT_NE(std::string::npos,
                      read_file(g.data + "/logs/vell.log").find("games folder: " + other));
        } else {
            EXPECT_EQ(GREEN, s.at(200, row_y(0) + 1)) << c.what << ": the list is still there";
        }
    }
}

TEST(launcher_window, folder_change_in_the_window_without_a_picker) {
    games g;
    make_games(&g);
    testkit::make_dirs(g.folder + "/a_jpn/more");
    std::string bmp = g.dir / "browser.bmp";
    // No zenity or kdialog anywhere on PATH: the window's own browser opens at the
    // games folder. Its rows: "..", "a_jpn/", "b_usa/", "Use this folder", "Cancel";
    // inside a_jpn: "..", "disc/" (the disc kit's), "more/", ...
    auto r = launch(
        g,
        {{"PATH", "/nonexistent"}, {"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "14000"}},
        keys({"F2", "sleep 1", "Down", "Return", "Down", "Down", "Return", "Down", "Return",
              "sleep 1", "F2"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string want = g.folder + "/a_jpn/more";
    EXPECT_NE(std::string::npos, read_file(g.data + "/vell.ini").find("games_dir=" + want + "\n"))
        << read_file(g.data + "/vell.ini");
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    // The browser is open again over the left pane: its folder line in green, the
    // ".." row selected, and the footer's "Change folder" gone.
    EXPECT_GT(s.count(ROW_X0 + ROW_TEXT_DX, row_y(0) + ROW_TEXT_DY, 20 * 8, 8, GREEN), 60);
    EXPECT_EQ(GREEN, s.at(200, row_y(1) + 1));
    EXPECT_EQ(BLACK, s.at(200, row_y(2) + 1));
}

TEST(launcher_window, quitting_during_a_build_waits_and_plays_nothing) {
    games g;
    make_games(&g);
    auto r = launch(g, {}, keys({"Return", "sleep 0.5", "Escape"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("build & play: jpn")) << log;
    EXPECT_EQ(std::string::npos, log.find("launching")) << log;
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
    // The build was allowed to end: whatever it left is whole, so a stamp, when
    // there is one, belongs to a complete game.
    std::string stamp = testkit::shell("find '" + g.data + "' -name build.stamp");
    if (!stamp.empty()) {
        stamp.pop_back();
        std::string dir = stamp.substr(0, stamp.rfind('/'));
        EXPECT_TRUE(testkit::shell("find '" + dir + "' -name '*.so'").size() > 0);
        EXPECT_TRUE(testkit::shell("find '" + dir + "/disc' -name '*.cue'").size() > 0);
    }
}

TEST(launcher_window, the_window_keeps_drawing_while_200_discs_are_scanned) {
    games g;
    make_games(&g);
    // 200 more cue sheets over the supported disc's files: each is identified and hashed.
    std::string cue = read_file(g.supported), dir = g.supported.substr(0, g.supported.rfind('/'));
    for (int i = 0; i < 200; i++) {
        char name[32];
        snprintf(name, sizeof name, "/copy%03d.cue", i);
        testkit::write_file(dir + name, cue);
    }
    std::string bmp = g.dir / "scanning.bmp";
    auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "600"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    // The scanning view: "Scanning games... i/203" in green as the heading, no list.
    EXPECT_GT(s.count(TEXT_X, HEADING_Y, 17 * 8, 8, GREEN), 100);
    EXPECT_EQ(0, s.count(ROW_X0, row_y(0), ROW_X1 - ROW_X0, ROW_PITCH - 1, WHITE));
    // Ending during the scan cancels it and still exits cleanly.
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("found 203 cue sheet(s)")) << log;
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
}

TEST(launcher_window, autoplay_shows_the_building_view) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "building.bmp";
    // The build ends with the wallpaper extraction, up to 3000 emulated frames, which
    // the kit game now passes in about two seconds; the shot comes a second in. Should a fast machine finish the build
    // first, the game's own unattended shot ends the play that follows.
    auto r = launch(g, {{"VELL_LAUNCHER_AUTOPLAY", "jpn"},
                        {"VELL_LAUNCHER_SHOT", bmp},
                        {"VELL_LAUNCHER_SHOT_MS", "1000"},
                        {"VELL_PLAY_SHOT", "1"},
                        {"VELL_PLAY_SHOT_PAGE", "none"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    EXPECT_GT(s.count(TEXT_X, HEADING_Y, 14 * 8, 8, GREEN), 60) << "Recompiling...";
    EXPECT_GT(s.count(13, 123, 8 * 8, 8, WHITE), 40) << "the game's name";
    EXPECT_GT(s.count(DETAIL_X, HEADING_Y, 11 * 8, 8, GREEN), 50);
    int finished, active;
    building_rows(s, &finished, &active);
    EXPECT_GE(finished, 2);
    EXPECT_EQ(finished, active) << "the active row follows the finished ones";
    EXPECT_EQ(0, s.count(10, 499, 300, 21, GREEN)) << "no buttons while building";
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("build & play: jpn")) << log;
}

} // namespace

namespace {

// Like keys(), for the mouse too. Items: "key K", "sleep S", "move X Y" (pointer to
// the canvas point), "click X Y", "dclick X Y" (a double click), "wheel up|down" and
// "resize W H" (the window's new size).
// Canvas points become window points through the window's size: the 800x533 canvas
// is scaled to fit and centred.
std::string drive(const std::vector<std::string> &sequence, double settle = 3) {
    std::string s =
        wkit::wait_for_window("^VELL$") + " sleep " + std::to_string(settle) +
        "; eval $(xdotool getwindowgeometry --shell $w);"
        " at() { awk -v W=$WIDTH -v H=$HEIGHT -v x=$1 -v y=$2 'BEGIN { s = W / 800;"
        " if (H / 533 < s) s = H / 533; printf \"%d %d\", (W - 800 * s) / 2 + (x + 0.5) * s,"
        " (H - 533 * s) / 2 + (y + 0.5) * s }'; };";
    for (const auto &item : sequence) {
        std::string verb = item.substr(0, item.find(' ')), rest = item.substr(item.find(' ') + 1);
        if (verb == "sleep")
            s += " sleep " + rest + ";";
        else if (verb == "key")
            s += " xdotool key --window $w " + rest + ";";
        else if (verb == "move")
            s += " xdotool mousemove --window $w $(at " + rest + ");";
        else if (verb == "click")
            s += " xdotool mousemove --window $w $(at " + rest + ") click 1;";
        else if (verb == "dclick")
            s += " xdotool mousemove --window $w $(at " + rest + ") click --repeat 2 --delay 80 1;";
        else if (verb == "wheel")
            s += " xdotool click " + std::string(rest == "up" ? "4" : "5") + ";";
        else if (verb == "resize")
            s += " xdotool windowsize $w " + rest +
                 "; sleep 0.5; eval $(xdotool getwindowgeometry --shell $w);";
        else
            ADD_FAILURE() << "unknown step " << item;
        s += " sleep 0.3;";
    }
    return s + " true";
}

// The rightmost dot of a colour in the 8-dot text band at (x0.., y), or -1.
int rightmost(const shot &s, int x0, int x1, int y, rgb c) {
    for (int x = x1 - 1; x >= x0; x--)
        for (int j = y; j < y + 8; j++)
            if (s.at(x, j) == c) return x;
    return -1;
}

// How many characters a text drawn at x0 has, from its rightmost dot.
int chars_from(int x0, int right) {
    return right < 0 ? 0 : (right - x0) / 8 + 1;
}

std::string log_of(const games &g) {
    return read_file(g.data + "/logs/vell.log");
}

int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Row i's middle, in canvas points.
std::string row_point(int i) {
    return "200 " + std::to_string(row_y(i) + 9);
}

TEST(launcher_window, mouse_hovers_selects_and_double_click_plays) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "mouse.bmp";
    // Single clicks select and never play: row 1 then row 2 (both unsupported), and
    // the pointer rests over row 0, which is filled dark green.
    auto r =
        launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "8000"}},
               drive({"click " + row_point(1), "click " + row_point(2), "move " + row_point(0)}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s, "_select"));
    EXPECT_EQ(GREEN, s.at(200, row_y(2) + 1)) << "clicked row selected";
    EXPECT_EQ(DIM, s.at(200, row_y(0) + 1)) << "row under the pointer";
    EXPECT_EQ(BLACK, s.at(200, row_y(1) + 1));
    EXPECT_GT(s.count(ROW_X0 + ROW_TEXT_DX, row_y(0) + ROW_TEXT_DY, 4 * 8, 8, WHITE), 20) << "row 0's text stays white";
    EXPECT_EQ(0, s.count(DETAIL_X, MESSAGE_Y, WRAP * 8, 40, WHITE)) << "no message: nothing was played";
    EXPECT_EQ(std::string::npos, log_of(g).find("build & play")) << log_of(g);

    // A click on "Scan folder" (after "Recompile & play" for row 0) rescans; a double
    // click on row 1 plays it, which for an unsupported disc only explains why; the
    // pointer then rests on "Quit", whose label turns white. Row 1 has no play
    // button: "F5 Scan folder" comes first.
    const int scan_x = 10, quit_x = scan_x + 8 * (2 + 11) + 14 + 16 + 8 * (2 + 13) + 14 + 16;
    r = launch(
        g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "9000"}},
        drive({"click " + std::to_string(10 + 8 * (5 + 16) + 14 + 16 + 40) + " 509", "sleep 1.5",
               "dclick " + row_point(1), "move " + std::to_string(quit_x + 60) + " 509"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    ASSERT_TRUE(read_bmp(bmp, &s, "_double"));
    EXPECT_EQ(GREEN, s.at(200, row_y(1) + 1));
    EXPECT_GT(s.count(DETAIL_X, MESSAGE_Y, WRAP * 8, 8, WHITE), 100) << "That disc can't be used: ...";
    // "Esc" box (3 characters, 32 wide), then "Quit" 6 dots later: white, not green.
    EXPECT_EQ(GREEN, s.at(quit_x + 1, 500));
    EXPECT_GT(s.count(quit_x + 32 + 6, 505, 32, 8, WHITE), 20);
    EXPECT_EQ(0, s.count(quit_x + 32 + 6, 505, 32, 8, GREEN));
    EXPECT_EQ(0, s.count(scan_x + 8 * 2 + 8 + 6, 505, 11 * 8, 8, WHITE))
        << "Scan folder not hovered";
    std::string log = log_of(g);
    EXPECT_EQ(2, occurrences(log, "found 3 cue sheet(s)")) << log;
    EXPECT_EQ(std::string::npos, log.find("build & play")) << log;

    // The same in a window twice as large: the canvas is scaled, and so is the
    // pointer's position (the shot has the window's size).
    r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "9000"}},
               drive({"resize 1600 1066", "click " + row_point(1), "click " + row_point(2),
                      "move " + row_point(0)}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    ASSERT_TRUE(read_bmp(bmp, &s, "_scaled"));
    ASSERT_EQ(1600, s.w);
    ASSERT_EQ(1066, s.h);
    EXPECT_EQ(GREEN, s.at(2 * 200, 2 * row_y(2) + 3));
    EXPECT_EQ(DIM, s.at(2 * 200, 2 * row_y(0) + 3));
    EXPECT_EQ(BLACK, s.at(2 * 200, 2 * row_y(1) + 3));

    // A click on "Quit" leaves at once with nothing to play (the shot would end it
    // much later, and must not be taken).
    remove(bmp.c_str());
    r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "30000"}},
               drive({"click " +
                      std::to_string(10 + 8 * (5 + 16) + 14 + 16 + 8 * (2 + 11) + 14 + 16 +
                                     8 * (2 + 13) + 14 + 16 + 20) +
                      " 509"}));
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_FALSE(testkit::exists(bmp)) << "quit by the button, not by the shot";
    log = log_of(g);
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
    EXPECT_EQ(std::string::npos, log.find("launching")) << log;
}

// 30 unreadable cue sheets named a, aa, aaa, ...: entry i's row text has i + 1
// characters, so each row's text width tells which entry it shows.
void make_many(games *g, int n) {
    make_games(g);
    std::string many = g->dir / "many";
    testkit::make_dirs(many);
    testkit::write_file(many + "/zeros.bin", std::string(2048 * 16, '\0'));
    for (int i = 1; i <= n; i++)
        testkit::write_file(
            many + "/" + std::string(size_t(i), 'a') + ".cue",
            "FILE \"zeros.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    testkit::write_file(g->data + "/vell.ini", "games_dir=" + many + "\n");
}

TEST(launcher_window, selection_wraps_and_the_list_scrolls) {
    games g;
    make_many(&g, 30);
    struct {
        std::vector<std::string> steps;
        int selected, first;
    } cases[] = {
        {{"key Up"}, 29, 11},           // wraps to the last, which shows at the bottom
        {{"key Up", "key Down"}, 0, 0}, // and back to the first, with rows 0-18
        {{}, 21, 4},                    // below: 20 Downs, the wheel down twice and up once
    };
    for (int i = 0; i < 20; i++) cases[2].steps.push_back("key Down");
    for (const char *w : {"wheel down", "wheel down", "wheel up"}) cases[2].steps.push_back(w);
    for (const auto &c : cases) {
        std::string bmp = g.dir / "wrap.bmp";
        auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "12000"}},
                        drive(c.steps));
        ASSERT_EQ(0, r.code) << r.out << r.err;
        shot s;
        ASSERT_TRUE(read_bmp(bmp, &s, "_" + std::to_string(c.selected)));
        for (int i = 0; i < ROWS; i++) {
            int at = c.first + i, y = row_y(i);
            bool sel = at == c.selected;
            EXPECT_EQ(sel ? GREEN : BLACK, s.at(380, y + 1)) << c.selected << ": row " << i;
            int right = rightmost(s, ROW_X0 + ROW_TEXT_DX, ROW_X1, y + ROW_TEXT_DY, sel ? BLACK : GREY);
            EXPECT_EQ(at + 1, chars_from(ROW_X0 + ROW_TEXT_DX, right)) << c.selected << ": row " << i;
        }
        // The details pane names the selected file, extension and all.
        EXPECT_EQ(c.selected + 1 + 4, chars_from(DETAIL_X, rightmost(s, DETAIL_X, CANVAS_W, HEADING_Y, GREEN)))
            << c.selected;
    }
}

TEST(launcher_window, bad_games_folders_keep_the_window_usable) {
    games g;
    make_games(&g);
    // A file as the games folder: the message, "Nothing found.", and the buttons.
    std::string bmp = g.dir / "bad.bmp";
    testkit::write_file(g.data + "/vell.ini", "games_dir=" + g.junk + "\n");
    auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s, "_file"));
    // "Can't read that folder. Press F2 to pick" / "another." in the message lines.
    EXPECT_EQ(40, chars_from(DETAIL_X, rightmost(s, DETAIL_X, CANVAS_W, MESSAGE_Y, WHITE)));
    EXPECT_EQ(8, chars_from(DETAIL_X, rightmost(s, DETAIL_X, CANVAS_W, MESSAGE_Y + 16, WHITE)));
    EXPECT_EQ(14, chars_from(ROW_X0 + ROW_TEXT_DX, rightmost(s, ROW_X0 + ROW_TEXT_DX, ROW_X1, row_y(0) + ROW_TEXT_DY, GREY))) << "Nothing found.";
    EXPECT_EQ(GREEN, s.at(11, 500)) << "F5 button";
    EXPECT_NE(std::string::npos, log_of(g).find("games folder not found: " + g.junk)) << log_of(g);

    // Thousands of entries, loops and names that are not UTF-8: listed (the two odd
    // names draw "?" for their lead bytes), and Escape still quits.
    std::string odd = g.dir / "odd";
    testkit::make_dirs(odd);
    for (int i = 0; i < 3000; i++) testkit::write_file(odd + "/n" + std::to_string(i) + ".txt", "");
    testkit::write_file(odd + "/zeros.bin", std::string(2048 * 16, '\0'));
    const std::string cue =
        "FILE \"zeros.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    testkit::write_file(odd + "/\xc3(bad.cue", cue);    // "?(BAD"
    testkit::write_file(odd + "/odd\xff\xfe.cue", cue); // "ODD??"
    ASSERT_EQ(0, symlink(".", (odd + "/loop").c_str()));
    ASSERT_EQ(0, symlink("self.cue", (odd + "/self.cue").c_str()));
    testkit::write_file(g.data + "/vell.ini", "games_dir=" + odd + "\n");
    r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    ASSERT_TRUE(read_bmp(bmp, &s, "_odd"));
    std::string log = log_of(g);
    // Each image through the folder and through loop/ and loop/loop/.
    EXPECT_NE(std::string::npos, log.find("found 9 cue sheet(s) in " + odd)) << log;
    int rows = 0;
    for (int i = 0; i < 19; i++)
        rows += s.at(380, row_y(i) + 1) == GREEN || rightmost(s, ROW_X0 + ROW_TEXT_DX, ROW_X1, row_y(i) + ROW_TEXT_DY, GREY) > 0;
    EXPECT_EQ(9, rows);
    EXPECT_EQ(0, s.count(DETAIL_X, MESSAGE_Y, WRAP * 8, 40, WHITE)) << "no message: the folder was read";
    remove(bmp.c_str()); // the shot only ends a launcher that missed the Escape
    r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}, {"VELL_LAUNCHER_SHOT_MS", "30000"}},
               drive({"key Down", "key Down", "key End", "key Escape"}));
    EXPECT_EQ(0, r.code) << r.out << r.err;
    EXPECT_FALSE(testkit::exists(bmp)) << "Escape quits";
    log = log_of(g);
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
}

} // namespace

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/log.h"
#include "app/paths.h"
#include "launcher/gui.h"

namespace {

// Gamepads are SDL virtual joysticks, which live inside one process: this test runs
// launcher_gui itself, in a copy of this test binary started under Xvfb by the test
// below. VELL_INPROC_LAUNCHER names the pad ("ps": a PlayStation 4 pad by its USB
// ids, else one SDL cannot name) and VELL_INPROC_STEPS the buttons to press, one
// letter each: a b x y (South East West North), u d (D-pad), k (the keyboard's Up),
// w (a pause). East, when given, comes last: it ends the launcher.
TEST(launcher_inproc, virtual_gamepad) {
    const char *pad = getenv("VELL_INPROC_LAUNCHER");
    if (!pad) GTEST_SKIP() << "runs inside launcher_window.gamepad_buttons_and_their_labels";
    ASSERT_TRUE(paths_init(false, getenv("VELL_INPROC_DATA")));
    ASSERT_TRUE(log_open(paths_log_dir()));
    ASSERT_EQ(0, SDL_Init(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    if (std::string(pad) == "ps") {
        d.vendor_id = 0x054C;
        d.product_id = 0x09CC;
    }
    int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *j = SDL_JoystickOpen(index);
    ASSERT_NE(nullptr, j);
    std::string steps = getenv("VELL_INPROC_STEPS");
    std::thread presser([j, steps] {
        SDL_Delay(4000); // the window is up and the first scan done
        for (char c : steps) {
            int b = c == 'a'   ? SDL_CONTROLLER_BUTTON_A
                    : c == 'b' ? SDL_CONTROLLER_BUTTON_B
                    : c == 'x' ? SDL_CONTROLLER_BUTTON_X
                    : c == 'y' ? SDL_CONTROLLER_BUTTON_Y
                    : c == 'u' ? SDL_CONTROLLER_BUTTON_DPAD_UP
                    : c == 'd' ? SDL_CONTROLLER_BUTTON_DPAD_DOWN
                               : -1;
            if (c == 'w') SDL_Delay(1500);
            if (c == 'k') {
                ASSERT_EQ(0, system(keys({"Up"}, 0).c_str()));
            }
            if (b < 0) continue;
            SDL_JoystickSetVirtualButton(j, b, 1);
            if (c == 'b') return; // the launcher ends; the pad goes with it
            SDL_Delay(150);
            SDL_JoystickSetVirtualButton(j, b, 0);
            SDL_Delay(250);
        }
    });
    if (const char *path = getenv("VELL_INPROC_PATH")) setenv("PATH", path, 1);
    char game[1024] = "unset";
    EXPECT_EQ(0, launcher_gui(game, sizeof game));
    EXPECT_STREQ("", game);
    presser.join();
    log_close();
}

// Runs the launcher with one virtual gamepad; the result and the shot, when asked for.
testkit::run_result launch_with_pad(const games &g, const std::string &pad,
                                    const std::string &steps, const std::string &bmp,
                                    const std::string &path = "") {
    testkit::run_opts o;
    o.exe = "/usr/bin/xvfb-run";
    o.args = {"-a", "-s", "-screen 0 1600x1200x24",
              std::filesystem::read_symlink("/proc/self/exe").string(),
              "--gtest_filter=launcher_inproc.*"};
    o.env = {{"VELL_INPROC_LAUNCHER", pad}, {"VELL_INPROC_STEPS", steps},
             {"VELL_INPROC_DATA", g.data},  {"VELL_EDITIONS", g.editions},
             {"SDL_AUDIODRIVER", "dummy"},  {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (!bmp.empty()) {
        o.env.push_back({"VELL_LAUNCHER_SHOT", bmp});
        o.env.push_back(
            {"VELL_LAUNCHER_SHOT_MS", std::to_string(4000 + 400 * steps.size() + 1500 * 2 + 2000)});
    }
    if (!path.empty()) o.env.push_back({"VELL_INPROC_PATH", path}); // xvfb-run itself needs PATH
    return testkit::run(o);
}

// A button's key box is 8 dots per character plus 8 wide, its label 6 dots after it;
// the button is 8 per character of both plus 14, and the next one 16 dots later.
struct footer_button {
    std::string key, label;
};
void expect_footer(const shot &s, const std::vector<footer_button> &buttons,
                   const std::string &what) {
    int x = 10;
    for (const auto &b : buttons) {
        int box = 8 * int(b.key.size()) + 8;
        EXPECT_EQ(BLACK, s.at(x - 2, 500)) << what << ": before " << b.key;
        EXPECT_EQ(GREEN, s.at(x + 1, 500)) << what << ": " << b.key;
        EXPECT_EQ(GREEN, s.at(x + box - 1, 519)) << what << ": " << b.key << " box end";
        EXPECT_EQ(BLACK, s.at(x + box + 1, 500)) << what << ": " << b.key << " box end";
        EXPECT_EQ(int(b.key.size()), chars_from(x + 4, rightmost(s, x + 4, x + box, 505, BLACK)))
            << what;
        EXPECT_EQ(int(b.label.size()),
                  chars_from(x + box + 6,
                             rightmost(s, x + box + 6, x + box + 6 + 8 * int(b.label.size()) + 4,
                                       505, GREEN)))
            << what << ": " << b.label;
        x += 8 * int(b.key.size() + b.label.size()) + 14 + 16;
    }
    EXPECT_EQ(0, s.count(x, FOOTER_Y, CANVAS_W - x, 21, GREEN)) << what << ": nothing after the last button";
}

TEST(launcher_window, gamepad_buttons_and_their_labels) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "pad.bmp";
    // A PlayStation pad: North rescans; the D-pad moves to row 1 (down, down, up);
    // South plays it, which explains why it can't be used. The footer names the
    // pad's buttons.
    auto r = launch_with_pad(g, "ps", "ywddua", bmp);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s, "_ps"));
    EXPECT_EQ(GREEN, s.at(200, row_y(1) + 1));
    EXPECT_EQ(BLACK, s.at(200, row_y(0) + 1));
    EXPECT_GT(s.count(DETAIL_X, MESSAGE_Y, WRAP * 8, 8, WHITE), 100) << "That disc can't be used: ...";
    expect_footer(s, {{"Triangle", "Scan folder"}, {"Square", "Change folder"}, {"Circle", "Quit"}},
                  "ps");
    std::string log = log_of(g);
    EXPECT_EQ(2, occurrences(log, "found 3 cue sheet(s)")) << log;
    EXPECT_NE(std::string::npos, log.find("gamepad connected: ")) << log;

    // Another pad, with no picker installed: West opens the window's own browser
    // (which hides "Change folder"), and the D-pad moves in it; the labels are letters.
    r = launch_with_pad(g, "other", "xwd", bmp, "/nonexistent");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    ASSERT_TRUE(read_bmp(bmp, &s, "_other"));
    EXPECT_EQ(GREEN, s.at(200, row_y(2) + 1)) << "the browser's second row, after its title";
    EXPECT_EQ(BLACK, s.at(200, row_y(1) + 1));
    expect_footer(s, {{"A", "Recompile & play"}, {"Y", "Scan folder"}, {"B", "Quit"}}, "other");

    // A key press puts the keyboard's names back.
    r = launch_with_pad(g, "ps", "dk", bmp);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    ASSERT_TRUE(read_bmp(bmp, &s, "_key"));
    EXPECT_EQ(GREEN, s.at(200, row_y(0) + 1)) << "down by the pad, up by the key";
    expect_footer(s,
                  {{"Enter", "Recompile & play"},
                   {"F5", "Scan folder"},
                   {"F2", "Change folder"},
                   {"Esc", "Quit"}},
                  "keys");

    // East leaves at once (the shot, seconds later, never comes).
    remove(bmp.c_str());
    r = launch_with_pad(g, "ps", "db", bmp);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_FALSE(testkit::exists(bmp));
    EXPECT_EQ(std::string::npos, log_of(g).find("build & play")) << log_of(g);
}

} // namespace
