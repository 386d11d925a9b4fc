// The art command: the launcher wallpaper of a built game.
#include "app/cli.h"

#include <cstdio>

#include "launcher/art.h"

int cli_art(const cli_ctx &c) {
    char msg[1056];
    bool ok = launcher_extract_art(c.argv[1], msg, sizeof msg);
    printf("%s\n", msg);
    return ok ? 0 : 1;
}
