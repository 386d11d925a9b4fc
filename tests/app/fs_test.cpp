/*
 * Exercises the path helpers from app/fs.h: joining and splitting paths with either slash,
 * matching file endings, creating nested folders, asking for sizes and kinds, and listing a folder
 * through a callback. The table-driven cases pin a limit of 1023 characters for joined, split and
 * created paths. Where a call is refused, the output buffer is preset to a sentinel, and the test
 * checks that the refused call left it unchanged. The tests that touch the disk each work inside
 * their own testkit temp_dir.
 */
#include "app/fs.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <cstring>
#include <map>
#include <string>

namespace {

// One fs_join case: name labels failure messages, and want is compared only when ok is true.
struct join_case {
    const char *name;
    std::string base, file;
    bool ok;
    std::string want;
};

TEST(fs_join, separators_and_length_limit) {
    // With the separator fs_join adds, 1000 + 1 + 22 = 1023 characters is the largest result
    // accepted; a 23-character name makes 1024 and is refused. In the last case the base is 1021 +
    // 1 = 1022 characters ending in '/', and "x" would fit if that slash were reused; the expected
    // refusal shows the length check still adds one for a separator: 1022 + 1 + 1 = 1024.
    const std::string b1000(1000, 'b');
    const join_case cases[] = {
        {"plain", "a", "b", true, "a/b"},
        {"base ends in slash", "a/", "b", true, "a/b"},
        {"base ends in backslash", "a\\", "b", true, "a\\b"},
        {"empty base gives the bare name", "", "name", true, "name"},
        {"1000 + sep + 22 fills 1023 characters", b1000, std::string(22, 'n'), true,
         b1000 + "/" + std::string(22, 'n')},
        {"one character more is refused", b1000, std::string(23, 'n'), false, ""},
        {"the separator is counted even when the base brings its own", std::string(1021, 'c') + "/",
         "x", false, ""},
    };
    for (const auto &c : cases) {
        // The sentinel text lets the failure branch prove that a refused join wrote nothing into
        // out.
        char out[FS_PATH_MAX] = "untouched";
        bool ok = fs_join(out, c.base.c_str(), c.file.c_str());
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok)
            EXPECT_EQ(std::string(out), c.want) << c.name;
        else
            EXPECT_STREQ(out, "untouched") << c.name << ": a refused join writes nothing";
    }
}

// The destination aliases the base, as when a folder path is extended in place, so the join must
// still read the whole base correctly.
TEST(fs_join, destination_may_be_the_base_buffer) {
    char buf[FS_PATH_MAX] = "/data";
    ASSERT_TRUE(fs_join(buf, buf, "logs"));
    EXPECT_STREQ(buf, "/data/logs");
}

// The cases cover these rules: a bare name gives "." and a trailing separator counts as an empty
// last component, so "a/b/" gives "a/b". A run of separators collapses, so "a//b" gives "a". The
// root stays "/", and "//x" also gives "/". Backslash paths split the same way.
TEST(fs_dirname, cases) {
    const std::pair<std::string, std::string> cases[] = {
        {"file.cue", "."}, {"/a/b/c", "/a/b"}, {"/a", "/"},
        {"a/b/", "a/b"},   {"a//b", "a"},      {"c:\\games\\x.cue", "c:\\games"},
        {"/", "/"},        {"//x", "/"},
    };
    for (const auto &[in, want] : cases) {
        char out[FS_PATH_MAX];
        ASSERT_TRUE(fs_dirname(out, in.c_str())) << in;
        EXPECT_EQ(std::string(out), want) << in;
    }
}

// p1023 is 1 + 1020 + 2 = 1023 characters and is accepted. One more character is refused even
// though its folder part would be short, so the limit applies to the input path.
TEST(fs_dirname, length_limit) {
    char out[FS_PATH_MAX] = "untouched";
    std::string p1023 = "/" + std::string(1020, 'd') + "/f";
    ASSERT_EQ(p1023.size(), 1023u);
    EXPECT_TRUE(fs_dirname(out, p1023.c_str()));
    EXPECT_EQ(std::string(out), "/" + std::string(1020, 'd'));
    strcpy(out, "untouched");
    std::string p1024 = p1023 + "x";
    EXPECT_FALSE(fs_dirname(out, p1024.c_str()));
    EXPECT_STREQ(out, "untouched");
}

// fs_basename returns the text after the last '/' or '\', which is empty after a trailing
// separator. fs_has_ext ignores case, and the whole ending, dot included, must follow the rest of
// the name. An empty ending matches every name.
TEST(fs_basename_and_ext, cases) {
    EXPECT_STREQ(fs_basename("a/b\\c.cue"), "c.cue");
    EXPECT_STREQ(fs_basename("plain"), "plain");
    EXPECT_STREQ(fs_basename("dir/"), "");
    EXPECT_TRUE(fs_has_ext("GAME.CUE", ".cue"));
    EXPECT_TRUE(fs_has_ext("x.Chd", ".chd"));
    EXPECT_FALSE(fs_has_ext("cue", ".cue")) << "the ending includes its dot";
    EXPECT_FALSE(fs_has_ext("x.bin", ".cue"));
    EXPECT_TRUE(fs_has_ext("anything", ""));
}

// fs_mkdirs creates each missing level and also succeeds when every level already exists. It fails
// on an empty path, when a regular file occupies a level, and on a 1024-character path.
TEST(fs_mkdirs, creates_parents_and_accepts_existing) {
    testkit::temp_dir t;
    std::string deep = t / "a/b/c";
    EXPECT_TRUE(fs_mkdirs(deep.c_str()));
    EXPECT_TRUE(fs_is_dir(deep.c_str()));
    EXPECT_TRUE(fs_mkdirs(deep.c_str())) << "every level exists";
    EXPECT_FALSE(fs_mkdirs(""));
    testkit::write_file(t / "file", "x");
    EXPECT_FALSE(fs_mkdirs((t / "file/sub").c_str())) << "a file stands in the way";
    EXPECT_FALSE(fs_mkdirs(std::string(1024, 'x').c_str()));
}

// fs_size gives the byte count of a regular file and -1 for a folder or a missing path.
TEST(fs_size_and_kinds, regular_files_only) {
    testkit::temp_dir t;
    testkit::write_file(t / "f", "12345");
    EXPECT_EQ(fs_size((t / "f").c_str()), 5);
    EXPECT_EQ(fs_size(t.path.c_str()), -1) << "a folder has no size";
    EXPECT_EQ(fs_size((t / "missing").c_str()), -1);
    EXPECT_TRUE(fs_is_file((t / "f").c_str()));
    EXPECT_FALSE(fs_is_dir((t / "f").c_str()));
    EXPECT_TRUE(fs_is_dir(t.path.c_str()));
}

// The callback receives each entry's name, a folder flag and the user pointer. The exact
// three-entry map shows that dot-files are reported and that "." and ".." are not.
TEST(fs_list_dir, lists_hidden_entries_and_flags_folders) {
    testkit::temp_dir t;
    testkit::make_dirs(t / "sub");
    testkit::write_file(t / ".hidden", "");
    testkit::write_file(t / "f", "");
    std::map<std::string, bool> seen;
    auto cb = [](const char *name, bool is_dir, void *user) {
        (*static_cast<std::map<std::string, bool> *>(user))[name] = is_dir;
        return true;
    };
    ASSERT_TRUE(fs_list_dir(t.path.c_str(), cb, &seen));
    EXPECT_EQ(seen, (std::map<std::string, bool>{{".hidden", false}, {"f", false}, {"sub", true}}));
    EXPECT_FALSE(fs_list_dir((t / "missing").c_str(), cb, &seen));
    // The second listing counts calls and returns false from the first one. A count of one shows
    // that the listing stops at once; the call's own return value is not checked.
    int calls = 0;
    fs_list_dir(
        t.path.c_str(),
        [](const char *, bool, void *u) {
            ++*static_cast<int *>(u);
            return false;
        },
        &calls);
    EXPECT_EQ(calls, 1) << "a false from the callback stops the listing";
}

} // namespace
