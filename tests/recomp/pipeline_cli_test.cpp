// The generate and prepare commands on synthetic edition-like discs, run as the
// built program, the way the outside launcher runs them.
#include "pipeline_fixture.h"
#include "recomp/cg.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testkit::run_opts;
using testkit::run_result;

// The edition's display name and folder slug. The built game goes in data/generated/<slug>, and
// the disc copy is named after the display name.
const char *const USA_NAME = "Saturn Kravelton (USA)";
const char *const USA_SLUG = "saturn-kravelton-usa";

// Each test gets its own temporary folder for the data folder and the editions file. Discs
// accumulate in discs, and the editions file is rewritten after each one, so every disc made so
// far stays listed.
struct Prepare : ::testing::Test {
    testkit::temp_dir dir;
    std::string data = dir / "data";
    std::string editions = dir / "editions.txt";
    std::vector<pipefix::edition_disc> discs;

    // The source folder name adds the disc count to the id, e.g. src_usa0 then src_usa1, so two
    // discs of one edition never share a folder. Failures are EXPECTs, so the test goes on with
    // whatever make_disc left in d.
    pipefix::edition_disc add_disc(const std::string &id, pipefix::disc_options o = {}) {
        pipefix::edition_disc d;
        std::string err;
        EXPECT_TRUE(
            pipefix::make_disc(dir / ("src_" + id + std::to_string(discs.size())), id, o, &d, &err))
            << err;
        discs.push_back(d);
        EXPECT_TRUE(pipefix::write_editions(editions, discs));
        return d;
    }
    // The data folder and --cli always come before the test's own arguments. VELL_EDITIONS makes
    // the program read this fixture's editions file.
    run_result vell(std::vector<std::string> args) {
        run_opts o;
        o.args = {"--data", data, "--cli"};
        o.args.insert(o.args.end(), args.begin(), args.end());
        o.env = {{"VELL_EDITIONS", editions}};
        return testkit::run(o);
    }
    std::string game_dir(const std::string &slug) { return data + "/generated/" + slug; }
    // Only the "progress " lines are kept, each ending in a newline, so a whole progress sequence
    // compares as one string whatever else the program prints.
    std::string progress(const run_result &r) {
        std::string all;
        for (const std::string &l : pipefix::lines_starting(r.out, "progress ")) all += l + "\n";
        return all;
    }
};

TEST_F(Prepare, UsaLikeDiscBuildsThreeModulesCopiesTheDataAndStampsTheBuild) {
    auto disc = add_disc("usa");
    run_result r = vell({"prepare", disc.cue});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    // Each of the three modules gets one Finding step and two Recompiling steps. The fractions are
    // compared exactly, so any change to how progress is weighted must change this string.
    EXPECT_EQ("progress 0 Checking your disc\n"
              "progress 0.02 Reading your disc\n"
              "progress 0.05 Finding the game's code (part 1 of 3)\n"
              "progress 0.13 Recompiling code (part 1 of 3)\n"
              "progress 0.21 Recompiling code (part 1 of 3)\n"
              "progress 0.32 Finding the game's code (part 2 of 3)\n"
              "progress 0.40 Recompiling code (part 2 of 3)\n"
              "progress 0.48 Recompiling code (part 2 of 3)\n"
              "progress 0.58 Finding the game's code (part 3 of 3)\n"
              "progress 0.66 Recompiling code (part 3 of 3)\n"
              "progress 0.74 Recompiling code (part 3 of 3)\n"
              "progress 0.86 Copying the recompilation to your PC\n"
              "progress 0.95 Finishing up\n"
              "progress 1 Ready to play: Saturn Kravelton (USA)\n",
              progress(r));
    // Each module leaves a shared object, a generated file list in its own folder, and a compile
    // log.
    std::string g = game_dir(USA_SLUG);
    for (const char *m : {"boot", "kernel", "fld_knl"}) {
        EXPECT_TRUE(testkit::exists(g + "/" + m + ".so")) << m;
        EXPECT_TRUE(testkit::exists(g + "/" + m + "/gen_" + m + ".files")) << m;
        EXPECT_TRUE(testkit::exists(g + "/" + m + ".compile.log")) << m;
    }
    EXPECT_TRUE(testkit::exists(g + "/vell_prelude.c"));
    // Each expected line holds the module name, the byte size of its .so and the hex digest, which
    // is the first 40 characters of sha1sum's output.
    std::string modules;
    for (const char *m : {"boot", "kernel", "fld_knl"}) {
        std::string so = g + "/" + m + ".so";
        modules += std::string("module ") + m + " " +
                   std::to_string(testkit::read_file(so).size()) + " " +
                   testkit::shell("sha1sum '" + so + "'").substr(0, 40) + "\n";
    }
    // The stamp holds the program version, CG_VERSION, the disc's SHA-1, and one module line each
    // for boot, kernel and fld_knl. prepared.txt records the edition id, not the slug.
    EXPECT_EQ("vell 0.2.0\ncodegen " + std::to_string(CG_VERSION) + "\ndisc " + disc.sha1 + "\n" +
                  modules,
              testkit::read_file(g + "/build.stamp"));
    EXPECT_EQ("usa\n", testkit::read_file(data + "/prepared.txt"));

    // The copy is an ISO+WAV set of the same disc.
    std::string copy = g + "/disc/" + USA_NAME + ".cue";
    ASSERT_TRUE(testkit::exists(copy));
    // identify must report the copy as supported with the original disc's SHA-1, and its cue must
    // name WAVE tracks.
    run_result id = vell({"identify", copy});
    EXPECT_NE(std::string::npos, id.out.find("supported")) << id.out;
    EXPECT_NE(std::string::npos, id.out.find(disc.sha1)) << id.out;
    EXPECT_NE(std::string::npos, testkit::read_file(copy).find("WAVE"));

    // Built and current: nothing is done again.
    r = vell({"prepare", "--game=" + disc.cue});
    // Given as --game=<cue>, the current build is found at once: three lines with no Reading step.
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_EQ("progress 0 Checking your disc\n"
              "progress 1 Already built\n"
              "progress 1 Ready to play: Saturn Kravelton (USA)\n",
              r.out);
}

TEST_F(Prepare, StaleStampRebuildsAndNoImageRebuildsFromTheCopy) {
    auto disc = add_disc("usa");
    ASSERT_EQ(0, vell({"prepare", disc.cue}).code);
    std::string g = game_dir(USA_SLUG);
    // A stamp of another program version makes the game stale.
    ASSERT_TRUE(testkit::write_file(g + "/build.stamp", "vell 0.1.0\ncodegen " +
                                                            std::to_string(CG_VERSION) + "\ndisc " +
                                                            disc.sha1 + "\n"));
    // With no disc argument, the rebuild must work from the earlier build. The Reading step shows
    // that it rebuilt rather than reusing the stale build.
    run_result r = vell({"prepare"});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_NE(std::string::npos, r.out.find("progress 0.02 Reading your disc")) << r.out;
    // A find result of 0 means the new stamp starts with the current version lines followed
    // directly by the first module line.
    EXPECT_EQ(0u, testkit::read_file(g + "/build.stamp")
                      .find("vell 0.2.0\ncodegen " + std::to_string(CG_VERSION) + "\ndisc " +
                            disc.sha1 + "\nmodule boot "));
    // A corrupted stamp, and the image given as "--game <image>".
    ASSERT_TRUE(testkit::write_file(g + "/build.stamp", std::string(300, '\xFF')));
    // 300 bytes of 0xFF are no valid stamp, so this run must rebuild too. The image is given as a
    // separate argument after --game.
    r = vell({"prepare", "--game", disc.cue});
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Reading your disc"));
}

// A damaged build is not taken as current: a deleted module and a corrupted one
// (same size, other bytes) are both built again.
TEST_F(Prepare, DeletedOrCorruptedModuleIsBuiltAgain) {
    auto disc = add_disc("usa");
    ASSERT_EQ(0, vell({"prepare", disc.cue}).code);
    std::string g = game_dir(USA_SLUG);
    // Rebuilds are compared to these bytes, so the build must be byte-for-byte repeatable.
    const std::string built_kernel = testkit::read_file(g + "/kernel.so");
    // The build is confirmed current before it is damaged, so the later rebuilds are known to come
    // from the damage.
    ASSERT_NE(std::string::npos, vell({"prepare", disc.cue}).out.find("Already built"));
    std::remove((g + "/kernel.so").c_str());
    run_result r = vell({"prepare", disc.cue});
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Already built")) << r.out;
    EXPECT_TRUE(testkit::read_file(g + "/kernel.so") == built_kernel);

    std::string bad = built_kernel;
    // Flipping bits in the middle byte keeps the file size, so only a check of the contents can
    // tell this module from the built one.
    bad[bad.size() / 2] ^= 0x55;
    ASSERT_TRUE(testkit::write_file(g + "/kernel.so", bad));
    r = vell({"prepare", disc.cue});
    ASSERT_EQ(0, r.code) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Already built")) << r.out;
    EXPECT_TRUE(testkit::read_file(g + "/kernel.so") == built_kernel);
    // After the repair the build is current again.
    EXPECT_NE(std::string::npos, vell({"prepare", disc.cue}).out.find("Already built"));
}

// Variants 0, 1 and 2 add that many bytes to the first-read file, so the three discs differ and
// get different SHA-1 lines in the editions file.
TEST_F(Prepare, EditionsWithOneModuleUseTheirOwnFolderAndName) {
    struct {
        const char *id, *name, *slug;
        int variant;
    } cases[] = {{"eur", "Saturn Kravelton (Europe)", "saturn-kravelton-europe", 0},
                 {"jpn", "Saturn Kravelton (Japan)", "saturn-kravelton-japan", 1},
                 {"jdemo", "Saturn Kravelton (Japan) (Demo)", "saturn-kravelton-japan-demo", 2}};
    for (auto &c : cases) {
        pipefix::disc_options o;
        o.variant = c.variant;
        auto disc = add_disc(c.id, o);
        run_result r = vell({"prepare", disc.cue});
        ASSERT_EQ(0, r.code) << c.id << r.out << r.err;
        // With one module, its Finding step starts at 0.05 and its Recompiling step reaches 0.53.
        EXPECT_NE(std::string::npos,
                  r.out.find("progress 0.05 Finding the game's code (part 1 of 1)"));
        EXPECT_NE(std::string::npos, r.out.find("progress 0.53 Recompiling code (part 1 of 1)"));
        EXPECT_NE(std::string::npos, r.out.find(std::string("Ready to play: ") + c.name));
        std::string g = game_dir(c.slug);
        EXPECT_TRUE(testkit::exists(g + "/kernel.so")) << c.id;
        EXPECT_FALSE(testkit::exists(g + "/boot.so")) << c.id;
        EXPECT_TRUE(testkit::exists(g + "/disc/" + c.name + ".cue")) << c.id;
        // Each successful prepare overwrites prepared.txt with the latest edition alone.
        EXPECT_EQ(std::string(c.id) + "\n", testkit::read_file(data + "/prepared.txt"));
    }
}

TEST_F(Prepare, ModuleThatFailsToCompileLeavesNoStamp) {
    auto disc = add_disc("usa");
    std::string g = game_dir(USA_SLUG);
    // The compiler cannot write this module's shared object.
    testkit::make_dirs(g + "/fld_knl.so/blocked");
    // A folder sits where fld_knl.so must go, so only that module's compile fails.
    run_result r = vell({"prepare", disc.cue});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos,
              r.out.find("Recompiling failed: 1 of 3 modules failed to build: compiling fld_knl "
                         "failed: "))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("The full log is in " + data + "/logs")) << r.out;
    // The failed run leaves no stamp, no prepared record and no disc copy, so nothing looks built.
    EXPECT_FALSE(testkit::exists(g + "/build.stamp"));
    EXPECT_FALSE(testkit::exists(data + "/prepared.txt"));
    EXPECT_FALSE(testkit::exists(g + "/disc/" + std::string(USA_NAME) + ".cue"));
}

// A failed build of a second disc keeps the pointer to the first, complete build.
TEST_F(Prepare, FailedBuildOfAnotherDiscKeepsTheLastPreparedGame) {
    auto usa = add_disc("usa");
    ASSERT_EQ(0, vell({"prepare", usa.cue}).code);
    pipefix::disc_options o;
    o.variant = 1;
    auto eur = add_disc("eur", o);
    // Only the second disc's kernel is blocked; the first build stays untouched.
    testkit::make_dirs(game_dir("saturn-kravelton-europe") + "/kernel.so/blocked");
    run_result r = vell({"prepare", eur.cue});
    ASSERT_EQ(1, r.code) << r.out;
    EXPECT_EQ("usa\n", testkit::read_file(data + "/prepared.txt"));
    // A plain prepare falls back to the USA build, which is still current.
    r = vell({"prepare"});
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_EQ("progress 0 Checking your disc\nprogress 1 Already built\n"
              "progress 1 Ready to play: Saturn Kravelton (USA)\n",
              r.out);
}

TEST_F(Prepare, MissingModuleFileFailsThatModule) {
    pipefix::disc_options o;
    o.without_fld_knl = true;
    // This option deletes FLD_KNL.BIN from the disc tree before the image is made.
    auto disc = add_disc("usa", o);
    run_result r = vell({"prepare", disc.cue});
    EXPECT_EQ(1, r.code);
    // The detailed reason goes to stderr, while stdout only points to vell.log.
    EXPECT_NE(std::string::npos, r.err.find("fld_knl: /FLD_KNL.BIN not found on the disc"))
        << r.err;
    EXPECT_NE(std::string::npos,
              r.out.find("Recompiling failed: 1 of 3 modules failed to build: see vell.log"))
        << r.out;
    EXPECT_FALSE(testkit::exists(game_dir(USA_SLUG) + "/build.stamp"));
}

TEST_F(Prepare, UnsupportedDiscsAndMissingImages) {
    // A disc nobody listed in the editions file.
    auto disc = add_disc("usa");
    // Emptying the editions file makes the disc unknown, though it is still a valid image.
    ASSERT_TRUE(testkit::write_file(editions, "# nothing\n"));
    run_result r = vell({"prepare", disc.cue});
    EXPECT_EQ(1, r.code);
    // The refusal must come straight after the first progress line.
    EXPECT_EQ(0u, r.out.find("progress 0 Checking your disc\nThis disc can't be used: ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("isn't supported yet")) << r.out;
    // A file that is no disc at all.
    ASSERT_TRUE(testkit::write_file(dir / "junk.cue", "FILE \"nothing.bin\" BINARY\n"));
    // The cue names a bin file that does not exist.
    r = vell({"prepare", dir / "junk.cue"});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.out.find("This disc can't be used: ")) << r.out;
    // No image and no earlier build.
    r = vell({"prepare"});
    EXPECT_EQ(1, r.code);
    EXPECT_EQ("progress 0 Checking your disc\nNo disc was given, and there's no earlier build to "
              "build again from. Pick your disc.\n",
              r.out);
    // An earlier build naming an edition that does not exist.
    testkit::make_dirs(data);
    ASSERT_TRUE(testkit::write_file(data + "/prepared.txt", "saturn-kravelton-usa\n"));
    // An empty --game= counts as no disc. prepared.txt holds a slug that matches no edition id, so
    // no earlier build is found either.
    r = vell({"prepare", "--game="});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.out.find("No disc was given")) << r.out;
}

TEST_F(Prepare, UnwritableBuiltGamesFolder) {
    auto disc = add_disc("usa");
    testkit::make_dirs(data);
    // A plain file sits where the generated folder must be, so all three modules fail.
    ASSERT_TRUE(testkit::write_file(data + "/generated", "a file where the folder should be"));
    run_result r = vell({"prepare", disc.cue});
    EXPECT_EQ(1, r.code);
    EXPECT_NE(std::string::npos, r.out.find("Recompiling failed: 3 of 3 modules failed to build: "))
        << r.out;
    EXPECT_FALSE(testkit::exists(data + "/prepared.txt"));
}

// The disk fills up while the game data is copied: the writes of the copy fail
// (a file size limit stands in for the full disk).
TEST_F(Prepare, FullDiskDuringTheCopyLeavesNothingThatLooksBuilt) {
    auto disc = add_disc("usa");
    int status = 0;
    // The shell sets the file size limit for the program alone. Ignoring XFSZ makes writes past
    // the limit fail with an error instead of killing the process.
    std::string cmd = "trap '' XFSZ; ulimit -f 600; VELL_EDITIONS='" + editions + "' '" + VELL_EXE +
                      "' --data '" + data + "' --cli prepare '" + disc.cue + "'";
    // stderr is discarded here, so the checks below read stdout only.
    std::string out = testkit::shell(cmd + " 2>/dev/null", &status);
    EXPECT_NE(0, status);
    EXPECT_NE(std::string::npos,
              out.find("Recompiling failed: 1 of 3 modules failed to build: copying the game data "
                       "failed"))
        << out;
    std::string g = game_dir(USA_SLUG);
    // The kernel was built, so the failure comes from the copy step rather than from compiling.
    EXPECT_TRUE(testkit::exists(g + "/kernel.so")) << out;
    EXPECT_FALSE(testkit::exists(g + "/build.stamp"));
    EXPECT_FALSE(testkit::exists(g + "/disc/" + std::string(USA_NAME) + ".cue"));
    EXPECT_FALSE(testkit::exists(data + "/prepared.txt"));
    // The real write error, and no partial copy left behind.
    EXPECT_NE(std::string::npos, out.find(": File too large")) << out;
    // ls -A prints nothing whether the disc folder is missing or empty.
    EXPECT_EQ("", testkit::shell("ls -A '" + g + "/disc' 2>/dev/null"));
}

// Two prepare runs of one disc started together: one builds, the other waits for
// it and finds the game built; both end well, with a complete build.
TEST_F(Prepare, TwoRunsAtOnceOneBuildsTheOtherWaits) {
    auto disc = add_disc("usa");
    const std::string one = "VELL_EDITIONS='" + editions + "' '" + VELL_EXE + "' --data '" + data +
                            "' --cli prepare '" + disc.cue + "'";
    // Both runs start in background subshells, each writing its output and exit code to its own
    // files; wait returns once both are done.
    testkit::shell("(" + one + " > '" + dir / "out1" + "' 2>&1; echo $? > '" + dir / "rc1" +
                   "') & (" + one + " > '" + dir / "out2" + "' 2>&1; echo $? > '" + dir / "rc2" +
                   "') & wait");
    const std::string out[2] = {testkit::read_file(dir / "out1"), testkit::read_file(dir / "out2")};
    EXPECT_EQ("0\n", testkit::read_file(dir / "rc1")) << out[0];
    EXPECT_EQ("0\n", testkit::read_file(dir / "rc2")) << out[1];
    // The second normally waits (its check is quick, the build is not); should it
    // come late, it finds the build done without waiting.
    int built = 0, found_built = 0;
    for (const std::string &o : out) {
        EXPECT_NE(std::string::npos, o.find("progress 1 Ready to play: Saturn Kravelton (USA)\n"))
            << o;
        // "Finishing up" appears only in a run that built the game, and "Already built" only in a
        // run that found it built.
        if (o.find("progress 0.95 Finishing up\n") != std::string::npos) built++;
        if (o.find("progress 1 Already built\n") != std::string::npos) found_built++;
    }
    // Exactly one of each shows that the two runs never built at the same time.
    EXPECT_EQ(1, built) << out[0] << "\n----\n" << out[1];
    EXPECT_EQ(1, found_built) << out[0] << "\n----\n" << out[1];
    // The build is whole: the next prepare finds it current.
    EXPECT_NE(std::string::npos, vell({"prepare", disc.cue}).out.find("progress 1 Already built"));
}

// Ctrl-C during prepare, at several stages: the run ends with 130 and "interrupted"
// in the log, and nothing half-built is presented as built; a plain prepare
// afterwards still finds the earlier, complete build.
TEST_F(Prepare, InterruptedPrepareLeavesNoHalfBuiltGame) {
    // The Europe edition is prepared first, so prepared.txt must still say "eur" after every
    // interrupted run.
    auto eur = add_disc("eur");
    ASSERT_EQ(0, vell({"prepare", eur.cue}).code);
    pipefix::disc_options o;
    o.variant = 1;
    auto usa = add_disc("usa", o);
    const std::string g = game_dir(USA_SLUG);
    // The interrupt points are the first Finding step, the first Recompiling step of part 2, the
    // last Recompiling step and the copy.
    const char *after[] = {"progress 0.05 ", "progress 0.40 ", "progress 0.74 ", "progress 0.86 "};
    int interrupted = 0;
    for (const char *when : after) {
        SCOPED_TRACE(when);
        // The USA game folder is removed so that every round starts a full build.
        testkit::shell("rm -rf '" + g + "'");
        run_opts r;
        r.args = {"--data", data, "--cli", "prepare", usa.cue};
        r.env = {{"VELL_EDITIONS", editions}};
        const std::string out = dir / "out";
        int pid = testkit::start(r, out);
        // The loop polls up to 20000 times, a millisecond apart, for the stage's line, then sends
        // SIGINT whether it appeared or not.
        for (int i = 0; i < 20000 && testkit::read_file(out).find(when) == std::string::npos; i++)
            usleep(1000);
        kill(pid, SIGINT);
        const int code = testkit::finish(pid);
        const std::string text = testkit::read_file(out);
        // A run that finished before the signal must have left a complete build.
        if (code == 0) { // done before the signal came
            EXPECT_TRUE(testkit::exists(g + "/build.stamp"));
            continue;
        }
        // 130 is the shell's 128 plus SIGINT's number 2.
        EXPECT_EQ(130, code) << text;
        EXPECT_NE(std::string::npos, text.find("Recompiling was interrupted\n")) << text;
        EXPECT_NE(std::string::npos,
                  testkit::read_file(data + "/logs/vell.log").find("core     interrupted\n"));
        EXPECT_FALSE(testkit::exists(g + "/build.stamp"));
        EXPECT_EQ("", testkit::shell("ls -A '" + g + "/disc' 2>/dev/null")) << "no partial copy";
        EXPECT_EQ("eur\n", testkit::read_file(data + "/prepared.txt"));
        interrupted++;
    }
    // At least one round must really have been interrupted, or the test proved nothing.
    EXPECT_GT(interrupted, 0);
    run_result r = vell({"prepare"});
    EXPECT_EQ(0, r.code) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Ready to play: Saturn Kravelton (Europe)")) << r.out;
}

TEST_F(Prepare, GeneratePrintsEachModuleAndTheResult) {
    auto disc = add_disc("usa");
    run_result r = vell({"generate", disc.cue});
    ASSERT_EQ(0, r.code) << r.out << r.err;
    for (const char *m : {"boot:\n", "kernel:\n", "fld_knl:\n"})
        EXPECT_NE(std::string::npos, r.out.find(m)) << m;
    EXPECT_NE(std::string::npos, r.out.find("  kernel: /TALUN/0KRNL.BIN, ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" instructions, ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("  calls: ")) << r.out;
    // generate prints one block per module, then a summary naming the output folder.
    EXPECT_NE(std::string::npos, r.out.find("\nBuilt 3 module(s): ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("-> " + game_dir(USA_SLUG) + "\n")) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("It is derived from your disc: keep it local, never commit it.\n"));
    // Not recorded as prepared.
    EXPECT_FALSE(testkit::exists(data + "/prepared.txt"));

    ASSERT_TRUE(testkit::write_file(editions, "# nothing\n"));
    r = vell({"generate", disc.cue});
    EXPECT_EQ(1, r.code);
    // The last 13 characters of stderr must be exactly "build failed" and its newline.
    EXPECT_EQ("build failed\n", r.err.substr(r.err.size() - 13));
}

} // namespace
