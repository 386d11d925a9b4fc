// The build pipeline in the process: built-game folders, stamps, the folder of the
// older layout, the last prepared game, the progress stages, and loading the built
// modules into a machine.
#include "recomp/pipeline.h"
#include "recomp/cg.h"

#include "app/cli_prepare.h"
#include "app/paths.h"
#include "disc/identify.h"
#include "pipeline_fixture.h"
#include "saturn/saturn.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const game_version *row(const char *id) {
    for (const game_version &g : GAME_VERSIONS)
        if (strcmp(g.id, id) == 0) return &g;
    return nullptr;
}

const char *const SHA = "0123456789abcdef0123456789abcdef01234567";

struct Pipeline : ::testing::Test {
    testkit::temp_dir dir;
    std::string data = dir / "data";
    std::string built = data + "/generated";
    void SetUp() override { ASSERT_TRUE(paths_init(false, data.c_str())); }
    void TearDown() override { editions_load(nullptr); }

    disc_id supported(const char *id, const char *sha = SHA) {
        disc_id d{};
        d.status = ID_SUPPORTED;
        d.game = row(id);
        snprintf(d.data_sha1, sizeof d.data_sha1, "%s", sha);
        return d;
    }
    // A built game as far as the questions about it go: a stamp, a shared object
    // per module and a disc copy.
    void fake_build(const char *id, const std::string &stamp) {
        const game_version *g = row(id);
        std::string folder = built + "/" + g->slug;
        testkit::make_dirs(folder + "/disc");
        ASSERT_TRUE(testkit::write_file(folder + "/build.stamp", stamp));
        ASSERT_TRUE(testkit::write_file(folder + "/disc/" + g->name + ".cue", "cue"));
        for (int i = 0; i < g->module_count; i++)
            ASSERT_TRUE(testkit::write_file(folder + "/" + g->modules[i].name + ".so",
                                            std::string("so of ") + g->modules[i].name));
    }
    // The module lines a build of the usa fake writes, from sha1sum.
    std::string usa_module_lines() {
        std::string lines;
        for (const char *m : {"boot", "kernel", "fld_knl"}) {
            std::string so = built + "/saturn-kravelton-usa/" + m + ".so";
            lines += std::string("module ") + m + " " + std::to_string(6 + strlen(m)) + " " +
                     testkit::shell("sha1sum '" + so + "'").substr(0, 40) + "\n";
        }
        return lines;
    }
};

TEST_F(Pipeline, GameFolderIsNamedAfterTheSlug) {
    char buf[1024];
    ASSERT_TRUE(launcher_game_dir(row("jdemo"), buf));
    EXPECT_EQ(built + "/saturn-kravelton-japan-demo", std::string(buf));
}

TEST_F(Pipeline, FolderOfTheOlderLayoutIsRenamed) {
    testkit::make_dirs(built + "/eur/kernel");
    ASSERT_TRUE(testkit::write_file(built + "/eur/kernel.so", "so"));
    char buf[1024];
    ASSERT_TRUE(launcher_game_dir(row("eur"), buf));
    EXPECT_EQ("so", testkit::read_file(built + "/saturn-kravelton-europe/kernel.so"));
    EXPECT_FALSE(testkit::exists(built + "/eur"));
    // With both present the new one wins and the old one stays.
    testkit::make_dirs(built + "/eur");
    ASSERT_TRUE(launcher_game_dir(row("eur"), buf));
    EXPECT_TRUE(testkit::exists(built + "/eur"));
}

TEST_F(Pipeline, StampIsExactlyVersionGeneratorAndDisc) {
    disc_id d = supported("usa");
    char text[256];
    ASSERT_TRUE(launcher_stamp_text(&d, text, sizeof text));
    EXPECT_EQ(std::string("vell 0.2.0\ncodegen " + std::to_string(CG_VERSION) + "\ndisc ") + SHA +
                  "\n",
              text);
    d.data_sha1[0] = 0;
    EXPECT_FALSE(launcher_stamp_text(&d, text, sizeof text));
}

TEST_F(Pipeline, CurrentOnlyWithThisProgramsStampAndTheCopy) {
    fake_build("usa", "");
    const std::string head =
        std::string("vell 0.2.0\ncodegen " + std::to_string(CG_VERSION) + "\ndisc ") + SHA + "\n";
    const std::string good = head + usa_module_lines();
    struct {
        const char *what;
        std::string stamp;
        bool current;
    } cases[] = {
        {"exact", good, true},
        {"without the last newline", good.substr(0, good.size() - 1), false},
        {"with a byte more", good + "\n", false},
        {"another program version",
         "vell 0.1.9\ncodegen " + std::to_string(CG_VERSION) + "\ndisc " + std::string(SHA) + "\n",
         false},
        {"another generator", "vell 0.2.0\ncodegen 4\ndisc " + std::string(SHA) + "\n", false},
        {"another disc",
         "vell 0.2.0\ncodegen " + std::to_string(CG_VERSION) + "\ndisc " + std::string(40, 'f') +
             "\n",
         false},
        {"empty", "", false},
        {"garbage", std::string(500, '\x01'), false},
        {"without the modules", head, false},
    };
    for (auto &c : cases) {
        fake_build("usa", c.stamp);
        disc_id d = supported("usa");
        EXPECT_EQ(c.current, launcher_build_current(&d)) << c.what;
    }
    fake_build("usa", good);
    disc_id d = supported("usa");
    std::remove((built + "/saturn-kravelton-usa/disc/Saturn Kravelton (USA).cue").c_str());
    EXPECT_FALSE(launcher_build_current(&d)) << "no copy of the disc";
    // A module deleted, or changed with its size kept, makes the build stale.
    const std::string kernel = built + "/saturn-kravelton-usa/kernel.so";
    fake_build("usa", good);
    d = supported("usa");
    ASSERT_TRUE(launcher_build_current(&d));
    std::remove(kernel.c_str());
    EXPECT_FALSE(launcher_build_current(&d)) << "a module deleted";
    fake_build("usa", good);
    ASSERT_TRUE(testkit::write_file(kernel, "so of kernal"));
    EXPECT_FALSE(launcher_build_current(&d)) << "a module changed";
    d = supported("usa");
    d.status = ID_BAD_IMAGE;
    EXPECT_FALSE(launcher_build_current(&d));
}

TEST_F(Pipeline, PreparedImageFollowsPreparedTxt) {
    fake_build("jpn", "x");
    char buf[1024];
    struct {
        const char *text;
        bool found;
    } cases[] = {{"jpn\n", true},  {"jpn\r\n", true}, {"jpn", true},   {"jdemo\n", false},
                 {"JPN\n", false}, {"\n", false},     {"xyz\n", false}};
    for (auto &c : cases) {
        ASSERT_TRUE(testkit::write_file(data + "/prepared.txt", c.text));
        EXPECT_EQ(c.found, launcher_prepared_image(buf, sizeof buf)) << c.text;
        if (c.found) {
            EXPECT_EQ(built + "/saturn-kravelton-japan/disc/Saturn Kravelton (Japan).cue",
                      std::string(buf));
        }
    }
    std::remove((data + "/prepared.txt").c_str());
    EXPECT_FALSE(launcher_prepared_image(buf, sizeof buf));
}

struct stage_call {
    int stage, index, count;
};
std::vector<stage_call> g_stages;
void record_stage(int stage, int index, int count, void *user) {
    EXPECT_EQ(&g_stages, user);
    g_stages.push_back({stage, index, count});
}

TEST_F(Pipeline, BuildReportsEveryStageAndItsModulesLoadIntoAMachine) {
    pipefix::edition_disc disc;
    std::string err;
    ASSERT_TRUE(pipefix::make_disc(dir / "src", "usa", {}, &disc, &err)) << err;
    ASSERT_TRUE(pipefix::write_editions(dir / "editions.txt", {disc}));
    ASSERT_GE(editions_load((dir / "editions.txt").c_str()), 1);

    g_stages.clear();
    launcher_set_build_progress(record_stage, &g_stages);
    char msg[512];
    bool ok = launcher_build(disc.cue.c_str(), false, msg, sizeof msg);
    launcher_set_build_progress(nullptr, nullptr);
    ASSERT_TRUE(ok) << msg;
    EXPECT_EQ(0u, std::string(msg).find("Built 3 module(s): ")) << msg;

    const stage_call want[] = {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {3, 0, 3}, {1, 1, 3},
                               {2, 1, 3}, {3, 1, 3}, {1, 2, 3}, {2, 2, 3}, {3, 2, 3},
                               {4, 3, 3}, {5, 3, 3}, {6, 3, 3}};
    ASSERT_EQ(std::size(want), g_stages.size());
    for (size_t i = 0; i < g_stages.size(); i++) {
        EXPECT_EQ(want[i].stage, g_stages[i].stage) << i;
        EXPECT_EQ(want[i].index, g_stages[i].index) << i;
        EXPECT_EQ(want[i].count, g_stages[i].count) << i;
    }

    auto id = std::make_unique<disc_id>();
    identify_disc(disc.cue.c_str(), id.get(), nullptr, nullptr);
    ASSERT_EQ(ID_SUPPORTED, id->status) << id->message;
    EXPECT_TRUE(launcher_build_current(id.get()));

    saturn *m = saturn_create();
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(launcher_load_modules(m, id.get()));
    EXPECT_EQ(3, m->dispatch.module_count);
    saturn_destroy(m);

    // A machine of another disc's digest refuses the modules.
    snprintf(id->data_sha1, sizeof id->data_sha1, "%s", SHA);
    m = saturn_create();
    EXPECT_FALSE(launcher_load_modules(m, id.get()));
    saturn_destroy(m);

    // A second build does not copy the game data again.
    std::string copy = built + "/saturn-kravelton-usa/disc/Saturn Kravelton (USA).cue";
    ASSERT_TRUE(testkit::exists(copy));
    // The old wallpaper marker goes; the kit's programs show no wallpaper, so the
    // extraction at the end leaves a new, empty one.
    testkit::write_file(built + "/saturn-kravelton-usa/launcher_bg.none", "old");
    std::string before = testkit::shell("stat -c %Y.%i '" + copy + "'");
    ASSERT_TRUE(launcher_build(disc.cue.c_str(), false, msg, sizeof msg)) << msg;
    EXPECT_EQ(before, testkit::shell("stat -c %Y.%i '" + copy + "'"));
    EXPECT_EQ("", testkit::read_file(built + "/saturn-kravelton-usa/launcher_bg.none"));
    EXPECT_FALSE(testkit::exists(built + "/saturn-kravelton-usa/launcher_bg.bmp"));
}

TEST_F(Pipeline, UnsupportedDiscFailsWithoutProgress) {
    g_stages.clear();
    launcher_set_build_progress(record_stage, &g_stages);
    char msg[512];
    EXPECT_FALSE(launcher_build((dir / "none.cue").c_str(), false, msg, sizeof msg));
    launcher_set_build_progress(nullptr, nullptr);
    EXPECT_TRUE(g_stages.empty());
    EXPECT_NE(0u, strlen(msg));
}

// prepare's progress lines for a build of three modules.
TEST(PrepareProgress, FractionsAndParts) {
    testing::internal::CaptureStdout();
    for (int stage = 0; stage <= 7; stage++)
        for (int i = 0; i < 3; i++) {
            if ((stage == 0 || stage >= 4) && i > 0) continue;
            prepare_progress(stage, stage >= 4 ? 3 : i, 3, nullptr);
        }
    prepare_progress(1, 0, 0, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("progress 0.02 Reading your disc\n"
              "progress 0.05 Finding the game's code (part 1 of 3)\n"
              "progress 0.32 Finding the game's code (part 2 of 3)\n"
              "progress 0.58 Finding the game's code (part 3 of 3)\n"
              "progress 0.13 Recompiling code (part 1 of 3)\n"
              "progress 0.40 Recompiling code (part 2 of 3)\n"
              "progress 0.66 Recompiling code (part 3 of 3)\n"
              "progress 0.21 Recompiling code (part 1 of 3)\n"
              "progress 0.48 Recompiling code (part 2 of 3)\n"
              "progress 0.74 Recompiling code (part 3 of 3)\n"
              "progress 0.86 Copying the recompilation to your PC\n"
              "progress 0.95 Finishing up\n"
              "progress 0.05 Finding the game's code (part 1 of 0)\n",
              out);
}

} // namespace
