// The folder picker's pieces that need no window: the program search, the reading
// of the picker's output, and the in-window browser driven by keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "launcher/folder.h"
#include "testkit.h"

namespace {

using testkit::temp_dir;

TEST(folder_picker, output_becomes_a_path_or_nothing) {
    char path[FS_PATH_MAX];
    struct {
        std::string out;
        const char *path; // null: refused
    } cases[] = {
        {"/home/a b/games\n", "/home/a b/games"}, {"/x\r\n", "/x"}, {"", nullptr}, {"\n", nullptr},
        {std::string("/a\0b", 4), nullptr},
    };
    for (const auto &c : cases) {
        bool ok = folder_parse_output(c.out.data(), c.out.size(), path);
        EXPECT_EQ(c.path != nullptr, ok) << c.out.size();
        if (c.path && ok) {
            EXPECT_STREQ(c.path, path);
        }
    }
    std::string longest(1023, 'b');
    EXPECT_TRUE(folder_parse_output(longest.data(), longest.size(), path));
    EXPECT_EQ(longest, path);
    std::string too_long(1024, 'b');
    EXPECT_FALSE(folder_parse_output(too_long.data(), too_long.size(), path));
}

TEST(folder_picker, program_search_follows_path_without_a_shell) {
    temp_dir t;
    testkit::make_dirs(t / "bin");
    testkit::write_file(t / "bin/zenity", "#!/bin/sh\n");
    testkit::write_file(t / "bin/kdialog", "not executable");
    chmod((t / "bin/zenity").c_str(), 0755);
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (t / "missing:" + t.path + "/bin").c_str(), 1);
    char found[FS_PATH_MAX];
    EXPECT_TRUE(folder_find_program("zenity", found));
    EXPECT_EQ(t / "bin/zenity", found);
    EXPECT_FALSE(folder_find_program("kdialog", found)) << "not executable";
    setenv("PATH", old.c_str(), 1);
}

// A stand-in picker alone on PATH writes the arguments it was given, one a line,
// then does what the case says; the dialog's state and folder follow.
TEST(folder_picker, stand_in_pickers_get_their_arguments_and_report) {
    temp_dir t;
    std::string start = t / "start dir";
    testkit::make_dirs(start);
    std::string chosen = t / "chosen folder";
    struct {
        const char *program; // the only picker installed
        std::string then;    // shell after the arguments are written
        int state;
        std::string path;
    } cases[] = {
        {"kdialog", "echo '" + chosen + "'", FOLDER_CHOSEN, chosen},
        {"kdialog", "exit 1", FOLDER_CANCELLED, ""},
        {"kdialog", "printf 'x\\000y\\n'", FOLDER_CANCELLED, ""}, // a NUL is no path
        {"kdialog", "head -c 1100 /dev/zero | tr '\\0' a", FOLDER_CANCELLED, ""},
        {"kdialog", "exec 1>&-; sleep 0.2", FOLDER_CANCELLED, ""},
        {"zenity", "printf '%s\\r\\n' '" + chosen + "'", FOLDER_CHOSEN, chosen},
    };
    std::string old = getenv("PATH") ? getenv("PATH") : "";
    for (const auto &c : cases) {
        std::string bin = t / "bin", args = t / "args";
        testkit::shell("rm -rf '" + bin + "' '" + args + "'");
        testkit::make_dirs(bin);
        std::string prog = bin + "/" + c.program;
        testkit::write_file(
            prog, "#!/bin/sh\nPATH=/usr/bin:/bin\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                      args + "'; done\n" + c.then + "\n");
        chmod(prog.c_str(), 0755);
        setenv("PATH", bin.c_str(), 1);
        folder_dialog d;
        ASSERT_TRUE(folder_dialog_start(&d, start.c_str())) << c.program;
        setenv("PATH", old.c_str(), 1); // the picker's path is settled at start
        for (int i = 0; i < 500 && folder_dialog_state(&d) == FOLDER_OPEN; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(c.state, folder_dialog_state(&d)) << c.program << ": " << c.then;
        if (c.state == FOLDER_CHOSEN) {
            EXPECT_EQ(c.path, d.path);
        }
        folder_dialog_reset(&d);
        EXPECT_EQ(FOLDER_IDLE, folder_dialog_state(&d));
        std::string want = std::string(c.program) == "kdialog"
                               ? "--getexistingdirectory\n" + start + "\n"
                               : "--file-selection\n--directory\n--filename\n" + start + "/\n";
        EXPECT_EQ(want, testkit::read_file(args)) << c.program;
    }
    // Neither installed: nothing starts and the window's own browser is used.
    setenv("PATH", (t / "nothing").c_str(), 1);
    folder_dialog d;
    EXPECT_FALSE(folder_dialog_start(&d, start.c_str()));
    EXPECT_EQ(FOLDER_IDLE, folder_dialog_state(&d));
    setenv("PATH", old.c_str(), 1);
}

TEST(folder_browser, keys_walk_down_and_back_up) {
    temp_dir t;
    testkit::make_dirs(t / "top/b");
    testkit::make_dirs(t / "top/a/deeper");
    testkit::make_dirs(t / "top/.hidden");
    testkit::write_file(t / "top/file.cue", "");
    folder_browser b;
    folder_browser_open(&b, (t / "top").c_str());
    ASSERT_TRUE(b.open);
    ASSERT_EQ(2u, b.subfolders.size()) << "hidden folders and files are left out";
    EXPECT_EQ("a", b.subfolders[0]);
    EXPECT_EQ(5, folder_browser_rows(&b));
    // Up from the first row wraps to "Cancel".
    folder_browser_key(&b, SDL_SCANCODE_UP);
    EXPECT_EQ(4, b.selected);
    folder_browser_key(&b, SDL_SCANCODE_DOWN); // ".."
    folder_browser_key(&b, SDL_SCANCODE_DOWN); // "a/"
    folder_browser_key(&b, SDL_SCANCODE_RETURN);
    EXPECT_EQ(t / "top/a", b.folder);
    folder_browser_key(&b, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(t / "top", b.folder);
    folder_browser_key(&b, SDL_SCANCODE_DOWN);
    folder_browser_key(&b, SDL_SCANCODE_DOWN);
    folder_browser_key(&b, SDL_SCANCODE_RETURN); // "b/"
    EXPECT_EQ(t / "top/b", b.folder);
    folder_browser_key(&b, SDL_SCANCODE_DOWN); // "Use this folder"
    folder_browser_key(&b, SDL_SCANCODE_RETURN);
    EXPECT_TRUE(b.done);
    EXPECT_TRUE(b.chosen);
    EXPECT_EQ(t / "top/b", b.folder);

    folder_browser_open(&b, (t / "top").c_str());
    folder_browser_key(&b, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(b.done);
    EXPECT_FALSE(b.chosen);
    // A folder that cannot be listed leaves the browser where it was.
    folder_browser_open(&b, "/");
    EXPECT_EQ(std::string("/"), b.folder);
    folder_browser_key(&b, SDL_SCANCODE_BACKSPACE);
    EXPECT_EQ(std::string("/"), b.folder) << "no parent above the root";
}

} // namespace
