// FLAC decoder on arbitrary bytes: the first two bytes pick how many frames to ask for.
#include "disc/flac.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint32_t frames = uint32_t(data[0]) << 8 | data[1];
    std::vector<uint8_t> out(size_t(frames) * 4 + 1);
    int64_t used = vell_flac_decode(data + 2, size - 2, out.data(), frames);
    if (used > int64_t(size - 2)) abort();
    return 0;
}
