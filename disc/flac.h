// FLAC frame decoder for CD audio: stereo FLAC frames (no stream marker, no
// metadata) from memory into 16-bit big-endian stereo samples.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes frames from src until `frames` stereo sample frames have been written to
// dst (4 bytes each: left high, left low, right high, right low). Returns the
// number of source bytes used, up to and including the last frame's footer, or -1
// on malformed or short input, mono or unsupported formats, or allocation failure.
int64_t vell_flac_decode(const uint8_t *src, size_t src_len, uint8_t *dst, uint32_t frames);
