// The launcher wallpaper: `vell --cli art` over disc-kit discs whose program shows
// an NBG2 plane once the route's Start presses have come; the BMP is read back
// and compared with the tile the test computes from the program's own data.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/art.h"
#include "pipeline_fixture.h"
#include "saturn/smpc.h"
#include "testkit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;

// The wallpaper program's bytes and the address of its wallpaper_mode word, read from the symbol
// file; a mode_at of 0 means the symbol was not found, and make_game refuses it.
struct program {
    std::vector<unsigned char> bin;
    uint32_t mode_at = 0;
};

// Builds the program once and keeps it in statics for every test; an empty bin counts as not yet
// built, so a failed build is tried again on the next call.
const program &wallpaper_program() {
    static temp_dir dir;
    static program p;
    if (!p.bin.empty()) return p;
    int status = -1;
    std::string out =
        testkit::shell("python3 " + std::string(VELL_SOURCE_DIR) +
                           "/tools/sh2kit/sh2kit.py build --name wallpaper --out " + dir.path +
                           " " + VELL_SOURCE_DIR + "/tests/launcher/art_programs/wallpaper.c 2>&1",
                       &status);
    EXPECT_EQ(0, status) << out;
    std::string bin = read_file(dir / "wallpaper.bin");
    p.bin.assign(bin.begin(), bin.end());
    std::istringstream sym(read_file(dir / "wallpaper.sym"));
    std::string line;
    // Each symbol line is a hex address and a name; %255s keeps the name within n, and the last
    // line naming wallpaper_mode wins.
    while (std::getline(sym, line)) {
        unsigned a = 0;
        char n[256];
        if (sscanf(line.c_str(), "%x %255s", &a, n) == 2 && std::string(n) == "wallpaper_mode")
            p.mode_at = a;
    }
    return p;
}

struct game : pipefix::kit_game {
    temp_dir dir;
};

// Patches a copy so the cached binary keeps mode 0; the program reads 1 as a flat plane and 2 as
// NBG2 left off. The ASSERTs return early from this void function, so callers see the failure but
// carry on with an unbuilt game.
void make_game(game *g, uint32_t mode, const std::string &edition = "jpn") {
    const program &p = wallpaper_program();
    ASSERT_FALSE(p.bin.empty());
    ASSERT_NE(0u, p.mode_at);
    std::vector<unsigned char> bin = p.bin;
    pipefix::set_program_word(&bin, p.mode_at, mode);
    std::string err;
    ASSERT_TRUE(pipefix::make_kit_game(g->dir.path, edition, bin, g, &err)) << err;
}

// Runs vell's art command on one image, with VELL_EDITIONS naming the game's editions file so the
// disc can be recognised.
testkit::run_result art(const game &g, const std::string &image) {
    testkit::run_opts o;
    o.args = {"--data", g.data, "--cli", "art", image};
    o.env = {{"VELL_EDITIONS", g.editions}};
    return testkit::run(o);
}

// Trailing newlines are stripped so one match compares equal to a path; no match gives an empty
// string, and several matches stay joined by newlines.
std::string find(const game &g, const std::string &name) {
    std::string out = testkit::shell("find '" + g.data + "' -name " + name);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The program's tile, worked out from its data by the VDP2 cell rules: RGB bytes.
std::vector<unsigned char> expected_tile() {
    // Mirrors the program's colour RAM formula; indexes start at 256 because palette bank 1 begins
    // at word 256, so index 256 gives 5.
    auto colour = [](int index) { return ((index - 256) * 37 + 5) & 0x7FFF; };
    // 5 bits to 8 as the picture shows them: the top bits repeated below.
    auto wide = [](int c) { return (unsigned char)(c << 3 | c >> 2); };
    // Sixteen by eight cells of 8x8 dots, stored as RGB rows ART_W wide.
    std::vector<unsigned char> t(ART_W * ART_H * 3);
    for (int ty = 0; ty < 8; ty++)
        for (int tx = 0; tx < 16; tx++) {
            int palette = (tx + ty) % 16, chr = (tx + ty * 16) % 64;
            // The program sets 0x8000 where tx % 3 == 0 and 0x4000 on odd rows; here 0x8000 is
            // read as a vertical flip and 0x4000 as a horizontal one.
            bool vflip = tx % 3 == 0, hflip = ty % 2;
            for (int r = 0; r < 8; r++)
                for (int d = 0; d < 8; d++) {
                    // Flips change which source dot is read, not where it lands.
                    int row = vflip ? 7 - r : r, dot = hflip ? 7 - d : d;
                    // Four bytes a row, two dots a byte, matching the program's k * 7 + b * 13
                    // with b = row * 4 + dot / 2; for chr 0, row 0, dot 3, b is 1 and the byte is
                    // 13.
                    int byte = (chr * 7 + (row * 4 + dot / 2) * 13) & 0xFF;
                    // Even dots take the high nibble: byte 13 gives nibble 0 for dot 2 and 13 for
                    // dot 3.
                    int nib = dot % 2 ? byte & 15 : byte >> 4;
                    int w = colour(256 + palette * 16 + nib);
                    unsigned char *p = &t[((ty * 8 + r) * ART_W + tx * 8 + d) * 3];
                    // Red sits in the low five bits; wide(31) is 255 and wide(5) is 40 | 1 = 41.
                    p[0] = wide(w & 31);
                    p[1] = wide(w >> 5 & 31);
                    p[2] = wide(w >> 10 & 31);
                }
        }
    return t;
}

TEST(launcher_art, the_tile_is_written_as_a_bmp) {
    game g;
    make_game(&g, 0);
    auto r = art(g, g.cue);
    ASSERT_EQ(0, r.code) << r.out << r.err;
    std::string bmp = find(g, "launcher_bg.bmp");
    ASSERT_FALSE(bmp.empty());
    EXPECT_EQ("launcher art: " + bmp + "\n", r.out);
    std::string b = read_file(bmp);
    // 54 header bytes plus 128 * 64 * 3 = 24576 dot bytes.
    ASSERT_EQ(size_t(24630), b.size());
    // "BM", file size 0x6036 (24630), data offset 54, a 40-byte info header, width 128, a positive
    // height of 64 (bottom row first), 1 plane and 24 bits a dot.
    const unsigned char head[] = {'B', 'M', 0x36, 0x60, 0, 0, 0, 0,  0, 0, 54, 0, 0, 0,  40,
                                  0,   0,   0,    128,  0, 0, 0, 64, 0, 0, 0,  1, 0, 24, 0};
    EXPECT_EQ(std::string((const char *)head, sizeof head), b.substr(0, sizeof head));
    EXPECT_EQ(std::string(24, '\0'), b.substr(30, 24));
    std::vector<unsigned char> t = expected_tile();
    int wrong = 0;
    for (int y = 0; y < ART_H; y++)
        for (int x = 0; x < ART_W; x++) {
            // Rows are stored bottom row first, dots as blue, green, red.
            size_t at = 54 + (size_t(ART_H - 1 - y) * ART_W + size_t(x)) * 3;
            const unsigned char *e = &t[(y * ART_W + x) * 3];
            // Counts every wrong dot instead of failing on each, so a bad picture gives one
            // message.
            wrong += (unsigned char)b[at] != e[2] || (unsigned char)b[at + 1] != e[1] ||
                     (unsigned char)b[at + 2] != e[0];
        }
    EXPECT_EQ(0, wrong);
    EXPECT_TRUE(find(g, "launcher_bg.none").empty());

    // A folder where the file should go: the capture still comes, the file can't be
    // written, and no marker claims the wallpaper never showed.
    ASSERT_EQ(0, remove(bmp.c_str()));
    // A folder now stands at the BMP's own path.
    testkit::make_dirs(bmp);
    r = art(g, g.cue);
    EXPECT_EQ(1, r.code) << r.err;
    EXPECT_EQ("can't write " + bmp + "\n", r.out);
    EXPECT_TRUE(find(g, "launcher_bg.none").empty());
    EXPECT_NE(std::string::npos,
              read_file(g.data + "/logs/vell.log").find("[info ] launcher can't write " + bmp))
        << read_file(g.data + "/logs/vell.log");
}

TEST(launcher_art, no_wallpaper_leaves_the_marker) {
    // A flat plane and a plane left off must both count as no wallpaper.
    for (uint32_t mode : {1u, 2u}) {
        game g;
        make_game(&g, mode);
        auto r = art(g, g.cue);
        EXPECT_EQ(1, r.code) << mode;
        EXPECT_EQ("the Battle Game wallpaper didn't show up\n", r.out) << mode;
        EXPECT_TRUE(find(g, "launcher_bg.bmp").empty()) << mode;
        std::string marker = find(g, "launcher_bg.none");
        ASSERT_FALSE(marker.empty()) << mode;
        EXPECT_EQ("", read_file(marker));
    }
}

TEST(launcher_art, unsupported_and_unwritable) {
    game g;
    make_game(&g, 0);
    // A cue sheet over a file that does not exist.
    testkit::write_file(g.dir / "junk.cue", "FILE \"none.bin\" BINARY\n");
    auto r = art(g, g.dir / "junk.cue");
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("unsupported disc\n", r.out);
    EXPECT_TRUE(find(g, "launcher_bg.*").empty());
}

// Each case checks one frame on either side of a press, so an off-by-one at either end fails:
// Start is held from 600 to 604 on the west route and is gone at 605.
TEST(launcher_art, routes_hold_their_buttons_on_both_ends) {
    struct {
        const art_step *route;
        int frame;
        uint16_t buttons;
    } cases[] = {
        {ART_ROUTE_WEST, 599, 0},          {ART_ROUTE_WEST, 600, PAD_START},
        {ART_ROUTE_WEST, 604, PAD_START},  {ART_ROUTE_WEST, 605, 0},
        {ART_ROUTE_WEST, 1150, PAD_DOWN},  {ART_ROUTE_WEST, 1254, PAD_START},
        {ART_ROUTE_JAPAN, 607, PAD_START}, {ART_ROUTE_JAPAN, 608, 0},
        {ART_ROUTE_JAPAN, 1657, PAD_DOWN}, {ART_ROUTE_JAPAN, 1707, PAD_START},
        {ART_ROUTE_JAPAN, 2999, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.buttons, art_route_buttons(c.route, c.frame)) << c.frame;
}

} // namespace
