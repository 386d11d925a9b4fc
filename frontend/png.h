// PNG screenshots, written without an image library: the image data is held in
// stored (uncompressed) deflate blocks, so the file is large but any reader opens it.
//
// File layout:
//   signature 89 50 4E 47 0D 0A 1A 0A
//   IHDR  width, height (32-bit big-endian), depth 8, colour type 2, 0, 0, 0
//   IDAT  one chunk with the whole zlib stream:
//           78 01, blocks of at most 65535 bytes (BFINAL byte, LEN, NLEN little-endian,
//           data), Adler-32 of the data big-endian
//   IEND
// Every chunk is length, type, data, CRC-32 of type and data (all big-endian).
// The data is the filtered image: per row a filter byte 0, then R, G, B per pixel.
#pragma once
#include <cstddef>
#include <cstdint>

struct saturn;

// pixels: width x height values, rows top to bottom, red in bits 23-16, green 15-8,
// blue 7-0; bits 31-24 are ignored. The file is written under path + ".tmp" and
// renamed into place, so a failed write leaves neither a half file nor the
// temporary behind (and an older file at path stays as it was). True when the
// whole file is in place.
bool png_write(const char *path, const uint32_t *pixels, int width, int height);

// The CRC-32 of PNG chunks (reflected 0xEDB88320, all-ones start, final complement),
// continued from crc (start with 0).
uint32_t png_crc32(uint32_t crc, const uint8_t *data, size_t size);
// zlib's Adler-32 of data (sums modulo 65521 starting at 1 and 0).
uint32_t png_adler32(const uint8_t *data, size_t size);

// Composes the machine's current picture and writes it to path; width and height
// (either may be null) receive its size. Meant for tools and tests that want a
// look at the screen.
bool png_write_screen(saturn *m, const char *path, int *width, int *height);
