// An input recording of any content, replayed record by record through the file
// reader, as the boot tool replays one named by the user.
#include "frontend/rec.h"
#include "fuzz_file.h"

static char g_path[64];

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_file_name(g_path, sizeof g_path, "rec");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_file_write(g_path, data, size)) return 0;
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
