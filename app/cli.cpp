#include "app/cli.h"
#include "app/config.h"
#include "app/fs.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/version.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    "  art <image>               save the launcher wallpaper from a built game (not built yet)\n"
    "  boot <image> [frames] [--screenshot] [--screenshot-every=N]  (not built yet)\n"
    "                            run the game headless and report; screenshots go to the\n"
    "                            logs folder\n"
    "  disasm <image> <hexaddr> <count> [frames]  disassemble work RAM after booting (not built yet)\n"
    "  chdverify <file.chd>      decode every hunk of a CHD and check its CRC\n"
    "  extract <file.chd> <out.cue>  write a CHD as a cue/bin set\n"
    "  tracksha <image> <track> [out.raw]  SHA-1 (and dump) of an audio track's PCM\n"
    "  set-games-folder <folder> remember the games folder\n"
    "  info                      print data/log folders\n";

void cli_print_usage() {
    fputs(CLI_USAGE, stdout);
}

static int usage_error() {
    cli_print_usage();
    return 2;
}

static int cmd_info(const cli_ctx &c) {
    printf("version : %s\n", VELL_VERSION_TEXT);
    printf("data    : %s%s\n", paths_data_dir(), paths_is_portable() ? " (portable)" : "");
    printf("logs    : %s\n", paths_log_dir());
    printf("built   : %s\n", paths_built_dir());
    const char *games = config_get(c.cfg, "games_dir", paths_games_dir());
    printf("games   : %s\n", games ? games : "(not set)");
    return 0;
}

static int cmd_set_games_folder(const cli_ctx &c) {
    const char *folder = c.argc > 1 ? c.argv[1] : nullptr;
    if (!folder || !fs_is_dir(folder)) {
        fprintf(stderr, "not a folder: %s\n", folder ? folder : "(none)");
        return 2;
    }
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

int launcher_cli(int argc, char **argv) {
    // The store is about 130 KB: keep it off the stack.
    auto cfg = std::make_unique<config>();
    bool loaded = config_load(cfg.get(), launcher_config_path());
    if (!loaded) log_msg(LOG_WARN, SUB_CORE, "could not read %s", launcher_config_path());
    if (argc <= 0) return usage_error();
    const cli_ctx ctx{argc, argv, cfg.get(), loaded};
    const char *cmd = argv[0];
    const int n = argc;
    auto is = [cmd](const char *name) { return strcmp(cmd, name) == 0; };

    if (is("help") || is("--help")) {
        cli_print_usage();
        return 0;
    }
    if (is("info")) return cmd_info(ctx);
    if (is("identify")) return n == 1 ? usage_error() : cli_identify(ctx);
    if ((is("files") || is("analyse") || is("analyze") || is("generate")) && n == 1)
        return usage_error();
    if (is("extract") && n > 2) return cli_extract(ctx);
    if (is("tracksha") && n > 2) return cli_tracksha(ctx);
    if (is("chdverify") && n > 1) return cli_chdverify(ctx);
    if (is("files")) return cli_files(ctx);
    if (is("analyse") || is("analyze")) return cli_analyse(ctx);
    if (is("generate")) return cli_generate(ctx);
    if (is("prepare")) return cli_prepare(ctx);
    if (is("boot") && n > 1) return cli_boot(ctx);
    if (is("disasm") && n > 3) return cli_disasm(ctx);
    if (is("art") && n > 1) return cli_art(ctx);
    if (is("call") && n > 5) return cli_call(ctx);
    if (is("set-games-folder")) return cmd_set_games_folder(ctx);
    if (is("scan")) return cli_scan(ctx);
    return usage_error();
}
