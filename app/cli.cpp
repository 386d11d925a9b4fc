/*
 * Dispatches "vell --cli" commands. It loads the settings store, looks the command up in a table
 * of names with their required arguments, rejects a short argument list, and calls the matching
 * handler with a cli_ctx whose argv[0] is the command name. The same table answers cli_is_command,
 * which the main parser uses to suggest "--cli" for a mistyped command. Usage errors exit with 2.
 * Only info and set-games-folder are handled here; the other commands go to cli_* functions.
 */
#include "app/cli.h"
#include "app/config.h"
#include "app/fs.h"
#include "app/interrupt.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/version.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

static const char CLI_USAGE[] =
    "usage: vell --cli <command>      (<image> is a .cue, for cue/bin or ISO+WAV, or a .chd)\n"
    "  scan [folder] [--strict]  identify every disc image (default: saved games folder)\n"
    "                            --strict: exit 1 unless at least one disc is supported\n"
    "  identify <image>          identify one disc and print its details\n"
    "  files <image>             list the files on the disc\n"
    "  analyse <image>           find the game's code; reports go to the data folder\n"
    "  generate <image>          write and compile the recompiled code for every module\n"
    "  prepare [--game=<image>]  build like the launcher, printing progress lines (Morvane's\n"
    "                            setup step); no image: build the last prepared game again from\n"
    "                            its own copy. 'vell --play built' then plays it\n"
    "  art <image>               save the launcher wallpaper from a built game\n"
    "  boot <image> [frames] [--screenshot] [--screenshot-every=N]\n"
    "                            run the game headless and report; screenshots go to the\n"
    "                            logs folder\n"
    "  disasm <image> <hexaddr> <count> [frames]  disassemble work RAM after booting\n"
    "  chdverify <file.chd>      decode every hunk of a CHD and check its CRC\n"
    "  extract <file.chd> <out.cue>  write a CHD as a cue/bin set\n"
    "  tracksha <image> <track> [out.raw]  SHA-1 (and dump) of an audio track's PCM\n"
    "  set-games-folder <folder> remember the games folder\n"
    "  info                      print data/log folders\n";

void cli_print_usage() {
    fputs(CLI_USAGE, stdout);
}

// Exit code 2 marks a usage error, as it does for the main parser's unknown options.
static int usage_error() {
    cli_print_usage();
    return 2;
}

namespace {
// Each command with the arguments it cannot do without, in order.
struct command_args {
    const char *name;
    // Unused slots are null, and the required count is the number of leading non-null names.
    const char *required[5];
};
// Commands with an empty list check their own arguments, if they need any.
constexpr command_args COMMANDS[] = {
    {"help", {}},
    {"info", {}},
    {"set-games-folder", {}}, // says itself that the folder is missing
    {"scan", {}},
    {"identify", {"<image>"}},
    {"files", {"<image>"}},
    {"chdverify", {"<file.chd>"}},
    {"extract", {"<file.chd>", "<out.cue>"}},
    {"tracksha", {"<image>", "<track>"}},
    {"analyse", {"<image>"}},
    {"analyze", {"<image>"}},
    {"generate", {"<image>"}},
    {"prepare", {}},
    {"art", {"<image>"}},
    {"boot", {"<image>"}},
    {"disasm", {"<image>", "<hexaddr>", "<count>"}},
    {"call", {"<image>", "<hexaddr>", "<frames>", "<infile>", "<outfile>"}},
};

// An exact, case-sensitive match; it returns null for a name that is not in the table.
const command_args *find_command(const char *name) {
    for (const command_args &c : COMMANDS)
        if (strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

// Names what is missing for a command given too few arguments (argc counts the
// command), then prints the usage; exit code 2.
int missing_arguments(const command_args &c, int argc) {
    std::string missing;
    // argc - 1 arguments were given, so that index is the first missing name. For "extract a.chd",
    // argc is 2 and only "<out.cue>" is named; for "disasm img" it is "<hexaddr> <count>".
    for (int i = argc - 1; i < 5 && c.required[i]; i++) {
        if (!missing.empty()) missing += ' ';
        missing += c.required[i];
    }
    fprintf(stderr, "%s: missing %s\n", c.name, missing.c_str());
    return usage_error();
}
} // namespace

bool cli_is_command(const char *name) {
    return find_command(name) != nullptr;
}

static int cmd_info(const cli_ctx &c) {
    printf("version : %s\n", VELL_VERSION_TEXT);
    printf("data    : %s%s\n", paths_data_dir(), paths_is_portable() ? " (portable)" : "");
    printf("logs    : %s\n", paths_log_dir());
    printf("built   : %s\n", paths_built_dir());
    // Prints "(not set)" when the lookup gives null.
    const char *games = config_get(c.cfg, "games_dir", paths_games_dir());
    printf("games   : %s\n", games ? games : "(not set)");
    return 0;
}

static int cmd_set_games_folder(const cli_ctx &c) {
    // The folder is optional on the command line, so its absence is reported here with exit code
    // 2.
    const char *folder = c.argc > 1 ? c.argv[1] : nullptr;
    if (!folder || !fs_is_dir(folder)) {
        fprintf(stderr, "not a folder: %s\n", folder ? folder : "(none)");
        return 2;
    }
    // Stored absolute: a relative folder would mean another one from any other
    // working folder.
    char absolute[PATH_MAX];
    // realpath also resolves "." and ".." parts and links. A result that does not fit FS_PATH_MAX
    // is refused like a missing folder.
    if (!realpath(folder, absolute) || strlen(absolute) >= (size_t)FS_PATH_MAX) {
        fprintf(stderr, "not a folder: %s\n", folder);
        return 2;
    }
    folder = absolute;
    const char *path = launcher_config_path();
    // Saving a store that missed the file's contents would wipe the user's other settings.
    if (!c.cfg_loaded || !config_set(c.cfg, "games_dir", folder) || !path[0] ||
        !config_save(c.cfg, path)) {
        fprintf(stderr, "could not write %s\n", path);
        return 1;
    }
    printf("games folder set to %s\n", folder);
    return 0;
}

// argc counts from the command name, so a bare "--cli" arrives as 0.
int launcher_cli(int argc, char **argv, bool any_disc) {
    // The store is about 130 KB: keep it off the stack.
    auto cfg = std::make_unique<config>();
    // A failed load is only a warning: read-only commands still run, but cfg_loaded lets
    // set-games-folder refuse to save.
    bool loaded = config_load(cfg.get(), launcher_config_path());
    if (!loaded) log_msg(LOG_WARN, SUB_CORE, "could not read %s", launcher_config_path());
    if (argc <= 0) return usage_error();
    const cli_ctx ctx{argc, argv, cfg.get(), loaded, any_disc};
    const char *cmd = argv[0];
    auto is = [cmd](const char *name) { return strcmp(cmd, name) == 0; };

    // "help" is answered before the table lookup, and "--help" is not in the table at all.
    if (is("help") || is("--help")) {
        cli_print_usage();
        return 0;
    }
    const command_args *known = find_command(cmd);
    if (!known) {
        fprintf(stderr, "unknown command: %s\n", cmd);
        return usage_error();
    }
    int required = 0;
    while (required < 5 && known->required[required]) required++;
    // For example, "tracksha img" needs 2 arguments but has 1, so "<track>" is reported as
    // missing.
    if (argc - 1 < required) return missing_arguments(*known, argc);
    // info and identify are dispatched before interrupts are caught, so Ctrl-C keeps its default
    // effect for them.
    if (is("info")) return cmd_info(ctx);
    if (is("identify")) return cli_identify(ctx);
    // The long commands that write files stop cleanly on Ctrl-C.
    if (is("extract") || is("prepare") || is("generate")) app_catch_interrupts();
    if (is("extract")) return cli_extract(ctx);
    if (is("tracksha")) return cli_tracksha(ctx);
    if (is("chdverify")) return cli_chdverify(ctx);
    if (is("files")) return cli_files(ctx);
    if (is("analyse") || is("analyze")) return cli_analyse(ctx);
    if (is("generate")) return cli_generate(ctx);
    if (is("prepare")) return cli_prepare(ctx);
    if (is("boot")) return cli_boot(ctx);
    if (is("disasm")) return cli_disasm(ctx);
    if (is("art")) return cli_art(ctx);
    if (is("call")) return cli_call(ctx);
    if (is("set-games-folder")) return cmd_set_games_folder(ctx);
    if (is("scan")) return cli_scan(ctx);
    // Every name in COMMANDS has a branch above, so this is reached only if a table entry is added
    // without one.
    return usage_error();
}
