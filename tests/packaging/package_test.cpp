// The Debian package: made from this build with its CPack configuration, read back
// with dpkg-deb, lintian and desktop-file-validate, and its program run unpacked.
#include "app/version.h"
#include "testkit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::shell;
using testkit::temp_dir;

const std::string DEB_NAME = std::string("vell_") + VELL_VERSION_TEXT + "_amd64.deb";
const int ICON_SIZES[] = {VELL_ICON_SIZES};

bool have(const char *tool) {
    int status = -1;
    shell(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string quote(const std::string &s) {
    return "'" + s + "'";
}

// Makes the package into dir with this build's CPack configuration: the same as
// `cmake --build <build> --target package`, without running the build again or
// leaving the package in the build folder. Empty with a message on failure.
std::string make_package(const temp_dir &dir, std::string *why) {
    int status = -1;
    std::string out = shell("cpack --config " + quote(VELL_BUILD_DIR "/CPackConfig.cmake") +
                                " -B " + quote(dir.path) + " 2>&1",
                            &status);
    std::string deb = dir / DEB_NAME;
    if (status != 0 || !testkit::exists(deb)) {
        *why = "cpack failed (" + std::to_string(status) + "):\n" + out;
        return "";
    }
    return deb;
}

// Skips the test, saying what is missing, unless the package tools are here.
#define NEED_PACKAGE_TOOLS()                                                                    \
    do {                                                                                        \
        if (!have("dpkg-deb") || !have("dpkg-shlibdeps"))                                      \
            GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps missing (scripts/setup.sh installs "    \
                            "dpkg-dev): the package is not made";                               \
    } while (0)

std::set<std::string> lines_of(const std::string &text) {
    std::set<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.insert(line);
    return out;
}

// Width and height from a PNG's header chunk; 0 when it is not a PNG.
std::pair<int, int> png_size(const std::string &bytes) {
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto be32 = [&](size_t at) {
        return (int)((uint8_t)bytes[at] << 24 | (uint8_t)bytes[at + 1] << 16 |
                     (uint8_t)bytes[at + 2] << 8 | (uint8_t)bytes[at + 3]);
    };
    return {be32(16), be32(20)};
}

TEST(package, holds_the_program_folder_and_its_desktop_files) {
    NEED_PACKAGE_TOOLS();
    temp_dir dir;
    std::string why, deb = make_package(dir, &why);
    ASSERT_FALSE(deb.empty()) << why;

    // "dpkg-deb -c" lists "mode owner size date time ./path" (with " -> target" for links).
    std::set<std::string> paths;
    std::istringstream list(shell("dpkg-deb -c " + quote(deb)));
    for (std::string line; std::getline(list, line);) {
        size_t at = line.find(" ./");
        if (at != std::string::npos) paths.insert(line.substr(at + 3));
        EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
    }
    std::vector<std::string> want = {
        "usr/bin/vell -> ../lib/vell/vell",
        "usr/lib/vell/vell",
        "usr/lib/vell/vell-tcc",
        "usr/lib/vell/editions.txt",
        "usr/lib/vell/tcc/libtcc1.a",
        "usr/lib/vell/tcc/include/stddef.h",
        "usr/lib/vell/tcc/vell/sh2_ops.h",
        "usr/lib/vell/tcc/vell/vell_rt.h",
        "usr/share/applications/vell.desktop",
        "usr/share/man/man1/vell.1.gz",
        "usr/share/icons/hicolor/scalable/apps/vell.svg",
        "usr/share/doc/vell/copyright",
        "usr/share/doc/vell/changelog.gz",
    };
    if (testkit::exists(VELL_BUILD_DIR "/sample-disc/vell-sample.cue"))
        want.push_back("usr/lib/vell/sample-disc/vell-sample.cue");
    for (int size : ICON_SIZES)
        want.push_back("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                       std::to_string(size) + "/apps/vell.png");
    for (const auto &p : want) EXPECT_TRUE(paths.count(p)) << "not in the package: " << p;
    // Only the link is left in /usr/bin: the program's files moved with it.
    for (const auto &p : paths) {
        if (p.rfind("usr/bin/", 0) != 0) continue;
        EXPECT_TRUE(p == "usr/bin/" || p == want[0]) << "left in /usr/bin: " << p;
    }

    // Dependencies come from the programs' own needs: SDL2 and the C library.
    std::string depends = shell("dpkg-deb -f " + quote(deb) + " Depends");
    EXPECT_NE(depends.find("libsdl2-2.0-0"), std::string::npos) << depends;
    EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
    std::string description = shell("dpkg-deb -f " + quote(deb) + " Description");
    EXPECT_GT(lines_of(description).size(), 3u) << "a summary and a long description:\n"
                                                << description;

    ASSERT_EQ(0, system(("dpkg-deb -x " + quote(deb) + " " + quote(dir / "root")).c_str()));
    for (int size : ICON_SIZES) {
        std::string s = std::to_string(size);
        auto got = png_size(
            read_file(dir / ("root/usr/share/icons/hicolor/" + s + "x" + s + "/apps/vell.png")));
        EXPECT_EQ(got, std::make_pair(size, size)) << s << "x" << s;
    }
}

// The unpacked program finds its compiler, editions and sample disc beside itself
// through the /usr/bin link, and keeps everything it writes in the XDG folder.
TEST(package, unpacked_program_runs_from_its_folder) {
    NEED_PACKAGE_TOOLS();
    temp_dir dir;
    std::string why, deb = make_package(dir, &why);
    ASSERT_FALSE(deb.empty()) << why;
    ASSERT_EQ(0, system(("dpkg-deb -x " + quote(deb) + " " + quote(dir / "root")).c_str()));
    testkit::make_dirs(dir / "home");

    testkit::run_opts o;
    o.exe = dir / "root/usr/bin/vell";
    o.cwd = "/";
    o.env = {{"HOME", dir / "home"}};
    o.unset = {"VELL_EDITIONS"};
    o.args = {"--version"};
    auto r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_EQ(std::string("vell ") + VELL_VERSION_TEXT + "\n", r.out);

    o.args = {"--cli", "info"};
    r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.err;
    EXPECT_NE(r.out.find("data    : " + dir / "home/.local/share/vell\n"), std::string::npos)
        << r.out;

    const std::string cue = dir / "root/usr/lib/vell/sample-disc/vell-sample.cue";
    if (!testkit::exists(cue)) GTEST_SKIP() << "this build made no sample disc: not run";
    o.args = {"--cli", "identify", cue};
    r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.out << r.err;
    EXPECT_NE(r.out.find("game   : vell sample disc [sample]"), std::string::npos) << r.out;

    o.args = {"--cli", "boot", cue, "30"};
    r = testkit::run(o);
    EXPECT_EQ(0, r.code) << r.out << r.err;
    EXPECT_TRUE(testkit::exists(dir / "home/.local/share/vell/logs/boot_report.txt"))
        << r.out << r.err;
}

TEST(package, lintian_finds_no_error) {
    NEED_PACKAGE_TOOLS();
    if (!have("lintian")) GTEST_SKIP() << "lintian missing (scripts/setup.sh installs it)";
    temp_dir dir;
    std::string why, deb = make_package(dir, &why);
    ASSERT_FALSE(deb.empty()) << why;
    int status = -1;
    std::string out = shell("lintian --tag-display-limit 0 " + quote(deb) + " 2>&1", &status);
    EXPECT_EQ(0, status) << out;
    for (const auto &line : lines_of(out)) EXPECT_NE(0u, line.rfind("E: ", 0)) << line;
    // Warnings are allowed, and shown for the record.
    if (!out.empty()) std::cout << out;
}

// The menu entry is valid, names an icon the package holds, and opens the program
// through the command the package puts on PATH. The manual page renders without
// warnings and names every option and tool the program itself lists.
TEST(package, menu_entry_and_manual_page_match_the_program) {
    NEED_PACKAGE_TOOLS();
    temp_dir dir;
    std::string why, deb = make_package(dir, &why);
    ASSERT_FALSE(deb.empty()) << why;
    ASSERT_EQ(0, system(("dpkg-deb -x " + quote(deb) + " " + quote(dir / "root")).c_str()));

    const std::string entry = dir / "root/usr/share/applications/vell.desktop";
    if (have("desktop-file-validate")) {
        int status = -1;
        std::string out = shell("desktop-file-validate " + quote(entry) + " 2>&1", &status);
        EXPECT_EQ(0, status) << out;
        EXPECT_EQ("", out);
    } else {
        ADD_FAILURE() << "desktop-file-validate missing (scripts/setup.sh installs "
                         "desktop-file-utils)";
    }
    auto entry_lines = lines_of(read_file(entry));
    EXPECT_TRUE(entry_lines.count("Exec=vell"));
    EXPECT_TRUE(entry_lines.count("Icon=vell"));
    EXPECT_TRUE(entry_lines.count("Terminal=false"));

    if (!have("man")) GTEST_SKIP() << "man missing: the manual page is not read";
    int status = -1;
    const std::string page = dir / "root/usr/share/man/man1/vell.1.gz";
    std::string text = shell("MANWIDTH=200 LC_ALL=C.UTF-8 man --warnings -l " + quote(page) +
                                 " 2>" + quote(dir / "warnings") + " | col -b",
                             &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ("", read_file(dir / "warnings"));
    for (const char *section : {"SYNOPSIS", "OPTIONS", "COMMAND-LINE TOOLS", "ENVIRONMENT",
                                "FILES", "EXIT STATUS", "VELL_EDITIONS", "XDG_DATA_HOME",
                                "/usr/lib/vell/", ".local/share/vell"})
        EXPECT_NE(text.find(section), std::string::npos) << section;

    // Every "--option" of the usage text and every command of the tools' help.
    testkit::run_opts o;
    o.args = {"--help"};
    std::istringstream usage(testkit::run(o).out);
    for (std::string word; usage >> word;)
        if (word.rfind("--", 0) == 0) {
            word = word.substr(0, word.find_first_of("=<"));
            EXPECT_NE(text.find(word), std::string::npos) << "option not in the page: " << word;
        }
    o.args = {"--cli", "help"};
    std::istringstream help(testkit::run(o).out);
    std::string line;
    std::getline(help, line); // "usage: ..."
    while (std::getline(help, line)) {
        if (line.size() < 3 || line[2] == ' ') continue; // a continuation line
        std::string command = line.substr(2, line.find(' ', 2) - 2);
        EXPECT_NE(text.find("\n       " + command), std::string::npos)
            << "command not in the page: " << command;
    }
}

} // namespace
