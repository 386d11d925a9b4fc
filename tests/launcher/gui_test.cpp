// The launcher window for real: the built vell without options under Xvfb, over a
// games folder of disc-kit discs, captured with its unattended BMP shot and read
// back with Pillow; keys come from xdotool.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "testkit.h"
#include "window_kit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;

using wkit::rgb;
using wkit::shot;
const rgb BLACK{0, 0, 0}, GREEN{0x39, 0xF8, 0x55}, GREY{0x96, 0x96, 0x96}, WHITE{255, 255, 255},
    DIM{0x10, 0x47, 0x18};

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

// Row i of the list: a 378x18 band at y 99 + 19i from x 11; text 5 dots down.
int row_y(int i) {
    return 99 + 19 * i;
}

TEST(launcher_window, list_view_layout) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "list.bmp";
    auto r = launch(g, {{"VELL_LAUNCHER_SHOT", bmp}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    ASSERT_EQ(800, s.w);
    ASSERT_EQ(533, s.h);
    // Rules across the window and the pane divider.
    for (int y : {43, 87, 484}) {
        EXPECT_EQ(GREEN, s.at(5, y)) << y;
        EXPECT_EQ(GREEN, s.at(795, y)) << y;
        EXPECT_EQ(BLACK, s.at(5, y + 2)) << y;
    }
    EXPECT_EQ(GREEN, s.at(400, 100));
    EXPECT_EQ(GREEN, s.at(400, 483));
    EXPECT_EQ(BLACK, s.at(400, 486));
    // Title and folder line in green.
    EXPECT_GT(s.count(13, 17, 26 * 8, 8, GREEN), 100);
    EXPECT_GT(s.count(13, 61, 14 * 8, 8, GREEN), 40);
    // Row 0, the supported disc, is selected: green band with black text.
    EXPECT_EQ(GREEN, s.at(12, row_y(0) + 1));
    EXPECT_EQ(GREEN, s.at(388, row_y(0) + 16));
    EXPECT_EQ(BLACK, s.at(389, row_y(0) + 5));
    EXPECT_GT(s.count(15, row_y(0) + 5, 8 * 8, 8, BLACK), 20);
    // Rows 1 and 2 are unsupported: grey text on black, nothing in white.
    for (int i : {1, 2}) {
        EXPECT_EQ(BLACK, s.at(200, row_y(i) + 1)) << i;
        EXPECT_GT(s.count(15, row_y(i) + 5, 8 * 8, 8, GREY), 20) << i;
        EXPECT_EQ(0, s.count(11, row_y(i), 378, 18, WHITE)) << i;
    }
    EXPECT_EQ(0, s.count(11, row_y(3), 378, 18 * 10, GREY)) << "three entries only";
    // Details: name in green at (415, 104); labels grey at x 415 from y 136; values white at x 487.
    EXPECT_GT(s.count(415, 104, 8 * 10, 8, GREEN), 40);
    for (int i = 0; i < 5; i++) {
        EXPECT_GT(s.count(415, 136 + 16 * i, 48, 8, GREY), 10) << i;
        EXPECT_GT(s.count(487, 136 + 16 * i, 16, 8, WHITE), 5) << i;
    }
    // "Supported" badge: a green box at x 411, 11 below the rows' end (y 227).
    EXPECT_EQ(GREEN, s.at(412, 228));
    EXPECT_EQ(GREEN, s.at(411 + 9 * 8 + 7, 247));
    EXPECT_EQ(BLACK, s.at(411 + 9 * 8 + 9, 235));
    EXPECT_GT(s.count(415, 233, 72, 8, BLACK), 20);
    // Footer: "Enter" key box at x 10, y 499, then "Recompile & play".
    EXPECT_EQ(GREEN, s.at(11, 500));
    EXPECT_EQ(GREEN, s.at(10 + 47, 519));
    EXPECT_GT(s.count(10 + 48 + 6, 505, 16 * 8, 8, GREEN), 60);
    // The next button ("F5", "Scan folder") starts 16 dots after the first one's width.
    int second = 10 + 8 * (5 + 16) + 14 + 16;
    EXPECT_EQ(GREEN, s.at(second + 1, 500));
    EXPECT_EQ(BLACK, s.at(second - 2, 500));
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
    EXPECT_GT(s.count(15, row_y(0) + 5, 4 * 8, 8, WHITE), 20) << "row 0 in white, unselected";
    // Badge "Not supported" on red; the message line in white from (415, 420).
    EXPECT_EQ((rgb{0xC8, 0x24, 0x24}), s.at(412, 228));
    EXPECT_GT(s.count(415, 420, 46 * 8, 8, WHITE), 100);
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
    EXPECT_GT(s.count(347, row_y(0) + 5, 40, 8, BLACK), 20) << "Ready on the selected row";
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
            EXPECT_GT(s.count(15, row_y(0) + 5, 14 * 8, 8, GREY), 40) << c.what;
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
    EXPECT_GT(s.count(15, row_y(0) + 5, 20 * 8, 8, GREEN), 60);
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
    // The scanning view: "Scanning games... i/203" in green at (13, 104), no list.
    EXPECT_GT(s.count(13, 104, 17 * 8, 8, GREEN), 100);
    EXPECT_EQ(0, s.count(11, row_y(0), 378, 18, WHITE));
    // Ending during the scan cancels it and still exits cleanly.
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("found 203 cue sheet(s)")) << log;
    EXPECT_NE(std::string::npos, log.find("exit 0")) << log;
}

TEST(launcher_window, autoplay_shows_the_building_view) {
    games g;
    make_games(&g);
    std::string bmp = g.dir / "building.bmp";
    // The build ends with 3000 emulated frames of the wallpaper extraction, which take
    // a few seconds; the shot comes before. Should a fast machine finish the build
    // first, the game's own unattended shot ends the play that follows.
    auto r = launch(g, {{"VELL_LAUNCHER_AUTOPLAY", "jpn"},
                        {"VELL_LAUNCHER_SHOT", bmp},
                        {"VELL_LAUNCHER_SHOT_MS", "2500"},
                        {"VELL_PLAY_SHOT", "1"},
                        {"VELL_PLAY_SHOT_PAGE", "none"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_bmp(bmp, &s));
    EXPECT_GT(s.count(13, 104, 14 * 8, 8, GREEN), 60) << "Recompiling...";
    EXPECT_GT(s.count(13, 123, 8 * 8, 8, WHITE), 40) << "the game's name";
    EXPECT_GT(s.count(415, 104, 11 * 8, 8, GREEN), 50);
    // Stage rows every 20 dots from y 136: finished rows read "OK" and their text in
    // green; the active row has the white squares' one lit dot and white text.
    int finished = 0, active = -1;
    for (int i = 0; i < 4; i++) {
        int y = 136 + 20 * i;
        if (s.count(415, y, 16, 8, GREEN) > 10 && s.count(447, y, 80, 8, GREEN) > 30)
            finished++;
        else if (s.count(447, y, 80, 8, WHITE) > 30)
            active = i;
    }
    EXPECT_GE(finished, 2);
    EXPECT_EQ(finished, active) << "the active row follows the finished ones";
    EXPECT_EQ(0, s.count(10, 499, 300, 21, GREEN)) << "no buttons while building";
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("build & play: jpn")) << log;
}

} // namespace
