// The play window for real: the built vell under Xvfb plays a disc-kit disc whose
// program shows four coloured quadrants (and a white square while player 1 holds
// A), and its unattended screenshot is read back with an independent PNG reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../saturn/machine_kit.h"
#include "disckit.h"
#include "pipeline_fixture.h"
#include "testkit.h"
#include "window_kit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;

using wkit::rgb;
using wkit::shot;
// The play window's title names the edition's game.
const char *const GAME_WINDOW = "Saturn Kravelton";
// Colours of the program's picture, 5-bit components widened by the usual x8 + x/4.
const rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, YELLOW{255, 255, 0},
    WHITE{255, 255, 255}, BLACK{0, 0, 0};

// The kit program built once, with its symbols.
const mkit::program &picture_program() {
    return mkit::build("picture", {}, "../frontend/play_programs");
}

// A folder with a supported disc of the picture program and its editions file.
struct game : pipefix::kit_game {
    temp_dir dir;
};

void make_game(game *g, const std::string &edition = "jpn", uint32_t mode = 0) {
    const mkit::program &p = picture_program();
    ASSERT_FALSE(p.bin.empty());
    std::vector<unsigned char> bin(p.bin.begin(), p.bin.end());
    pipefix::set_program_word(&bin, p.symbol("picture_mode"), mode);
    std::string err;
    ASSERT_TRUE(pipefix::make_kit_game(g->dir.path, edition, bin, g, &err)) << err;
}

// Runs vell under a fresh X server; extra shell commands run beside it while it plays.
testkit::run_result play(const game &g, const wkit::env_list &env,
                         const std::string &alongside = "", bool any_disc = false) {
    // SDL's libraries keep a few allocations to the end: leaks are not what is tested.
    wkit::env_list vars = {{"VELL_EDITIONS", g.editions},
                           {"SDL_AUDIODRIVER", "dummy"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    vars.insert(vars.end(), env.begin(), env.end());
    return wkit::run_in_x(g.dir / "play.sh",
                          wkit::env_words(vars) + " '" VELL_EXE "' --data '" + g.data + "'" +
                              (any_disc ? " --any-disc" : "") + " --play '" + g.cue + "'",
                          alongside);
}

bool read_shot(const game &g, shot *s) {
    return wkit::read_png(g.data + "/logs/play_shot.png", s);
}

struct placement_case {
    const char *name;
    const char *scale;   // video_scale
    bool wide;           // video_widescreen
    uint32_t mode;       // picture_mode: 1 = 352 dots
    int left, top, w, h; // where the game's own 320/352 columns land in the window
};

class play_picture : public testing::TestWithParam<placement_case> {};

// Window 960x720 (1280x720 with widescreen). A = W * 4/3 / (W - 2m).
const placement_case PLACEMENTS[] = {
    // 320x224 at 4:3 fills 960x720.
    {"sharp_320", "0", false, 0, 0, 0, 960, 720},
    // Integer: 3 x 224 = 672 high, 4/3 x 672 = 896 wide, centred.
    {"integer_320", "2", false, 0, 32, 24, 896, 672},
    // 352 columns are shown at 4:3 too.
    {"sharp_352", "0", false, 1, 0, 0, 960, 720},
    // Widescreen: 53-dot margins, 426 x 224 at A = 426 * 4/3 / 320 = 1.775 in 1280x720:
    // 1278 x 720 at left 1; the game's 320 columns are the middle 960 of them.
    {"wide_320", "0", true, 0, 160, 0, 960, 720},
};

TEST_P(play_picture, unattended_screenshot_shows_the_picture_in_place) {
    const placement_case &c = GetParam();
    game g;
    make_game(&g, "jpn", c.mode);
    testkit::write_file(g.data + "/vell.ini", std::string("video_scale=") + c.scale +
                                                  "\nvideo_widescreen=" + (c.wide ? "1" : "0") +
                                                  "\n");
    auto r = play(g, {{"VELL_PLAY_SHOT", "40"}, {"VELL_PLAY_SHOT_PAGE", "none"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    EXPECT_EQ(c.wide ? 1280 : 960, s.w);
    EXPECT_EQ(720, s.h);
    const int cols = c.mode ? 352 : 320, half = cols / 2;
    // Centres of the quadrants (in game dots) and of the edge dots, mapped into the window.
    auto win_x = [&](double gx) { return int(c.left + (gx + 0.5) * c.w / cols); };
    auto win_y = [&](double gy) { return int(c.top + (gy + 0.5) * c.h / 224); };
    EXPECT_EQ(RED, s.at(win_x(half / 2), win_y(150 / 2 + 10)));
    EXPECT_EQ(GREEN, s.at(win_x(half + half / 2), win_y(56)));
    EXPECT_EQ(BLUE, s.at(win_x(half / 2), win_y(168)));
    EXPECT_EQ(YELLOW, s.at(win_x(half + half / 2), win_y(168)));
    // The corners of the game's picture, and black outside it.
    EXPECT_EQ(RED, s.at(win_x(0), win_y(0)));
    EXPECT_EQ(YELLOW, s.at(win_x(cols - 1), win_y(223)));
    if (c.left > 0 && !c.wide) {
        EXPECT_EQ(BLACK, s.at(c.left - 1, s.h / 2));
    }
    if (c.top > 0) {
        EXPECT_EQ(BLACK, s.at(s.w / 2, c.top - 1));
    }
    // Quadrant borders fall where the scale puts them.
    EXPECT_EQ(RED, s.at(win_x(half - 1), win_y(100)));
    EXPECT_EQ(GREEN, s.at(win_x(half), win_y(100)));
    EXPECT_EQ(RED, s.at(win_x(100), win_y(111)));
    EXPECT_EQ(BLUE, s.at(win_x(100), win_y(112)));
}

INSTANTIATE_TEST_SUITE_P(scales, play_picture, testing::ValuesIn(PLACEMENTS),
                         [](const testing::TestParamInfo<placement_case> &i) {
                             return std::string(i.param.name);
                         });

TEST(play_window, keys_reach_the_game_and_are_recorded) {
    game g;
    make_game(&g);
    // Hold H (A) from the moment the window is up to the end (the shot at frame 600
    // comes 10 s in, or later when the test build emulates slowly).
    std::string keys = wkit::wait_for_window(GAME_WINDOW) + " xdotool keydown --window $w h";
    auto r = play(g, {{"VELL_PLAY_SHOT", "600"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, keys);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    // The square covers game dots 0-31: window dots 0-95 across, 0-102 down.
    EXPECT_EQ(WHITE, s.at(45, 50)) << "A held draws the white square";
    EXPECT_EQ(RED, s.at(150, 50));

    // Every frame was recorded with the pad word the SMPC handed over.
    std::string rec = read_file(g.data + "/logs/input.rec");
    ASSERT_GE(rec.size(), size_t(16 + 26 * 100));
    EXPECT_EQ("VELLREC1", rec.substr(0, 8));
    int pressed = 0;
    for (size_t at = 16; at + 26 <= rec.size(); at += 26) {
        EXPECT_EQ(1, rec[at]) << "one player";
        uint16_t pad = uint16_t((unsigned char)rec[at + 2] << 8 | (unsigned char)rec[at + 3]);
        EXPECT_TRUE(pad == 0xFFFF || pad == 0xFBFF) << std::hex << pad;
        pressed += pad == 0xFBFF;
    }
    EXPECT_GT(pressed, 10);

    // The boot tool replays the recording frame for frame: at the recorded frame count
    // its screenshot shows the square the held key drew.
    const size_t frames = (rec.size() - 16) / 26;
    testkit::run_opts o;
    o.args = {"--data", g.data, "--cli", "boot", g.cue, std::to_string(frames), "--screenshot"};
    o.env = {{"VELL_EDITIONS", g.editions}, {"VELL_REPLAY", g.data + "/logs/input.rec"}};
    auto b = testkit::run(o);
    ASSERT_EQ(0, b.code) << b.out << b.err;
    shot boot;
    ASSERT_TRUE(wkit::read_png(g.data + "/logs/screenshot.png", &boot, "_boot"));
    ASSERT_EQ(320, boot.w);
    EXPECT_EQ(WHITE, boot.at(10, 10)) << "the replayed A press";
    EXPECT_EQ(RED, boot.at(40, 10));
}

TEST(play_window, a_key_rebound_in_the_settings_file_drives_the_game) {
    game g;
    make_game(&g);
    testkit::write_file(g.data + "/vell.ini", "key_a=Space\n");
    std::string keys = wkit::wait_for_window(GAME_WINDOW) + " xdotool keydown --window $w space";
    auto r = play(g, {{"VELL_PLAY_SHOT", "600"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, keys);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    EXPECT_EQ(WHITE, s.at(45, 50)) << "Space is A now";
}

// Finds the play window and focuses it; key presses follow with a pause each.
const std::string FIND_WINDOW =
    wkit::wait_for_window(GAME_WINDOW) +
    " sleep 1; k() { for key in \"$@\"; do xdotool key --window $w $key; sleep 0.3; done; };";

TEST(play_window, overlay_settings_and_rebinding_are_saved_and_used) {
    game g;
    make_game(&g);
    // F1; Video: Scaling one step right (Smooth), Ratio to 16:9; back; Audio: Master one
    // step down; back; Input: Rebind keyboard, keep Up/Down/Left/Right, Q for A, keep the
    // other eight; back; Quit game.
    std::string keys = std::string(FIND_WINDOW) +
                       " k F1 Down Return Down Right Down Down Right Escape Down Return Left Escape"
                       " Down Return Down Return"
                       " Escape Escape Escape Escape q Escape Escape Escape Escape Escape Escape"
                       " Escape Escape Escape Down Down Down Return";
    auto r = play(g, {}, keys);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string ini = read_file(g.data + "/vell.ini");
    EXPECT_NE(std::string::npos, ini.find("video_scale=1")) << ini;
    EXPECT_NE(std::string::npos, ini.find("key_a=Q")) << ini;
    EXPECT_NE(std::string::npos, ini.find("video_widescreen=1")) << ini;
    EXPECT_NE(std::string::npos, ini.find("audio_master=90")) << ini;
    EXPECT_EQ(std::string::npos, ini.find("key_b=")) << "kept bindings are not written: " << ini;
    // The overlay was open for the 34 key presses (over 10 s): the machine ran only in the
    // second before F1, and every frame it ran is one record.
    const size_t records = (read_file(g.data + "/logs/input.rec").size() - 16) / 26;
    EXPECT_LT(records, 200u) << "frames ran while the overlay was open";

    // The next run plays with Q as A (in a 4:3 window, for the same dot places), and
    // keeps the first run's recording.
    const size_t wide = ini.find("video_widescreen=1");
    if (wide != std::string::npos) ini[wide + 17] = '0';
    testkit::write_file(g.data + "/vell.ini", ini);
    std::string hold = std::string(FIND_WINDOW) + " xdotool keydown --window $w q";
    r = play(g, {{"VELL_PLAY_SHOT", "600"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, hold);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    EXPECT_EQ(WHITE, s.at(45, 50)) << "Q is A now";
    EXPECT_TRUE(testkit::exists(g.data + "/logs/input.rec.1"));
    std::string first = read_file(g.data + "/logs/input.rec.1");
    EXPECT_EQ("VELLREC1", first.substr(0, 8));
}

struct page_case {
    const char *page; // VELL_PLAY_SHOT_PAGE, or null for the main menu
    int rows;         // rows of the page
    int selected;     // the row the page opens on
    bool busiest;     // the page grows by the busiest code's lines after the first second
};

class play_overlay_page : public testing::TestWithParam<page_case> {};

TEST_P(play_overlay_page, screenshot_shows_the_panel_where_its_geometry_puts_it) {
    const page_case &c = GetParam();
    game g;
    make_game(&g);
    std::vector<std::pair<std::string, std::string>> env = {{"VELL_PLAY_SHOT", "20"}};
    if (c.page) env.push_back({"VELL_PLAY_SHOT_PAGE", c.page});
    auto r = play(g, env);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    const rgb green{0x39, 0xF8, 0x55};
    int rows = c.rows, selected = c.selected;
    if (c.busiest) {
        // Once a second of statistics is in (a slow machine), the busiest interpreted
        // code adds lines: find the panel whose top edge is there.
        for (int more = 0; more <= 8; more++) {
            const int t = (720 - (19 * (c.rows + more) + 88)) / 2;
            if (s.at(480, t) == green && s.at(480, t - 1) != green) {
                rows = c.rows + more;
                selected = c.selected + more;
                break;
            }
        }
    }
    const int h = 19 * rows + 88, top = (720 - h) / 2;
    // The dimmed picture around the panel: red at 255 * 85 / 255.
    rgb dim = s.at(20, 20);
    EXPECT_NEAR(85, dim.r, 2);
    EXPECT_EQ(0, dim.g);
    // The outline's top and bottom edges, and the selected row's green bar.
    EXPECT_EQ(green, s.at(480, top));
    EXPECT_EQ(green, s.at(480, top + h - 1));
    EXPECT_NE(green, s.at(480, top - 1));
    EXPECT_EQ(green, s.at(480, top + 34 + 19 * selected + 2));
    EXPECT_EQ((rgb{0, 0, 0}), s.at(480, top + 34 + 19 * (selected + 1) + 2)) << "the next row";
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("play shot")) << log;
}

// Main 7 rows; video 7; audio 4; input: one player line, Ports (selected), four more;
// info: nine lines (nothing interpreted yet in the first second) and Back (selected).
const page_case PAGES[] = {
    {nullptr, 7, 0, false}, {"video", 7, 0, false}, {"audio", 4, 0, false},
    {"input", 6, 1, false}, {"info", 10, 9, true},
};

INSTANTIATE_TEST_SUITE_P(pages, play_overlay_page, testing::ValuesIn(PAGES),
                         [](const testing::TestParamInfo<page_case> &i) {
                             return std::string(i.param.page ? i.param.page : "main");
                         });

// A mapping file of garbage and no audio device to open: the game plays regardless,
// silent, and the log says what was found.
TEST(play_window, broken_mappings_and_no_audio_device_still_play) {
    game g;
    make_game(&g);
    std::string junk = "\xff\xfe\x00garbage,,,a:b99999999999,\n" + std::string(100000, 'x') + "\n";
    for (int i = 0; i < 256; i++) junk += char(i);
    testkit::write_file(g.data + "/gamecontrollerdb.txt", junk);
    auto r = play(g, {{"SDL_AUDIODRIVER", "no_such_driver"},
                      {"VELL_PLAY_SHOT", "40"},
                      {"VELL_PLAY_SHOT_PAGE", "none"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("no audio: ")) << log;
    EXPECT_NE(std::string::npos, log.find("gamepad mappings from " + g.data)) << log;
    shot s;
    ASSERT_TRUE(read_shot(g, &s));
    EXPECT_EQ(RED, s.at(100, 100));
    EXPECT_EQ(YELLOW, s.at(900, 700));
}

TEST(play_window, exit_statuses) {
    game g;
    make_game(&g);
    struct {
        const char *what;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
        const char *message;
    } cases[] = {
        {"nothing prepared",
         {"--play", "built"},
         {},
         3,
         "no prepared game: run 'vell --cli prepare <image>' first\n"},
        {"no such edition in the games folder",
         {"--play", "usa"},
         {},
         1,
         "no supported 'usa' disc found in "},
        {"not a disc image", {"--play", (g.dir / "nothing.cue")}, {}, 1, ""},
        {"no display", {"--play", g.cue}, {}, 1, "SDL_Init failed: no display"},
        {"no such video driver",
         {"--play", g.cue},
         {{"SDL_VIDEODRIVER", "nonesuch"}},
         1,
         "SDL_Init failed: "},
    };
    testkit::write_file(g.data + "/vell.ini", "games_dir=" + (g.dir / "disc") + "\n");
    for (const auto &c : cases) {
        testkit::run_opts o;
        o.args = {"--data", g.data};
        o.args.insert(o.args.end(), c.args.begin(), c.args.end());
        o.env = c.env;
        o.env.push_back({"VELL_EDITIONS", g.editions});
        o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        if (c.env.empty()) o.unset.push_back("SDL_VIDEODRIVER");
        auto r = testkit::run(o);
        EXPECT_EQ(c.code, r.code) << c.what << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.what << ": " << r.err;
    }
}

// A Saturn disc of no edition plays under --any-disc, in a window named after the
// disc's title.
TEST(play_window, a_plain_disc_plays_under_its_title_with_the_option) {
    game g;
    make_game(&g);
    const mkit::program &p = picture_program();
    testkit::make_dirs(g.dir / "plain_root");
    ASSERT_TRUE(testkit::write_file(g.dir / "plain_root/0", p.bin));
    disckit::spec s;
    s.root = g.dir / "plain_root";
    s.hdr.title = "PLAIN PICTURE";
    s.hdr.product = "T-55502";
    s.hdr.first_read_addr = p.base;
    s.xorriso_args = {"--norock"};
    disckit::result disc;
    std::string err;
    ASSERT_TRUE(disckit::make_disc(s, g.dir / "plain", &disc, &err)) << err;
    g.cue = disc.cue;
    const std::string found = g.dir / "window.txt";
    const std::string note = " echo \"$w\" > '" + found + "'";
    auto r = play(g, {{"VELL_PLAY_SHOT", "120"}, {"VELL_PLAY_SHOT_PAGE", "none"}},
                  wkit::wait_for_window("^PLAIN PICTURE$") + note, true);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_NE("\n", read_file(found)) << "no window is named after the disc's title";
    shot sh;
    ASSERT_TRUE(read_shot(g, &sh));
    EXPECT_EQ(RED, sh.at(100, 100));
    EXPECT_EQ(YELLOW, sh.at(900, 700));
    EXPECT_NE(std::string::npos, read_file(g.data + "/logs/vell.log")
                                     .find("running \"PLAIN PICTURE\" as a plain Saturn disc"));
}

} // namespace

#include "disc/disc.h"
#include "disc/iso.h"
#include "saturn/saturn.h"
#include "sh2/sh2.h"

namespace {

// The program without a window: booted from its disc with A held in pad slot 0, it
// reads the pad word and draws the square into VDP2 memory.
// The kit program reads every slot back through INTBACK, a report of more than one
// 32-byte block with two multitaps: each player's word lands in the slot the layout
// gives it, and player 1's A draws the square.
TEST(play_program, reads_every_pad_slot_through_intback) {
    struct {
        int players, layout;
    } cases[] = {{1, 0}, {2, 0}, {2, 1}, {7, 0}, {7, 4}, {12, 0}};
    game g;
    make_game(&g);
    const uint32_t results = picture_program().symbol("results");
    for (const auto &c : cases) {
        disc d{};
        char err[256];
        ASSERT_TRUE(disc_open(&d, g.cue.c_str(), err, sizeof err)) << err;
        iso t{};
        ASSERT_TRUE(iso_open(&t, &d, disc_first_data_track(&d), err, sizeof err)) << err;
        saturn *m = saturn_create();
        ASSERT_TRUE(saturn_boot(m, &t, err, sizeof err)) << err;
        int map[12];
        ASSERT_EQ(c.players, smpc_layout(m, c.players, c.layout, map));
        // Player p holds A and a button of its own, so that no two words are alike.
        for (int p = 0; p < c.players; p++)
            m->smpc.pads[map[p]] = uint16_t(0xFFFF & ~0x0400 & ~(1 << (p < 10 ? p : p + 1)));
        for (int f = 0; f < 30; f++) saturn_run_frame(m);
        std::string what =
            std::to_string(c.players) + " players, layout " + std::to_string(c.layout);
        EXPECT_GT(sh2_rd32(&m->master, results + 4), 10u) << what << ": passes";
        for (int k = 0; k < 12; k++) {
            int player = -1;
            for (int p = 0; p < c.players; p++)
                if (map[p] == k) player = p;
            uint32_t want = player < 0 ? 0xFFFF : m->smpc.pads[k];
            EXPECT_EQ(want, sh2_rd32(&m->master, results + 8 + 4 * uint32_t(k)))
                << what << ", slot " << k;
        }
        EXPECT_EQ(m->smpc.pads[map[0]], sh2_rd32(&m->master, results)) << what << ": player 1";
        if (map[0] == 0) {
            EXPECT_EQ(0xFFFF, sh2_rd16(&m->master, 0x25E00000)) << what << ": white square";
        }
        saturn_destroy(m);
        iso_close(&t);
        disc_close(&d);
    }
}

} // namespace

#include <SDL.h>

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/log.h"
#include "app/paths.h"
#include "frontend/play.h"

namespace {

// The play loop's presents and its passes (one event poll that comes up empty per
// loop pass), counted on their way into SDL.
std::atomic<long> g_presents{0}, g_passes{0};

} // namespace

extern "C" void SDL_RenderPresent(SDL_Renderer *r) {
    static auto real =
        reinterpret_cast<void (*)(SDL_Renderer *)>(dlsym(RTLD_NEXT, "SDL_RenderPresent"));
    g_presents++;
    real(r);
}

extern "C" int SDL_PollEvent(SDL_Event *e) {
    static auto real = reinterpret_cast<int (*)(SDL_Event *)>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    int got = real(e);
    if (!got) g_passes++;
    return got;
}

namespace {

// Waits (up to 60 s) until the play window exists and has had a second to run, so
// that what a test thread does lands in the game however slowly it starts.
void wait_for_play_window() {
    for (int i = 0; i < 600 && !SDL_GetWindowFromID(1); i++) SDL_Delay(100);
    SDL_Delay(1000);
}

// Gamepads are SDL virtual joysticks, which live inside one process: this part runs
// play_run itself, in a copy of this test binary started under Xvfb by the test below.
// It attaches VELL_INPROC_PADS gamepads and holds A on the last one.
TEST(play_inproc, virtual_gamepads_play) {
    const char *cue = getenv("VELL_INPROC_CUE");
    if (!cue)
        GTEST_SKIP()
            << "runs inside play_window.each_gamepad_is_a_player_on_the_ports_the_layout_gives";
    ASSERT_TRUE(paths_init(false, getenv("VELL_INPROC_DATA")));
    ASSERT_TRUE(log_open(paths_log_dir()));
    ASSERT_EQ(0, SDL_Init(SDL_INIT_GAMECONTROLLER)) << SDL_GetError();
    const int pads = atoi(getenv("VELL_INPROC_PADS"));
    SDL_Joystick *last = nullptr;
    for (int i = 0; i < pads; i++) {
        int index =
            SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        last = SDL_JoystickOpen(index);
        ASSERT_NE(nullptr, last);
    }
    if (getenv("VELL_INPROC_HIDE")) {
        // Two seconds shown, then the window is unmapped from outside for three.
        struct phase {
            long presents, passes;
        } shown{}, hidden{};
        std::thread hider([&] {
            wait_for_play_window();
            long p0 = g_presents, f0 = g_passes;
            SDL_Delay(2000);
            shown = {g_presents - p0, g_passes - f0};
            EXPECT_EQ(0, system("xdotool search --name 'Saturn Kravelton' windowunmap"));
            SDL_Delay(500);
            p0 = g_presents, f0 = g_passes;
            SDL_Delay(3000);
            hidden = {g_presents - p0, g_passes - f0};
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        });
        EXPECT_EQ(0, play_run(cue, false));
        hider.join();
        log_close();
        printf("shown 2 s: %ld presents, %ld frames; hidden 3 s: %ld presents, %ld frames\n",
               shown.presents, shown.passes, hidden.presents, hidden.passes);
        // Shown, presents follow the frames unless presenting is slow (a loaded machine),
        // so only the hidden phase has firm bounds.
        EXPECT_LE(hidden.presents, 3 * 4 + 1) << "hidden, at most four presents a second";
        EXPECT_GT(hidden.passes, 2 * hidden.presents) << "hidden, the game keeps running";
        return;
    }
    if (getenv("VELL_INPROC_HOTPLUG")) {
        // A second gamepad comes holding A, vanishes while held, and a third one
        // comes in its place; then the window is closed.
        std::thread plugger([] {
            auto attach = [] {
                int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                                      SDL_CONTROLLER_AXIS_MAX,
                                                      SDL_CONTROLLER_BUTTON_MAX, 0);
                SDL_Joystick *j = SDL_JoystickOpen(index);
                SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
                return std::pair{index, j};
            };
            wait_for_play_window();
            auto [index, j] = attach();
            SDL_Delay(1500);
            SDL_JoystickClose(j);
            SDL_JoystickDetachVirtual(index);
            SDL_Delay(1500);
            auto third = attach();
            SDL_Delay(1500);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            SDL_Delay(500);
            SDL_JoystickClose(third.second);
        });
        EXPECT_EQ(0, play_run(cue, false));
        plugger.join();
        log_close();
        return;
    }
    if (!getenv("VELL_INPROC_REBIND")) {
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_A, 1);
        EXPECT_EQ(0, play_run(cue, false));
        log_close();
        return;
    }
    // Rebinding through the overlay with the gamepad alone: both stick buttons open it,
    // the D-pad and South navigate to "Rebind gamepads", Back keeps a binding, X becomes
    // A; East leaves the page and closes the overlay; X is held for the game a while;
    // then the overlay's "Quit game" ends the run.
    std::atomic<bool> done{false};
    std::thread presser([last, &done] {
        auto press = [last](int b) {
            SDL_Delay(250);
            SDL_JoystickSetVirtualButton(last, b, 1);
            SDL_Delay(100);
            SDL_JoystickSetVirtualButton(last, b, 0);
        };
        wait_for_play_window();
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
        SDL_Delay(100);
        press(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);
        for (int b : {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                      SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_A,
                      SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                      SDL_CONTROLLER_BUTTON_A})
            press(b);
        for (int i = 0; i < 4; i++) press(SDL_CONTROLLER_BUTTON_BACK);
        press(SDL_CONTROLLER_BUTTON_X);
        for (int i = 0; i < 8; i++) press(SDL_CONTROLLER_BUTTON_BACK);
        press(SDL_CONTROLLER_BUTTON_B); // input page -> main menu
        press(SDL_CONTROLLER_BUTTON_B); // main menu -> closed
        SDL_Delay(250);
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_X, 1);
        SDL_Delay(1500);
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_X, 0);
        // Quit through the overlay: open it, up to "Quit game", South.
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
        SDL_Delay(100);
        press(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        SDL_JoystickSetVirtualButton(last, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);
        press(SDL_CONTROLLER_BUTTON_DPAD_UP);
        press(SDL_CONTROLLER_BUTTON_A);
        // A press lost on a loaded machine must fail the test, not hang it.
        for (int i = 0; i < 300 && !done; i++) SDL_Delay(100);
        if (!done) {
            ADD_FAILURE() << "the overlay's Quit game did not end the run";
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    EXPECT_EQ(0, play_run(cue, false));
    done = true;
    presser.join();
    log_close();
}

// Runs play_inproc in a copy of this binary under a fresh X server, with `pads`
// virtual gamepads and the mode variables given.
testkit::run_result play_in_process(const game &g, int pads, const wkit::env_list &env) {
    testkit::run_opts o;
    o.exe = "/usr/bin/xvfb-run";
    o.args = {"-a", "-s", "-screen 0 1280x1024x24",
              std::filesystem::read_symlink("/proc/self/exe").string(),
              "--gtest_filter=play_inproc.*"};
    o.env = {{"VELL_INPROC_CUE", g.cue},
             {"VELL_INPROC_DATA", g.data},
             {"VELL_INPROC_PADS", std::to_string(pads)},
             {"VELL_EDITIONS", g.editions},
             {"SDL_AUDIODRIVER", "dummy"},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return testkit::run(o);
}

TEST(play_window, a_gamepad_button_rebound_in_the_overlay_drives_the_game) {
    game g;
    make_game(&g);
    auto r = play_in_process(g, 1, {{"VELL_INPROC_REBIND", "1"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string ini = read_file(g.data + "/vell.ini");
    EXPECT_NE(std::string::npos, ini.find("pad_a=x")) << ini;
    EXPECT_EQ(std::string::npos, ini.find("pad_b=")) << "Back keeps a binding: " << ini;
    // X held after the rebinding reached the machine as A (and as X, its own default).
    std::string rec = read_file(g.data + "/logs/input.rec");
    int pressed = 0;
    for (size_t at = 16; at + 26 <= rec.size(); at += 26)
        pressed += ((unsigned char)rec[at + 2] & 0x04) == 0; // A, active low
    // How many frames depends on the machine's load; that A arrives at all is the point.
    EXPECT_GT(pressed, 0) << "frames with A from the gamepad's X";
}

TEST(play_window, each_gamepad_is_a_player_on_the_ports_the_layout_gives) {
    struct {
        int pads;
        int ports; // input_ports setting
    } cases[] = {{1, 1}, {2, 1}, {7, 0}, {7, 4}};
    for (const auto &c : cases) {
        game g;
        make_game(&g);
        testkit::write_file(g.data + "/vell.ini", "input_ports=" + std::to_string(c.ports) + "\n");
        // A mapping file in the data folder is read at start.
        testkit::write_file(g.data + "/gamecontrollerdb.txt",
                            "# test mappings\n03000000aaaa00000112000001000000,Test Pad,a:b0,b:b1,"
                            "x:b2,y:b3,start:b7,platform:Linux,\n");
        auto r =
            play_in_process(g, c.pads, {{"VELL_PLAY_SHOT", "60"}, {"VELL_PLAY_SHOT_PAGE", "none"}});
        ASSERT_EQ(0, r.code) << c.pads << " pads: " << r.out << r.err;
        std::string log = read_file(g.data + "/logs/vell.log");
        EXPECT_NE(std::string::npos, log.find("loaded 1 gamepad mappings from " + g.data)) << log;
        EXPECT_NE(std::string::npos, log.find("gamepad connected: ")) << log;
        // The slot the last player drives, as the machine lays the ports out.
        saturn *m = saturn_create();
        int map[12];
        smpc_layout(m, c.pads, c.ports, map);
        saturn_destroy(m);
        const int slot = map[c.pads - 1];
        ASSERT_GE(slot, 0);
        std::string rec = read_file(g.data + "/logs/input.rec");
        ASSERT_GE(rec.size(), size_t(16 + 26 * 30)) << c.pads << " pads";
        const size_t at = rec.size() - 26; // the last frame
        EXPECT_EQ(c.pads, rec[at]) << "players";
        EXPECT_EQ(c.ports, rec[at + 1]) << "ports setting";
        for (int k = 0; k < 12; k++) {
            uint16_t w = uint16_t((unsigned char)rec[at + 2 + 2 * k] << 8 |
                                  (unsigned char)rec[at + 3 + 2 * k]);
            EXPECT_EQ(k == slot ? 0xFBFF : 0xFFFF, w) << c.pads << " pads, slot " << k;
        }
        // The game read it back through INTBACK: the marker of that slot alone is lit
        // (16x16 game dots from (8 + 24 slot, 192), in a 960x720 window).
        shot s;
        ASSERT_TRUE(read_shot(g, &s));
        ASSERT_EQ(960, s.w);
        for (int k = 0; k < 12; k++)
            EXPECT_EQ(k == slot, s.at((16 + 24 * k) * 3 + 1, 200 * 720 / 224 + 1) == WHITE)
                << c.pads << " pads, marker " << k;
    }
}

// Gamepads plugged in and pulled out while the game runs: each one that comes is the
// next player at once, one pulled out while its button is held leaves nothing held,
// and the players' count follows, frame by frame in the recording.
TEST(play_window, gamepads_come_and_go_while_the_game_runs) {
    game g;
    make_game(&g);
    auto r = play_in_process(g, 1, {{"VELL_INPROC_HOTPLUG", "1"}});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(g.data + "/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("gamepad disconnected: player 2")) << log;
    std::string rec = read_file(g.data + "/logs/input.rec");
    ASSERT_GT(rec.size(), size_t(16 + 26 * 60));
    saturn *m = saturn_create();
    int map[12];
    smpc_layout(m, 2, rec[17], map); // the ports setting, as recorded
    saturn_destroy(m);
    // Runs of frames with the same players' count and player 2's A: 1 player, 2 with
    // A held, 1 again, 2 with A held.
    std::vector<std::pair<int, bool>> runs;
    for (size_t at = 16; at + 26 <= rec.size(); at += 26) {
        int players = rec[at];
        size_t w = at + 2 + 2 * size_t(map[1]);
        bool held = players == 2 && ((unsigned char)rec[w] & 0x04) == 0;
        if (runs.empty() || runs.back() != std::pair{players, held})
            runs.push_back({players, held});
    }
    std::string seen;
    for (auto [p, h] : runs) seen += std::to_string(p) + (h ? "A " : " ");
    EXPECT_EQ("1 2A 1 2A ", seen);
}

// Unmapped from outside, the play window keeps emulating but presents at most four
// times a second.
TEST(play_window, a_hidden_window_keeps_playing_and_presents_rarely) {
    game g;
    make_game(&g);
    auto r = play_in_process(g, 0, {{"VELL_INPROC_HIDE", "1"}});
    EXPECT_EQ(0, r.code) << r.out << r.err;
    for (const std::string &line : pipefix::lines_starting(r.out, "shown 2 s"))
        printf("%s\n", line.c_str());
}

} // namespace
