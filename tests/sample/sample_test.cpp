// The sample disc as the build leaves it: recognised as its own edition beside the
// game's four, its program loading its files through the CD block and following the
// pad, and its picture in the play window's screenshot, measured against what the
// program draws (colours from its data files, places from its constants).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "recomp/rt.h"
#include "saturn/backup.h"
#include "saturn/saturn.h"
#include "sh2/sh2.h"
#include "testkit.h"
#include "launcher/launcher_shot.h"
#include "window_kit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;

using wkit::rgb;
using wkit::widen;

// Ratio mixing of a top and a second colour at ratio r: top (31 - r)/32, second (r + 1)/32.
rgb mix(rgb top, rgb second, int r) {
    auto m = [r](int a, int b) { return (a * (31 - r) + b * (r + 1)) >> 5; };
    return {m(top.r, second.r), m(top.g, second.g), m(top.b, second.b)};
}

// The program's constants (sample.c) and its data's colours (make_data.py).
constexpr int SPRITE_X0 = 64, SPRITE_Y0 = 96, FRONT_RATIO = 8;
constexpr int SHADOW_D = 4, WATER_RATIO = 16;
constexpr size_t WATER_ENTRY = 2 * 16 + 2; // NBG1's blue band
const rgb SAND = widen(31, 25, 18);        // the back screen, seen through the water
constexpr int BAND_H = 32, MARK_H = 8, BAR_W = 16, BAR_EVERY = 64;
const rgb FRONT = widen(0, 31, 31), RING = widen(31, 0, 31), CENTRE = widen(31, 31, 31);
const rgb BANDS[4] = {widen(31, 0, 0), widen(0, 0, 31), widen(31, 31, 0), widen(0, 31, 0)};
// The turning floor (RBG0) shows from FLOOR_Y down, where the back layer is clear.
constexpr int FLOOR_Y = 160;
const rgb FLOOR[2] = {widen(6, 10, 4), widen(22, 26, 12)};

// VDP1's drawing beside the sprite (sample.c), colours in 5-bit channels (red, green,
// blue): the quad turns about (x + QUAD_DX, y + QUAD_DY) of the sprite's corner, its
// corners QUAD_R dots away, a 1/64 turn a frame of play; it is Gouraud-shaded from
// QUAD_COLOUR and the four words of its Gouraud table. The glass, the sprite's
// texture drawn half-transparent, hangs half over a plain panel.
struct c5 {
    int ch[3];
};
constexpr int QUAD_DX = 64, QUAD_DY = 8, QUAD_R = 20;
constexpr c5 QUAD_COLOUR = {{20, 16, 12}};
constexpr c5 GOURAUD[4] = {{{31, 4, 4}}, {{4, 31, 4}}, {{4, 4, 31}}, {{31, 31, 4}}};
constexpr uint32_t GOURAUD_AT = 0x25C02000, QUAD_CORNERS = 0x25C00000 + 3 * 32 + 0x0C;
constexpr int PANEL_X = 224, PANEL_Y = 12, PANEL_W = 64, PANEL_H = 20;
constexpr c5 PANEL = {{4, 8, 20}};
constexpr int GLASS_X = PANEL_X + PANEL_W - 8, GLASS_Y = PANEL_Y + 2;
// How far right the pad moves the sprite.
constexpr int SPRITE_X_MAX = 320 - QUAD_DX - QUAD_R - 6;

rgb shown(c5 c) {
    return widen(c.ch[0], c.ch[1], c.ch[2]);
}

uint16_t word_of(c5 c) {
    return uint16_t(0x8000 | c.ch[2] << 10 | c.ch[1] << 5 | c.ch[0]);
}

c5 c5_of(uint16_t w) {
    return {{w & 31, (w >> 5) & 31, (w >> 10) & 31}};
}

// Gouraud shading at corner k: each channel of the quad's colour gets the corner's
// channel less 16, saturating at 0 and 31.
c5 gouraud_corner(int k) {
    c5 c;
    for (int i = 0; i < 3; i++)
        c.ch[i] = std::clamp(QUAD_COLOUR.ch[i] + GOURAUD[k].ch[i] - 16, 0, 31);
    return c;
}

// Half-transparency over an RGB dot: per channel (a + b) >> 1.
c5 half_over(c5 a, c5 b) {
    c5 c;
    for (int i = 0; i < 3; i++) c.ch[i] = (a.ch[i] + b.ch[i]) >> 1;
    return c;
}

// Every shaded dot of the quad lies, channel by channel, between its corners.
bool between_corners(c5 c) {
    for (int i = 0; i < 3; i++) {
        int lo = 31, hi = 0;
        for (int k = 0; k < 4; k++) {
            lo = std::min(lo, gouraud_corner(k).ch[i]);
            hi = std::max(hi, gouraud_corner(k).ch[i]);
        }
        if (c.ch[i] < lo || c.ch[i] > hi) return false;
    }
    return true;
}

// The quad's corners A-D for the sprite at (sx, sy) and turn t, a quarter turn apart
// and clockwise on the screen: QUAD_R sin(2 pi i / 64), the sine taken to 1/1024 and
// the product rounded to the nearest dot (x from the cosine, y from the sine).
struct quad {
    int x[4], y[4];
};
int radial(int i) {
    const int s = int(lround(1024 * sin(2 * M_PI * (i & 63) / 64)));
    return (QUAD_R * s + 512) >> 10;
}
quad quad_at(int sx, int sy, int t) {
    quad q;
    for (int k = 0; k < 4; k++) {
        q.x[k] = sx + QUAD_DX + radial(t + 16 * k + 16);
        q.y[k] = sy + QUAD_DY + radial(t + 16 * k);
    }
    return q;
}

// Whether dot (x, y) lies inside the quad, at least `margin` dots from every edge.
bool inside(const quad &q, int x, int y, double margin) {
    for (int k = 0; k < 4; k++) {
        const double ex = q.x[(k + 1) & 3] - q.x[k], ey = q.y[(k + 1) & 3] - q.y[k];
        const double cross = ex * (y - q.y[k]) - ey * (x - q.x[k]);
        if (cross < margin * std::hypot(ex, ey)) return false;
    }
    return true;
}

// The glass's dot (x, y), from texel t (RGB, as the sprite file holds it): averaged
// with the panel where it lies over it, drawn as it is over the layers (the
// framebuffer holds no RGB dot there).
c5 glass_dot(int x, int y, uint16_t t) {
    const bool on_panel =
        x >= PANEL_X && x < PANEL_X + PANEL_W && y >= PANEL_Y && y < PANEL_Y + PANEL_H;
    return on_panel ? half_over(c5_of(t), PANEL) : c5_of(t);
}

// The sprite file's texel (i, j), a big-endian RGB word.
uint16_t texel(const std::string &sprite, int i, int j) {
    const size_t at = size_t(j * 16 + i) * 2;
    return uint16_t((unsigned char)sprite[at] << 8 | (unsigned char)sprite[at + 1]);
}

// Shadow: each component halved.
rgb shade(rgb c) {
    return {c.r / 2, c.g / 2, c.b / 2};
}

// What game dot (x, y) above the floor shows where neither the sprite nor the
// quad is: the back band of its line (below the band's marks), mixed with a
// front bar in its column; a blue (water) band alone is mixed with the back
// screen. Under the shadow both layers are halved first.
rgb background(int x, int y, bool shadow = false) {
    rgb back = BANDS[(y / BAND_H) % 4];
    if (shadow) back = shade(back);
    if (x % BAR_EVERY < BAR_W) return mix(shadow ? shade(FRONT) : FRONT, back, FRONT_RATIO);
    return (y / BAND_H) % 4 == 1 ? mix(back, SAND, WATER_RATIO) : back;
}

std::map<std::string, uint32_t> symbols() {
    std::map<std::string, uint32_t> s;
    std::istringstream in(read_file(SAMPLE_SYM));
    std::string line;
    while (std::getline(in, line)) {
        unsigned a = 0;
        char n[256];
        if (sscanf(line.c_str(), "%x %255s", &a, n) == 2) s[n] = a;
    }
    return s;
}

// `prepare` of the sample into dir's data folder, as the launcher's build does it.
testkit::run_result prepare_sample(const temp_dir &dir) {
    testkit::run_opts o;
    o.args = {"--data", dir / "data", "--cli", "prepare", "--game=" SAMPLE_CUE};
    o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}};
    return testkit::run(o);
}

TEST(sample_disc, identified_as_its_own_edition) {
    temp_dir dir;
    testkit::run_opts o;
    o.args = {"--data", dir.path, "--cli", "identify", SAMPLE_CUE};
    o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}};
    auto r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("status : supported")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("game   : vell sample disc [sample]")) << r.out;
    // The game's rows stay as shipped: the sample's line is the only one added.
    std::string shipped = read_file(std::string(VELL_SOURCE_DIR) + "/disc/editions.txt");
    std::string built = read_file(SAMPLE_EDITIONS);
    ASSERT_EQ(0u, built.find(shipped));
    std::string digest = testkit::shell("sha1sum '" + std::string(VELL_BUILD_DIR) +
                                        "/sample-disc/vell-sample.data.iso' | cut -c1-40");
    digest.resize(40);
    EXPECT_EQ("sample VELL-00001 " + digest + "\n", built.substr(shipped.size()));
}

// Installed to a fresh folder, the program run from elsewhere finds its editions
// file, its sample disc and its compiler beside it.
TEST(sample_disc, installed_copy_finds_its_disc) {
    temp_dir dir;
    int status = -1;
    std::string out = testkit::shell(
        "cmake --install '" VELL_BUILD_DIR "' --prefix '" + dir.path + "' 2>&1", &status);
    ASSERT_EQ(0, status) << out;
    const std::string bin = dir / "bin";
    for (const char *f : {"vell", "vell-tcc", "editions.txt", "tcc/vell/sh2_ops.h",
                          "tcc/vell/vell_rt.h", "sample-disc/vell-sample.cue"})
        EXPECT_TRUE(testkit::exists(bin + "/" + f)) << f;
    testkit::run_opts o;
    o.exe = bin + "/vell";
    o.cwd = "/";
    o.args = {"--data", dir / "data", "--cli", "identify", bin + "/sample-disc/vell-sample.cue"};
    o.unset = {"VELL_EDITIONS"};
    auto r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("game   : vell sample disc [sample]")) << r.out;
}

TEST(sample_disc, modified_or_missing_disc_is_refused) {
    temp_dir dir;
    std::string shipped(VELL_BUILD_DIR "/sample-disc/");
    for (const char *f :
         {"vell-sample.cue", "vell-sample (Track 01).bin", "vell-sample (Track 02).bin"})
        ASSERT_TRUE(testkit::write_file(dir / f, read_file(shipped + f)));
    // One byte of a data file, well past the header: sector 40 of the 2352-byte track.
    std::string data = read_file(dir / "vell-sample (Track 01).bin");
    ASSERT_GT(data.size(), size_t(41 * 2352));
    data[40 * 2352 + 16 + 100] ^= 1;
    ASSERT_TRUE(testkit::write_file(dir / "vell-sample (Track 01).bin", data));
    struct {
        std::string image, message;
    } cases[] = {
        {dir / "vell-sample.cue",
         "header says VELL-00001 V1.000 but the data doesn't match a good dump (bad or modified "
         "image)"},
        {dir / "gone.cue", "gone.cue"},
    };
    for (const auto &c : cases) {
        testkit::run_opts o;
        o.args = {"--data", dir / "data", "--play", c.image};
        o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}, {"SDL_VIDEODRIVER", "dummy"}};
        auto r = testkit::run(o);
        EXPECT_EQ(1, r.code) << c.image << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
}

// The shipped disc and a machine for it, closed in reverse order whatever happens.
// A save file or modules are attached to `m` before `boot`, which opens the disc,
// boots from it and plugs one pad into port 1.
struct sample_machine {
    disc d{};
    iso t{};
    saturn *m = saturn_create();
    char err[256] = "";
    sample_machine() = default;
    sample_machine(const sample_machine &) = delete;
    sample_machine &operator=(const sample_machine &) = delete;
    ~sample_machine() {
        saturn_destroy(m);
        iso_close(&t);
        disc_close(&d);
    }
    bool boot() {
        if (!disc_open(&d, SAMPLE_CUE, err, sizeof err) ||
            !iso_open(&t, &d, disc_first_data_track(&d), err, sizeof err) ||
            !saturn_boot(m, &t, err, sizeof err))
            return false;
        int map[12];
        smpc_layout(m, 1, 0, map);
        return true;
    }
};

// FNV-1a of bytes of emulated memory, as the extra module's routine computes it.
uint32_t fnv1a(sh2_state *s, uint32_t at, uint32_t n) {
    uint32_t h = 0x811C9DC5u;
    for (uint32_t i = 0; i < n; i++) h = (h ^ sh2_rd8(s, at + i)) * 0x01000193u;
    return h;
}

// The sample booted and run for its first second with no button held.
bool first_second(sample_machine &sm) {
    if (!sm.boot()) return false;
    sm.m->smpc.pads[0] = 0xFFFF;
    for (int f = 0; f < 60; f++) saturn_run_frame(sm.m);
    return true;
}

// The program in the machine: booted from the disc, it loads its files into colour
// RAM, VDP2, VDP1 and sound memory and its extra routine into low work RAM, and the
// pad moves its sprite.
TEST(sample_program, loads_its_files_and_follows_the_pad) {
    sample_machine sm;
    ASSERT_TRUE(first_second(sm)) << sm.err;
    saturn *m = sm.m;
    const uint32_t results = symbols().at("results");
    auto result = [&](int i) { return sh2_rd32(&m->master, results + 4 * uint32_t(i)); };
    ASSERT_EQ(0x600Du, result(0)) << "failed at step " << result(0);
    EXPECT_EQ(9u, result(5));
    EXPECT_EQ(uint32_t(SPRITE_X0), result(3));
    EXPECT_EQ(uint32_t(SPRITE_Y0), result(4));
    EXPECT_GT(result(1), 40u) << "frames shown";
    EXPECT_GE(result(11) + 2, result(1)) << "frames whose corners the slave worked out";
    EXPECT_EQ(1u, result(8)) << "first run: no record yet";
    // The slave's corners for the sprite at its start and the turn last posted, and
    // the Gouraud table they are shaded from.
    const quad q = quad_at(SPRITE_X0, SPRITE_Y0, int(result(15)));
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(q.x[k], int16_t(sh2_rd16(&m->master, QUAD_CORNERS + 4 * uint32_t(k))))
            << "corner " << k << " x, turn " << result(15);
        EXPECT_EQ(q.y[k], int16_t(sh2_rd16(&m->master, QUAD_CORNERS + 4 * uint32_t(k) + 2)))
            << "corner " << k << " y, turn " << result(15);
        EXPECT_EQ(word_of(GOURAUD[k]), sh2_rd16(&m->master, GOURAUD_AT + 2 * uint32_t(k)));
    }
    // Every file's words where the program put them.
    struct {
        const char *file;
        uint32_t at;
    } files[] = {
        {"A_PAL.BIN", 0x25F00000},    {"B_CELLS.BIN", 0x25E00000},  {"C_MAPS.BIN", 0x25E10000},
        {"D_SPRITE.BIN", 0x25C01000}, {"E_DRIVER.BIN", 0x25A00000}, {"F_WAVE.BIN", 0x25A01000},
        {"G_GCELLS.BIN", 0x25E04000}, {"H_GMAP.BIN", 0x25E20000},   {"I_EXTRA.BIN", 0x00200000}};
    for (const auto &f : files) {
        std::string want = read_file(std::string(SAMPLE_DATA) + "/" + f.file);
        ASSERT_FALSE(want.empty()) << f.file;
        int wrong = 0;
        for (size_t i = 0; i + 1 < want.size(); i += 2) {
            uint16_t w = uint16_t((unsigned char)want[i] << 8 | (unsigned char)want[i + 1]);
            // The program keeps bit 15 of NBG1's colours (32-47) on the water's alone.
            const size_t entry = i / 2;
            if (f.at == 0x25F00000 && entry >= 32 && entry < 48 && entry != WATER_ENTRY)
                w &= 0x7FFF;
            wrong += sh2_rd16(&m->master, f.at + uint32_t(i)) != w;
        }
        EXPECT_EQ(0, wrong) << f.file;
    }
    // Right and down held for 10 frames: 2 dots a frame each way.
    m->smpc.pads[0] = 0x5FFF;
    uint32_t before = result(1);
    for (int f = 0; f < 10; f++) saturn_run_frame(m);
    uint32_t frames = result(1) - before;
    EXPECT_GE(frames, 9u);
    EXPECT_EQ(SPRITE_X0 + 2 * frames, result(3));
    EXPECT_EQ(SPRITE_Y0 + 2 * frames, result(4));
    // The extra routine ran every frame, over that frame's figures.
    EXPECT_EQ(result(1), result(14));
    EXPECT_EQ(fnv1a(&m->master, results + 4, 16), result(13));
}

// VDP1's drawing, read from the framebuffer it draws into at each frame's start from
// the command table the frame before left: the quad's corner dots in their Gouraud
// colours exactly, its inside filled (no dot left clear) with shades between them,
// for every turn of a whole revolution; the glass averaged with the panel over it
// and its texels as they are beside it.
TEST(sample_program, vdp1_draws_the_turning_gouraud_quad_and_the_glass) {
    sample_machine sm;
    ASSERT_TRUE(first_second(sm)) << sm.err;
    saturn *m = sm.m;
    const uint32_t results = symbols().at("results");
    ASSERT_EQ(0x600Du, sh2_rd32(&m->master, results));
    auto fb = [&](int x, int y) {
        const uint8_t *d = vdp1_draw_fb(m) + (size_t(y) * 512 + size_t(x)) * 2;
        return uint16_t(d[0] << 8 | d[1]);
    };
    bool turn_drawn[64] = {};
    for (int f = 0; f < 70; f++) {
        quad q;
        for (int k = 0; k < 4; k++) {
            q.x[k] = int16_t(sh2_rd16(&m->master, QUAD_CORNERS + 4 * uint32_t(k)));
            q.y[k] = int16_t(sh2_rd16(&m->master, QUAD_CORNERS + 4 * uint32_t(k) + 2));
        }
        const int turn = int(sh2_rd32(&m->master, results + 60));
        const quad want = quad_at(SPRITE_X0, SPRITE_Y0, turn);
        if (std::equal(q.x, q.x + 4, want.x) && std::equal(q.y, q.y + 4, want.y))
            turn_drawn[turn & 63] = true;
        saturn_run_frame(m);
        SCOPED_TRACE("turn " + std::to_string(turn));
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(word_of(gouraud_corner(k)), fb(q.x[k], q.y[k])) << "corner " << k;
        int clear = 0, outside = 0, inner = 0;
        std::vector<uint16_t> shades;
        for (int y = SPRITE_Y0 + QUAD_DY - QUAD_R; y <= SPRITE_Y0 + QUAD_DY + QUAD_R; y++)
            for (int x = SPRITE_X0 + QUAD_DX - QUAD_R; x <= SPRITE_X0 + QUAD_DX + QUAD_R; x++) {
                if (!inside(q, x, y, 1.0)) continue;
                const uint16_t w = fb(x, y);
                inner++;
                clear += !(w & 0x8000);
                outside += !between_corners(c5_of(w));
                shades.push_back(w);
            }
        std::sort(shades.begin(), shades.end());
        const long distinct = std::unique(shades.begin(), shades.end()) - shades.begin();
        EXPECT_GT(inner, 500);
        EXPECT_EQ(0, clear) << "holes";
        EXPECT_EQ(0, outside) << "shades beyond the corners'";
        EXPECT_GT(distinct, 100) << "shaded, not flat";
    }
    EXPECT_EQ(64, std::count(turn_drawn, turn_drawn + 64, true)) << "a whole revolution";
    const std::string sprite = read_file(std::string(SAMPLE_DATA) + "/D_SPRITE.BIN");
    ASSERT_EQ(512u, sprite.size());
    int wrong = 0;
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++) {
            const int x = GLASS_X + i, y = GLASS_Y + j;
            const uint16_t want = word_of(glass_dot(x, y, texel(sprite, i, j)));
            if (fb(x, y) != want && wrong++ < 5)
                ADD_FAILURE() << "glass dot " << x << "," << y << ": " << std::hex << fb(x, y)
                              << " want " << want;
        }
    EXPECT_EQ(0, wrong);
    EXPECT_EQ(word_of(PANEL), fb(PANEL_X, PANEL_Y));
    EXPECT_EQ(word_of(PANEL), fb(GLASS_X - 1, PANEL_Y + PANEL_H - 1));
    EXPECT_EQ(0, fb(PANEL_X + PANEL_W, PANEL_Y)) << "the panel ends there";
}

// The record in backup RAM outlives the machine through the save file: a second run
// counts itself and remembers how far right the sprite went in the first.
TEST(sample_program, backup_record_survives_a_second_run) {
    temp_dir dir;
    const std::string save = dir / "backup.bin";
    const uint32_t results = symbols().at("results");
    uint32_t first_best = 0;
    for (int run = 1; run <= 2; run++) {
        sample_machine sm;
        saturn *m = sm.m;
        ASSERT_TRUE(saturn_backup_attach(m, save.c_str(), sm.err, sizeof sm.err)) << sm.err;
        ASSERT_TRUE(sm.boot()) << sm.err;
        m->smpc.pads[0] = run == 1 ? 0x7FFF : 0xFFFF; // the first run holds right
        for (int f = 0; f < 90; f++) saturn_run_frame(m);
        auto result = [&](int i) { return sh2_rd32(&m->master, results + 4 * uint32_t(i)); };
        EXPECT_EQ(uint32_t(run), result(8)) << "run number";
        EXPECT_EQ(0u, result(10)) << "the last write";
        if (run == 1) {
            first_best = result(3);
            EXPECT_GT(first_best, uint32_t(SPRITE_X0));
            EXPECT_EQ(first_best, result(9));
        } else {
            EXPECT_EQ(first_best, result(9)) << "best x from the first run";
        }
    }
    // The save file read on its own: the record's two words.
    uint8_t image[32768];
    ASSERT_EQ(BUP_FILE_LOADED, bup_file_load(save.c_str(), image));
    uint8_t data[8];
    uint32_t size = 0;
    ASSERT_EQ(0, bup_read(image, "VELL_SAMPLE", data, sizeof data, &size));
    EXPECT_EQ(8u, size);
    EXPECT_EQ(2u, uint32_t(data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3]));
    EXPECT_EQ(first_best, uint32_t(data[4] << 24 | data[5] << 16 | data[6] << 8 | data[7]));
}

// The launcher's wallpaper route for editions outside Japan: Start five times, Down,
// Start (frames counted from the first after boot, both ends included).
struct route_step {
    int first, last;
    uint16_t buttons;
};
constexpr uint16_t START = 0x0800, DOWN = 0x2000;
const route_step WEST_ROUTE[] = {{600, 604, START},  {720, 724, START},   {840, 844, START},
                                 {960, 964, START},  {1080, 1084, START}, {1150, 1154, DOWN},
                                 {1250, 1254, START}};

// Following that route, the program ends up in its gallery: NBG2 shown in the form
// the wallpaper capture reads (two-word names, one-page plane, 16-colour 8x8 cells,
// 15-bit colour RAM), a 128 x 64 picture of more than one colour repeated over the
// whole plane.
TEST(sample_program, wallpaper_route_opens_the_gallery) {
    sample_machine sm;
    ASSERT_TRUE(sm.boot()) << sm.err;
    saturn *m = sm.m;
    const uint32_t results = symbols().at("results");
    auto mode = [&] { return sh2_rd32(&m->master, results + 48); };
    for (int i = 0; i < 1300; i++) {
        uint16_t buttons = 0;
        for (const route_step &s : WEST_ROUTE)
            if (i >= s.first && i <= s.last) buttons |= s.buttons;
        m->smpc.pads[0] = uint16_t(~buttons | 7);
        saturn_run_frame(m);
        if (i == 700) {
            EXPECT_EQ(1u, mode()) << "paused after the first Start";
        }
        if (i == 800) {
            EXPECT_EQ(0u, mode()) << "playing after the second";
        }
    }
    EXPECT_EQ(2u, mode()) << "gallery";
    auto reg = [&](uint32_t r) { return sh2_rd16(&m->master, 0x25F80000 + r); };
    EXPECT_EQ(0x404, reg(0x020)) << "NBG2 alone, colour 0 drawn";
    EXPECT_FALSE(reg(0x034) & 0x8000) << "two-word names";
    EXPECT_EQ(0, reg(0x03A) & 0x30) << "one-page plane";
    EXPECT_EQ(0, reg(0x02A) & 3) << "16-colour 8x8 cells";
    EXPECT_FALSE(reg(0x00E) & 0x2000) << "15-bit colour RAM";
    // The picture, dot by dot as the capture reads it, repeats every 128 x 64 dots.
    const uint32_t plane = 0x25E00000 + (reg(0x048) & 0x1F) * 0x4000u;
    auto dot = [&](int x, int y) {
        const uint32_t name = plane + uint32_t((y / 8) * 64 + x / 8) * 4;
        const uint16_t f = sh2_rd16(&m->master, name), c = sh2_rd16(&m->master, name + 2);
        const uint32_t row = 0x25E00000 + ((c & 0x7FFFu) * 32 + uint32_t(y % 8) * 4);
        const uint8_t b = uint8_t(sh2_rd16(&m->master, row + uint32_t(x % 8) / 2 / 2 * 2) >>
                                  ((x % 4) / 2 ? 0 : 8));
        const int nibble = x % 2 ? b & 15 : b >> 4;
        return sh2_rd16(&m->master, 0x25F00000 + ((f & 0x7Fu) * 16 + uint32_t(nibble)) * 2);
    };
    int differ = 0, colours_other_than_first = 0;
    for (int y = 0; y < 512; y += 3)
        for (int x = 0; x < 512; x += 5) {
            differ += dot(x, y) != dot(x % 128, y % 64);
            colours_other_than_first += dot(x, y) != dot(0, 0);
        }
    EXPECT_EQ(0, differ);
    EXPECT_GT(colours_other_than_first, 100);
}

// Instructions of the extra routine (low work RAM) run on the interpreter.
uint64_t g_extra_interpreted;
void count_extra(sh2_state *s) {
    g_extra_interpreted += (s->pc & 0x1FFFFFFFu) >> 20 == 0x002;
}

// The same 600 frames with the same pad, on the interpreter and on the prepared
// (recompiled) modules, the program and its extra routine, leave the same memory
// behind.
TEST(sample_program, interpreted_and_recompiled_runs_agree) {
    temp_dir dir;
    auto r = prepare_sample(dir);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    // Both modules analysed and recompiled, the extra one from its own file.
    EXPECT_NE(std::string::npos, r.out.find("(part 2 of 2)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("extra: /I_EXTRA.BIN")) << r.out;
    struct memory {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<memory> runs[2];
    for (int recompiled = 0; recompiled < 2; recompiled++) {
        sample_machine sm;
        saturn *m = sm.m;
        if (recompiled) {
            char msg[512];
            std::string folder = dir / "data/generated/vell-sample";
            for (const char *module : {"boot", "extra"})
                ASSERT_TRUE(
                    rt_load_module(&m->dispatch, folder.c_str(), module, "", msg, sizeof msg))
                    << module << ": " << msg;
            ASSERT_NE(nullptr, rt_dispatch_find(&m->dispatch, 0x00200000)) << "the extra routine";
        }
        g_extra_interpreted = 0;
        m->dispatch.on_interpret = count_extra;
        ASSERT_TRUE(sm.boot()) << sm.err;
        for (int f = 0; f < 600; f++) {
            uint16_t pad = 0xFFFF;
            if (f >= 100 && f < 160) pad &= 0x7FFF; // right
            if (f >= 200 && f < 260) pad &= 0xDFFF; // down
            if (f >= 300 && f < 340) pad &= 0xFBFF; // A
            m->smpc.pads[0] = pad;
            saturn_run_frame(m);
        }
        if (recompiled) {
            EXPECT_GT(m->dispatch.calls, 1000u) << "recompiled functions entered";
            EXPECT_EQ(0u, g_extra_interpreted) << "the extra routine runs recompiled";
        } else {
            const uint32_t calls = sh2_rd32(&m->master, symbols().at("results") + 56);
            EXPECT_GT(calls, 400u);
            // 16 bytes, 6 steps each (a delay slot runs in its branch's step).
            EXPECT_GE(g_extra_interpreted, calls * 16u * 6);
        }
        auto keep = [&](const char *name, const uint8_t *p, size_t n) {
            runs[recompiled].push_back({name, std::vector<uint8_t>(p, p + n)});
        };
        keep("high work RAM", m->wram_high, 0x100000);
        keep("low work RAM", m->wram_low, 0x100000);
        keep("VDP1 VRAM", m->vdp1_vram, 0x80000);
        keep("VDP2 VRAM", m->vdp2_vram, 0x80000);
        keep("colour RAM", m->vdp2_cram, 0x1000);
        keep("sound RAM", m->sound_ram, 0x80000);
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); i++) {
        const auto &a = runs[0][i].bytes, &b = runs[1][i].bytes;
        size_t differ = 0, first = a.size();
        for (size_t k = 0; k < a.size(); k++)
            if (a[k] != b[k] && differ++ == 0) first = k;
        EXPECT_EQ(0u, differ) << runs[0][i].name << ", first at " << std::hex << first;
    }
}

// Output frames from the sound ring since the last call, left channel only.
std::vector<int> drain_left(saturn *m) {
    std::vector<int> out;
    int16_t lr[2];
    while (scsp_audio_take(m, lr, 1)) out.push_back(lr[0]);
    return out;
}

// Power of one frequency in a run of samples (Goertzel), per sample.
double power_at(const std::vector<int> &x, double hz) {
    const double k = 2 * cos(2 * M_PI * hz / 44100);
    double a = 0, b = 0;
    for (int v : x) {
        double c = v + k * a - b;
        b = a;
        a = c;
    }
    return (a * a + b * b - k * a * b) / (double(x.size()) * x.size());
}

// Best normalised correlation of a window of output with the music's left channel,
// over every place in the track.
double best_match(const std::vector<int> &window, const std::string &pcm) {
    const size_t frames = pcm.size() / 4, n = window.size();
    std::vector<int> music(frames);
    for (size_t i = 0; i < frames; i++)
        music[i] = int16_t((unsigned char)pcm[4 * i] | (unsigned char)pcm[4 * i + 1] << 8);
    double ww = 0;
    for (int v : window) ww += double(v) * v;
    double best = 0;
    for (size_t at = 0; at + n <= frames; at++) {
        double wm = 0, mm = 0;
        for (size_t i = 0; i < n; i++) {
            wm += double(window[i]) * music[at + i];
            mm += double(music[at + i]) * music[at + i];
        }
        if (mm > 0 && ww > 0) best = std::max(best, wm / sqrt(ww * mm));
    }
    return best;
}

// The sound: the audio track's music plays from the start, and A adds the driver's
// 441 Hz tone (a 100-sample period at 44100 Hz) for as long as it is held.
TEST(sample_program, music_from_the_audio_track_and_the_effect_on_a_key) {
    sample_machine sm;
    ASSERT_TRUE(sm.boot()) << sm.err;
    saturn *m = sm.m;
    m->smpc.pads[0] = 0xFFFF;
    for (int f = 0; f < 90; f++) saturn_run_frame(m);
    drain_left(m);
    for (int f = 0; f < 20; f++) saturn_run_frame(m);
    std::vector<int> quiet = drain_left(m);
    m->smpc.pads[0] = 0xFBFF; // A held
    for (int f = 0; f < 5; f++) saturn_run_frame(m);
    drain_left(m);
    for (int f = 0; f < 20; f++) saturn_run_frame(m);
    std::vector<int> loud = drain_left(m);
    const uint32_t results = symbols().at("results");
    EXPECT_EQ(1u, sh2_rd32(&m->master, results + 24)) << "effects started";
    EXPECT_EQ(0x81u, sh2_rd32(&m->master, results + 28)) << "the driver's answer";
    EXPECT_GT(m->scsp.stats.exts_frames, 44100u / 2) << "CD audio frames mixed";
    ASSERT_GT(quiet.size(), 4096u);
    ASSERT_GT(loud.size(), 4096u);
    // The music alone, sample for sample (up to the mixer's rounding) somewhere in the track.
    std::string pcm = read_file(std::string(VELL_BUILD_DIR) + "/sample/music.pcm");
    std::vector<int> window(quiet.end() - 1024, quiet.end());
    EXPECT_GT(best_match(window, pcm), 0.999);
    // The tone: far stronger at 441 Hz with A held than without, and at its own
    // frequency rather than a neighbour's.
    EXPECT_GT(power_at(loud, 441), 100 * power_at(quiet, 441) + 1e4);
    EXPECT_GT(power_at(loud, 441), 20 * power_at(loud, 400));
    EXPECT_GT(power_at(loud, 441), 20 * power_at(loud, 480));
}

// ---- The play window -------------------------------------------------------------

struct shot : wkit::shot {
    // Game dot (x, y) of the 320 x 224 picture, which fills the 960 x 720 window.
    rgb dot(int x, int y) const { return at(int((x + 0.5) * 3), int((y + 0.5) * 720 / 224)); }
};

// Plays the shipped disc under a fresh X server; keys (xdotool key names) are held
// from the moment the window is up. The screenshot comes after `frames` frames.
bool play_and_shoot(const temp_dir &dir, const std::string &keys, int frames, shot *s,
                    std::string *log) {
    std::string data = dir / "data";
    wkit::env_list env = {{"VELL_EDITIONS", SAMPLE_EDITIONS},
                          {"SDL_AUDIODRIVER", "dummy"},
                          {"ASAN_OPTIONS", "detect_leaks=0"},
                          {"VELL_PLAY_SHOT", std::to_string(frames)},
                          {"VELL_PLAY_SHOT_PAGE", "none"}};
    std::string hold;
    if (!keys.empty())
        hold = wkit::wait_for_window("vell sample disc") + " xdotool keydown --window $w " + keys;
    auto r = wkit::run_in_x(dir / "play.sh",
                            wkit::env_words(env) + " '" VELL_EXE "' --data '" + data +
                                "' --play '" SAMPLE_CUE "'",
                            hold);
    *log = r.out + r.err;
    if (r.code != 0) return false;
    if (!wkit::read_png(data + "/logs/play_shot.png", s, keys.empty() ? "" : "_" + keys))
        return false;
    return s->w == 960 && s->h == 720;
}

// Checks the floor: each dot one of its two squares' colours, mixed with a front
// bar in a bar's columns, and both colours shown.
void expect_floor(const shot &s) {
    int wrong = 0, seen[2] = {};
    for (int y = FLOOR_Y; y < 224; y += 2)
        for (int x = 0; x < 320; x += 3) {
            const bool bar = x % BAR_EVERY < BAR_W;
            bool found = false;
            for (int i = 0; i < 2; i++)
                if (s.dot(x, y) == (bar ? mix(FRONT, FLOOR[i], FRONT_RATIO) : FLOOR[i]))
                    found = true, seen[i]++;
            if (!found && wrong++ < 5)
                ADD_FAILURE() << "floor dot " << x << "," << y << ": " << s.dot(x, y);
        }
    EXPECT_EQ(0, wrong);
    EXPECT_GT(seen[0], 100);
    EXPECT_GT(seen[1], 100);
}

// The turn the quad is shown at, found from its four corner dots in their Gouraud
// colours (exactly one turn fits); -1 when none or more than one does.
int quad_turn(const shot &s, int sx, int sy) {
    int found = -1, fits = 0;
    for (int t = 0; t < 64; t++) {
        const quad q = quad_at(sx, sy, t);
        bool all = true;
        for (int k = 0; k < 4; k++) all = all && s.dot(q.x[k], q.y[k]) == shown(gouraud_corner(k));
        if (all) found = t, fits++;
    }
    return fits == 1 ? found : -1;
}

// Checks the background at dots clear of VDP1's drawing, and the drawing with the
// sprite's top-left corner at (sx, sy); returns the quad's turn.
int expect_picture(const shot &s, int sx, int sy) {
    expect_floor(s);
    auto near_drawing = [&](int x, int y) {
        const bool sprite_and_quad = y >= sy + QUAD_DY - QUAD_R - 1 &&
                                     y <= sy + QUAD_DY + QUAD_R + 1 && x >= sx - 1 &&
                                     x <= sx + QUAD_DX + QUAD_R + 1;
        const bool panel =
            y >= PANEL_Y - 1 && y <= PANEL_Y + PANEL_H && x >= PANEL_X - 1 && x <= GLASS_X + 16;
        return sprite_and_quad || panel;
    };
    int wrong = 0, checked = 0;
    for (int y = 0; y < FLOOR_Y; y += 3) {
        if (y % BAND_H < MARK_H + 1) continue; // the marks along each band's top scroll by
        for (int x = 1; x < 320; x += 5) {
            if (near_drawing(x, y)) continue;
            checked++;
            if (!(s.dot(x, y) == background(x, y))) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "dot " << x << "," << y << ": " << s.dot(x, y) << " want "
                                  << background(x, y);
            }
        }
    }
    EXPECT_EQ(0, wrong) << "of " << checked;
    // Both layers and their mix appear: a plain band, and a bar over it.
    EXPECT_EQ(BANDS[0], s.dot(40, 20));
    EXPECT_EQ(mix(FRONT, BANDS[1], FRONT_RATIO), s.dot(8, 50));
    // The shadow, down and right of the sprite, where the sprite does not cover it.
    // (Lines clear of the bands' scrolling marks.)
    EXPECT_EQ(background(sx + 17, sy + 18, true), s.dot(sx + 17, sy + 18));
    EXPECT_EQ(background(sx + 18, sy + 12, true), s.dot(sx + 18, sy + 12));
    EXPECT_EQ(background(sx + 20, sy + 12), s.dot(sx + 20, sy + 12));
    // The sprite: a ring around a white centre.
    EXPECT_EQ(RING, s.dot(sx, sy));
    EXPECT_EQ(RING, s.dot(sx + 15, sy + 15));
    EXPECT_EQ(CENTRE, s.dot(sx + 8, sy + 8));
    // The quad: its corners in their Gouraud colours at one turn, and inside it
    // shades between them.
    const int turn = quad_turn(s, sx, sy);
    EXPECT_NE(-1, turn) << "no single turn puts the corner colours on the corners";
    if (turn >= 0) {
        const quad q = quad_at(sx, sy, turn);
        int inner = 0, outside = 0;
        for (int y = sy + QUAD_DY - QUAD_R; y <= sy + QUAD_DY + QUAD_R; y++)
            for (int x = sx + QUAD_DX - QUAD_R; x <= sx + QUAD_DX + QUAD_R; x++) {
                if (!inside(q, x, y, 1.0)) continue;
                inner++;
                // A widened channel's top 5 bits are the channel.
                const rgb d = s.dot(x, y);
                const c5 c = {{d.r >> 3, d.g >> 3, d.b >> 3}};
                outside += !(shown(c) == d && between_corners(c));
            }
        EXPECT_GT(inner, 500);
        EXPECT_EQ(0, outside) << "dots not shaded between the corners' colours";
    }
    // The glass: the sprite's ring and centre averaged with the panel over it, as
    // they are beside it; the panel plain elsewhere.
    const c5 ring = {{31, 0, 31}}, centre = {{31, 31, 31}};
    EXPECT_EQ(shown(half_over(ring, PANEL)), s.dot(GLASS_X, GLASS_Y));
    EXPECT_EQ(shown(half_over(centre, PANEL)), s.dot(GLASS_X + 4, GLASS_Y + 8));
    EXPECT_EQ(RING, s.dot(GLASS_X + 15, GLASS_Y + 15));
    EXPECT_EQ(CENTRE, s.dot(GLASS_X + 12, GLASS_Y + 8));
    EXPECT_EQ(shown(PANEL), s.dot(PANEL_X + 1, PANEL_Y + 1));
    EXPECT_EQ(shown(PANEL), s.dot(GLASS_X - 1, PANEL_Y + PANEL_H - 1));
    return turn;
}

// Two shots 20 frames apart: the quad has turned in between, 20 steps on.
TEST(sample_play, screenshot_shows_both_layers_the_sprite_and_the_turning_quad) {
    int turn[2];
    for (int i = 0; i < 2; i++) {
        temp_dir dir;
        shot s;
        std::string log;
        ASSERT_TRUE(play_and_shoot(dir, "", 120 + 20 * i, &s, &log)) << log;
        turn[i] = expect_picture(s, SPRITE_X0, SPRITE_Y0);
    }
    EXPECT_EQ((turn[0] + 20) & 63, turn[1]);
}

// Prepared first (analysed, recompiled and compiled like the launcher's build), the
// sample plays on its recompiled code and shows the same picture.
TEST(sample_play, recompiled_shows_the_same_picture) {
    temp_dir dir;
    auto r = prepare_sample(dir);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Ready to play: vell sample disc")) << r.out;
    shot s;
    std::string log;
    ASSERT_TRUE(play_and_shoot(dir, "", 120, &s, &log)) << log;
    expect_picture(s, SPRITE_X0, SPRITE_Y0);
    std::string text = read_file(dir / "data/logs/vell.log");
    EXPECT_EQ(std::string::npos, text.find("no recompiled code loaded")) << text;
}

TEST(sample_play, held_key_moves_the_sprite_and_quad) {
    temp_dir dir;
    shot s;
    std::string log;
    // D is right on the pad; held long enough, the sprite stops at its right limit.
    ASSERT_TRUE(play_and_shoot(dir, "d", 300, &s, &log)) << log;
    expect_picture(s, SPRITE_X_MAX, SPRITE_Y0);
}

// ---- The run command: the launcher with no games folder set -----------------------

using launcher_shot::BLACK;
using launcher_shot::GREEN;
using launcher_shot::WHITE;

// The built vell started without options under a fresh X server, with a fresh data
// folder (no games folder set) and no editions override: the launcher's default
// games folder is then the program's own, where the build left the sample disc.
// `keys` (xdotool key names) go to the window once its list has settled.
testkit::run_result launch_plain(const temp_dir &dir, const wkit::env_list &env,
                                 const std::vector<std::string> &keys) {
    wkit::env_list all = {{"SDL_AUDIODRIVER", "dummy"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    all.insert(all.end(), env.begin(), env.end());
    std::string send;
    if (!keys.empty()) {
        send = wkit::wait_for_window("^VELL$") + " sleep 3;";
        for (const std::string &k : keys) send += " xdotool key --window $w " + k + "; sleep 0.3;";
        send += " true";
    }
    return wkit::run_in_x(dir / "launch.sh",
                          "unset VELL_EDITIONS; " + wkit::env_words(all) +
                              " '" VELL_EXE "' --data '" + (dir / "data") + "'",
                          send);
}

using namespace launcher_layout;

TEST(sample_launcher, lists_the_sample_disc_beside_the_program) {
    temp_dir dir;
    std::string bmp = dir / "list.bmp";
    auto r = launch_plain(dir, {{"VELL_LAUNCHER_SHOT", bmp}}, {});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(dir / "data/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find(" cue sheet(s) in " VELL_BUILD_DIR "\n")) << log;
    EXPECT_NE(std::string::npos, log.find("vell-sample.cue -> supported")) << log;
    shot s;
    ASSERT_TRUE(wkit::read_bmp(bmp, &s));
    ASSERT_EQ(CANVAS_W, s.w);
    ASSERT_EQ(CANVAS_H, s.h);
    // Row 0 selected: a green band with "vell-sample" in black; no second row.
    EXPECT_EQ(GREEN, s.at(ROW_X0 + 1, row_y(0) + 1));
    EXPECT_GT(s.count(ROW_X0 + ROW_TEXT_DX, row_y(0) + ROW_TEXT_DY, 11 * 8, 8, BLACK), 40);
    EXPECT_EQ(0, s.count(ROW_X0, row_y(1), ROW_X1 - ROW_X0, ROW_PITCH - 1, WHITE));
    // Details: "vell sample disc" (16 characters) in green, then a white value on
    // each of the five label lines, and the green "Supported" badge.
    EXPECT_GT(s.count(DETAIL_X, HEADING_Y, 16 * 8, 8, GREEN), 120);
    EXPECT_EQ(0, s.count(DETAIL_X + 16 * 8 + 8, HEADING_Y, 8 * 8, 8, GREEN)) << "name ends there";
    for (int i = 0; i < 5; i++)
        EXPECT_GT(s.count(VALUE_X, DETAIL_Y + DETAIL_PITCH * i, 8, 8, WHITE), 5)
            << "value line " << i;
    EXPECT_EQ(GREEN, s.at(BADGE_X + 1, DETAIL_Y + DETAIL_PITCH * 5 + BADGE_GAP + 1));
    // "Enter" and "Recompile & play" lead the footer.
    EXPECT_EQ(GREEN, s.at(11, FOOTER_Y + 1));
    EXPECT_GT(s.count(10 + 48 + 6, FOOTER_Y + 6, 16 * 8, 8, GREEN), 60);
}

// Enter on the sample: the building view's stage rows go by (one shot while it runs),
// and, in a second run, the build ends in the play window showing the sample.
TEST(sample_launcher, enter_builds_the_sample_with_progress_then_plays_it) {
    {
        temp_dir dir;
        std::string bmp = dir / "building.bmp";
        // Caught once the disc is read (build stage 1), however fast the build is;
        // should the build outrun the capture, the game's own shot ends the play.
        auto r = launch_plain(dir,
                              {{"VELL_LAUNCHER_SHOT", bmp},
                               {"VELL_LAUNCHER_SHOT_STAGE", "1"},
                               {"VELL_PLAY_SHOT", "1"},
                               {"VELL_PLAY_SHOT_PAGE", "none"}},
                              {"Return"});
        ASSERT_EQ(0, r.code) << r.out << r.err;
        shot s;
        ASSERT_TRUE(wkit::read_bmp(bmp, &s, "_building"));
        EXPECT_GT(s.count(TEXT_X, HEADING_Y, 14 * 8, 8, GREEN), 60) << "Recompiling...";
        EXPECT_GT(s.count(TEXT_X, SUBHEADING_Y, 16 * 8, 8, WHITE), 80) << "vell sample disc";
        int finished, active;
        launcher_shot::building_rows(s, &finished, &active);
        EXPECT_GE(finished, 1) << "reading the disc is done by then";
        EXPECT_EQ(finished, active) << "the active row follows the finished ones";
    }
    temp_dir dir;
    auto r =
        launch_plain(dir, {{"VELL_PLAY_SHOT", "120"}, {"VELL_PLAY_SHOT_PAGE", "none"}}, {"Return"});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string log = read_file(dir / "data/logs/vell.log");
    EXPECT_NE(std::string::npos, log.find("build & play: sample (" SAMPLE_CUE ")")) << log;
    EXPECT_NE(std::string::npos, log.find("Built 2 module(s)")) << log;
    EXPECT_NE(std::string::npos, log.find("launching " + (dir / "data"))) << log;
    EXPECT_EQ(std::string::npos, log.find("no recompiled code loaded")) << log;
    shot s;
    ASSERT_TRUE(wkit::read_png(dir / "data/logs/play_shot.png", &s, "_play"));
    ASSERT_EQ(960, s.w);
    ASSERT_EQ(720, s.h);
    expect_picture(s, SPRITE_X0, SPRITE_Y0);
}

// ---- boot's sound capture ----------------------------------------------------------

// `boot` with its raw capture (44.1 kHz, 16-bit little-endian stereo frames) and a
// scripted press of A from frame 150 to 230: the music alone before, the tone over it
// while A is held.
TEST(sample_boot, sound_capture_holds_the_music_and_the_effect) {
    temp_dir dir;
    testkit::run_opts o;
    o.args = {"--data", dir / "data", "--cli", "boot", SAMPLE_CUE, "240"};
    o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS},
             {"VELL_WAV", dir / "sound.raw"},
             {"VELL_INPUT", "150-230:0400"}};
    auto r = testkit::run(o);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    const std::string raw = read_file(dir / "sound.raw");
    constexpr size_t PER_FRAME = 44100 / 60;
    ASSERT_GE(raw.size() / 4, 235 * PER_FRAME) << "a frame's worth of sound per frame";
    auto left = [&](size_t from_frame, size_t to_frame) {
        std::vector<int> v;
        for (size_t i = from_frame * PER_FRAME; i < to_frame * PER_FRAME; i++)
            v.push_back(int16_t((unsigned char)raw[4 * i] | (unsigned char)raw[4 * i + 1] << 8));
        return v;
    };
    const std::vector<int> quiet = left(110, 145), loud = left(160, 225);
    std::vector<int> window(quiet.end() - 1024, quiet.end());
    EXPECT_GT(best_match(window, read_file(std::string(VELL_BUILD_DIR) + "/sample/music.pcm")),
              0.999);
    EXPECT_GT(power_at(loud, 441), 100 * power_at(quiet, 441) + 1e4);
    EXPECT_GT(power_at(loud, 441), 20 * power_at(loud, 400));
    EXPECT_GT(power_at(loud, 441), 20 * power_at(loud, 480));
    // The right channel carries the same: the tone while A is held.
    std::vector<int> right;
    for (size_t i = 160 * PER_FRAME; i < 225 * PER_FRAME; i++)
        right.push_back(
            int16_t((unsigned char)raw[4 * i + 2] | (unsigned char)raw[4 * i + 3] << 8));
    EXPECT_GT(power_at(right, 441), 100 * power_at(quiet, 441) + 1e4);
}

// VELL_TIMES: the frame loop's host time split by device (the shares add up to the
// loop's time) and the share of emulated cycles run as recompiled code, all of it
// on the interpreter and nearly all once the sample is prepared.
TEST(sample_boot, times_split_the_frame_loop_by_device) {
    temp_dir dir;
    auto r = prepare_sample(dir);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    for (bool interp : {true, false}) {
        testkit::run_opts o;
        o.args = {"--data", dir / "data", "--cli", "boot", SAMPLE_CUE, "120"};
        o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}, {"VELL_TIMES", "1"}};
        if (interp) o.env.push_back({"VELL_INTERP", "1"});
        r = testkit::run(o);
        ASSERT_EQ(0, r.code) << r.out << r.err;
        const size_t at = r.out.find("\nFrame loop: ");
        ASSERT_NE(std::string::npos, at) << r.out;
        double loop = 0, fps = 0;
        int frames = 0;
        ASSERT_EQ(3, sscanf(r.out.c_str() + at, "\nFrame loop: %lf ms for %d frames (%lf frames/s)",
                            &loop, &frames, &fps))
            << r.out;
        EXPECT_EQ(120, frames);
        // The loop's time is printed to 0.1 ms, so the rate agrees only that closely.
        EXPECT_NEAR(120 * 1000.0 / loop, fps, fps * 0.06 / loop + 0.05);
        std::istringstream in(r.out.substr(r.out.find("Host time by device:\n", at)));
        std::string line;
        std::getline(in, line);
        double sum = 0;
        std::map<std::string, double> ms;
        for (int i = 0; i < 9 && std::getline(in, line); i++) {
            const size_t unit = line.find(" ms ");
            ASSERT_NE(std::string::npos, unit) << line;
            const size_t num = line.find_last_of(' ', unit - 1);
            std::string name = line.substr(2, line.find_last_not_of(' ', num) - 1);
            ms[name] = atof(line.c_str() + num);
            sum += ms[name];
        }
        EXPECT_EQ(9u, ms.size()) << r.out;
        EXPECT_NEAR(loop, sum, 0.01 * loop + 1) << r.out;
        EXPECT_GT(ms["master SH-2"], 0) << r.out;
        EXPECT_GT(ms["slave SH-2"], 0) << r.out;
        EXPECT_GT(ms["sound (SCSP + 68000)"], 0) << r.out;
        EXPECT_EQ(0, ms["VDP2"]) << "no picture composed";
        std::getline(in, line);
        double share = -1;
        ASSERT_EQ(1, sscanf(line.c_str(), "Recompiled share: %lf%%", &share)) << line;
        if (interp)
            EXPECT_EQ(0.0, share) << line;
        else
            EXPECT_GT(share, 99.0) << line;
    }
}

} // namespace

// Recompiled and interpreted, idle-loop skipping leaves the same work RAM and the
// same picture after 600 frames as running every round (VELL_NO_IDLE_SKIP), and the
// report says how much each processor skipped.
TEST(sample_boot, idle_skipping_changes_nothing) {
    temp_dir dir;
    auto r = prepare_sample(dir);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    for (bool interp : {false, true}) {
        SCOPED_TRACE(interp ? "interpreted" : "recompiled");
        std::string ram[2], shot[2], snd_ram[2];
        for (int skip = 0; skip < 2; skip++) {
            testkit::run_opts o;
            o.args = {"--data", dir / "data", "--cli", "boot", SAMPLE_CUE, "600", "--screenshot"};
            o.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS},
                     {"VELL_DUMP_WRAM", dir / "wram"},
                     {"VELL_DUMP_SOUND", dir / "sound"}};
            if (interp) o.env.push_back({"VELL_INTERP", "1"});
            if (!skip) o.env.push_back({"VELL_NO_IDLE_SKIP", "1"});
            r = testkit::run(o);
            ASSERT_EQ(0, r.code) << r.out << r.err;
            unsigned long long master = 0, slave = 0, sound = 0;
            const size_t at = r.out.find("Idle loops skipped: ");
            ASSERT_NE(std::string::npos, at) << r.out;
            ASSERT_EQ(3, sscanf(r.out.c_str() + at,
                                "Idle loops skipped: master %llu cycles, slave %llu cycles, sound "
                                "CPU %llu",
                                &master, &slave, &sound));
            if (skip) {
                EXPECT_GT(master, 0u) << "the master's wait for VBLANK";
                EXPECT_GT(slave, 0u) << "the slave's wait for work";
                EXPECT_GT(sound, 0u) << "the sound driver's wait for a command";
            } else {
                EXPECT_EQ(master + slave + sound, 0u);
                EXPECT_NE(std::string::npos, r.out.find("(off: VELL_NO_IDLE_SKIP)"));
            }
            ram[skip] = read_file(dir / "wram");
            shot[skip] = read_file(dir / "data/logs/screenshot.png");
            snd_ram[skip] = read_file(dir / "sound");
        }
        EXPECT_EQ(0x100000u, ram[0].size());
        EXPECT_TRUE(ram[0] == ram[1]) << "work RAM";
        EXPECT_EQ(0x80000u, snd_ram[0].size());
        EXPECT_TRUE(snd_ram[0] == snd_ram[1]) << "sound RAM";
        EXPECT_TRUE(shot[0] == shot[1]) << "picture";
    }
}
