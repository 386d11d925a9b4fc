// Code discovery over arbitrary bytes: the first 16 bytes pick the region's base
// and three hint offsets, the rest is the region. Discovery must end, and the
// reports must leave the marks as they were.
#include "recomp/analysis.h"
#include "app/bytes.h"
#include "recomp/report.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 18) return 0;
    const uint32_t base = (be32(data) & 0x000FFFFC) | 0x06000000;
    const uint8_t *code = data + 16;
    const uint32_t len = uint32_t(size - 16);
    img im;
    img_init(&im);
    if (!img_add(&im, "fuzz", base, code, len)) return 0;
    // A second region right after the first, so that paths cross region ends.
    static const uint8_t tail[4] = {0x00, 0x0B, 0x00, 0x09};
    img_add(&im, "tail", base + len, tail, sizeof tail);
    analysis a;
    an_init(&a, &im);
    an_add_entry(&a, base, SRC_ENTRY);
    for (int h = 1; h < 4; h++) an_add_entry(&a, base + (be32(data + 4 * h) % len), SRC_HINT);
    an_run(&a);
    for (int32_t i = 0; i < a.tables.count; i++)
        for (int32_t k = 0; k < a.tables[i].cases; k++) (void)an_jtable_target(&a, &a.tables[i], k);
    std::vector<uint8_t> marks(im.regions[0].marks, im.regions[0].marks + len);
    FILE *null = fopen("/dev/null", "w");
    if (null) {
        an_write_summary(&a, null);
        an_write_functions(&a, null);
        an_write_listing(&a, null);
        fclose(null);
    }
    if (memcmp(marks.data(), im.regions[0].marks, len) != 0) abort();
    an_free(&a);
    img_free(&im);
    return 0;
}
