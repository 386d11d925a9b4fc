// The program's options, folder rules and shell commands, run against the built executable.
#include "testkit.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testkit::exists;
using testkit::make_dirs;
using testkit::read_file;
using testkit::run;
using testkit::run_opts;
using testkit::temp_dir;
using testkit::write_file;

// This is the exact text printed to stdout for --help and after an option error, compared byte for
// byte. A change to the program's help text must be copied here.
const char USAGE[] =
    "vell 0.2.0 - Saturn Kravelton PC recompilation\n"
    "\n"
    "usage: vell [options]                 open the launcher\n"
    "       vell [options] --cli <cmd>     command-line tools (vell --cli help)\n"
    "       vell [options] --play <id>     play a game in a window (id: usa/jpn/eur, or a "
    ".cue/.chd path;\n"
    "                                      built: the game 'vell --cli prepare' built last)\n"
    "\n"
    "options:\n"
    "  --portable          keep settings/logs in ./data next to the executable\n"
    "  --data <folder>     keep settings, logs and built games in that folder (default: the\n"
    "                      MORVANE_DATA variable, when set; it wins over --portable)\n"
    "  --trace=<list>      detailed logs: "
    "core,disc,launcher,cpu,vdp1,vdp2,scsp,cd,input,hooks,all\n"
    "  --verbose           debug-level logging\n"
    "  --any-disc          boot, build or play a Saturn disc that is not Saturn Kravelton,\n"
    "                      as a game of its own\n";

// This is the first line of the --cli usage. The tests check only that output starts with it,
// through rfind(prefix, 0) == 0.
const char CLI_USAGE_FIRST[] =
    "usage: vell --cli <command>      (<image> is a .cue, for cue/bin or ISO+WAV, or a .chd)\n";

// Replaces every "{T}" with the given text: with t "/tmp/x", "{T}/home" becomes "/tmp/x/home".
std::string subst(std::string s, const std::string &t) {
    for (size_t at; (at = s.find("{T}")) != std::string::npos;) s.replace(at, 3, t);
    return s;
}

// Places a copy of the built executable at the given path, creating its folders, so the folder
// rules can be tried from different locations. Overwriting lets a path be reused.
void copy_exe(const std::string &to) {
    make_dirs(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(VELL_EXE, to, std::filesystem::copy_options::overwrite_existing);
}

// built is a plain exe/ folder, and portable_marker puts portable.txt next to the executable.
// installed puts it in bin/ under a root that also holds libs/ and games/, while
// installed_libs_only leaves out games/.
enum class exe_place { built, portable_marker, installed, installed_libs_only };

// One start-up layout with its arguments and environment, and the three folder lines "--cli info"
// should print.
struct folder_case {
    const char *name;
    exe_place place;
    std::vector<std::string> args; // before "--cli info"
    std::vector<std::pair<std::string, std::string>> env;
    // Expected "info" lines ({T} is the test's temporary folder).
    std::string data, built, games;
};

// The cases give this precedence: the last --data, then MORVANE_DATA, then portable.txt or
// --portable, then a non-empty XDG_DATA_HOME, then HOME/.local/share. An installed layout takes
// precedence over HOME and uses root/recompiled for both data and built games, and it names
// root/games even when --data is given. A portable data folder is shown with " (portable)". An
// empty --data= counts as no folder at all.
TEST(folders, rules_in_order) {
    const folder_case cases[] = {
        {"HOME alone",
         exe_place::built,
         {},
         {{"HOME", "{T}/home"}},
         "{T}/home/.local/share/vell",
         "{T}/home/.local/share/vell/generated",
         "(not set)"},
        {"XDG_DATA_HOME wins over HOME",
         exe_place::built,
         {},
         {{"HOME", "{T}/home"}, {"XDG_DATA_HOME", "{T}/xdg"}},
         "{T}/xdg/vell",
         "{T}/xdg/vell/generated",
         "(not set)"},
        {"empty XDG_DATA_HOME falls back to HOME",
         exe_place::built,
         {},
         {{"HOME", "{T}/home"}, {"XDG_DATA_HOME", ""}},
         "{T}/home/.local/share/vell",
         "{T}/home/.local/share/vell/generated",
         "(not set)"},
        {"MORVANE_DATA wins over XDG",
         exe_place::built,
         {},
         {{"XDG_DATA_HOME", "{T}/xdg"}, {"MORVANE_DATA", "{T}/morvane"}},
         "{T}/morvane",
         "{T}/morvane/generated",
         "(not set)"},
        {"--data wins over MORVANE_DATA",
         exe_place::built,
         {"--data", "{T}/d"},
         {{"MORVANE_DATA", "{T}/morvane"}},
         "{T}/d",
         "{T}/d/generated",
         "(not set)"},
        {"--data= in one argument",
         exe_place::built,
         {"--data={T}/d2"},
         {},
         "{T}/d2",
         "{T}/d2/generated",
         "(not set)"},
        {"empty --data= is no folder",
         exe_place::built,
         {"--data="},
         {{"HOME", "{T}/h"}},
         "{T}/h/.local/share/vell",
         "{T}/h/.local/share/vell/generated",
         "(not set)"},
        {"later --data wins",
         exe_place::built,
         {"--data", "{T}/a", "--data", "{T}/b"},
         {},
         "{T}/b",
         "{T}/b/generated",
         "(not set)"},
        {"MORVANE_DATA wins over --portable",
         exe_place::portable_marker,
         {"--portable"},
         {{"MORVANE_DATA", "{T}/m"}},
         "{T}/m",
         "{T}/m/generated",
         "(not set)"},
        {"--data wins over portable.txt",
         exe_place::portable_marker,
         {"--data", "{T}/d"},
         {},
         "{T}/d",
         "{T}/d/generated",
         "(not set)"},
        {"portable.txt beside the executable",
         exe_place::portable_marker,
         {},
         {{"HOME", "{T}/home"}},
         "{T}/p/data (portable)",
         "{T}/p/data/generated",
         "(not set)"},
        {"--portable",
         exe_place::built,
         {"--portable"},
         {{"HOME", "{T}/home"}},
         "{T}/exe/data (portable)",
         "{T}/exe/data/generated",
         "(not set)"},
        {"installed layout shares recompiled",
         exe_place::installed,
         {},
         {{"HOME", "{T}/home"}},
         "{T}/root/recompiled",
         "{T}/root/recompiled",
         "{T}/root/games"},
        {"installed layout still names games with --data",
         exe_place::installed,
         {"--data", "{T}/d"},
         {},
         "{T}/d",
         "{T}/d/generated",
         "{T}/root/games"},
        {"libs without games is no installed layout",
         exe_place::installed_libs_only,
         {},
         {{"HOME", "{T}/home"}},
         "{T}/home/.local/share/vell",
         "{T}/home/.local/share/vell/generated",
         "(not set)"},
    };
    for (const auto &c : cases) {
        temp_dir t;
        run_opts o;
        switch (c.place) {
        case exe_place::built:
            o.exe = t / "exe/vell";
            copy_exe(o.exe);
            break;
        case exe_place::portable_marker:
            o.exe = t / "p/vell";
            copy_exe(o.exe);
            write_file(t / "p/portable.txt", "");
            break;
        case exe_place::installed:
            o.exe = t / "root/bin/vell";
            copy_exe(o.exe);
            make_dirs(t / "root/libs");
            make_dirs(t / "root/games");
            break;
        case exe_place::installed_libs_only:
            o.exe = t / "root/bin/vell";
            copy_exe(o.exe);
            make_dirs(t / "root/libs");
            break;
        }
        // The case's own arguments come first, because options are read before --cli and
        // everything after --cli goes to the command.
        for (auto &a : c.args) o.args.push_back(subst(a, t.path));
        o.args.push_back("--cli");
        o.args.push_back("info");
        // {T} is expanded in the values too, so HOME and the other variables point inside this
        // case's temporary folder.
        for (auto &[k, v] : c.env) o.env.push_back({k, subst(v, t.path)});
        auto r = run(o);
        std::string data = subst(c.data, t.path);
        // This strips the " (portable)" marker: "{T}/p/data (portable)" gives "{T}/p/data", the
        // base of the logs line and of the logs folder.
        std::string plain = data.substr(0, data.find(" (portable)"));
        std::string want = "version : 0.2.0\ndata    : " + data + "\nlogs    : " + plain +
                           "/logs\nbuilt   : " + subst(c.built, t.path) +
                           "\ngames   : " + subst(c.games, t.path) + "\n";
        EXPECT_EQ(r.code, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, want) << c.name;
        // The logs folder is created at start-up, because logging begins before the command runs.
        EXPECT_TRUE(std::filesystem::is_directory(plain + "/logs")) << c.name;
        // The built-games folder must not exist yet, except when it is the data folder itself, as
        // in the installed layout, where it exists because the data folder was created.
        EXPECT_FALSE(exists(subst(c.built, t.path)) && c.built != c.data)
            << c.name << ": the built-games folder is made by the build, not at start-up";
    }
}

struct exit_case {
    const char *name;
    std::vector<std::string> args;
    int code;
    std::string out, err;
};

// Option errors print "unknown option: X" and a blank line to stderr, print the usage to stdout
// and exit with 2. --data and --play without a value count as unknown. An earlier unknown option
// is reported even when --help follows, while --help after valid options exits with 0.
TEST(options, exit_codes_and_texts) {
    const std::string cli_usage_prefix = CLI_USAGE_FIRST;
    const exit_case cases[] = {
        {"--help", {"--help"}, 0, USAGE, ""},
        {"-h", {"-h"}, 0, USAGE, ""},
        {"unknown option", {"--bogus"}, 2, USAGE, "unknown option: --bogus\n\n"},
        {"--data without a value", {"--data"}, 2, USAGE, "unknown option: --data\n\n"},
        {"--play without a value", {"--play"}, 2, USAGE, "unknown option: --play\n\n"},
        {"unknown option before --help is reported",
         {"-x", "--help"},
         2,
         USAGE,
         "unknown option: -x\n\n"},
        {"--help after valid options", {"--verbose", "--portable", "-h"}, 0, USAGE, ""},
    };
    for (const auto &c : cases) {
        temp_dir t;
        run_opts o;
        o.args = c.args;
        o.env = {{"HOME", t / "home"}};
        auto r = run(o);
        EXPECT_EQ(r.code, c.code) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // Help and option errors must not create the data folder under HOME.
        EXPECT_FALSE(exists(t / "home/.local")) << c.name << ": nothing is created";
    }
}

// Everything after --cli belongs to the command, so a trailing --verbose is an unknown command. A
// missing or unknown command exits with 2 and prints the CLI usage, and "help" exits with 0.
TEST(options, cli_takes_everything_after_it) {
    temp_dir t;
    run_opts o;
    o.env = {{"HOME", t / "home"}};
    o.args = {"--cli", "--verbose"};
    auto r = run(o);
    EXPECT_EQ(r.code, 2) << "--verbose after --cli is an unknown command";
    EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u) << r.out;
    o.args = {"--cli"};
    r = run(o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u);
    o.args = {"--cli", "help"};
    r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u);
    EXPECT_NE(r.out.find("  info                      print data/log folders\n"),
              std::string::npos);
    o.args = {"--cli", "nonsense"};
    r = run(o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "unknown command: nonsense\n");
    EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u);
}

TEST(options, version_hints_and_missing_arguments) {
    temp_dir t;
    run_opts o;
    o.env = {{"HOME", t / "home"}};
    o.args = {"--version"};
    auto r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "vell 0.2.0\n");
    EXPECT_EQ(r.err, "");
    // A command given without --cli: the usual complaint, with a hint.
    o.args = {"identify", "x.cue"};
    r = run(o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "unknown option: identify\ndid you mean 'vell --cli identify'?\n\n");
    EXPECT_EQ(r.out, USAGE);

    // Too few arguments: what is missing, then the usage.
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"identify"}, "identify: missing <image>\n"},
        {{"files"}, "files: missing <image>\n"},
        {{"analyze"}, "analyze: missing <image>\n"},
        {{"generate"}, "generate: missing <image>\n"},
        {{"chdverify"}, "chdverify: missing <file.chd>\n"},
        {{"extract"}, "extract: missing <file.chd> <out.cue>\n"},
        {{"extract", "a.chd"}, "extract: missing <out.cue>\n"},
        {{"tracksha", "a.cue"}, "tracksha: missing <track>\n"},
        {{"art"}, "art: missing <image>\n"},
        {{"boot"}, "boot: missing <image>\n"},
        {{"disasm", "a.cue", "6004000"}, "disasm: missing <count>\n"},
    };
    for (auto &c : cases) {
        o.args = {"--cli"};
        o.args.insert(o.args.end(), c.args.begin(), c.args.end());
        r = run(o);
        EXPECT_EQ(r.code, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u) << c.args[0];
    }
}

// A packaged copy's folder cannot be written: the folders portable.txt or the
// installed layout would pick there give way to the user's, while --portable,
// which asks for its folder, still fails. Run as nobody so permissions hold for root.
TEST(folders, unwritable_own_folder_gives_way_to_the_users) {
    // An empty out marks a case that must fail.
    struct {
        const char *name;
        exe_place place;
        std::vector<std::string> args;
        std::string out; // expected "info" output, or empty for a failure
    } cases[] = {
        {"portable.txt in a read-only folder", exe_place::portable_marker, {},
         "data    : {T}/home/.local/share/vell\nlogs    : {T}/home/.local/share/vell/logs\n"
         "built   : {T}/home/.local/share/vell/generated\ngames   : (not set)\n"},
        {"installed layout under a read-only root", exe_place::installed, {},
         "data    : {T}/home/.local/share/vell\nlogs    : {T}/home/.local/share/vell/logs\n"
         "built   : {T}/home/.local/share/vell/generated\ngames   : {T}/root/games\n"},
        {"--portable in a read-only folder", exe_place::built, {"--portable"}, ""},
    };
    for (const auto &c : cases) {
        temp_dir t;
        // The temporary folder is opened to all (0755) and home is made writable by all (0777), so
        // the unprivileged user can reach them and create its data folder under home.
        chmod(t.path.c_str(), 0755);
        make_dirs(t / "home");
        chmod((t / "home").c_str(), 0777);
        run_opts o;
        std::string own;
        if (c.place == exe_place::portable_marker) {
            o.exe = t / "p/vell";
            copy_exe(o.exe);
            write_file(t / "p/portable.txt", "");
            own = t / "p";
        } else if (c.place == exe_place::installed) {
            o.exe = t / "root/bin/vell";
            copy_exe(o.exe);
            make_dirs(t / "root/libs");
            make_dirs(t / "root/games");
            own = t / "root";
        } else {
            o.exe = t / "exe/vell";
            copy_exe(o.exe);
            own = t / "exe";
        }
        // The executable and marker are placed first, and then the own folder is made read-only
        // (0555), so nothing new can be created inside it.
        chmod(own.c_str(), 0555);
        o.as_nobody = true;
        o.env = {{"HOME", t / "home"}};
        o.args = c.args;
        o.args.insert(o.args.end(), {"--cli", "info"});
        auto r = run(o);
        if (c.out.empty()) {
            // Only --portable fails: it exits with 1 and names own/data with the system's error
            // text.
            EXPECT_EQ(r.code, 1) << c.name;
            EXPECT_EQ(r.err, "could not create the data folder " + own +
                                 "/data: Permission denied\n")
                << c.name;
        } else {
            EXPECT_EQ(r.code, 0) << c.name << "\n" << r.err;
            EXPECT_EQ(r.out, "version : 0.2.0\n" + subst(c.out, t.path)) << c.name;
            // The log says which folder was passed over, so a user can tell why.
            std::string log = read_file(t / "home/.local/share/vell/logs/vell.log");
            EXPECT_NE(log.find(" cannot be written: the data folder is " + t /
                               "home/.local/share/vell"),
                      std::string::npos)
                << c.name << "\n" << log;
        }
        // This restores write permission, so the entries inside own can be deleted again.
        chmod(own.c_str(), 0755);
    }
}

// Each case leaves no usable data folder: no HOME or XDG_DATA_HOME, a regular file in the path, or
// a path of 5 + 1030 = 1035 characters, above the 1023 the path helpers accept. The command exits
// with 1, prints the reason and nothing on stdout, while help and --version still succeed.
TEST(options, no_usable_data_folder) {
    temp_dir t;
    write_file(t / "file", "");
    struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
    } cases[] = {
        {"neither HOME nor XDG_DATA_HOME", {}, {}},
        {"data folder under a file", {}, {"--data", t / "file/sub"}},
        {"data folder path too long", {}, {"--data", "/tmp/" + std::string(1030, 'x')}},
    };
    // The message names the folder and the reason, or why there is no folder.
    const std::string why[] = {
        "could not create the data folder: no folder to use (set HOME or pass --data)\n",
        "could not create the data folder " + t / "file/sub" + ": Not a directory\n",
        "could not create the data folder: its path is too long\n",
    };
    // i steps through why alongside cases, so their orders must match.
    int i = 0;
    for (auto &c : cases) {
        run_opts o;
        o.env = c.env;
        o.args = c.args;
        o.args.push_back("--cli");
        o.args.push_back("info");
        auto r = run(o);
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.err, why[i++]) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        // The help texts and the version need no data folder.
        for (const char *help : {"help", "--help"}) {
            o.args = c.args;
            o.args.push_back("--cli");
            o.args.push_back(help);
            r = run(o);
            EXPECT_EQ(r.code, 0) << c.name << " " << help << r.err;
            EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u) << c.name;
        }
        o.args = c.args;
        o.args.push_back("--version");
        r = run(o);
        EXPECT_EQ(r.code, 0) << c.name;
        EXPECT_EQ(r.out, "vell 0.2.0\n") << c.name;
    }
}

// The data folder would go in a read-only folder, so info exits with 1 and names the path and the
// system's error, while both help forms still exit with 0.
TEST(options, unwritable_data_folder) {
    temp_dir t;
    make_dirs(t / "ro");
    chmod(t.path.c_str(), 0755);
    chmod((t / "ro").c_str(), 0555);
    run_opts o;
    o.as_nobody = true;
    o.args = {"--data", t / "ro/data", "--cli", "info"};
    auto r = run(o);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "could not create the data folder " + t / "ro/data" + ": Permission denied\n");
    o.args = {"--data", t / "ro/data", "--cli", "help"};
    r = run(o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind(CLI_USAGE_FIRST, 0), 0u);
    o.args = {"--data", t / "ro/data", "--help"};
    EXPECT_EQ(run(o).code, 0);
}

// Every start moves vell.log and vell.jsonl to their .1 names before new logs are opened. The
// first run's log holds the start line with the data folder and "exit 0".
TEST(logs, rotation_over_two_runs) {
    temp_dir t;
    run_opts o;
    o.args = {"--data", t / "d", "--cli", "info"};
    ASSERT_EQ(run(o).code, 0);
    std::string first = read_file(t / "d/logs/vell.log");
    EXPECT_NE(first.find("vell 0.2.0 starting (data=" + (t / "d") + ")"), std::string::npos)
        << first;
    EXPECT_NE(first.find("exit 0"), std::string::npos);
    ASSERT_EQ(run(o).code, 0);
    // The rotated file equals the first run's log byte for byte, so rotation moves the file
    // without changing it.
    EXPECT_EQ(read_file(t / "d/logs/vell.log.1"), first);
    EXPECT_TRUE(exists(t / "d/logs/vell.jsonl.1"));
    ASSERT_EQ(run(o).code, 0);
    // The third run replaces the .1 generation rather than shifting it to .2.
    EXPECT_FALSE(exists(t / "d/logs/vell.log.2")) << "one old generation only";
}

// A second process does not rotate the logs a running one is writing: it adds to
// them, and the next lone run rotates as usual.
TEST(logs, no_rotation_under_a_running_process) {
    temp_dir t;
    // The first process waits in opening a FIFO named as a CHD, its logs open.
    ASSERT_EQ(mkfifo((t / "wait.chd").c_str(), 0600), 0);
    const std::string vell = std::string("'") + VELL_EXE + "' --data '" + t / "d" + "' --cli ";
    // The subshell and & let the shell call return at once, while the background process's output
    // is discarded.
    testkit::shell("(" + vell + "identify '" + t / "wait.chd" + "' >/dev/null 2>&1 &)");
    // Polls for up to 500 × 10 ms = 5 s until the first process has written its start line.
    for (int i = 0; i < 500 && read_file(t / "d/logs/vell.log").find("starting") ==
                                   std::string::npos;
         i++)
        usleep(10000);
    ASSERT_NE(read_file(t / "d/logs/vell.log").find("starting"), std::string::npos);
    run_opts o;
    o.args = {"--data", t / "d", "--cli", "info"};
    ASSERT_EQ(run(o).code, 0);
    EXPECT_FALSE(exists(t / "d/logs/vell.log.1"));
    std::string both = read_file(t / "d/logs/vell.log");
    // Different first and last positions mean at least two start lines, one from each run.
    EXPECT_NE(both.find("starting"), both.rfind("starting")) << "both runs in one file";
    // Let the first process go and wait for its end.
    testkit::shell("echo > '" + t / "wait.chd" + "'");
    for (int i = 0; i < 500 && read_file(t / "d/logs/vell.log").find("exit 1") ==
                                   std::string::npos;
         i++)
        usleep(10000);
    // With the first process gone, this run rotates as usual, and the .1 file holds the first
    // process's exit line.
    ASSERT_EQ(run(o).code, 0);
    EXPECT_NE(read_file(t / "d/logs/vell.log.1").find("exit 1"), std::string::npos);
}

// A folder stands where vell.log goes, so the program warns once on stderr, naming the logs
// folder, exits with 0 and keeps writing vell.jsonl.
TEST(logs, unopenable_log_file_warns_and_goes_on) {
    temp_dir t;
    make_dirs(t / "d/logs/vell.log"); // a folder where the log file should be
    run_opts o;
    o.args = {"--data", t / "d", "--cli", "info"};
    auto r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "warning: could not open log files in " + (t / "d/logs") + "\n");
    EXPECT_NE(r.out.find("version : 0.2.0"), std::string::npos);
    EXPECT_NE(read_file(t / "d/logs/vell.jsonl").find("starting"), std::string::npos)
        << "the log file that did open is used";
}

// An unknown name in --trace gives a warning on stderr in the short "[warn] core:" form and in
// vell.log in the padded form, and the run still exits with 0.
TEST(logs, verbose_and_trace_options) {
    temp_dir t;
    run_opts o;
    o.args = {"--data", t / "d", "--trace=cpu,nosuch", "--cli", "info"};
    auto r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "[warn] core: unknown subsystem in --trace=cpu,nosuch\n");
    EXPECT_NE(read_file(t / "d/logs/vell.log").find("[warn ] core     unknown subsystem"),
              std::string::npos);
    o.args = {"--data", t / "d", "--trace=cpu,", "--cli", "info"};
    r = run(o);
    EXPECT_EQ(r.err, "") << "a trailing comma is no empty name";
}

TEST(faces, play_and_launcher_without_a_display) {
    temp_dir t;
    run_opts o;
    // With no display variables, both --play and the launcher exit with 1. The log still records
    // the exit, and stderr reports the failed SDL_Init.
    o.unset = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    o.args = {"--data", t / "d", "--play", "usa"};
    auto r = run(o);
    EXPECT_EQ(r.code, 1);
    o.args = {"--data", t / "d"};
    r = run(o);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(read_file(t / "d/logs/vell.log").find("exit 1"), std::string::npos);
    EXPECT_NE(r.err.find("SDL_Init failed: no display"), std::string::npos) << r.err;
}

TEST(cli, set_games_folder_and_info) {
    temp_dir t;
    make_dirs(t / "games dir");
    run_opts o;
    o.args = {"--data", t / "d", "--cli", "set-games-folder"};
    auto r = run(o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "not a folder: (none)\n");
    o.args = {"--data", t / "d", "--cli", "set-games-folder", t / "missing"};
    r = run(o);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "not a folder: " + (t / "missing") + "\n");
    o.args = {"--data", t / "d", "--cli", "set-games-folder", t / "games dir"};
    r = run(o);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "games folder set to " + (t / "games dir") + "\n");
    EXPECT_EQ(read_file(t / "d/vell.ini"),
              "# VELL settings - written by the launcher/overlay\ngames_dir=" + (t / "games dir") +
                  "\n");
    o.args = {"--data", t / "d", "--cli", "info"};
    r = run(o);
    EXPECT_NE(r.out.find("games   : " + (t / "games dir") + "\n"), std::string::npos);
}

// A relative folder is stored as an absolute one, so it works from anywhere.
TEST(cli, set_games_folder_stores_an_absolute_path) {
    temp_dir t;
    make_dirs(t / "work/discs");
    make_dirs(t / "elsewhere");
    run_opts o;
    // "discs" is resolved against this working folder before it is stored.
    o.cwd = t / "work";
    o.args = {"--data", t / "d", "--cli", "set-games-folder", "discs"};
    auto r = run(o);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "games folder set to " + t / "work/discs" + "\n");
    EXPECT_EQ(read_file(t / "d/vell.ini"),
              "# VELL settings - written by the launcher/overlay\ngames_dir=" + t / "work/discs" +
                  "\n");
    // Run from another folder, scan still finds the stored folder, which is empty, and prints zero
    // discs.
    o.cwd = t / "elsewhere";
    o.args = {"--data", t / "d", "--cli", "scan"};
    r = run(o);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "no disc images found (.cue, .chd) in " + t / "work/discs" +
                         "\n\n0 disc(s), 0 supported\n");
}

TEST(cli, set_games_folder_keeps_other_settings) {
    temp_dir t;
    make_dirs(t / "g");
    make_dirs(t / "d");
    // The existing file has another key and an old games_dir but no header. The rewrite adds the
    // header, keeps the other key and its order, and replaces games_dir in place.
    write_file(t / "d/vell.ini", "video_scale=3\ngames_dir=/old\n");
    run_opts o;
    o.args = {"--data", t / "d", "--cli", "set-games-folder", t / "g"};
    ASSERT_EQ(run(o).code, 0);
    EXPECT_EQ(read_file(t / "d/vell.ini"),
              "# VELL settings - written by the launcher/overlay\nvideo_scale=3\ngames_dir=" +
                  (t / "g") + "\n");
}

TEST(cli, unreadable_settings_file_is_never_overwritten) {
    temp_dir t;
    chmod(t.path.c_str(), 0755);
    make_dirs(t / "g");
    make_dirs(t / "d/logs");
    // d and d/logs are made writable by all, so the unprivileged run can still write its logs
    // while vell.ini (mode 0) stays unreadable to it.
    std::filesystem::permissions(t / "d", std::filesystem::perms::all);
    std::filesystem::permissions(t / "d/logs", std::filesystem::perms::all);
    write_file(t / "d/vell.ini", "secret_setting=1\n");
    chmod((t / "d/vell.ini").c_str(), 0);
    run_opts o;
    o.as_nobody = true;
    o.args = {"--data", t / "d", "--cli", "info"};
    auto r = run(o);
    // Unreadable settings count as absent for info: it exits with 0 and shows no games folder.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("games   : (not set)"), std::string::npos);
    o.args = {"--data", t / "d", "--cli", "set-games-folder", t / "g"};
    r = run(o);
    // set-games-folder refuses to write, exiting with 1, because it could not read the current
    // settings to keep them.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("could not write " + (t / "d/vell.ini") + "\n"), std::string::npos)
        << r.err;
    // The read permission is restored so the test can confirm the file is unchanged.
    chmod((t / "d/vell.ini").c_str(), 0644);
    EXPECT_EQ(read_file(t / "d/vell.ini"), "secret_setting=1\n");
}

} // namespace
