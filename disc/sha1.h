// SHA-1 (FIPS 180-4), digests shown as 40 lower-case hex digits.
#pragma once
#include <cstddef>
#include <cstdint>

struct sha1_ctx {
    uint32_t h[5];
    uint64_t total; // bytes hashed
    uint8_t block[64];
    uint32_t used; // bytes in block
};

void sha1_init(sha1_ctx *c);
void sha1_update(sha1_ctx *c, const void *data, size_t len);
void sha1_final(sha1_ctx *c, uint8_t out[20]);
void sha1_hex(const uint8_t digest[20], char out[41]);

// Which compression function runs: the processor's SHA instructions when it has
// them, else portable code. Tests turn the fast path off to check both.
bool sha1_hw_available();
void sha1_use_hw(bool on);
