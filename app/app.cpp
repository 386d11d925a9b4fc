/*
 * Parses the command line, prepares the data folder and logging, and then runs one of three modes:
 * the command-line tools, playing one game, or the launcher window. The launcher may hand back a
 * game, which is then played in the same run. Option parsing stops at "--cli", so the tools get
 * everything after it untouched. Tool help is answered before any folder is created. The value
 * returned is the process exit code.
 */
#include "app/app.h"
#include "app/cli.h"
#include "app/log.h"
#include "app/paths.h"
#include "app/version.h"
#include "frontend/play.h"
#include "launcher/gui.h"

#include <cstdio>
#include <cstring>

// A printf format whose only conversion takes the version text, so it must only be printed through
// app_print_usage.
static const char USAGE[] =
    "vell %s - Saturn Kravelton PC recompilation\n"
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

void app_print_usage() {
    printf(USAGE, VELL_VERSION_TEXT);
}

namespace {
struct options {
    bool portable = false;
    bool verbose = false;
    bool any_disc = false;
    const char *data = nullptr;
    const char *trace = nullptr;
    const char *play = nullptr;
    // Stays -1 unless "--cli" was seen; for "vell --verbose --cli boot x" it is 3, pointing at
    // "boot".
    int cli_at = -1; // index of the first argument after "--cli"
};
} // namespace

// Returns -1 when the options are fine, else the exit code to leave with.
static int parse_options(int argc, char **argv, options *o) {
    // Options are read left to right and a later one overrides an earlier one, so "--data a
    // --data=b" keeps b.
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--portable") == 0) {
            o->portable = true;
        } else if (strcmp(a, "--verbose") == 0) {
            o->verbose = true;
        } else if (strcmp(a, "--any-disc") == 0) {
            o->any_disc = true;
        } else if (strcmp(a, "--data") == 0 && i + 1 < argc) {
            o->data = argv[++i];
        } else if (strncmp(a, "--data=", 7) == 0) {
            o->data = a + 7;
        } else if (strncmp(a, "--trace=", 8) == 0) {
            o->trace = a + 8;
        } else if (strcmp(a, "--cli") == 0) {
            o->cli_at = i + 1;
            // Arguments after "--cli" are not parsed here, so "--verbose" only counts when it
            // comes before it.
            return -1;
        } else if (strcmp(a, "--play") == 0 && i + 1 < argc) {
            o->play = argv[++i];
        } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            app_print_usage();
            return 0;
        } else if (strcmp(a, "--version") == 0) {
            printf("vell %s\n", VELL_VERSION_TEXT);
            return 0;
        } else {
            // Reached for any unrecognised argument, including a stray positional one; anything
            // before it has already been applied.
            fprintf(stderr, "unknown option: %s\n", a);
            // A tool's command typed without "--cli" is a common slip.
            if (cli_is_command(a)) fprintf(stderr, "did you mean 'vell --cli %s'?\n", a);
            fputs("\n", stderr);
            app_print_usage();
            return 2;
        }
    }
    return -1;
}

int vell_main(int argc, char **argv) {
    options o;
    // Zero or more means help, version or an error was already printed; -1 means run.
    int early = parse_options(argc, argv, &o);
    if (early >= 0) return early;

    // The tools' help needs no data folder, so it works where none can be made.
    if (o.cli_at >= 0 && o.cli_at < argc &&
        (strcmp(argv[o.cli_at], "help") == 0 || strcmp(argv[o.cli_at], "--help") == 0)) {
        cli_print_usage();
        return 0;
    }
    paths_failure why;
    // No log is open yet, so a failure here can only be reported on standard error.
    if (!paths_init(o.portable, o.data, &why)) {
        if (why.folder[0])
            fprintf(stderr, "could not create the data folder %s: %s\n", why.folder, why.reason);
        else
            fprintf(stderr, "could not create the data folder: %s\n", why.reason);
        return 1;
    }
    // A log that fails to open does not stop the run; messages are then only lost.
    if (!log_open(paths_log_dir()))
        fprintf(stderr, "warning: could not open log files in %s\n", paths_log_dir());
    if (o.verbose) log_set_level(LOG_DEBUG);
    if (o.trace && !log_enable_traces(o.trace))
        log_msg(LOG_WARN, SUB_CORE, "unknown subsystem in --trace=%s", o.trace);
    log_msg(LOG_INFO, SUB_CORE, "vell %s starting (data=%s%s)", VELL_VERSION_TEXT, paths_data_dir(),
            paths_is_portable() ? ", portable" : "");
    if (paths_passed_over())
        log_msg(LOG_WARN, SUB_CORE, "%s cannot be written: the data folder is %s instead",
                paths_passed_over(), paths_data_dir());

    int rc;
    // "--cli" takes precedence over "--play": a "--play" after it is never parsed, and one before
    // it is ignored here.
    if (o.cli_at >= 0) {
        rc = launcher_cli(argc - o.cli_at, argv + o.cli_at, o.any_disc);
    } else if (o.play) {
        rc = play_run(o.play, o.any_disc);
    } else {
        // The launcher writes its choice into this buffer; when it stays empty the user picked
        // nothing and rc is returned as is.
        char game[1024] = {0};
        rc = launcher_gui(game, sizeof game);
        if (rc == 0 && game[0]) {
            log_msg(LOG_INFO, SUB_CORE, "launching %s", game);
            rc = play_run(game, o.any_disc);
        }
    }
    log_msg(LOG_INFO, SUB_CORE, "exit %d", rc);
    // Every mode falls through to this point, so the final log line and closing happen on all
    // paths except the early exits.
    log_close();
    return rc;
}
