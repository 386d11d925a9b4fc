// Command-line tools ("vell --cli <command> ...").
#pragma once

struct config;
struct disc;
struct disc_id;
struct iso;

// any_disc: run or build a Saturn disc that is no edition as one of its own (--any-disc).
int launcher_cli(int argc, char **argv, bool any_disc);
void cli_print_usage();
// True when name is one of the commands of "--cli".
bool cli_is_command(const char *name);

// One command: its arguments start with the command name itself (argv[0]).
// The settings store is the one the dispatcher loaded.
struct cli_ctx {
    int argc;
    char **argv;
    config *cfg;
    bool cfg_loaded; // false when a settings file exists but could not be read
    bool any_disc;   // --any-disc: plain Saturn discs are accepted (disc/plain.h)
};

// Opens an image and the file table of its first data track; on failure prints the
// reason to standard error and leaves nothing open.
bool open_fs(const char *path, disc *d, iso *t);
void print_identity(const char *path, const disc_id *id);

// Disc commands.
int cli_scan(const cli_ctx &c);
int cli_identify(const cli_ctx &c);
int cli_files(const cli_ctx &c);
int cli_chdverify(const cli_ctx &c);
int cli_extract(const cli_ctx &c);
int cli_tracksha(const cli_ctx &c);
// Build, run and developer commands.
int cli_analyse(const cli_ctx &c);
int cli_generate(const cli_ctx &c);
int cli_prepare(const cli_ctx &c);
int cli_art(const cli_ctx &c);
int cli_boot(const cli_ctx &c);
int cli_disasm(const cli_ctx &c);
int cli_call(const cli_ctx &c);
