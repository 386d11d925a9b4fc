// The public homebrew programs reach their first real screens on the machine, and
// play the same recompiled as interpreted. Their reference pictures come from the
// programs' own projects (another emulator's screenshot, or the source art).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "homebrew_kit.h"
#include "testkit.h"
#include "window_kit.h"

namespace {

using testkit::temp_dir;

#define NEED_HOMEBREW()                                                                            \
    if (hbkit::folder().empty()) {                                                                 \
        GTEST_SKIP() << "no ../shared/homebrew beside this checkout: real programs not tried";     \
    }

// A reference picture read by Pillow (the project's own PNG reader takes only what
// vell writes): "W H\n" and the RGB bytes.
bool read_ref(const std::string &path, wkit::shot *s) {
    int status = -1;
    const std::string out =
        testkit::shell("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                       "im = Image.open(sys.argv[1]).convert('RGB'); "
                       "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\" '" +
                           path + "'",
                       &status);
    const size_t eol = out.find('\n');
    if (status != 0 || eol == std::string::npos ||
        sscanf(out.c_str(), "%d %d", &s->w, &s->h) != 2) {
        ADD_FAILURE() << "can't read " << path << " with Pillow";
        return false;
    }
    s->bytes.assign(out.begin() + long(eol) + 1, out.end());
    return s->bytes.size() == size_t(s->w) * size_t(s->h) * 3;
}

wkit::rgb dot(const std::vector<uint32_t> &px, int w, int x, int y) {
    const uint32_t c = px[size_t(y) * size_t(w) + size_t(x)];
    return {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
}

bool white(const wkit::rgb &c) {
    return c.r > 200 && c.g > 200 && c.b > 200;
}

// Save Game Copier's screenshots are 640 x 535 windows: a 55-line tool bar, then
// the 320 x 240 picture doubled. Each dot of the picture outside `skip` must be
// white exactly where the screenshot's is; returns the screenshot's white dots.
template <typename Skip>
int expect_text_like_window_shot(const std::vector<uint32_t> &px, int w, int h, const wkit::shot &ref, Skip skip) {
    int text = 0, wrong = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            if (skip(x, y)) continue;
            const bool want = white(ref.at(2 * x, 55 + 2 * y)), got = white(dot(px, w, x, y));
            text += want;
            if (want != got && ++wrong <= 5)
                ADD_FAILURE() << "dot (" << x << ", " << y << "): " << (want ? "white" : "dark")
                              << " in the reference, " << dot(px, w, x, y) << " here";
        }
    EXPECT_EQ(0, wrong);
    return text;
}

// Save Game Copier's main menu: its text (title, dashed rule, ">>" cursor and the
// eight entries) is white on black exactly where the project's own screenshot shows
// it.
TEST(homebrew, savecopier_main_menu_is_where_its_reference_shows_it) {
    NEED_HOMEBREW();
    wkit::shot ref;
    ASSERT_TRUE(read_ref(hbkit::folder() + "/savecopier/ref1.png", &ref));
    ASSERT_EQ(640, ref.w);
    hbkit::program p("savecopier");
    ASSERT_TRUE(p.ok()) << p.err;
    p.frames(300);
    p.keep("menu");
    int w = 0, h = 0;
    const auto px = p.picture(&w, &h);
    ASSERT_EQ(320, w);
    ASSERT_EQ(240, h);
    const int text = expect_text_like_window_shot(px, w, h, ref, [](int, int) { return false; });
    EXPECT_GT(text, 1500) << "the reference shows the menu";
}

// An internal backup RAM image with these saves, laid out as the Saturn keeps
// them (written here byte by byte, not by the machine's own library): block 0 the
// format mark, then each save a run of 64-byte blocks, each block a 4-byte tag
// (0x80000000 on a save's first block) and 60 bytes of the save's stream: name,
// language, comment, date, size, the numbers of its other blocks, 0, the data.
struct listed_save {
    const char *name;
    uint32_t size;
};
std::vector<uint8_t> backup_image(const std::vector<listed_save> &saves) {
    std::vector<uint8_t> img(32768, 0);
    for (int i = 0; i < 4; i++) std::memcpy(&img[size_t(16 * i)], "BackUpRam Format", 16);
    auto be = [](std::vector<uint8_t> &v, uint32_t x, int bytes) {
        for (int b = bytes - 1; b >= 0; b--) v.push_back(uint8_t(x >> (8 * b)));
    };
    int next = 2;
    for (const listed_save &s : saves) {
        std::vector<uint8_t> head(s.name, s.name + std::strlen(s.name));
        head.resize(11, 0);
        head.push_back(0); // language
        for (char c : std::string("comment\0\0\0", 10)) head.push_back(uint8_t(c));
        be(head, 12345678, 4); // date
        be(head, s.size, 4);
        int n = 1;
        while (head.size() + 2 * size_t(n - 1) + 2 + s.size > size_t(60 * n)) n++;
        std::vector<uint8_t> stream = head;
        for (int k = 1; k < n; k++) be(stream, uint32_t(next + k), 2);
        be(stream, 0, 2);
        for (uint32_t i = 0; i < s.size; i++) stream.push_back(uint8_t(i * 7));
        stream.resize(size_t(60 * n), 0);
        for (int k = 0; k < n; k++) {
            uint8_t *block = &img[size_t(64 * (next + k))];
            block[0] = k == 0 ? 0x80 : 0;
            std::memcpy(block + 4, &stream[size_t(60 * k)], 60);
        }
        next += n;
    }
    return img;
}

// The saves of Save Game Copier's own save-list screenshot (taken from a cartridge);
// the largest is made smaller to fit the 32 KB internal memory.
const std::vector<listed_save> REF_SAVES = {{"THREE_DIRTY", 35},  {"DAYTONA__00", 2752}, {"DOA_SS_FILE", 1664},
                                            {"ELEVATOR_AC", 320},  {"FPS_6MEN_01", 20000}, {"GRANDIA_001", 3040},
                                            {"GUARDIAN_HE", 1160}};

// Booted with those saves in the internal memory, then A on "Internal Memory" and
// the cursor moved down to the fifth save.
struct save_copier {
    hbkit::program p{"savecopier"};
    const std::vector<uint8_t> img = backup_image(REF_SAVES);
    save_copier() {
        if (!p.ok()) return;
        std::memcpy(p.m->backup_ram, img.data(), img.size());
        p.frames(300);
        press(PAD_A, 60);
        for (int i = 0; i < 4; i++) press(PAD_DOWN, 20);
    }
    void press(uint16_t button, int frames) {
        for (int f = 0; f < frames; f++) {
            p.m->smpc.pads[0] = uint16_t(f < 5 ? 0xFFFF & ~button : 0xFFFF);
            p.frames(1);
        }
    }
};

// Save Game Copier's save list, read through the emulated BIOS's backup library:
// every name, size and the cursor are where its screenshot has them. Only the
// title (this is the internal memory), the block counts (a cartridge's blocks are
// larger) and the one size made smaller differ.
TEST(homebrew, savecopier_lists_internal_saves_as_its_reference_lists_cartridge_ones) {
    NEED_HOMEBREW();
    wkit::shot ref;
    ASSERT_TRUE(read_ref(hbkit::folder() + "/savecopier/ref2.png", &ref));
    ASSERT_EQ(640, ref.w);
    save_copier sc;
    ASSERT_TRUE(sc.p.ok()) << sc.p.err;
    sc.p.keep("saves");
    int w = 0, h = 0;
    const auto px = sc.p.picture(&w, &h);
    ASSERT_EQ(320, w);
    const int text = expect_text_like_window_shot(px, w, h, ref, [](int x, int y) {
        const bool title = y < 24, blocks = x >= 250, fps_size = y >= 88 && y < 96 && x >= 180;
        return title || blocks || fps_size;
    });
    EXPECT_GT(text, 1500) << "the reference shows the list";
}

// The first blocks of the saves in an image, by the tag that marks them.
std::vector<int> first_blocks(const uint8_t *img) {
    std::vector<int> at;
    for (int b = 2; b < 512; b++)
        if (img[64 * b] == 0x80 && !img[64 * b + 1] && !img[64 * b + 2] && !img[64 * b + 3]) at.push_back(b);
    return at;
}

// "Delete Save" from the fifth save's page: that save's chain no longer starts a
// save, and every block of the others is as it was.
TEST(homebrew, savecopier_deletes_a_save_through_the_bios) {
    NEED_HOMEBREW();
    save_copier sc;
    ASSERT_TRUE(sc.p.ok()) << sc.p.err;
    const std::vector<int> before = first_blocks(sc.img.data());
    ASSERT_EQ(7u, before.size());
    sc.press(PAD_A, 40); // the save's page
    for (int i = 0; i < 4; i++) sc.press(PAD_DOWN, 20);
    sc.press(PAD_A, 60); // "Delete Save"
    sc.p.keep("deleted");
    std::vector<int> want = before;
    want.erase(want.begin() + 4);
    EXPECT_EQ(want, first_blocks(sc.p.m->backup_ram));
    for (size_t i = 0; i < 7; i++) {
        if (i == 4) continue;
        const size_t from = size_t(64 * before[i]), to = size_t(64 * (i + 1 < 7 ? before[i + 1] : 512));
        EXPECT_TRUE(std::equal(sc.img.begin() + long(from), sc.img.begin() + long(to), sc.p.m->backup_ram + from))
            << REF_SAVES[i].name << " changed";
    }
}

// How many dots of the picture lie within 24 of the reference in every channel.
double share_like(const std::vector<uint32_t> &px, int w, const wkit::shot &ref) {
    int near = 0;
    for (int y = 0; y < ref.h; y++)
        for (int x = 0; x < ref.w; x++) {
            const wkit::rgb a = dot(px, w, x, y), b = ref.at(x, y);
            near += abs(a.r - b.r) <= 24 && abs(a.g - b.g) <= 24 && abs(a.b - b.b) <= 24;
        }
    return double(near) / (ref.w * ref.h);
}

// Title text: the dots unlike the title art are greys (white letters with grey
// edges, "The Garfield Master" and "Press Start") in the middle of the screen.
void expect_title_text_over_art(const std::vector<uint32_t> &px, int w, const wkit::shot &art) {
    int text = 0, white_dots = 0, wrong = 0;
    for (int y = 0; y < art.h; y++)
        for (int x = 0; x < art.w; x++) {
            const wkit::rgb a = dot(px, w, x, y), b = art.at(x, y);
            if (abs(a.r - b.r) <= 24 && abs(a.g - b.g) <= 24 && abs(a.b - b.b) <= 24) continue;
            const bool grey = a.r == a.g && a.g == a.b;
            const bool middle = x >= 60 && x < 260 && y >= 30 && y < 180;
            text++;
            white_dots += white(a);
            if (!(grey && middle) && ++wrong <= 5)
                ADD_FAILURE() << "dot (" << x << ", " << y << ") is " << a
                              << ": neither the title art nor its text";
        }
    EXPECT_GT(white_dots, 1500) << "the title's sprite text is shown";
    EXPECT_LT(text, art.w * art.h / 20);
    EXPECT_EQ(0, wrong);
}

// Garfield Tetris (SBL, VDP1 erased to 0x8000 under the sprite window): its intro
// picture and then its title art are shown as the program's source files hold them,
// the title with VDP1's RGB sprite text over it.
TEST(homebrew, garfield_shows_its_intro_then_its_title_art) {
    NEED_HOMEBREW();
    wkit::shot intro, title;
    ASSERT_TRUE(read_ref(hbkit::folder() + "/garfield/ref2.png", &intro));
    ASSERT_TRUE(read_ref(hbkit::folder() + "/garfield/ref1.png", &title));
    hbkit::program p("garfield");
    ASSERT_TRUE(p.ok()) << p.err;
    int w = 0, h = 0;
    p.frames(300);
    p.keep("intro");
    auto px = p.picture(&w, &h);
    ASSERT_EQ(intro.w, w);
    ASSERT_EQ(intro.h, h);
    EXPECT_GT(share_like(px, w, intro), 0.99);
    p.frames(700);
    p.keep("title");
    px = p.picture(&w, &h);
    ASSERT_EQ(title.w, w);
    expect_title_text_over_art(px, w, title);
}

// Garfield's game after Start: its falling blocks are VDP1 RGB sprites over the
// erased framebuffer, inside the playfield (x 80-164, from y 40), and they move.
TEST(homebrew, garfield_game_shows_falling_blocks) {
    NEED_HOMEBREW();
    hbkit::program p("garfield");
    ASSERT_TRUE(p.ok()) << p.err;
    auto press_start = [&](int frames) {
        for (int f = 0; f < frames; f++) {
            p.m->smpc.pads[0] = uint16_t(f < 10 ? 0xFFFF & ~0x0800 : 0xFFFF);
            p.frames(1);
        }
    };
    p.frames(1100);
    press_start(200); // the title
    press_start(200); // the menu
    // Block dots: strongly coloured, unlike the playfield's grey-blue glass, above
    // the cat at its foot (the piece's colour depends on the draw).
    auto blocks = [&](std::vector<int> *at) {
        int w = 0, h = 0;
        const auto px = p.picture(&w, &h);
        for (int y = 40; y < 140; y++)
            for (int x = 80; x < 165; x++) {
                const wkit::rgb c = dot(px, w, x, y);
                const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
                if (hi >= 180 && hi - lo >= 100) at->push_back(y * 1000 + x);
            }
    };
    std::vector<int> first, later;
    p.frames(100);
    p.keep("game");
    blocks(&first);
    p.frames(100); // it drops a row in well under that
    blocks(&later);
    EXPECT_GE(first.size(), 64u) << "a falling piece is drawn";
    EXPECT_GE(later.size(), 64u);
    EXPECT_NE(first, later) << "and it moves";
}

// OUMF (Jo Engine on SGL, both processors): the playfield with its score line:
// "Score" at the top left, "HiScore" at the top right, the level line at the
// bottom, and the background sprite covering most of the screen.
TEST(homebrew, oumf_shows_its_playfield_and_score_line) {
    NEED_HOMEBREW();
    hbkit::program p("oumf");
    ASSERT_TRUE(p.ok()) << p.err;
    p.frames(300);
    p.keep("playfield");
    int w = 0, h = 0;
    const auto px = p.picture(&w, &h);
    ASSERT_EQ(320, w);
    auto whites = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += white(dot(px, w, x, y));
        return n;
    };
    EXPECT_GT(whites(0, 4, 80, 20), 40) << "Score";
    EXPECT_GT(whites(210, 4, 320, 20), 50) << "HiScore";
    EXPECT_GT(whites(0, 220, 210, 236), 80) << "level line";
    EXPECT_LT(whites(0, 24, 320, 216), 2000) << "no text in the middle";
    int dark = 0;
    for (int y = 24; y < 216; y++)
        for (int x = 0; x < w; x++) {
            const wkit::rgb c = dot(px, w, x, y);
            dark += c.r + c.g + c.b < 24;
        }
    EXPECT_LT(dark, 320 * 192 / 2) << "the background sprite covers the playfield";
}

// The loudest sample the machine put into its audio ring since the last call.
int loudest(saturn *m) {
    int peak = 0;
    int16_t lr[2];
    while (scsp_audio_take(m, lr, 1)) peak = std::max({peak, abs(int(lr[0])), abs(int(lr[1]))});
    return peak;
}

// Sound of the two programs with a 68000 driver: CD audio music comes out, and
// OUMF's shots (A pressed for 5 frames every 20) key on its effect slots.
TEST(homebrew, music_plays_and_shots_key_on_effects) {
    NEED_HOMEBREW();
    for (const char *name : {"oumf", "garfield"}) {
        SCOPED_TRACE(name);
        hbkit::program p(name);
        ASSERT_TRUE(p.ok()) << p.err;
        int peak = 0;
        for (int f = 0; f < 600; f++) {
            const bool fire = f >= 120 && f % 20 < 5;
            p.m->smpc.pads[0] = uint16_t(fire ? 0xFFFF & ~0x0400 : 0xFFFF);
            p.frames(1);
            peak = std::max(peak, loudest(p.m));
        }
        EXPECT_GT(p.m->scsp.stats.exts_frames, 0u) << "CD audio taken";
        EXPECT_GT(peak, 1000) << "something is heard";
        if (std::string(name) == "oumf") {
            EXPECT_GE(p.m->scsp.stats.key_ons, 10u);
        }
    }
}

// Left channel of a WAV file's PCM (16-bit little-endian stereo after the "data" tag).
std::vector<double> wav_left(const std::string &path) {
    const std::string raw = testkit::read_file(path);
    std::vector<double> out;
    const size_t at = raw.find("data");
    if (at == std::string::npos) return out;
    for (size_t i = at + 8; i + 4 <= raw.size(); i += 4)
        out.push_back(int16_t(uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8));
    return out;
}

// The best normalised correlation of the window with the track at lags 0 to most.
double best_correlation(const std::vector<double> &window, const std::vector<double> &track, size_t most) {
    double ww = 0, best = -1;
    for (double v : window) ww += v * v;
    for (size_t lag = 0; lag < most && lag + window.size() <= track.size(); lag++) {
        double wt = 0, tt = 0;
        for (size_t i = 0; i < window.size(); i++) {
            wt += window[i] * track[lag + i];
            tt += track[lag + i] * track[lag + i];
        }
        if (ww > 0 && tt > 0) best = std::max(best, wt / std::sqrt(ww * tt));
    }
    return best;
}

// Garfield's title music is CD audio: what comes out is its track (the disc's stand-in
// for the missing music, a 220 Hz tone, so a lag within a period or two finds it),
// and not another track; after Start its own 68000 driver keys a slot on for the menu.
TEST(homebrew, garfield_plays_its_cd_track_then_keys_on_after_start) {
    NEED_HOMEBREW();
    hbkit::program p("garfield");
    ASSERT_TRUE(p.ok()) << p.err;
    p.frames(600);
    scsp_audio_drop(p.m);
    p.frames(10);
    std::vector<int16_t> lr(2 * 4096);
    ASSERT_EQ(4096u, scsp_audio_take(p.m, lr.data(), 4096));
    std::vector<double> window;
    for (size_t i = 0; i < 4096; i++) window.push_back(lr[2 * i]);
    const std::string dir = hbkit::folder() + "/garfield/";
    EXPECT_GT(best_correlation(window, wav_left(dir + "garfield-track02.wav"), 2000), 0.99);
    EXPECT_LT(best_correlation(window, wav_left(dir + "garfield-track09.wav"), 2000), 0.5);
    EXPECT_EQ(p.m->scsp.stats.key_ons, 0u);
    for (int f = 0; f < 900; f++) {
        // Start on the title, then twice more through its menus.
        const bool start = (f >= 400 && f < 410) || (f >= 500 && f < 510) || (f >= 600 && f < 610);
        p.m->smpc.pads[0] = uint16_t(start ? 0xFFFF & ~0x0800 : 0xFFFF);
        p.frames(1);
    }
    EXPECT_GE(p.m->scsp.stats.key_ons, 1u) << "the driver's menu sound";
}

// `prepare --any-disc` builds each program, and `boot` then runs it recompiled (with
// recompiled code carrying almost all of its cycles) to the picture and the work RAM
// of the interpreter, apart from the stacks and a few timing-dependent bytes (where
// the two runs take an interrupt differs by whole instructions).
struct run_case {
    const char *name;
    int frames;
    int most_differing_bytes;
};

class homebrew_recompiled : public testing::TestWithParam<run_case> {};

TEST_P(homebrew_recompiled, plays_like_the_interpreter) {
    NEED_HOMEBREW();
    const run_case &c = GetParam();
    temp_dir dir;
    const std::string cue = hbkit::folder() + "/" + c.name + "/" + c.name + ".cue";
    testkit::run_opts o;
    o.args = {"--any-disc", "--data", dir / "data", "--cli", "prepare", cue};
    auto r = testkit::run(o);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string ram[2];
    wkit::shot shot[2];
    for (int recompiled = 0; recompiled < 2; recompiled++) {
        const std::string tag = recompiled ? "recompiled" : "interpreted";
        o.args = {
            "--any-disc",  "--data", dir / "data", "--cli", "boot", cue, std::to_string(c.frames),
            "--screenshot"};
        o.env = {{"VELL_DUMP_WRAM", dir / (tag + ".ram")}, {"VELL_TIMES", "1"},
                 {"VELL_CLOCK", "1700000000"}};
        if (!recompiled) o.env.push_back({"VELL_INTERP", "1"});
        r = testkit::run(o);
        ASSERT_EQ(0, r.code) << r.out << r.err;
        const bool loaded =
            testkit::read_file(dir / "data/logs/vell.log").find("loaded recompiled module") !=
            std::string::npos;
        EXPECT_EQ(bool(recompiled), loaded) << tag;
        const size_t share = r.out.find("Recompiled share: ");
        ASSERT_NE(std::string::npos, share) << r.out;
        printf("%s %s: %s\n", c.name, tag.c_str(),
               r.out.substr(share, r.out.find('\n', share) - share).c_str());
        // Recompiled, the functions the analysis finds carry the run (slave loops and
        // callbacks reached only through stored pointers included).
        if (recompiled) {
            EXPECT_GE(atof(r.out.c_str() + share + 18), 95.0) << "recompiled share";
        }
        ram[recompiled] = testkit::read_file(dir / (tag + ".ram"));
        ASSERT_EQ(0x100000u, ram[recompiled].size());
        ASSERT_TRUE(wkit::read_png(dir / "data/logs/screenshot.png", &shot[recompiled], tag));
    }
    EXPECT_EQ(shot[0].bytes, shot[1].bytes) << "the same picture";
    // Stacks: the boot's and the slave's below 0x06004000, SGL's master stack below
    // 0x060FFC00, and the 4 KB below wherever a program put its own.
    auto stack = [](uint32_t a) {
        return a < 0x4000 || (a >= 0xFE000 && a < 0xFFC00) || (a >= 0x3C000 && a < 0x3D200);
    };
    int differ = 0;
    std::string where;
    for (uint32_t a = 0; a < 0x100000; a++)
        if (ram[0][a] != ram[1][a] && !stack(a)) {
            if (++differ <= 24) where += std::string(" ") + std::to_string(a);
        }
    printf("%s: %d bytes of work RAM differ outside the stacks (offsets%s)\n", c.name, differ,
           where.c_str());
    EXPECT_LE(differ, c.most_differing_bytes) << where;
}

const run_case RUNS[] = {
    {"savecopier", 300, 4},
    {"oumf", 300, 4},
    {"garfield", 600, 24},
};
INSTANTIATE_TEST_SUITE_P(vell, homebrew_recompiled, testing::ValuesIn(RUNS),
                         [](const testing::TestParamInfo<run_case> &i) {
                             return std::string(i.param.name);
                         });

// Exploration aid: VELL_HB=<name> VELL_HB_FRAMES=<n> keeps a picture every 60 frames
// (with VELL_TEST_SHOTS) and prints the boot report at the end.
TEST(homebrew, explore) {
    NEED_HOMEBREW();
    const char *name = getenv("VELL_HB");
    if (!name) GTEST_SKIP() << "set VELL_HB to a program's folder name to explore it";
    hbkit::program p(name);
    ASSERT_TRUE(p.ok()) << p.err;
    const int frames = getenv("VELL_HB_FRAMES") ? atoi(getenv("VELL_HB_FRAMES")) : 600;
    for (int f = 60; f <= frames; f += 60) {
        p.frames(60);
        p.keep(std::string("f") + std::to_string(f));
    }
    saturn_report(p.m, stdout);
}

} // namespace

// Idle-loop skipping changes nothing a program can see: with it on and off, each
// program (interpreted here, its clock fixed) leaves the same memory, video memory,
// sound memory and processors after 600 frames, and the skipping does happen.
TEST(homebrew, idle_skipping_changes_nothing) {
    NEED_HOMEBREW();
    for (const char *name : {"savecopier", "oumf", "garfield"}) {
        SCOPED_TRACE(name);
        hbkit::program on(name), off(name);
        ASSERT_TRUE(on.ok() && off.ok()) << on.err << off.err;
        off.m->dispatch.no_idle_skip = true;
        for (hbkit::program *p : {&on, &off}) {
            p->m->rtc_base = 1700000000; // the clock would differ between two runs
            for (int f = 0; f < 600; f++) {
                p->m->smpc.pads[0] = uint16_t(f >= 200 && f % 40 < 5 ? ~0x0800 : 0xFFFF);
                p->frames(1);
            }
        }
        const saturn &a = *on.m, &b = *off.m;
        EXPECT_EQ(0, memcmp(a.wram_high, b.wram_high, WRAM_SIZE));
        EXPECT_EQ(0, memcmp(a.wram_low, b.wram_low, WRAM_SIZE));
        EXPECT_EQ(0, memcmp(a.vdp2_vram, b.vdp2_vram, VDP2_VRAM_SIZE));
        EXPECT_EQ(0, memcmp(a.vdp1_vram, b.vdp1_vram, VDP1_VRAM_SIZE));
        EXPECT_EQ(0, memcmp(a.sound_ram, b.sound_ram, SOUND_RAM_SIZE));
        for (const sh2_state *s : {&a.master, &a.slave}) {
            const sh2_state &t = s == &a.master ? b.master : b.slave;
            EXPECT_EQ(0, memcmp(s->r, t.r, sizeof s->r));
            EXPECT_EQ(s->pc, t.pc);
            EXPECT_EQ(s->total_cycles, t.total_cycles);
        }
        const m68k_cpu &sa = a.scsp.m68k, &sb = b.scsp.m68k;
        EXPECT_EQ(0, memcmp(sa.d, sb.d, sizeof sa.d));
        EXPECT_EQ(0, memcmp(sa.a, sb.a, sizeof sa.a));
        EXPECT_EQ(sa.pc, sb.pc);
        EXPECT_EQ(sa.total_cycles, sb.total_cycles);
        EXPECT_GT(a.dispatch.idle_skipped[0] + a.dispatch.idle_skipped[1], 0u);
        EXPECT_EQ(0u, b.dispatch.idle_skipped[0] + b.dispatch.idle_skipped[1] + sb.idle_skipped);
    }
}
