// Build, run and developer commands not built yet: art.
#include "app/cli.h"

#include <cstdio>

int cli_art(const cli_ctx &c) {
    fprintf(stderr, "the '%s' command is not built yet\n", c.argv[0]);
    return 1;
}
