// A settings file of any content: loaded, its input bindings read and stored
// back, and saved again.
#include "app/config.h"
#include "frontend/input.h"

#include <cstdio>
#include <unistd.h>

static char g_path[64];
static char g_out[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    snprintf(g_path, sizeof g_path, "/tmp/vell-fuzz-ini-%d", (int)getpid());
    snprintf(g_out, sizeof g_out, "/tmp/vell-fuzz-ini-out-%d", (int)getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(g_path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    static config c;
    config_init(&c);
    config_load(&c, g_path);
    input_state s;
    input_init(&s, &c);
    input_store(&s, &c);
    config_save(&c, g_out);
    return 0;
}
