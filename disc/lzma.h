// Raw LZMA decoder: one range-coded stream (no header, no size, no end marker)
// from memory into a destination of known size.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes exactly dst_size bytes. lc: literal context bits (0-8), lp: literal
// position bits (0-4), pb: position bits (0-4). The destination is the
// dictionary. Returns 0 on success, -1 on bad properties, allocation failure,
// malformed data or a source too short for dst_size bytes.
int vell_lzma_decode(const uint8_t *src, size_t src_len, uint8_t *dst, size_t dst_size, int lc,
                     int lp, int pb);
