// PNG writer with stored deflate blocks.
#include "frontend/png.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/bytes.h"
#include "app/fs.h"
#include "saturn/saturn.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t STORED_BLOCK_MAX = 65535;
constexpr uint32_t ADLER_MOD = 65521;
constexpr uint32_t CRC_POLY = 0xEDB88320;
// A chunk's length field must stay below 2^31; larger pictures are refused.
constexpr size_t CHUNK_DATA_MAX = 0x7FFFFFFF;

// Built on first use and kept for the life of the program.
const std::array<uint32_t, 256> &crc_table() {
    // The table is built once, on the first call; a function-local static is initialised once even
    // when several threads call at the same time. Entry n is byte n after eight shift-and-xor
    // steps, so png_crc32 handles a whole byte with one lookup.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = (c & 1) ? CRC_POLY ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// With nothrow new, a failed allocation leaves p null instead of throwing, and png_write turns
// that into a false return. The array form of unique_ptr frees the bytes with delete[].
struct buffer {
    std::unique_ptr<uint8_t[]> p;
    explicit buffer(size_t n) : p(new (std::nothrow) uint8_t[n]) {}
};

// Writes one chunk: length, type, data, CRC over type and data.
bool write_chunk(FILE *f, const char type[4], const uint8_t *data, size_t size) {
    // Bytes 0-3 hold the length and 4-7 the type; the CRC starts at head + 4, so the length is
    // left out of it. The 32-bit cast loses nothing here because png_write keeps every chunk below
    // CHUNK_DATA_MAX.
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(size));
    memcpy(head + 4, type, 4);
    uint32_t crc = png_crc32(0, head + 4, 4);
    crc = png_crc32(crc, data, size);
    uint8_t tail[4];
    put_be32(tail, crc);
    if (fwrite(head, 1, 8, f) != 8) return false;
    // IEND has no data and passes nullptr, so the write is skipped when size is 0; png_crc32 reads
    // nothing for size 0.
    if (size && fwrite(data, 1, size, f) != size) return false;
    return fwrite(tail, 1, 4, f) == 4;
}

} // namespace

uint32_t png_crc32(uint32_t crc, const uint8_t *data, size_t size) {
    const auto &t = crc_table();
    // The complement on entry undoes the one on exit, so a result can be passed back in as crc to
    // go on. The CRC of the type followed by the CRC of the data then equals one CRC over both
    // together.
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t png_adler32(const uint8_t *data, size_t size) {
    // a restarts at 1 and b at 0, so empty input gives 1. After each reduction a stays below
    // 65521, which keeps the next 5552-byte run from overflowing.
    uint32_t a = 1, b = 0;
    while (size) {
        // 5552 bytes is the most that can be summed before b could pass 2^32.
        size_t n = size < 5552 ? size : 5552;
        size -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return b << 16 | a;
}

bool png_write(const char *path, const uint32_t *pixels, int width, int height) {
    if (!path || !pixels || width <= 0 || height <= 0) return false;
    // Each row is 3 bytes per pixel plus one filter byte, e.g. 961 bytes for a width of 320. The
    // test divides before it multiplies, so the product row * height cannot wrap size_t.
    const size_t row = 3 * size_t(width) + 1;
    if (row > CHUNK_DATA_MAX / size_t(height)) return false;
    const size_t image = row * size_t(height);
    // Worked example for 320x224: image is 961 * 224 = 215264 bytes, which takes 4 blocks (three
    // full ones of 65535 and one of 18659). stream is then 2 + 5 * 4 + 215264 + 4 = 215290: the
    // zlib header, 5 header bytes per block, the data and the Adler-32.
    const size_t blocks = (image + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    const size_t stream = 2 + 5 * blocks + image + 4;
    if (stream > CHUNK_DATA_MAX) return false;

    buffer filtered(image), zs(stream);
    if (!filtered.p || !zs.p) return false;

    uint8_t *d = filtered.p.get();
    for (int y = 0; y < height; y++) {
        const uint32_t *src = pixels + size_t(y) * size_t(width);
        *d++ = 0; // filter: none
        for (int x = 0; x < width; x++) {
            *d++ = static_cast<uint8_t>(src[x] >> 16);
            *d++ = static_cast<uint8_t>(src[x] >> 8);
            *d++ = static_cast<uint8_t>(src[x]);
        }
    }

    uint8_t *z = zs.p.get();
    *z++ = 0x78; // deflate, 32 K window
    *z++ = 0x01; // no preset dictionary, lowest level; 0x7801 is a multiple of 31
    for (size_t off = 0; off < image; off += STORED_BLOCK_MAX) {
        size_t len = image - off < STORED_BLOCK_MAX ? image - off : STORED_BLOCK_MAX;
        *z++ = off + len == image ? 1 : 0; // BFINAL, type 00 (stored)
        put_le16(z, static_cast<uint16_t>(len));
        put_le16(z + 2, static_cast<uint16_t>(~len));
        z += 4;
        memcpy(z, filtered.p.get() + off, len);
        z += len;
    }
    // The Adler-32 is taken over the filtered bytes alone, not over the block headers, and is
    // stored big-endian after the last block.
    put_be32(z, png_adler32(filtered.p.get(), image));

    uint8_t ihdr[13];
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // truecolour, no alpha
    ihdr[10] = 0; // compression: deflate
    ihdr[11] = 0; // filter method 0
    ihdr[12] = 0; // not interlaced

    char tmp[FS_PATH_MAX];
    // snprintf returns the length it wanted to write, so a result of sizeof tmp or more means the
    // name was cut short; the write is refused rather than made under a wrong name.
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= int(sizeof tmp)) return false;
    fs_file f(fs_open(tmp, "wb"));
    if (!f) return false;
    bool ok = fwrite(PNG_SIGNATURE, 1, 8, f.f) == 8 && write_chunk(f.f, "IHDR", ihdr, 13) &&
              write_chunk(f.f, "IDAT", zs.p.get(), stream) && write_chunk(f.f, "IEND", nullptr, 0);
    // The || evaluates f.close() first, so the file is always closed before it is renamed or
    // removed, even when an earlier write failed.
    if (!f.close() || !ok || !fs_rename(tmp, path)) {
        remove(tmp);
        return false;
    }
    return true;
}

bool png_write_screen(saturn *m, const char *path, int *width, int *height) {
    // The buffer is sized for VDP2_PICTURE_PIXELS. A width or height of 0 from saturn_render makes
    // png_write return false.
    std::unique_ptr<uint32_t[]> pix(new (std::nothrow) uint32_t[VDP2_PICTURE_PIXELS]);
    if (!pix) return false;
    int w = 0, h = 0;
    saturn_render(m, pix.get(), &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return png_write(path, pix.get(), w, h);
}
