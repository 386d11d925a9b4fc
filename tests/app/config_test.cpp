/*
 * Exercises the key=value settings store: loading a file, lookups with defaults, set and unset
 * limits, and saving. The tests show these rules: keys hold at most 63 characters, values at most
 * 1023, and the store holds up to CONFIG_MAX entries. Order is kept as entries are first added,
 * and a save writes a header line before the entries. Saving goes through a ".tmp" file that is
 * then renamed. The g_fs_before_rename hook lets a forked child die between those two steps, so
 * the test can show the old file survives.
 */
#include "app/config.h"
#include "app/fs.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testkit::read_file;
using testkit::temp_dir;
using testkit::write_file;

// Gives each test a fresh store; config_init must run before any other config_ call.
std::unique_ptr<config> make() {
    auto c = std::make_unique<config>();
    config_init(c.get());
    return c;
}

// Of the ten lines, four entries survive. Those are games_dir, the empty key, after and k. The two
// comment lines, the line with no '=', the 64-character key and the 1024-character value are all
// dropped. The value of a repeated key is replaced in place. Only the first '=' splits, so "k=a=b"
// gives "a=b".
TEST(config, load_rules) {
    temp_dir t;
    const std::string long_key(64, 'k'), long_value(1024, 'v');
    write_file(t / "vell.ini", "# comment\n"
                               "; another\n"
                               "   games_dir  =  /discs here  \n"
                               "no equals sign\n"
                               "=empty key\n" +
                                   long_key + "=dropped\n" + "ok_key=" + long_value + "\n" +
                                   "after=still here\n"
                                   "games_dir=/later\n"
                                   "k=a=b\n");
    auto c = make();
    ASSERT_TRUE(config_load(c.get(), (t / "vell.ini").c_str()));
    EXPECT_EQ(c->count, 4);
    EXPECT_STREQ(c->names[0], "games_dir") << "a repeated key keeps its first place";
    EXPECT_STREQ(config_get(c.get(), "games_dir", nullptr), "/later");
    EXPECT_STREQ(config_get(c.get(), "", nullptr), "empty key");
    EXPECT_STREQ(config_get(c.get(), "after", nullptr), "still here")
        << "over-long keys and values are dropped without losing later lines";
    EXPECT_EQ(config_get(c.get(), "ok_key", nullptr), nullptr);
    EXPECT_STREQ(config_get(c.get(), "k", nullptr), "a=b");
    EXPECT_STREQ(config_get(c.get(), "absent", "dflt"), "dflt");
}

// A load clears what the store held before, even when the file is absent; an absent file still
// counts as success.
TEST(config, missing_file_loads_empty) {
    temp_dir t;
    auto c = make();
    config_set(c.get(), "x", "y");
    EXPECT_TRUE(config_load(c.get(), (t / "nope.ini").c_str()));
    EXPECT_EQ(c->count, 0);
}

// The limits sit exactly at the boundaries: 63 key characters pass and 64 fail; 1023 value
// characters pass and 1024 fail. A newline in a value is refused, since it would break the
// one-line-per-entry file format.
TEST(config, set_limits) {
    auto c = make();
    EXPECT_TRUE(config_set(c.get(), std::string(63, 'k').c_str(), "v"));
    EXPECT_FALSE(config_set(c.get(), std::string(64, 'k').c_str(), "v"));
    EXPECT_TRUE(config_set(c.get(), "v", std::string(1023, 'v').c_str()));
    EXPECT_FALSE(config_set(c.get(), "v", std::string(1024, 'v').c_str()));
    EXPECT_EQ(strlen(config_get(c.get(), "v", "")), 1023u) << "a refused set leaves the old value";
    EXPECT_FALSE(config_set(c.get(), "nl", "a\nb"));
    for (int i = c->count; i < CONFIG_MAX; i++)
        ASSERT_TRUE(config_set(c.get(), ("key" + std::to_string(i)).c_str(), "x"));
    EXPECT_FALSE(config_set(c.get(), "one_more", "x")) << "the store holds 128 entries";
    EXPECT_TRUE(config_set(c.get(), "key5", "changed")) << "a full store still updates";
}

// Unsetting "first" shifts the later entries up without reordering them, and unsetting an absent
// key changes nothing. The ".tmp" file must be gone after a successful save.
TEST(config, round_trip_keeps_order_after_unset) {
    temp_dir t;
    auto c = make();
    config_set(c.get(), "first", "1");
    config_set(c.get(), "second", "2 two");
    config_set(c.get(), "third", "3");
    config_unset(c.get(), "first");
    config_unset(c.get(), "absent");
    std::string path = t / "vell.ini";
    ASSERT_TRUE(config_save(c.get(), path.c_str()));
    EXPECT_EQ(read_file(path),
              "# VELL settings - written by the launcher/overlay\nsecond=2 two\nthird=3\n");
    EXPECT_FALSE(testkit::exists(path + ".tmp"));
    auto back = make();
    ASSERT_TRUE(config_load(back.get(), path.c_str()));
    ASSERT_EQ(back->count, 2);
    EXPECT_STREQ(back->names[0], "second");
    EXPECT_STREQ(back->values[0], "2 two");
}

TEST(config, empty_store_writes_only_the_header) {
    temp_dir t;
    auto c = make();
    ASSERT_TRUE(config_save(c.get(), (t / "v.ini").c_str()));
    EXPECT_EQ(read_file(t / "v.ini"), "# VELL settings - written by the launcher/overlay\n");
}

// 5 characters of "/tmp/" plus 1015 make a 1020-character path. Adding ".tmp" brings it to 1024,
// and the save is expected to refuse rather than truncate.
TEST(config, save_refuses_paths_that_leave_no_room_for_tmp) {
    auto c = make();
    EXPECT_FALSE(config_save(c.get(), ("/tmp/" + std::string(1015, 'p')).c_str()));
}

// The child exits with 9 from inside the hook, so an exit status of 9 proves the process died
// between writing the ".tmp" file and the rename. A status of 0 would mean the hook never ran.
TEST(config, save_interrupted_before_rename_keeps_previous_file) {
    temp_dir t;
    std::string path = t / "vell.ini";
    write_file(path, "# old\nkeep=me\n");
    pid_t pid = fork();
    if (pid == 0) {
        // The process dies after the ".tmp" file is complete, before the rename.
        g_fs_before_rename = [](const char *, const char *) { _exit(9); };
        auto c = std::make_unique<config>();
        config_init(c.get());
        config_set(c.get(), "new", "value");
        config_save(c.get(), path.c_str());
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 9);
    EXPECT_EQ(read_file(path), "# old\nkeep=me\n");
    auto c = make();
    ASSERT_TRUE(config_load(c.get(), path.c_str()));
    EXPECT_STREQ(config_get(c.get(), "keep", nullptr), "me");
}

// The ".tmp" file cannot be created in a folder that does not exist, so the save must fail.
TEST(config, save_into_missing_folder_fails) {
    temp_dir t;
    auto c = make();
    EXPECT_FALSE(config_save(c.get(), (t / "no/such/vell.ini").c_str()));
}

} // namespace
