// The games-folder scan over folders that are not what they should be: missing,
// a file, unreadable, holding symlink loops, thousands of entries, or names that
// are not UTF-8. The scan answers (true or false) and never hangs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/scan.h"
#include "testkit.h"

namespace {

using testkit::temp_dir;

const char CUE_OVER_NOTHING[] =
    "FILE \"none.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";

TEST(scan_folder, folders_that_cannot_be_scanned_fail) {
    temp_dir t;
    testkit::write_file(t / "file.cue", CUE_OVER_NOTHING);
    scan_list list;
    EXPECT_FALSE(scan_folder((t / "missing").c_str(), &list, nullptr, nullptr));
    EXPECT_EQ(0, list.count);
    EXPECT_FALSE(scan_folder((t / "file.cue").c_str(), &list, nullptr, nullptr)) << "a file";
    EXPECT_EQ(0, list.count);
    scan_free(&list);
}

TEST(scan_folder, an_unreadable_folder_fails) {
    if (geteuid() == 0) {
        // Permissions do not stop root: the case runs again as nobody.
        testkit::run_opts o;
        o.exe = std::filesystem::read_symlink("/proc/self/exe").string();
        o.args = {"--gtest_filter=scan_folder.an_unreadable_folder_fails"};
        o.as_nobody = true;
        auto r = testkit::run(o);
        EXPECT_EQ(0, r.code) << r.out << r.err;
        EXPECT_NE(std::string::npos,
                  r.out.find("[       OK ] scan_folder.an_unreadable_folder_fails"))
            << r.out;
        return;
    }
    temp_dir t;
    testkit::make_dirs(t / "locked");
    testkit::write_file(t / "locked/a.cue", CUE_OVER_NOTHING);
    chmod((t / "locked").c_str(), 0);
    scan_list list;
    EXPECT_FALSE(scan_folder((t / "locked").c_str(), &list, nullptr, nullptr));
    EXPECT_EQ(0, list.count);
    chmod((t / "locked").c_str(), 0755);
    scan_free(&list);
}

TEST(scan_folder, symlink_loops_end_at_the_depth_limit) {
    temp_dir t;
    std::string top = t / "games";
    testkit::make_dirs(top + "/sub");
    testkit::write_file(top + "/a.cue", CUE_OVER_NOTHING);
    ASSERT_EQ(0, symlink(".", (top + "/here").c_str()));            // a folder holding itself
    ASSERT_EQ(0, symlink("..", (top + "/sub/up").c_str()));         // back to its parent
    ASSERT_EQ(0, symlink("self.cue", (top + "/self.cue").c_str())); // a link to itself
    ASSERT_EQ(0, symlink("b", (top + "/c.cue").c_str()));
    ASSERT_EQ(0, symlink("c.cue", (top + "/b").c_str())); // two links round each other
    scan_list list;
    ASSERT_TRUE(scan_folder(top.c_str(), &list, nullptr, nullptr));
    // The games folder is walked four times while two levels allow: as itself,
    // here/, here/here/ and sub/up/. The looping links are images that cannot be
    // opened, two in each of those.
    int a = 0, dead = 0;
    for (int i = 0; i < list.count; i++) {
        std::string p = list.entries[i].path;
        EXPECT_NE(ID_SUPPORTED, list.entries[i].id.status) << p;
        if (p.size() >= 5 && p.compare(p.size() - 5, 5, "a.cue") == 0)
            a++;
        else
            dead++;
    }
    EXPECT_EQ(4, a);
    EXPECT_EQ(8, dead);
    scan_free(&list);
}

TEST(scan_folder, thousands_of_entries_and_names_that_are_not_utf8) {
    temp_dir t;
    std::string top = t / "games";
    testkit::make_dirs(top);
    const int N = 5000;
    for (int i = 0; i < N; i++) {
        char name[32];
        snprintf(name, sizeof name, "/%04d.cue", N - 1 - i);
        testkit::write_file(top + name, "");
    }
    for (int i = 0; i < N; i++) { // others the scan passes by
        char name[32];
        snprintf(name, sizeof name, "/%04d.txt", i);
        testkit::write_file(top + name, "");
    }
    const std::string odd[] = {"\xff\xfe.cue", "ok\xc3(.cue", "\xe2\x82.cue"};
    for (const auto &n : odd) testkit::write_file(top + "/" + n, CUE_OVER_NOTHING);
    scan_list list;
    int calls = 0;
    auto progress = [](int index, int count, const char *, void *user) {
        int *n = static_cast<int *>(user);
        EXPECT_EQ(*n, index);
        EXPECT_EQ(N + 3, count);
        (*n)++;
    };
    ASSERT_TRUE(scan_folder(top.c_str(), &list, progress, &calls));
    ASSERT_EQ(N + 3, list.count);
    EXPECT_EQ(N + 3, calls);
    // All unreadable alike, so in byte order of their paths: digits, "ok", then the
    // names starting with high bytes, kept byte for byte.
    for (int i = 1; i < list.count; i++)
        EXPECT_LT(std::string(list.entries[i - 1].path), std::string(list.entries[i].path)) << i;
    EXPECT_EQ(top + "/0000.cue", list.entries[0].path);
    EXPECT_EQ(top + "/" + odd[1], list.entries[N].path);
    EXPECT_EQ(top + "/" + odd[2], list.entries[N + 1].path);
    EXPECT_EQ(top + "/" + odd[0], list.entries[N + 2].path);
    scan_free(&list);
    EXPECT_EQ(0, list.count);
}

} // namespace
