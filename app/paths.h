// The data, log, built-games and games folders, settled once at start-up.
#pragma once

#include "app/fs.h"

// Why paths_init failed: the folder that could not be made (empty when none could
// be chosen) and the reason.
struct paths_failure {
    char folder[FS_PATH_MAX] = "";
    const char *reason = "";
};

bool paths_init(bool portable, const char *data, paths_failure *failure = nullptr);
bool paths_is_portable();
const char *paths_data_dir();
const char *paths_log_dir();
const char *paths_built_dir();
// The folder beside the program that portable.txt or the installed layout would
// have used, had it been writable; null when none was passed over.
const char *paths_passed_over();
// The installed layout's games folder, or null outside that layout.
const char *paths_games_dir();
