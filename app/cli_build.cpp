// Build, run and developer commands: analyse, generate, prepare, art, boot, disasm, call.
#include "app/cli.h"

#include <cstdio>

#include "launcher/art.h"

static int not_built(const cli_ctx &c) {
    fprintf(stderr, "the '%s' command is not built yet\n", c.argv[0]);
    return 1;
}

int cli_art(const cli_ctx &c) {
    char msg[1056];
    bool ok = launcher_extract_art(c.argv[1], msg, sizeof msg);
    printf("%s\n", msg);
    return ok ? 0 : 1;
}
int cli_boot(const cli_ctx &c) {
    return not_built(c);
}
int cli_disasm(const cli_ctx &c) {
    return not_built(c);
}
int cli_call(const cli_ctx &c) {
    return not_built(c);
}
