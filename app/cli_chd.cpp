// CHD commands: chdverify, extract.
#include "app/cli.h"

#include <cstdio>

static int not_built(const cli_ctx &c) {
    fprintf(stderr, "the '%s' command is not built yet\n", c.argv[0]);
    return 1;
}

int cli_chdverify(const cli_ctx &c) {
    return not_built(c);
}
int cli_extract(const cli_ctx &c) {
    return not_built(c);
}
