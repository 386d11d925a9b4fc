#include "launcher/gui.h"

#include <cstdio>

int launcher_gui(char *game, size_t size) {
    (void)game;
    (void)size;
    fprintf(stderr, "the launcher window is not built yet\n");
    return 1;
}
