// The global option --any-disc, run as the built program: a plain Saturn disc (a
// valid header, no edition of the game) whose 1st read file is the boot tests' kit
// program boot_programs/devices.c, which counts frames for ever. Without the option
// the commands refuse it and name the option; with it they run it as a game of its
// own, built into generated/disc-<12 digits of its data SHA-1>.
#include "disckit.h"
#include "pipeline_fixture.h"
#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testkit::run_opts;
using testkit::run_result;

const char *const TITLE = "PLAIN KIT DISC";
const char *const HINT = "(--any-disc runs it as a plain Saturn disc)";
const char *const LOG_LINE =
    "running \"PLAIN KIT DISC\" as a plain Saturn disc (not Saturn Kravelton)";
const std::string REFUSAL =
    std::string("this is \"") + TITLE + "\", not Saturn Kravelton " + HINT + "\n";
const std::string CHECKING = "progress 0 Checking your disc\n";
const char *const HOMEBREW = VELL_SOURCE_DIR "/../shared/homebrew";

struct AnyDisc : ::testing::Test {
    static testkit::temp_dir *dir;
    static std::string editions, plain_cue, plain_sha1, not_saturn_cue, edition_cue;
    std::string data =
        (*dir) /
        ("data_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));

    // A disc of the kit program with its 1st read file "0" and one audio track.
    static std::string make_disc(const std::string &name, const disckit::header &h,
                                 const std::vector<uint8_t> &program, std::string *sha1) {
        const std::string root = (*dir) / (name + "_root");
        testkit::make_dirs(root);
        testkit::write_file(root + "/0", std::string(program.begin(), program.end()));
        disckit::spec s;
        s.root = root;
        s.hdr = h;
        s.xorriso_args = {"--norock"};
        s.audio = {disckit::audio_track(75)};
        disckit::result r;
        std::string err;
        EXPECT_TRUE(disckit::make_disc(s, (*dir) / name, &r, &err)) << err;
        if (sha1) *sha1 = testkit::shell("sha1sum '" + r.iso + "'").substr(0, 40);
        return r.cue;
    }

    static void SetUpTestSuite() {
        dir = new testkit::temp_dir;
        sh2kit_image devices;
        char msg[256];
        ASSERT_TRUE(sh2kit_load_from(BOOT_KIT_DIR, "devices", &devices, msg, sizeof msg)) << msg;
        disckit::header h;
        h.title = TITLE;
        h.product = "T-55501";
        h.areas = "JTUE";
        h.first_read_addr = devices.base;
        plain_cue = make_disc("plain", h, devices.bytes, &plain_sha1);
        h.saturn = false;
        not_saturn_cue = make_disc("not_saturn", h, devices.bytes, nullptr);

        // An edition of the game, for what the option leaves alone.
        pipefix::disc_options o;
        o.first_read = std::vector<unsigned char>(devices.bytes.begin(), devices.bytes.end());
        pipefix::edition_disc e;
        std::string err;
        ASSERT_TRUE(pipefix::make_disc((*dir) / "edition", "jpn", o, &e, &err)) << err;
        edition_cue = e.cue;
        editions = (*dir) / "editions.txt";
        ASSERT_TRUE(pipefix::write_editions(editions, {e}));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    // vell with the test's data folder and editions file; args start with the global
    // options (or with the command after "--cli").
    run_result vell(std::vector<std::string> args) {
        run_opts o;
        o.args = {"--data", data};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = {{"VELL_EDITIONS", editions}};
        o.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
        return testkit::run(o);
    }
    std::string log() { return testkit::read_file(data + "/logs/vell.log"); }
    std::string plain_id() { return "disc-" + plain_sha1.substr(0, 12); }
};
testkit::temp_dir *AnyDisc::dir;
std::string AnyDisc::editions, AnyDisc::plain_cue, AnyDisc::plain_sha1, AnyDisc::not_saturn_cue,
    AnyDisc::edition_cue;

TEST_F(AnyDisc, RefusalsNameTheOptionOnlyForSaturnDiscs) {
    const std::string missing = (*dir) / "missing.cue";
    struct refusal {
        const char *what;
        std::vector<std::string> args;
        std::string out, err; // exactly
    } cases[] = {
        {"boot", {"--cli", "boot", plain_cue}, "", REFUSAL},
        {"prepare",
         {"--cli", "prepare", plain_cue},
         CHECKING + "This disc can't be used: " + REFUSAL,
         ""},
        {"generate", {"--cli", "generate", plain_cue}, "\n" + REFUSAL, "build failed\n"},
        {"play", {"--play", plain_cue}, "", REFUSAL},
        // disasm and call stay as quiet as they were.
        {"disasm", {"--cli", "disasm", plain_cue, "6004000", "4"}, "", ""},
        {"call", {"--cli", "call", plain_cue, "6004000", "1", missing, missing}, "", ""},
        {"boot, not a Saturn disc",
         {"--cli", "boot", not_saturn_cue},
         "",
         "not a Sega Saturn disc\n"},
        {"boot, not a Saturn disc, with the option",
         {"--any-disc", "--cli", "boot", not_saturn_cue},
         "",
         "not a Sega Saturn disc\n"},
        {"prepare, not a Saturn disc, with the option",
         {"--any-disc", "--cli", "prepare", not_saturn_cue},
         CHECKING + "This disc can't be used: not a Sega Saturn disc\n",
         ""},
        {"play, not a Saturn disc, with the option",
         {"--any-disc", "--play", not_saturn_cue},
         "",
         "not a Sega Saturn disc\n"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        const run_result r = vell(c.args);
        EXPECT_EQ(1, r.code) << r.out << r.err;
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    // The missing image's reason is the reader's, without the hint.
    const run_result r = vell({"--any-disc", "--cli", "boot", missing});
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(std::string::npos, r.err.find(HINT)) << r.err;
    EXPECT_EQ(std::string::npos, log().find("as a plain Saturn disc")) << log();
}

TEST_F(AnyDisc, BootRunsAPlainDiscAndTheLogSaysSo) {
    const run_result r = vell({"--any-disc", "--cli", "boot", plain_cue, "60"});
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_EQ(
        0u, r.out.find(std::string("Booting ") + TITLE + " for 60 frames (interpreter only)...\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nFrames: 60   ")) << r.out;
    EXPECT_NE(std::string::npos, log().find(std::string("[info ] core     ") + LOG_LINE + "\n"))
        << log();

    // An edition stays itself under the option.
    const run_result e = vell({"--any-disc", "--cli", "boot", edition_cue, "5"});
    ASSERT_EQ(0, e.code) << e.err;
    EXPECT_EQ(0u, e.out.find("Booting Saturn Kravelton (Japan) for 5 frames")) << e.out;
    EXPECT_EQ(std::string::npos, log().find("as a plain Saturn disc")) << log();
}

TEST_F(AnyDisc, PrepareBuildsItsOwnFolderAndBootLoadsTheModule) {
    const run_result p = vell({"--any-disc", "--cli", "prepare", plain_cue});
    ASSERT_EQ(0, p.code) << p.out << p.err;
    std::string progress;
    for (const std::string &l : pipefix::lines_starting(p.out, "progress ")) progress += l + "\n";
    EXPECT_EQ(CHECKING +
                  "progress 0.02 Reading your disc\n"
                  "progress 0.05 Finding the game's code (part 1 of 1)\n"
                  "progress 0.29 Recompiling code (part 1 of 1)\n"
                  "progress 0.53 Recompiling code (part 1 of 1)\n"
                  "progress 0.86 Copying the recompilation to your PC\n"
                  "progress 0.95 Finishing up\n"
                  "progress 1 Ready to play: " +
                  TITLE + "\n",
              progress);

    // One module, the 1st read file, in the folder named after the data digest.
    const std::string g = data + "/generated/" + plain_id();
    EXPECT_TRUE(testkit::exists(g + "/boot.so"));
    const std::string stamp = testkit::read_file(g + "/build.stamp");
    const size_t modules = stamp.find("disc " + plain_sha1 + "\nmodule boot ");
    EXPECT_NE(std::string::npos, modules) << stamp;
    EXPECT_EQ(std::string::npos, stamp.find("\nmodule ", modules + 46)) << stamp;
    EXPECT_TRUE(testkit::exists(g + "/disc/" + plain_id() + ".cue"));
    EXPECT_EQ(plain_id() + "\n", testkit::read_file(data + "/prepared.txt"));

    const run_result b = vell({"--any-disc", "--cli", "boot", plain_cue, "60"});
    ASSERT_EQ(0, b.code) << b.err;
    EXPECT_EQ(0u, b.out.find(std::string("Booting ") + TITLE +
                             " for 60 frames (recompiled code + interpreter)...\n"))
        << b.out;
    EXPECT_NE(std::string::npos, log().find("loaded recompiled module boot: ")) << log();
    EXPECT_NE(std::string::npos, log().find(LOG_LINE)) << log();

    // Prepared last, it is found again through its own copy, a plain disc too.
    const run_result again = vell({"--any-disc", "--cli", "prepare"});
    ASSERT_EQ(0, again.code) << again.out;
    EXPECT_EQ(CHECKING + "progress 1 Already built\nprogress 1 Ready to play: " + TITLE + "\n",
              again.out);
    const run_result refused = vell({"--cli", "prepare"});
    EXPECT_EQ(1, refused.code);
    EXPECT_NE(std::string::npos, refused.out.find(REFUSAL)) << refused.out;
}

TEST_F(AnyDisc, AnalyseWritesItsReportsUnderItsId) {
    const run_result a = vell({"--any-disc", "--cli", "analyse", plain_cue});
    ASSERT_EQ(0, a.code) << a.err;
    EXPECT_EQ(0u, a.out.find(std::string(TITLE) + " (T-55501 V1.000), 1 module(s)\n")) << a.out;
    EXPECT_TRUE(testkit::exists(data + "/analysis/" + plain_id() + "/boot/functions.txt"));
    // Without the option a disc of no edition is analysed under its product number.
    const run_result b = vell({"--cli", "analyse", plain_cue});
    ASSERT_EQ(0, b.code) << b.err;
    EXPECT_TRUE(testkit::exists(data + "/analysis/T-55501/boot/functions.txt"));
}

// A real homebrew program, built with the libraries Saturn software uses: what it
// shows is not checked here, only that it runs under the option.
TEST_F(AnyDisc, HomebrewSaveCopierBootsForSixtyFrames) {
    const std::string cue = std::string(HOMEBREW) + "/savecopier/savecopier.cue";
    if (!testkit::exists(cue))
        GTEST_SKIP() << "needs the homebrew discs in ../shared/homebrew beside the project";
    const run_result r = vell({"--any-disc", "--cli", "boot", cue, "60"});
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(" for 60 frames (")) << r.out;
    EXPECT_NE(std::string::npos, log().find("as a plain Saturn disc (not Saturn Kravelton)"));
}

} // namespace
