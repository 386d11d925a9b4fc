// A settings file of any content: loaded, its input bindings read and stored
// back, and saved again.
#include "app/config.h"
#include "frontend/input.h"
#include "fuzz_file.h"

static char g_path[64];
static char g_out[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_file_name(g_path, sizeof g_path, "ini");
    fuzz_file_name(g_out, sizeof g_out, "ini-out");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_file_write(g_path, data, size)) return 0;
    static config c;
    config_init(&c);
    config_load(&c, g_path);
    input_state s;
    input_init(&s, &c);
    input_store(&s, &c);
    config_save(&c, g_out);
    return 0;
}
