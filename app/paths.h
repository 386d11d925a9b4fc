// The data, log, built-games and games folders, settled once at start-up.
#pragma once

bool paths_init(bool portable, const char *data);
bool paths_is_portable();
const char *paths_data_dir();
const char *paths_log_dir();
const char *paths_built_dir();
// The installed layout's games folder, or null outside that layout.
const char *paths_games_dir();
