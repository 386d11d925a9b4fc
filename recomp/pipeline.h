// Game build pipeline: from a disc image to a built-game folder that holds the
// compiled modules, a copy of the game data and a stamp, plus the questions asked
// about a built game (where it lives, whether it is current, where its disc copy
// is) and the loading of its modules into a machine.
//
// Built-game folder G = built-games folder / edition slug:
//   G/M/               generated sources of module M, with "gen_M.files"
//   G/M.so             compiled module M
//   G/M.compile.log    everything the compiler printed for M
//   G/vell_prelude.c   helpers compiled into every module
//   G/disc/            the game data as ISO+WAV, cue sheet "<edition name>.cue" (a
//                      plain disc's: "<its id>.cue"; see disc/plain.h)
//   G/build.stamp      "vell <version>\ncodegen <n>\ndisc <data sha1>\n", then per
//                      module "module <name> <bytes> <sha1 of M.so>\n"
//   G/launcher_bg.none the wallpaper extraction's marker (deleted by every build)
// "prepared.txt" in the data folder holds the id of the edition `prepare` built last
// (or of the plain disc).
#pragma once
#include <cstddef>

#include "disc/identify.h"

struct saturn;

// Stages reported to the progress callback (index, count = number of modules).
enum build_stage : int {
    BUILD_IDENTIFIED = 0, // identification done, before reading the disc (index 0)
    BUILD_LOADING = 1,    // before loading module i
    BUILD_ANALYSED = 2,   // after module i's analysis
    BUILD_GENERATED = 3,  // after module i's code generation
    BUILD_COPYING = 4,    // all modules built, before copying the game data (count)
    BUILD_ART = 5,        // before the wallpaper extraction (count)
    BUILD_DONE = 6,       // at the end, after success or after module failures (count)
};

using build_progress_fn = void (*)(int stage, int index, int count, void *user);

// The lock of a built-game folder: an advisory lock on its "build.lock" that every
// build of the game holds, so two processes never build one game at once.
struct build_lock {
    int fd = -1;
    const game_version *row = nullptr;
};
// Takes the lock of the edition's built-game folder (created when missing). When
// another process holds it, calls on_wait (when given) once and waits. False when
// the lock file cannot be made; the build then goes ahead and fails on its own.
bool launcher_lock_build(const game_version *row, build_lock *lock, void (*on_wait)(void *user),
                         void *user);
void launcher_unlock_build(build_lock *lock);

// Installs the progress callback for all later builds (null: none).
void launcher_set_build_progress(build_progress_fn fn, void *user);

// Builds the game on the disc image. The message buffer always receives a one-line
// result (512 bytes is enough). verbose prints each module's statistics.
bool launcher_build(const char *image, bool verbose, char *msg, size_t msg_size);
// The same for an image already identified as id, whose row (a plain disc's too) must
// outlive the call.
bool launcher_build_disc(const char *image, const disc_id *id, bool verbose, char *msg,
                         size_t msg_size);

// G for an edition into buf (FS_PATH_MAX bytes), after renaming a folder of the
// older layout (named after the id). False only when the path does not fit.
bool launcher_game_dir(const game_version *row, char *buf);
// G/disc/"<name>.cue" when that file exists.
bool launcher_installed_image(const disc_id *id, char *buf, size_t size);
// The stamp this program writes for the identified disc; false without a digest.
bool launcher_stamp_text(const disc_id *id, char *buf, size_t size);
// The stamp's module lines for the shared objects now in game_dir, in table order;
// false when one is missing or unreadable, or the buffer is too small.
bool launcher_module_stamp(const game_version *row, const char *game_dir, char *buf,
                           size_t size);
// True when the disc is a supported edition, G/build.stamp is exactly this
// program's stamp for it with every module as the build left it, and the installed
// image exists.
bool launcher_build_current(const disc_id *id);
// The installed image of the edition named in "prepared.txt".
bool launcher_prepared_image(char *buf, size_t size);
// Loads every module of the identified edition into the machine's dispatch. True
// when at least one loaded.
bool launcher_load_modules(saturn *m, const disc_id *id);
