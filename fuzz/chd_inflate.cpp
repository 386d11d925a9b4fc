// Deflate decoder on arbitrary bytes: the first byte picks the capacity.
#include "disc/inflate.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    size_t cap = size_t(data[0]) * 257 + 1;
    std::vector<uint8_t> out(cap);
    int64_t n = vell_inflate(data + 1, size - 1, out.data(), cap);
    if (n > int64_t(cap)) abort();
    return 0;
}
