// CHD reader over an image in memory: open it, read frames of every track in both
// modes, and verify it.
#include "disc/chd.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char err[256];
    chd_file *c = chd_open_memory(data, size, err, sizeof err);
    if (!c) return 0;
    std::vector<uint8_t> frame(CHD_FRAME_BYTES);
    for (int t = 0; t < chd_track_count(c); t++) {
        const chd_track *tr = chd_get_track(c, t);
        for (uint32_t f = 0; f < 64; f += 7) {
            chd_read_frame(c, tr->first_frame + f, frame.data(), false);
            chd_read_frame(c, tr->first_frame + f, frame.data(), true);
        }
    }
    if (c->hunk_count <= 64) chd_verify(c, nullptr, nullptr);
    chd_close(c);
    return 0;
}
