// Backup RAM images of any content (a save file is outside input): listing, reading,
// writing and deleting saves must stay inside the image and terminate.
#include "saturn/backup.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> image(BUP_IMAGE_SIZE, 0);
    memcpy(image.data(), data, size < image.size() ? size : image.size());
    bup_is_formatted(image.data());
    bup_free_blocks(image.data());
    bup_dir list[16];
    int32_t n = bup_list(image.data(), "", list, 16);
    static uint8_t buf[BUP_IMAGE_SIZE];
    for (int32_t i = 0; i < n && i < 16; i++) {
        uint32_t got = 0;
        bup_read(image.data(), list[i].name, buf, sizeof buf, &got);
    }
    bup_dir d{};
    memcpy(d.name, "FUZZ", 5);
    d.size = size > 0 ? data[0] * 40u : 0;
    bup_write(image.data(), &d, nullptr, false);
    if (n > 0) bup_delete(image.data(), list[0].name);
    bup_date_decode(size > 4 ? (uint32_t)data[1] << 24 | data[2] << 16 | data[3] << 8 | data[4]
                             : 0);
    return 0;
}
