// Raw deflate (RFC 1951) decoder: one whole stream from memory to memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes the bare deflate stream src[0..src_len) into dst. Stops after the final
// block or as soon as dst_cap bytes have been written, whichever comes first.
// Returns the number of bytes written (never above dst_cap), or -1 when the stream
// is malformed or ends early.
int64_t vell_inflate(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_cap);
