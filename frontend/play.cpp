#include "frontend/play.h"

#include <cstdio>

int play_run(const char *id) {
    (void)id;
    fprintf(stderr, "the play window is not built yet\n");
    return 1;
}
