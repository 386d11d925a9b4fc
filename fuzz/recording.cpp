// An input recording of any content, replayed record by record through the file
// reader, as the boot tool replays one named by the user.
#include "frontend/rec.h"

#include <cstdio>
#include <unistd.h>

static char g_path[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    snprintf(g_path, sizeof g_path, "/tmp/vell-fuzz-rec-%d", (int)getpid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fopen(g_path, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    recorder r;
    uint64_t base = 0;
    if (rec_open(&r, g_path, &base)) {
        rec_frame fr;
        while (rec_read(&r, &fr)) {
        }
        rec_close(&r);
    }
    return 0;
}
