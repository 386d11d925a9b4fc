// ISO 9660 table over a data track held in memory. The input is the track from
// sector 16 on (the 16 system-area sectors before it are zero), so the primary
// volume descriptor starts at the input's first byte.
#include "disc/iso.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> image(16 * 2048 + size);
    if (size) memcpy(image.data() + 16 * 2048, data, size);
    static disc d;
    char err[256];
    if (!disc_open_memory(&d, image.data(), image.size(), TRACK_MODE1_2048, err, sizeof err))
        return 0;
    iso t;
    if (iso_open(&t, &d, 0, err, sizeof err)) {
        if (t.file_count < 0 || t.file_count > ISO_MAX_FILES) abort();
        for (int i = 0; i < t.file_count; i++) {
            const iso_file &f = t.files[i];
            if (strlen(f.path) >= sizeof f.path) abort();
            if (iso_find(&t, f.path) == nullptr) abort();
        }
        if (const iso_file *f = iso_first_root_file(&t)) {
            uint8_t buf[4096];
            uint32_t n = f->size < sizeof buf ? f->size : sizeof buf;
            iso_read(&t, f, 0, buf, n);
            if (f->size > 10) iso_read(&t, f, f->size - 10, buf, 10);
        }
        iso_close(&t);
    } else if (t.files != nullptr || t.file_count != 0) {
        abort();
    }
    disc_close(&d);
    return 0;
}
