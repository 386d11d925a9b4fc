// Machine records in the play window for real (the built vell under Xvfb, keys sent
// with xdotool): F5 saves to a slot and F7 brings the picture back to the saved one;
// held Backspace goes back to earlier pictures; held Tab runs frames faster than the
// frame rate; run-ahead shows the next frame's picture for the same input. The game is
// a kit program with a bar that grows while Right is held and a bar that counts frames.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "app/paths.h"
#include "frontend/play.h"

#include "../saturn/machine_kit.h"
#include "pipeline_fixture.h"
#include "testkit.h"
#include "window_kit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;
using wkit::shot;

const char *const GAME_WINDOW = "Saturn Kravelton";
// The program's bars: lines 100-115 grow while Right is held, 140-155 count frames.
constexpr int INPUT_BAR_Y = 108, FRAME_BAR_Y = 148;
// The window (960x720) shows the 320x224 picture at 4:3: 3 dots across, 720/224 down.

struct game : pipefix::kit_game {
    temp_dir dir;
};

void make_game(game *g) {
    const mkit::program &p = mkit::build("state_bars", {}, "../frontend/play_programs");
    ASSERT_FALSE(p.bin.empty());
    std::vector<unsigned char> bin(p.bin.begin(), p.bin.end());
    std::string err;
    ASSERT_TRUE(pipefix::make_kit_game(g->dir.path, "jpn", bin, g, &err)) << err;
}

testkit::run_result play(const game &g, const wkit::env_list &env, const std::string &alongside) {
    wkit::env_list vars = {{"VELL_EDITIONS", g.editions},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    vars.insert(vars.end(), env.begin(), env.end());
    return wkit::run_in_x(g.dir / "play.sh",
                          wkit::env_words(vars) + " '" VELL_EXE "' --data '" + g.data +
                              "' --play '" + g.cue + "'",
                          alongside);
}

const std::string FIND_WINDOW = wkit::wait_for_window(GAME_WINDOW) + " sleep 1;";

// Length in game dots of the white bar on a line of the window's picture.
int bar(const shot &s, int game_y) {
    int n = 0;
    const int y = (2 * game_y + 1) * 720 / 448;
    while (n < 320 && s.at(n * 3 + 1, y) == wkit::rgb{255, 255, 255}) n++;
    return n;
}

// The frame the unattended shot was taken at, from the log.
long shot_frame(const game &g) {
    const std::string log = read_file(g.data + "/logs/vell.log");
    const size_t at = log.find(" of frame ");
    return at == std::string::npos ? -1 : atol(log.c_str() + at + 10);
}

// The thumbnail kept in a record: after the header (88 bytes) and the time section
// (8 + 16 + 4), the picture section's head (8) and its size (4).
int thumb_bar(const std::string &record, int game_y) {
    const size_t rgb = 88 + 28 + 8 + 4;
    const int y = game_y * 60 / 224;
    int n = 0;
    while (n < 80 && rgb + (size_t(y) * 80 + size_t(n)) * 3 < record.size() &&
           (unsigned char)record[rgb + (size_t(y) * 80 + size_t(n)) * 3] == 255)
        n++;
    return n;
}

std::string find_state(const game &g) {
    std::string found = testkit::shell("find '" + g.data + "' -name slot1.state");
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
}

// F5 with the bar grown, more growth, F7: the picture returns to the saved bar, which
// the slot's thumbnail shows too; the note and the log say what happened.
TEST(play_state, f5_saves_and_f7_brings_the_saved_picture_back) {
    game g;
    make_game(&g);
    const std::string keys =
        FIND_WINDOW + " xdotool keydown --window $w d; sleep 1; xdotool keyup --window $w d;"
                      " sleep 0.5; xdotool key --window $w F5; sleep 0.5;"
                      " xdotool keydown --window $w d; sleep 1.5; xdotool keyup --window $w d;"
                      " sleep 0.5; xdotool key --window $w F7";
    auto r = play(g, {{"VELL_PLAY_SHOT", "900"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, keys);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    const std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("Saved to slot 1")) << log;
    EXPECT_NE(std::string::npos, log.find("Loaded slot 1")) << log;
    const std::string path = find_state(g);
    ASSERT_FALSE(path.empty()) << "no slot file under " << g.data;
    EXPECT_NE(std::string::npos, path.find("/states/slot1.state")) << path;
    const std::string record = read_file(path);
    shot s;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &s, "loaded"));
    const int saved = thumb_bar(record, INPUT_BAR_Y) * 4; // the thumbnail is a quarter wide
    const int now = bar(s, INPUT_BAR_Y);
    EXPECT_GT(saved, 20) << "the bar grew before the save";
    EXPECT_NEAR(saved, now, 4) << "the picture is the saved one again";

    // The next run's States page lists the slot with its picture: the thumbnail, shown
    // at twice its size, holds the saved bar in white.
    r = play(g, {{"VELL_PLAY_SHOT", "30"}, {"VELL_PLAY_SHOT_PAGE", "states"}}, "");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot page;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &page, "states"));
    EXPECT_GE(page.count(0, 0, page.w, page.h, wkit::rgb{255, 255, 255}), saved / 4 * 2 * 8)
        << "the thumbnail's bar";
    // A slot cut short is refused with its reason on screen, and the game plays on.
    testkit::write_file(path, record.substr(0, 1000));
    r = play(g, {{"VELL_PLAY_SHOT", "240"}, {"VELL_PLAY_SHOT_PAGE", "none"}},
             FIND_WINDOW + " xdotool key --window $w F7");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    const std::string log2 = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log2.find("slot1.state: truncated record (in section THMB)"))
        << log2;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &s, "refused"));
    EXPECT_EQ(0, bar(s, INPUT_BAR_Y)) << "the game went on from its own start";
}

// Backspace held after the bar grew: the bar is shorter afterwards (earlier pictures),
// yet not gone (rewinding ran at normal speed for a second, less than the growth).
TEST(play_state, held_backspace_shows_earlier_pictures) {
    game g;
    make_game(&g);
    const std::string keys = FIND_WINDOW +
                             " xdotool keydown --window $w d; sleep 3; xdotool keyup --window $w d;"
                             " sleep 0.5; xdotool keydown --window $w BackSpace; sleep 1;"
                             " xdotool keyup --window $w BackSpace";
    auto r = play(g, {{"VELL_PLAY_SHOT", "600"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, keys);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &s, "rewound"));
    const std::string rec = read_file(g.data + "/logs/input.rec");
    // Right was held for about 180 recorded frames (pad word 0x7FFF for player 1); a
    // loaded machine may run fewer, so the checks ask only for a clear way back.
    int held = 0;
    for (size_t at = 16; at + 26 <= rec.size(); at += 26)
        held += (unsigned char)rec[at + 2] == 0x7F && (unsigned char)rec[at + 3] == 0xFF;
    const int now = bar(s, INPUT_BAR_Y);
    EXPECT_GT(held, 40);
    EXPECT_LT(now, held - 15) << "the bar went back";
    EXPECT_GT(now, 0);
}

// Tab held from the start: the 1,500 frames before the shot take clearly less than the
// 25 s they take at 60 frames a second (start-up included, with room for a loaded
// machine), and every one of them is in the recording.
TEST(play_state, held_tab_runs_frames_faster) {
    game g;
    make_game(&g);
    const auto start = std::chrono::steady_clock::now();
    auto r = play(g, {{"VELL_PLAY_SHOT", "1500"}, {"VELL_PLAY_SHOT_PAGE", "none"}},
                  FIND_WINDOW + " xdotool keydown --window $w Tab");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(0, r.code) << r.out << r.err;
    const size_t records = (read_file(g.data + "/logs/input.rec").size() - 16) / 26;
    EXPECT_GE(records, 1500u);
    EXPECT_LT(seconds, 22.0) << "fast-forward did not run faster than 60 frames a second";
}

// Run-ahead of one frame: the shot taken at frame F shows the frame bar of frame F + 1,
// where without run-ahead it shows that of frame F.
TEST(play_state, run_ahead_shows_the_next_frame) {
    int offset[2] = {0, 0};
    long frames[2] = {0, 0};
    for (int ahead = 0; ahead < 2; ahead++) {
        SCOPED_TRACE(ahead ? "run-ahead 1" : "no run-ahead");
        game g;
        make_game(&g);
        testkit::write_file(g.data + "/vell.ini",
                            "video_run_ahead=" + std::to_string(ahead) + "\n");
        auto r = play(g, {{"VELL_PLAY_SHOT", "200"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, "");
        ASSERT_EQ(0, r.code) << r.out << r.err;
        shot s;
        ASSERT_TRUE(wkit::read_png(g.data + "/logs/play_shot.png", &s, ahead ? "ahead" : "plain"));
        const long frame = shot_frame(g);
        ASSERT_GE(frame, 200);
        offset[ahead] = int(frame % 256) - bar(s, FRAME_BAR_Y);
        frames[ahead] = frame;
    }
    // The program counts frames from a fixed point after the start: the same offset, one
    // frame later with run-ahead.
    EXPECT_EQ(offset[0] - 1, offset[1]) << "shots at frames " << frames[0] << " and " << frames[1];
}

// Gamepads are SDL virtual joysticks, which live inside one process: this part runs
// play_run itself, in a copy of this test binary started under Xvfb by the test below.
// One gamepad holds its right stick's button for two seconds, then the window closes.
TEST(play_state_inproc, right_stick_button_fast_forwards) {
    const char *cue = getenv("VELL_INPROC_CUE");
    if (!cue) GTEST_SKIP() << "runs inside play_state.a_gamepad_fast_forwards_too";
    ASSERT_TRUE(paths_init(false, getenv("VELL_INPROC_DATA")));
    ASSERT_TRUE(log_open(paths_log_dir()));
    ASSERT_EQ(0, SDL_Init(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *pad = SDL_JoystickOpen(index);
    ASSERT_NE(nullptr, pad);
    std::thread holder([pad] {
        for (int i = 0; i < 600 && !SDL_GetWindowFromID(1); i++) SDL_Delay(100);
        SDL_Delay(500);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
        SDL_Delay(2000);
        SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    EXPECT_EQ(0, play_run(cue, false));
    holder.join();
    log_close();
}

// Held for two seconds, the right stick's button runs the game well past the 120 frames
// those seconds hold at 60 frames a second (the recording counts every frame).
TEST(play_state, a_gamepad_fast_forwards_too) {
    game g;
    make_game(&g);
    testkit::run_opts o;
    o.exe = "/usr/bin/xvfb-run";
    o.args = {"-a", "-s", "-screen 0 1280x1024x24",
              std::filesystem::read_symlink("/proc/self/exe").string(),
              "--gtest_filter=play_state_inproc.*"};
    o.env = {{"VELL_INPROC_CUE", g.cue},
             {"VELL_INPROC_DATA", g.data},
             {"VELL_EDITIONS", g.editions},
             {"SDL_AUDIODRIVER", "dummy"},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto r = testkit::run(o);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    const size_t records = (read_file(g.data + "/logs/input.rec").size() - 16) / 26;
    // Without it: about 30 frames before the hold and 120 during it. A sanitizer build
    // on two busy cores reaches some 380; 200 is clearly past real time.
    EXPECT_GT(records, 200u);
}

} // namespace
