// LZMA decoder on arbitrary bytes: the first two bytes pick the properties and size.
#include "disc/lzma.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int lc = data[0] % 9, lp = (data[0] / 9) % 5, pb = data[1] % 5;
    size_t out_size = size_t(data[1]) * 131 + 1;
    std::vector<uint8_t> out(out_size);
    vell_lzma_decode(data + 2, size - 2, out.data(), out_size, lc, lp, pb);
    return 0;
}
