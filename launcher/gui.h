// The launcher window.
#pragma once
#include <cstddef>

// Returns the exit code; on 0 a non-empty game path in `game` is the game to play.
int launcher_gui(char *game, size_t size);
