// The boot, disasm and call commands run as the built program on edition-like discs
// (made supported by the test's editions file) whose 1st read file is a kit program:
// boot_programs/devices.c, which uses the display, the BIOS, the SMPC and the CD
// block and reads the pads every frame, or the pipeline kit's front program, which
// returns at once (the master then sleeps with the slave off).
#include "pipeline_fixture.h"
#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

// boot_programs/devices.c built for the host.
extern "C" void kit_transform(const uint32_t *in, uint32_t *out, uint32_t n);

namespace {

using testkit::run_opts;
using testkit::run_result;
using env_list = std::vector<std::pair<std::string, std::string>>;

// Loads the kit program named "devices" from BOOT_KIT_DIR on the first call and returns the same
// image to every later caller. A load failure is recorded as a non-fatal test failure, and the
// default-built image is still returned, so symbol lookups in it then fail as well.
const sh2kit_image &devices() {
    static sh2kit_image img = [] {
        sh2kit_image p;
        char err[256];
        if (!sh2kit_load_from(BOOT_KIT_DIR, "devices", &p, err, sizeof err)) ADD_FAILURE() << err;
        return p;
    }();
    return img;
}

// Looks up a symbol in the devices image. A missing name fails the current test through
// EXPECT_TRUE and yields address 0 instead of aborting, so callers keep running with a wrong
// address.
uint32_t sym(const char *name) {
    uint32_t a = 0;
    EXPECT_TRUE(sh2kit_find(devices(), name, &a)) << name;
    return a;
}

// Hashes the first n bytes of s with 32-bit FNV-1a, using offset basis 0x811C9DC5 and prime
// 16777619. Each byte is XORed in and the value is then multiplied, wrapping mod 2^32. An n past
// the string's end stops at the end, and n of 0 returns the basis. The tests use it to recompute
// the VRAM hashes the report prints.
uint32_t fnv1a(const std::string &s, size_t n) {
    uint32_t h = 0x811C9DC5u;
    for (size_t i = 0; i < n && i < s.size(); i++) h = (h ^ (unsigned char)s[i]) * 16777619u;
    return h;
}

// Reads a big-endian 16-bit value at offset at. Each byte goes through unsigned char, so a byte
// such as 0xF7 is not sign-extended; bytes F7 FF give 0xF7FF. Nothing checks bounds: at + 1 must
// lie inside s.
uint16_t be16_at(const std::string &s, size_t at) {
    return uint16_t((unsigned char)s[at] << 8 | (unsigned char)s[at + 1]);
}
// Reads a big-endian 32-bit value as two 16-bit halves, high half first. at + 3 must lie inside s.
uint32_t be32_at(const std::string &s, size_t at) {
    return uint32_t(be16_at(s, at)) << 16 | be16_at(s, at + 2);
}

// The suite shares one temp directory, the discs and the editions file, all built once in
// SetUpTestSuite. Each test gets its own data directory named after the test, so logs, reports and
// screenshots from different tests don't overwrite each other.
struct Boot : ::testing::Test {
    static testkit::temp_dir *dir;
    static std::string editions, devices_cue, front_cue;
    // This default member initializer runs when each test's fixture is constructed. SetUpTestSuite
    // has already set dir by then, so dereferencing it is valid here.
    std::string data =
        (*dir) /
        ("data_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The program writes its report, screenshots and frame shots under this directory, and the
    // tests read them back from here.
    std::string logs = data + "/logs";

    // Makes two discs once for the whole suite: a USA edition whose first read file is the devices
    // program, and a Japan edition with default options, which carries the front program. Both go
    // into the editions file, which vell passes in VELL_EDITIONS so the program accepts them. If
    // an ASSERT here fails, the function returns early and the static paths after it stay empty.
    static void SetUpTestSuite() {
        dir = new testkit::temp_dir;
        std::string err;
        pipefix::disc_options o;
        // The devices image's bytes become the disc's first read file, which is the program the
        // boot command runs.
        o.first_read = std::vector<unsigned char>(devices().bytes.begin(), devices().bytes.end());
        pipefix::edition_disc a, b;
        ASSERT_TRUE(pipefix::make_disc((*dir) / "dev", "usa", o, &a, &err)) << err;
        ASSERT_TRUE(pipefix::make_disc((*dir) / "front", "jpn", {}, &b, &err)) << err;
        editions = (*dir) / "editions.txt";
        ASSERT_TRUE(pipefix::write_editions(editions, {a, b}));
        devices_cue = a.cue;
        front_cue = b.cue;
    }
    static void TearDownTestSuite() {
        // Resetting dir to null keeps a dangling pointer from being reused if the suite's setup
        // runs again in the same process.
        delete dir;
        dir = nullptr;
    }
    // Runs the built program in CLI mode with this test's data directory ahead of the caller's
    // arguments. VELL_EDITIONS is appended after the caller's environment, so the discs made in
    // SetUpTestSuite are always known to the program.
    run_result vell(std::vector<std::string> args, env_list env = {}) {
        run_opts o;
        o.args = {"--data", data, "--cli"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = env;
        o.env.push_back({"VELL_EDITIONS", editions});
        return testkit::run(o);
    }
    // Builds a file name in the shared temp dir, suffixed with the text after the last "_" in
    // data. The test names here hold no "_", so that text is the whole test name. For example, in
    // PokesWriteHighWorkRamAtTheirFrame, path("w") gives "w_PokesWriteHighWorkRamAtTheirFrame",
    // which keeps each test's dumps apart.
    std::string path(const std::string &name) {
        return (*dir) / (name + "_" + data.substr(data.rfind('_') + 1));
    }
};
// Out-of-class definitions for the fixture's static members.
testkit::temp_dir *Boot::dir;
std::string Boot::editions, Boot::devices_cue, Boot::front_cue;

// The report's text from its first line to its last.
std::string report_of(const std::string &out) {
    // The report starts at its first part, "Video: TVMD ", and ends just before the line that
    // names the saved file. If either marker is missing, the result is empty, and callers assert
    // against that.
    size_t a = out.find("Video: TVMD ");
    size_t b = out.find("\nReport saved to ");
    if (a == std::string::npos || b == std::string::npos) return "";
    return out.substr(a, b - a);
}

// Returns npos when what is absent, after recording a non-fatal failure that names the missing
// text.
size_t pos(const std::string &text, const std::string &what) {
    size_t p = text.find(what);
    EXPECT_NE(std::string::npos, p) << "missing: " << what;
    return p;
}

// Boots the devices disc for 120 frames with both VRAM dumps turned on. It then checks that every
// part of the report appears in a fixed order and that several of its values agree with this run's
// dumps and symbols.
TEST_F(Boot, ReportHasEveryPartInOrderWithTheRunsValues) {
    std::string d1 = path("vdp1"), d2 = path("vdp2");
    run_result r =
        vell({"boot", devices_cue, "120"}, {{"VELL_DUMP_VDP1", d1}, {"VELL_DUMP_VDP2", d2}});
    ASSERT_EQ(0, r.code) << r.err;
    // The banner must sit at offset 0 of stdout, so nothing may be printed before it.
    EXPECT_EQ(0u,
              r.out.find("Booting Saturn Kravelton (USA) for 120 frames (interpreter only)...\n"))
        << r.out;
    const std::string rep = report_of(r.out);
    ASSERT_FALSE(rep.empty()) << r.out;
    // The report file holds the same text.
    EXPECT_EQ(rep, testkit::read_file(logs + "/boot_report.txt"));
    EXPECT_NE(std::string::npos, r.out.find("\nReport saved to " + logs + "/boot_report.txt\n"));

    // Each entry's first occurrence must come no earlier than the one before it. Some entries pin
    // values as well: TVMD 8000, exactly one BIOS call at slot 06000300, and one CD block command
    // 00.
    const char *order[] = {"Video: TVMD 8000 ",
                           "Interrupt handler: vector 41 -> ",
                           "Video: VRAM hashes VDP1 ",
                           "VDP2 registers:\n  000: 8000",
                           "Video: non-zero bytes VDP2 VRAM ",
                           "VDP1 colour modes drawn (replace,",
                           "VDP1 shown frame: ",
                           "Features not drawn yet, as enabled by the game:",
                           "Frames: 120   master cycles: ",
                           "Interpreted instructions: ",
                           "Master now: pc ",
                           "Sound CPU: ",
                           "\nMost sampled master PCs:\n",
                           "\nBIOS calls by slot:\n  06000300  1\n",
                           "\nSMPC commands:",
                           "\nCD block commands: 00 x1\n",
                           "\nSCU: IMS ",
                           "\nRegister accesses (",
                           "\nLast master PCs (per line):\n  "};
    // A missing part sets last to npos, so every part after it then fails the order check too.
    size_t last = 0;
    for (const char *part : order) {
        size_t p = pos(rep, part);
        EXPECT_GE(p, last) << part;
        last = p;
    }
    char handler[64];
    // The handler line must name the kit_handler symbol as 8 upper-case hex digits, ending with
    // the newline.
    snprintf(handler, sizeof handler, "Interrupt handler: vector 41 -> %08X\n", sym("kit_handler"));
    EXPECT_NE(std::string::npos, rep.find(handler)) << rep;
    // Mosaic was on for the whole run, but it is drawn: the not-drawn list leaves it out.
    EXPECT_EQ(std::string::npos, rep.find("\n  mosaic ")) << rep;
    // The devices run must not report the slave as running.
    EXPECT_EQ(std::string::npos, rep.find("slave: running"));
    // One RESENAB and an INTBACK per frame the program saw.
    EXPECT_NE(std::string::npos, rep.find(" 19 x1")) << rep;
    EXPECT_NE(std::string::npos, rep.find("\nSMPC commands: 10 x1")) << rep;
    // A byte write to 0010001F must appear in the register access list, followed by a count.
    EXPECT_NE(std::string::npos, rep.find("    W 0010001F .b x")) << rep;
    // Hashes of the VRAM dumps the same run wrote.
    std::string v1 = testkit::read_file(d1), v2 = testkit::read_file(d2);
    // The VDP1 dump is 512 KiB. The VDP2 dump is 512 KiB followed by 4096 and then 512 more bytes.
    // Only the first 512 KiB of the VDP2 dump goes into the reported hash.
    ASSERT_EQ(512u * 1024, v1.size());
    ASSERT_EQ(512u * 1024 + 4096 + 512, v2.size());
    // The 80-byte buffer holds the 45-character line, including its trailing newline.
    char hashes[80];
    snprintf(hashes, sizeof hashes, "Video: VRAM hashes VDP1 %08X VDP2 %08X\n",
             fnv1a(v1, v1.size()), fnv1a(v2, 512 * 1024));
    EXPECT_NE(std::string::npos, rep.find(hashes)) << rep;
    EXPECT_EQ(0x0001, be16_at(v2, 512 * 1024 + 4096 + 0x22)); // MZCTL in the register image
    // The most-sampled list has at most 8 lines, no PC twice.
    std::istringstream in(rep.substr(rep.find("Most sampled master PCs:\n") + 25));
    std::string line;
    std::map<std::string, int> seen;
    int n = 0;
    while (std::getline(in, line) && !line.empty()) {
        n++;
        // The first 10 characters of a line are taken as its PC key. A second line with the same
        // key fails.
        EXPECT_EQ(0, seen[line.substr(0, 10)]++) << line;
    }
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 8);
}

// The front program returns at once, so the machine sleeps during frame 1. Boot then stops long
// before its default of 300 frames.
TEST_F(Boot, AMachineThatSleepsStopsEarlyAndNeverDisplayed) {
    run_result r = vell({"boot", front_cue, "--screenshot"});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(0u,
              r.out.find("Booting Saturn Kravelton (Japan) for 300 frames (interpreter only)...\n"))
        << r.out;
    const std::string rep = report_of(r.out);
    EXPECT_NE(std::string::npos,
              rep.find("Features not drawn yet, as enabled by the game: none\n\n"))
        << rep;
    // The three spaces after the count keep "Frames: 1" from matching a line such as "Frames:
    // 120".
    EXPECT_NE(std::string::npos, rep.find("Frames: 1   ")) << rep;
    EXPECT_NE(std::string::npos, rep.find("(sleeping)\n")) << rep;
    // The loop stopped early, so the single shot of the last frame was never taken.
    EXPECT_EQ(std::string::npos, r.out.find("Screenshot ("));
    EXPECT_FALSE(testkit::exists(logs + "/screenshot.png"));

    // A frame count past int is held at its largest; the early stop ends the run.
    run_result huge = vell({"boot", front_cue, "99999999999999"});
    ASSERT_EQ(0, huge.code);
    // 2147483647 is INT_MAX, the value the frame count is held at.
    EXPECT_EQ(0u, huge.out.find("Booting Saturn Kravelton (Japan) for 2147483647 frames"));
    EXPECT_NE(std::string::npos, huge.out.find("Frames: 1   "));
}

// Reads a PNG with the independent reader: width, height and the RGB bytes.
bool read_png(const std::string &png, int *w, int *h, std::string *rgb) {
    // The reader writes the raw RGB bytes to a file next to the PNG.
    const std::string raw = png + ".rgb";
    int status = 0;
    // The reader prints three numbers: width, height and a third value. A nonzero exit status, or
    // output that doesn't parse as three integers, makes this return false.
    std::string out = testkit::shell("python3 '" VELL_SOURCE_DIR "/tests/frontend/png_read.py' '" +
                                         png + "' '" + raw + "'",
                                     &status);
    if (status != 0) return false;
    int blocks = 0;
    if (sscanf(out.c_str(), "%d %d %d", w, h, &blocks) != 3) return false;
    *rgb = testkit::read_file(raw);
    return true;
}

// Shots come every 50 frames over a 120-frame run, and VELL_SHOT_FROM is 60. Frame 50 is too early
// and frame 150 is past the end, so only frame 100 is shot. Every dot of that shot must be pure
// red, FF 00 00.
TEST_F(Boot, ScreenshotsAreTheRedBackScreenAtTheirFrames) {
    run_result r =
        vell({"boot", devices_cue, "--screenshot-every=50", "120"}, {{"VELL_SHOT_FROM", "60"}});
    ASSERT_EQ(0, r.code) << r.err;
    // Frame 50 comes before VELL_SHOT_FROM.
    EXPECT_FALSE(testkit::exists(logs + "/frame_0050.png"));
    const std::string shot = logs + "/frame_0100.png";
    EXPECT_NE(std::string::npos, r.out.find("Screenshot (320x224): " + shot + "\n")) << r.out;
    int w = 0, h = 0;
    std::string rgb;
    ASSERT_TRUE(read_png(shot, &w, &h, &rgb));
    ASSERT_EQ(320, w);
    ASSERT_EQ(224, h);
    // The image holds three bytes per dot: 320 * 224 * 3 = 215040.
    ASSERT_EQ(size_t(w) * h * 3, rgb.size());
    // ASSERT_EQ stops at the first wrong dot, so a bad picture gives one failure instead of up to
    // 71680.
    for (size_t i = 0; i < rgb.size(); i += 3)
        ASSERT_EQ(std::string("\xFF\x00\x00", 3), rgb.substr(i, 3)) << "dot " << i / 3;

    // A bare --screenshot, even when placed after the frame count, writes screenshot.png for the
    // last frame.
    run_result one = vell({"boot", devices_cue, "40", "--screenshot"});
    ASSERT_EQ(0, one.code);
    EXPECT_NE(std::string::npos,
              one.out.find("Screenshot (320x224): " + logs + "/screenshot.png\n"));
}

// The pad words the program read, one per frame it saw, from a high work RAM dump.
std::vector<uint16_t> pads_read(const std::string &wram) {
    // Reads frame_count and then that many 16-bit pads_seen entries, capped at 1024. Symbol
    // addresses become dump offsets by subtracting 0x06000000, the dump's base. A dump whose size
    // isn't exactly 1 MiB gives an empty list.
    std::vector<uint16_t> v;
    if (wram.size() != 0x100000) return v;
    const uint32_t count = be32_at(wram, sym("frame_count") - 0x06000000);
    for (uint32_t i = 0; i < count && i < 1024; i++)
        v.push_back(be16_at(wram, sym("pads_seen") - 0x06000000 + 2 * i));
    return v;
}

TEST_F(Boot, ScriptedInputRecordedAndReplayedGivesTheSameRun) {
    const std::string rec = path("input.rec"), w1 = path("w1"), w2 = path("w2");
    // "5:0800" presses mask 0800 for player 1 at frame 5 only. "2@10-20:8000" presses mask 8000
    // for player 2 in frames 10 to 20 inclusive. VELL_RECORD writes what was sent, and
    // VELL_DUMP_WRAM keeps the memory for the replay comparison.
    run_result r = vell({"boot", devices_cue, "60"}, {{"VELL_INPUT", "5:0800,2@10-20:8000"},
                                                      {"VELL_PLAYERS", "2"},
                                                      {"VELL_RECORD", rec},
                                                      {"VELL_DUMP_WRAM", w1}});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Controllers: 2 player(s), ")) << r.out;
    // Player 1's Start shows in exactly one frame the program read.
    std::vector<uint16_t> pads = pads_read(testkit::read_file(w1));
    ASSERT_GT(pads.size(), 50u);
    int start = 0;
    for (uint16_t p : pads) {
        // Pad words are active-low: 0xFFFF with bit 0x0800 cleared is 0xF7FF, and 0xFFFF means
        // nothing is pressed.
        if (p == 0xF7FF)
            start++;
        else
            EXPECT_EQ(0xFFFF, p);
    }
    EXPECT_EQ(1, start);
    // The recording: header, then one record per frame with the players byte as given.
    std::string f = testkit::read_file(rec);
    // The file has a 16-byte header plus 26 bytes per frame, so 60 frames make 16 + 26 * 60 = 1576
    // bytes.
    ASSERT_EQ(16u + 26 * 60, f.size());
    EXPECT_EQ("VELLREC1", f.substr(0, 8));
    for (int j = 0; j < 60; j++) {
        const size_t at = 16 + 26 * size_t(j);
        // Each record is laid out as follows. Byte 0 is the player count as given, here 2. Byte 1
        // is 0. Twelve big-endian pad words follow from byte 2 (2 + 24 = 26 bytes), and slot 0
        // holds player 1.
        EXPECT_EQ(2, f[at]);
        EXPECT_EQ(0, f[at + 1]);
        EXPECT_EQ(j == 5 ? 0xF7FF : 0xFFFF, be16_at(f, at + 2)) << j;
    }
    // Player 2's pad slot shows Right during frames 10 to 20.
    int right = 0;
    // Slots 1 to 11 are searched for 0x7FFF, which is mask 0x8000 pressed. Frames 10 to 20
    // inclusive are 11 frames with one such slot each, so right must reach 11.
    for (int j = 0; j < 60; j++)
        for (int slot = 1; slot < 12; slot++)
            if (be16_at(f, 16 + 26 * size_t(j) + 2 + 2 * slot) == 0x7FFF) {
                EXPECT_GE(j, 10);
                EXPECT_LE(j, 20);
                right++;
            }
    EXPECT_EQ(11, right);

    // The replay sets no VELL_INPUT, yet it must produce a byte-identical work RAM dump.
    run_result p =
        vell({"boot", devices_cue, "60"}, {{"VELL_REPLAY", rec}, {"VELL_DUMP_WRAM", w2}});
    ASSERT_EQ(0, p.code) << p.err;
    EXPECT_NE(std::string::npos, p.out.find("Replaying " + rec + "\n"));
    EXPECT_EQ(std::string::npos, p.out.find("Recording ended"));
    EXPECT_TRUE(testkit::read_file(w1) == testkit::read_file(w2));

    // Replaying 80 frames from a 60-frame recording reports the frame where the recording ran out.
    run_result longer = vell({"boot", devices_cue, "80"}, {{"VELL_REPLAY", rec}});
    EXPECT_NE(std::string::npos, longer.out.find("Recording ended at frame 60\n")) << longer.out;
    // The editions file is not a recording. The run still exits 0 and reports the bad recording on
    // stderr.
    run_result bad = vell({"boot", devices_cue, "3"}, {{"VELL_REPLAY", editions}});
    EXPECT_EQ(0, bad.code);
    EXPECT_NE(std::string::npos, bad.err.find("can't read the recording " + editions + "\n"));
}

TEST_F(Boot, PokesWriteHighWorkRamAtTheirFrame) {
    const std::string w = path("w");
    // The entries are not in frame order: the frame-3 poke listed last still lands. "junk" is
    // skipped. The value 0x15A leaves only its low byte, 0x5A, in memory.
    run_result r = vell(
        {"boot", devices_cue, "20"},
        {{"VELL_POKE", "10:060FF800=15A,junk,12:05000000=1,3:060FF801=7"}, {"VELL_DUMP_WRAM", w}});
    ASSERT_EQ(0, r.code) << r.err;
    std::string wram = testkit::read_file(w);
    ASSERT_EQ(0x100000u, wram.size());
    // Address 0x060FF800 minus the dump base 0x06000000 gives offset 0xFF800.
    EXPECT_EQ(0x5A, (unsigned char)wram[0xFF800]);
    EXPECT_EQ(0x07, (unsigned char)wram[0xFF801]);
}

TEST_F(Boot, WatchesPrintFirstHitsAndMemoryChanges) {
    char pcs[64];
    // The third PC, kit_handler + 0x100000, is never reached, so only two hit lines may appear.
    snprintf(pcs, sizeof pcs, "%X,%X,%X", sym("kit_main"), sym("read_pad"),
             sym("kit_handler") + 0x100000);
    run_result r = vell({"boot", devices_cue, "50"}, {{"VELL_WATCHPC", pcs}});
    ASSERT_EQ(0, r.code);
    // Each watched PC that is reached prints its first arrival only.
    for (const char *name : {"kit_main", "read_pad"}) {
        char hit[32];
        // The 32-byte buffer holds "hit ", 8 hex digits and ": r0 ".
        snprintf(hit, sizeof hit, "hit %08X: r0 ", sym(name));
        EXPECT_EQ(1u, pipefix::lines_starting(r.out, hit).size()) << name << r.out;
    }
    EXPECT_EQ(2u, pipefix::lines_starting(r.out, "hit ").size());

    // The low byte of frame_count changes once a frame: only 40 changes are printed.
    char mem[32];
    // frame_count is big-endian, so its address + 3 is the low byte, which changes every frame.
    snprintf(mem, sizeof mem, "%X", sym("frame_count") + 3);
    run_result m = vell({"boot", devices_cue, "50"}, {{"VELL_WATCHMEM", mem}});
    auto lines = pipefix::lines_starting(m.out, "mem ");
    ASSERT_EQ(40u, lines.size()) << m.out;
    char first[32];
    // The first printed change must be the low byte going from 00 to 01.
    snprintf(first, sizeof first, "mem %08X: 00 -> 01  pc ", sym("frame_count") + 3);
    EXPECT_EQ(0u, lines[0].find(first)) << lines[0];

    // With VELL_WATCHALL a PC in the frame loop hits every time it runs.
    snprintf(pcs, sizeof pcs, "%X", sym("read_pad"));
    // VELL_WATCHALL prints every arrival instead of only the first. WATCHREGS adds a register line
    // to each hit, WATCHRING adds a line of recent PCs, and WATCHFROM holds output back until
    // frame 10.
    run_result all = vell({"boot", devices_cue, "20"}, {{"VELL_WATCHPC", pcs},
                                                        {"VELL_WATCHALL", "1"},
                                                        {"VELL_WATCHREGS", "1"},
                                                        {"VELL_WATCHRING", "1"},
                                                        {"VELL_WATCHFROM", "10"}});
    // Frames 10 to 19 only, one INTBACK each.
    auto hits = pipefix::lines_starting(all.out, "hit ");
    EXPECT_EQ(10u, hits.size()) << all.out;
    EXPECT_EQ(hits.size(), pipefix::lines_starting(all.out, "  regs: r0=").size());
    auto rings = pipefix::lines_starting(all.out, "  last PCs:");
    ASSERT_EQ(hits.size(), rings.size());
    // A ring line is the 11 characters of "  last PCs:" plus 64 entries of 9 characters each: 11 +
    // 576 = 587.
    EXPECT_EQ(11u + 64 * 9, rings[0].size());
}

// Asks for the top 5 sampled PCs, the top 3 of the instruction histogram, and a WAV capture of the
// sound.
TEST_F(Boot, HistogramsAndCaptureAreWritten) {
    const std::string wav = path("wav");
    run_result r = vell({"boot", devices_cue, "40"},
                        {{"VELL_PCHIST", "5"}, {"VELL_IHIST", "3"}, {"VELL_WAV", wav}});
    ASSERT_EQ(0, r.code) << r.err;
    auto hist = pipefix::lines_starting(r.out, "hist ");
    EXPECT_GE(hist.size(), 1u);
    EXPECT_LE(hist.size(), 5u);
    EXPECT_EQ(1u, pipefix::lines_starting(r.out, "ihist: ").size());
    EXPECT_EQ(3u, pipefix::lines_starting(r.out, "ihist pc ").size());
    // The functions the frame loop calls are found as starts; the loop's busiest is
    // the status poll.
    auto starts = pipefix::lines_starting(r.out, "ihist start ");
    ASSERT_GE(starts.size(), 2u) << r.out;
    EXPECT_LE(starts.size(), 3u);
    char poll[32];
    snprintf(poll, sizeof poll, "ihist start %08X ", sym("peek16"));
    // The first listed start must be peek16, the status poll.
    EXPECT_EQ(0u, starts[0].find(poll)) << starts[0];
    EXPECT_GE(pipefix::lines_starting(r.out, "ihist page 06004000").size(), 1u) << r.out;
    // 40 frames at 60 Hz of 44100 stereo frames a second, 4 bytes each.
    const size_t bytes = testkit::read_file(wav).size();
    // At 60 Hz each frame carries 44100 / 60 = 735 stereo frames. So 40 frames * 735 * 4 bytes =
    // 117600 bytes, give or take 16.
    EXPECT_NEAR(40.0 * 44100 / 60 * 4, double(bytes), 4 * 4.0);
}

// A PAL edition runs at 50 Hz unless VELL_60HZ is set: the capture holds 44100 / 50
// or 44100 / 60 stereo frames per emulated frame.
TEST_F(Boot, SixtyHertzWideAndPortsSettings) {
    // The PAL disc and its editions line are added only once per process, because the editions
    // file is shared by the whole suite. A repeat of this test reuses the same cue.
    static std::string pal_cue;
    if (pal_cue.empty()) {
        pipefix::disc_options o;
        o.first_read = std::vector<unsigned char>(devices().bytes.begin(), devices().bytes.end());
        pipefix::edition_disc e, u, j;
        std::string err;
        ASSERT_TRUE(pipefix::make_disc((*dir) / "pal", "eur", o, &e, &err)) << err;
        // The editions file keeps the other discs.
        std::string text = testkit::read_file(editions);
        // Appends a line of the form "eur <product> <sha1>" after the existing ones.
        ASSERT_TRUE(testkit::write_file(editions, text + "eur " + e.product + " " + e.sha1 + "\n"));
        pal_cue = e.cue;
    }
    const std::string w50 = path("w50"), w60 = path("w60");
    run_result r50 = vell({"boot", pal_cue, "30"}, {{"VELL_WAV", w50}});
    // VELL_60HZ counts as set even when its value is empty.
    run_result r60 = vell({"boot", pal_cue, "30"}, {{"VELL_WAV", w60}, {"VELL_60HZ", ""}});
    ASSERT_EQ(0, r50.code) << r50.err;
    ASSERT_EQ(0, r60.code) << r60.err;
    // At 50 Hz: 30 * 882 * 4 = 105840 bytes. At 60 Hz: 30 * 735 * 4 = 88200 bytes.
    EXPECT_NEAR(30.0 * 44100 / 50 * 4, double(testkit::read_file(w50).size()), 16.0);
    EXPECT_NEAR(30.0 * 44100 / 60 * 4, double(testkit::read_file(w60).size()), 16.0);

    // VELL_WIDE=16 adds 16 dots on each side of the 320-dot screen, which gives the 352-dot width
    // checked below. VELL_PORTS=tap1 with 3 players puts a multitap on port 1.
    run_result wide = vell({"boot", devices_cue, "5", "--screenshot"},
                           {{"VELL_WIDE", "16"}, {"VELL_PORTS", "tap1"}, {"VELL_PLAYERS", "3"}});
    ASSERT_EQ(0, wide.code);
    EXPECT_NE(std::string::npos, wide.out.find("Screenshot (352x224): ")) << wide.out;
    EXPECT_NE(std::string::npos, wide.out.find("Controllers: 3 player(s), Multitap 1\n"))
        << wide.out;
}

TEST_F(Boot, BadInputEndsOrIsSkipped) {
    // A missing cue file exits 1 with a message, and no disc argument exits 2. A frame count of 0,
    // -5 or abc runs zero frames and still succeeds.
    run_result missing = vell({"boot", (*dir) / "nothing.cue"});
    EXPECT_EQ(1, missing.code);
    EXPECT_FALSE(missing.err.empty());
    run_result none = vell({"boot"});
    EXPECT_EQ(2, none.code);
    for (const char *frames : {"0", "-5", "abc"}) {
        run_result r = vell({"boot", devices_cue, frames});
        EXPECT_EQ(0, r.code) << frames;
        EXPECT_NE(std::string::npos, r.out.find("Frames: 0   ")) << frames;
    }
    // Every output here points into a directory that doesn't exist. Each failure is reported, and
    // the run still completes its 5 frames but exits 1. The unparsable VELL_WIDE, VELL_PLAYERS and
    // VELL_WATCHPC values don't end the run.
    run_result paths = vell({"boot", devices_cue, "5"}, {{"VELL_DUMP_WRAM", "/nonexistent/x/w"},
                                                         {"VELL_WAV", "/nonexistent/x/a"},
                                                         {"VELL_RECORD", "/nonexistent/x/r"},
                                                         {"VELL_BACKUP", "/nonexistent/x/b"},
                                                         {"VELL_WIDE", "junk"},
                                                         {"VELL_PLAYERS", "x"},
                                                         {"VELL_WATCHPC", "zz"}});
    EXPECT_EQ(1, paths.code) << "outputs asked for were not written";
    for (const char *p : {"/nonexistent/x/r", "/nonexistent/x/w", "/nonexistent/x/a"})
        EXPECT_NE(std::string::npos, paths.err.find("can't write " + std::string(p) + "\n"))
            << p << "\n" << paths.err;
    EXPECT_NE(std::string::npos, paths.out.find("Frames: 5   "));
}

// Outputs that open but cannot be written whole: a full device, and a file-size limit
// that the recording runs into when it is closed.
TEST_F(Boot, OutputsThatCannotBeWrittenWholeAreReported) {
    // /dev/full opens without error, but writes to it fail. Each dump or capture must be reported
    // after the run completes its frames.
    for (const char *var : {"VELL_DUMP_WRAM", "VELL_DUMP_VDP2", "VELL_DUMP_SOUND", "VELL_WAV"}) {
        run_result r = vell({"boot", devices_cue, "5"}, {{var, "/dev/full"}});
        EXPECT_EQ(1, r.code) << var;
        EXPECT_NE(std::string::npos, r.err.find("can't write /dev/full\n")) << var << r.err;
        EXPECT_NE(std::string::npos, r.out.find("Frames: 5   ")) << var;
    }
    const std::string rec = path("limited.rec");
    run_opts o;
    // The program runs under /bin/sh so that prlimit can cap file size at 1024 bytes. With SIGXFSZ
    // ignored, a write past the cap fails with an error instead of killing the process. Under sh
    // -c, $0 is VELL_EXE and "$@" holds the remaining arguments.
    o.exe = "/bin/sh";
    // Files of 1024 bytes at most: 38 whole frames of the 60 fit.
    o.args = {"-c", "trap '' XFSZ; exec prlimit --fsize=1024 \"$0\" \"$@\"", VELL_EXE, "--data",
              data, "--cli", "boot", devices_cue, "60"};
    o.env = {{"VELL_EDITIONS", editions}, {"VELL_RECORD", rec}};
    run_result r = testkit::run(o);
    EXPECT_EQ(1, r.code) << r.err;
    // (1024 - 16) / 26 = 38.7, so 38 whole records fit: 16 + 26 * 38 = 1004 bytes.
    EXPECT_NE(std::string::npos, r.err.find("input recording stopped after 38 frames")) << r.err;
    EXPECT_EQ(16u + 26 * 38, testkit::read_file(rec).size());
}

// The same disc booted on recompiled code and on the interpreter alone: the program
// waits for each frame, so memory, picture and sound come out the same.
TEST_F(Boot, RecompiledRunEqualsInterpretedRun) {
    // prepare builds the recompiled code the first boot uses. The second boot sets VELL_INTERP to
    // stay on the interpreter.
    run_result built = vell({"prepare", devices_cue});
    ASSERT_EQ(0, built.code) << built.out;
    std::map<std::string, std::string> files[2];
    for (int interp = 0; interp < 2; interp++) {
        const std::string tag = interp ? "i" : "r";
        env_list env = {{"VELL_DUMP_WRAM", path("wram" + tag)},
                        {"VELL_DUMP_WRAML", path("wraml" + tag)},
                        {"VELL_WAV", path("wav" + tag)}};
        // VELL_INTERP counts whenever it is present, whatever its value.
        if (interp) env.push_back({"VELL_INTERP", "1"});
        run_result r = vell({"boot", devices_cue, "200", "--screenshot"}, env);
        ASSERT_EQ(0, r.code) << r.err;
        const std::string rep = report_of(r.out);
        if (interp) {
            EXPECT_NE(std::string::npos, r.out.find("(interpreter only)...\n"));
            EXPECT_NE(std::string::npos, rep.find("recompiled entries: 0 ")) << rep;
        } else {
            EXPECT_NE(std::string::npos, r.out.find("(recompiled code + interpreter)...\n"));
            EXPECT_EQ(std::string::npos, rep.find("recompiled entries: 0 ")) << rep;
        }
        for (const char *f : {"wram", "wraml", "wav"})
            files[interp][f] = testkit::read_file(path(f + tag));
        // screenshot.png has a fixed name in logs, so it is read right after each run, before the
        // next run writes it again.
        files[interp]["png"] = testkit::read_file(logs + "/screenshot.png");
    }
    for (const char *f : {"wram", "wraml", "wav", "png"}) {
        EXPECT_FALSE(files[0][f].empty()) << f;
        EXPECT_TRUE(files[0][f] == files[1][f]) << f;
    }
    // The program's own frame counter must reach 200 after 200 frames on recompiled code.
    EXPECT_EQ(200u, be32_at(files[0]["wram"], sym("frame_count") - 0x06000000));
}

TEST_F(Boot, DisasmListsWorkRamWordsAndStopsAtItsEnd) {
    char addr[16];
    // Starts listing at the image's load address.
    snprintf(addr, sizeof addr, "%X", devices().base);
    run_result r = vell({"disasm", devices_cue, addr, "8", "2"});
    ASSERT_EQ(0, r.code) << r.err;
    std::istringstream in(r.out);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const uint32_t a = devices().base + 2 * n;
        char head[32];
        // Each line starts with the address, two spaces, the two instruction bytes in hex and two
        // more spaces. That is 8 + 2 + 4 + 2 = 16 characters, so the mnemonic starts at column 16.
        snprintf(head, sizeof head, "%08X  %02X%02X  ", a, devices().bytes[2 * n],
                 devices().bytes[2 * n + 1]);
        EXPECT_EQ(0u, line.find(head)) << line;
        EXPECT_GT(line.size(), 16u);
        n++;
    }
    EXPECT_EQ(8, n);
    // Against GNU objdump on the same bytes: the same mnemonics.
    const std::string bin = (*dir) / "head.bin";
    ASSERT_TRUE(testkit::write_file(
        bin, std::string(devices().bytes.begin(), devices().bytes.begin() + 16)));
    // objdump reads the first 16 bytes, which are 8 two-byte instructions, as a raw big-endian
    // SH-2 binary.
    std::string od = testkit::shell("sh-elf-objdump -D -b binary -m sh2 -EB '" + bin + "'");
    std::istringstream ours(r.out);
    for (int k = 0; k < 8 && std::getline(ours, line); k++) {
        // Takes the mnemonic up to the first space or tab and lower-cases it to match objdump's
        // spelling.
        std::string mnemonic = line.substr(16, line.find_first_of(" \t", 16) - 16);
        for (char &c : mnemonic) c = char(tolower(c));
        char key[16];
        // objdump prints each offset right-aligned in 4 hex columns followed by ":\t". The leading
        // newline anchors the match to the start of a line.
        snprintf(key, sizeof key, "\n%4x:\t", 2 * k);
        size_t at = od.find(key);
        ASSERT_NE(std::string::npos, at) << od;
        std::string odline = od.substr(at + 1, od.find('\n', at + 1) - at - 1);
        EXPECT_NE(std::string::npos, odline.find("\t" + mnemonic)) << line << " / " << odline;
    }

    // Asked for 10 words from 060FFFF8, disasm stops at the end of high work RAM after four:
    // 060FFFF8, FA, FC and FE.
    run_result end = vell({"disasm", devices_cue, "60FFFF8", "10", "0"});
    ASSERT_EQ(0, end.code);
    auto lines = pipefix::lines_starting(end.out, "060F");
    ASSERT_EQ(4u, lines.size()) << end.out;
    EXPECT_EQ(0u, lines.back().find("060FFFFE  ")) << lines.back();
    EXPECT_EQ(1, vell({"disasm", (*dir) / "nothing.cue", "6004000", "4"}).code);
}

// A call record is three big-endian words, v, out and in, followed by the input bytes. The tests
// put the word count in v, the output size in out and the input byte count in in.
std::string record(uint32_t v, uint32_t out, uint32_t in, const std::string &bytes) {
    std::string r(12, '\0');
    for (int i = 0; i < 4; i++) {
        r[i] = char(v >> (24 - 8 * i));
        r[4 + i] = char(out >> (24 - 8 * i));
        r[8 + i] = char(in >> (24 - 8 * i));
    }
    return r + bytes;
}

TEST_F(Boot, CallRunsARoutineOncePerRecord) {
    const std::string in = path("in"), out = path("out");
    // The inputs include an empty list of words, which gives a record with no input.
    std::vector<std::vector<uint32_t>> inputs = {{1, 2, 3}, {0xDEADBEEF, 0x12345678, 7, 0, 99}, {}};
    std::string file;
    for (const auto &v : inputs) {
        std::string bytes;
        for (uint32_t w : v)
            for (int i = 0; i < 4; i++) bytes += char(w >> (24 - 8 * i));
        file +=
            record(uint32_t(v.size()), 4 * uint32_t(v.size()) + 4, uint32_t(bytes.size()), bytes);
    }
    // This fourth record has 8 output bytes and no input, so four calls run.
    file += record(0, 8, 0, ""); // nothing to transform
    ASSERT_TRUE(testkit::write_file(in, file));
    char addr[16];
    snprintf(addr, sizeof addr, "%X", sym("kit_transform"));
    run_result r = vell({"call", devices_cue, addr, "2", in, out});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ("4 calls\n", r.out);
    std::string res = testkit::read_file(out);
    size_t at = 0;
    for (const auto &v : inputs) {
        // Each result is a 4-byte status followed by that record's output area. Here that is a
        // status of 0, n transformed words and a zero word.
        ASSERT_GE(res.size(), at + 4 + 4 * v.size() + 4);
        EXPECT_EQ(0u, be32_at(res, at));
        const uint32_t n = uint32_t(v.size());
        std::vector<uint32_t> want(n + 1, 0);
        // The expected words come from the same function built for the host.
        kit_transform(v.data(), want.data(), n);
        for (uint32_t i = 0; i < n; i++) EXPECT_EQ(want[i], be32_at(res, at + 4 + 4 * i)) << i;
        EXPECT_EQ(0u, be32_at(res, at + 4 + 4 * n)); // low work RAM was cleared
        at += 4 + 4 * n + 4;
    }
    // The last record adds 12 bytes: a 4-byte status and its 8 output bytes.
    EXPECT_EQ(res.size(), at + 12);

    // A routine that never returns: status 1, then the next record still runs.
    ASSERT_TRUE(testkit::write_file(in, record(0, 4, 0, "") + record(0, 0, 0, "")));
    snprintf(addr, sizeof addr, "%X", sym("kit_spin"));
    r = vell({"call", devices_cue, addr, "0", in, out});
    EXPECT_EQ("2 calls\n", r.out);
    res = testkit::read_file(out);
    ASSERT_EQ(12u, res.size());
    EXPECT_EQ(1u, be32_at(res, 0));
    EXPECT_EQ(1u, be32_at(res, 8));

    // Limits and truncation.
    ASSERT_TRUE(testkit::write_file(in, record(0, 0xC0001, 0, "") + record(0, 0, 0, "")));
    r = vell({"call", devices_cue, addr, "0", in, out});
    EXPECT_EQ("0 calls\n", r.out);
    EXPECT_EQ("record 0 too large\n", r.err);
    ASSERT_TRUE(testkit::write_file(in, record(0, 0, 0x40001, "")));
    r = vell({"call", devices_cue, addr, "0", in, out});
    EXPECT_EQ("record 0 too large\n", r.err);
    ASSERT_TRUE(testkit::write_file(in, record(0, 0, 8, "abc")));
    r = vell({"call", devices_cue, addr, "0", in, out});
    EXPECT_EQ("0 calls\n", r.out);
    r = vell({"call", devices_cue, addr, "0", (*dir) / "none", out});
    EXPECT_EQ(1, r.code);
    // When either file fails to open, the error names both paths.
    EXPECT_EQ("cannot open " + (*dir) / "none" + " or " + out + "\n", r.err);
    // Results that cannot be written: a full device fails the command at once.
    ASSERT_TRUE(testkit::write_file(in, record(0, 0x8000, 0, "") + record(0, 0x8000, 0, "")));
    r = vell({"call", devices_cue, addr, "0", in, "/dev/full"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("can't write /dev/full\n", r.err);
    EXPECT_EQ("", r.out);
}

} // namespace
