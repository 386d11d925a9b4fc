// CHD version 5 reader for CD images.
//
// File header (124 bytes, big-endian):
//   0   8  "MComprHD"          56  4  hunk bytes (multiple of 2448, <= 1 MiB)
//   8   4  header length       60  4  unit bytes (2448)
//   12  4  version (5)         64  20 raw SHA-1, 84 20 SHA-1 (unused)
//   16  16 codec tags, 4 slots 104 20 parent SHA-1 (all zero: standalone)
//   32  8  logical bytes
//   40  8  map offset
//   48  8  first metadata entry (0: none)
// Metadata entry: tag 4, flags 1, data length 3, next entry 8, then the data.
//   "CHT2": TRACK:%d TYPE:%s SUBTYPE:%s FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:%s POSTGAP:%d
//   "CHTR": TRACK:%d TYPE:%s SUBTYPE:%s FRAMES:%d
// Compressed map: header 16 bytes (length 4, first hunk offset 6, CRC 2, length
// bits 1, self bits 1, parent bits 1, reserved 1), then an MSB-first bit stream:
// a 16-symbol Huffman table (RLE-coded 4-bit lengths), one type symbol per hunk
// (7 and 8 repeat the previous type), then per hunk its length/CRC or reference.
// CD hunk (cdlz, cdzl): ECC flag bits (1 per frame), sector stream length (2 bytes,
// 3 above 64 KiB hunks), sector stream, deflated subcode. cdfl: FLAC frames of the
// big-endian audio, then deflated subcode.
#include "disc/chd.h"
#include "app/bytes.h"

#include "app/fs.h"
#include "disc/flac.h"
#include "disc/inflate.h"
#include "disc/lzma.h"

#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

namespace {

constexpr uint32_t MAX_HUNK_BYTES = 1048576;
// A CD holds well under a million frames; anything larger is not a CD image and
// would only make the map allocation enormous.
constexpr uint64_t MAX_FRAMES = 1000000;
constexpr int MAX_METADATA = 1000;
constexpr int MAX_REFS = 4;

// Map entry types. The map stream codes 0-13 (7 and 8 only repeat the previous
// type); after reading, every entry holds one of the first seven.
enum : uint8_t {
    HUNK_CODEC0 = 0, // compressed with codec slot 0-3
    HUNK_CODEC1 = 1,
    HUNK_CODEC2 = 2,
    HUNK_CODEC3 = 3,
    HUNK_NONE = 4,   // stored uncompressed
    HUNK_SELF = 5,   // the same as another hunk of this file
    HUNK_PARENT = 6, // from the parent image
    HUNK_RLE_SMALL = 7,
    HUNK_RLE_LARGE = 8,
    HUNK_SELF_0 = 9,       // HUNK_SELF, the same reference as the last one
    HUNK_SELF_1 = 10,      // HUNK_SELF, the last reference + 1
    HUNK_PARENT_SELF = 11, // HUNK_PARENT at this hunk's own position
    HUNK_PARENT_0 = 12,    // HUNK_PARENT, the same reference as the last one
    HUNK_PARENT_1 = 13,    // HUNK_PARENT, the last reference + one hunk
};

void fail(char *err, size_t err_size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void fail(char *err, size_t err_size, const char *fmt, ...) {
    if (!err || err_size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(err, err_size, fmt, ap);
    va_end(ap);
}

uint64_t be48(const uint8_t *p) {
    return uint64_t(be16(p)) << 32 | be32(p + 2);
}
// ---- Mode 1 error correction (ECMA-130 annex A) ----------------------------
//
// P parity: 86 columns of 24 bytes over bytes 12-2075, written at 2076 (first
// byte of each pair) and 2162 (second). Q parity: 52 diagonals of 43 bytes over
// bytes 12-2247, written at 2248 and 2300. GF(2^8) with polynomial 0x11D.

struct ecc_tables {
    uint8_t mul2[256]; // x * alpha
    uint8_t div3[256]; // x / (alpha + 1)
    ecc_tables() {
        for (int i = 0; i < 256; i++) {
            int m = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
            mul2[i] = uint8_t(m);
            div3[i ^ m] = uint8_t(i);
        }
    }
};

const ecc_tables &ecc() {
    static const ecc_tables t; // built once, on first need
    return t;
}

// One parity set: `count` pairs, each over `len` bytes of the data that starts at
// sector + 12; consecutive bytes of one pair step by `step` (wrapping over
// count x len bytes), pair p starts at (p / 2) x `stride` + (p & 1).
void ecc_block(uint8_t *sector, int count, int len, int stride, int step, uint8_t *dest) {
    const ecc_tables &t = ecc();
    const uint8_t *data = sector + 12;
    const int size = count * len;
    for (int p = 0; p < count; p++) {
        int index = (p >> 1) * stride + (p & 1);
        uint8_t a = 0, b = 0;
        for (int k = 0; k < len; k++) {
            uint8_t v = data[index];
            index += step;
            if (index >= size) index -= size;
            a = t.mul2[a ^ v];
            b ^= v;
        }
        a = t.div3[t.mul2[a] ^ b];
        dest[p] = a;
        dest[p + count] = a ^ b;
    }
}

void ecc_rebuild(uint8_t *sector) {
    static constexpr uint8_t SYNC[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(sector, SYNC, 12);
    // Mode 2 Form 1 parity is computed as if the header were zero (so that it
    // survives address changes); chdman strips and rebuilds those sectors too.
    uint8_t header[4] = {};
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    ecc_block(sector, 86, 24, 2, 86, sector + 2076);
    ecc_block(sector, 52, 43, 86, 88, sector + 2248);
    if (mode2) std::memcpy(sector + 12, header, 4);
}

// ---- CRC-16 (CCITT, 0x1021, start 0xFFFF, MSB first) ----------------------

// Eight tables, so that eight bytes go in at once: t[k][b] is the CRC of byte b
// followed by k zero bytes. Every full read checks a whole hunk, so this runs
// over every byte that extract writes.
struct crc16_table {
    uint16_t t[8][256];
    constexpr crc16_table() : t() {
        for (int i = 0; i < 256; i++) {
            uint16_t c = uint16_t(i << 8);
            for (int b = 0; b < 8; b++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 8; k++)
            for (int i = 0; i < 256; i++)
                t[k][i] = uint16_t((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
    }
};
constexpr crc16_table CRC16;

uint16_t crc16(const uint8_t *p, size_t n) {
    uint16_t c = 0xFFFF;
    const auto &t = CRC16.t;
    for (; n >= 8; p += 8, n -= 8)
        c = uint16_t(t[7][p[0] ^ (c >> 8)] ^ t[6][p[1] ^ (c & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
                     t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    for (; n > 0; p++, n--) c = uint16_t((c << 8) ^ t[0][(c >> 8) ^ *p]);
    return c;
}

// ---- map bit stream (MSB first, zeros past the end) -------------------------

struct map_bits {
    const uint8_t *p;
    size_t len;
    uint64_t bitpos = 0;
    uint32_t read(int n) { // n <= 32
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            uint64_t byte = bitpos >> 3;
            uint32_t bit = byte < len ? (p[byte] >> (7 - (bitpos & 7))) & 1 : 0;
            v = (v << 1) | bit;
            bitpos++;
        }
        return v;
    }
    uint32_t peek8() const {
        uint32_t v = 0;
        for (int i = 0; i < 8; i++) {
            uint64_t pos = bitpos + uint64_t(i);
            uint64_t byte = pos >> 3;
            uint32_t bit = byte < len ? (p[byte] >> (7 - (pos & 7))) & 1 : 0;
            v = (v << 1) | bit;
        }
        return v;
    }
};

struct map_huff {
    // symbol << 4 | length, by the next 8 bits; 0 where no code starts.
    uint16_t lookup[256];
    uint32_t decode(map_bits &b) const {
        uint16_t e = lookup[b.peek8()];
        b.bitpos += e & 15;
        return e >> 4;
    }
};

bool map_huff_read(map_huff &h, map_bits &b) {
    uint8_t len[16] = {};
    for (int n = 0; n < 16;) {
        uint32_t v = b.read(4);
        if (v != 1) {
            len[n++] = uint8_t(v);
            continue;
        }
        v = b.read(4);
        if (v == 1) {
            len[n++] = 1;
            continue;
        }
        uint32_t rep = b.read(4) + 3;
        while (rep-- && n < 16) len[n++] = uint8_t(v);
    }
    uint32_t hist[33] = {};
    for (int i = 0; i < 16; i++) {
        if (len[i] > 8) return false;
        hist[len[i]]++;
    }
    // Canonical codes assigned from the longest length down.
    uint32_t start = 0;
    for (int l = 32; l > 0; l--) {
        uint32_t next = (start + hist[l]) >> 1;
        if (l != 1 && next * 2 != start + hist[l]) return false;
        hist[l] = start;
        start = next;
    }
    std::memset(h.lookup, 0, sizeof h.lookup);
    for (int s = 0; s < 16; s++) {
        int l = len[s];
        if (l == 0) continue;
        uint32_t code = hist[l]++;
        int shift = 8 - l;
        // The parity rule lets a set over-subscribe (chdman writes three codes of
        // length 1 for tiny maps); codes past the table can never be read.
        if (((code + 1) << shift) > 256) continue;
        for (uint32_t i = code << shift; i < (code + 1) << shift; i++)
            h.lookup[i] = uint16_t(s << 4 | l);
    }
    return true;
}

bool read_compressed_map(chd_file *c, uint64_t map_offset, char *err, size_t err_size) {
    uint8_t hdr[16];
    if (!read_at(c, map_offset, hdr, 16)) {
        fail(err, err_size, "can't read the CHD map");
        return false;
    }
    uint32_t map_bytes = be32(hdr);
    uint64_t offset = be48(hdr + 4);
    int length_bits = hdr[12], self_bits = hdr[13], parent_bits = hdr[14];
    if (map_bytes > c->size || map_offset + 16 > c->size - map_bytes) {
        fail(err, err_size, "can't read the CHD map");
        return false;
    }
    uint8_t *raw = static_cast<uint8_t *>(std::malloc(map_bytes ? map_bytes : 1));
    if (!raw) {
        fail(err, err_size, "out of memory");
        return false;
    }
    if (!read_at(c, map_offset + 16, raw, map_bytes)) {
        std::free(raw);
        fail(err, err_size, "can't read the CHD map");
        return false;
    }
    map_bits b{raw, map_bytes};
    map_huff h;
    if (!map_huff_read(h, b) || length_bits > 32 || self_bits > 32 || parent_bits > 32) {
        std::free(raw);
        fail(err, err_size, "bad CHD map");
        return false;
    }
    // First pass: the type of every hunk.
    uint8_t prev = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < c->hunk_count; i++) {
        if (repeat > 0) {
            c->map[i].hunk_type = prev;
            repeat--;
            continue;
        }
        uint32_t s = h.decode(b);
        if (s == HUNK_RLE_SMALL) {
            c->map[i].hunk_type = prev;
            repeat = 2 + h.decode(b);
        } else if (s == HUNK_RLE_LARGE) {
            c->map[i].hunk_type = prev;
            repeat = 2 + 16 + 16 * h.decode(b);
            repeat += h.decode(b);
        } else {
            c->map[i].hunk_type = prev = uint8_t(s);
        }
    }
    // Second pass: lengths, offsets and CRCs.
    const uint32_t units_per_hunk = c->hunk_bytes / c->unit_bytes;
    uint64_t last_self = 0, last_parent = 0;
    for (uint32_t i = 0; i < c->hunk_count; i++) {
        chd_map_entry &e = c->map[i];
        switch (e.hunk_type) {
        case HUNK_CODEC0:
        case HUNK_CODEC1:
        case HUNK_CODEC2:
        case HUNK_CODEC3:
            e.offset = offset;
            e.length = b.read(length_bits);
            offset += e.length;
            e.crc = uint16_t(b.read(16));
            break;
        case HUNK_NONE:
            e.offset = offset;
            e.length = c->hunk_bytes;
            offset += e.length;
            e.crc = uint16_t(b.read(16));
            break;
        case HUNK_SELF: last_self = e.offset = b.read(self_bits); break;
        case HUNK_PARENT: last_parent = e.offset = b.read(parent_bits); break;
        case HUNK_SELF_1: last_self++; [[fallthrough]];
        case HUNK_SELF_0:
            e.hunk_type = HUNK_SELF;
            e.offset = last_self;
            break;
        case HUNK_PARENT_SELF:
            e.hunk_type = HUNK_PARENT;
            last_parent = e.offset = uint64_t(i) * c->hunk_bytes / c->unit_bytes;
            break;
        case HUNK_PARENT_1: last_parent += units_per_hunk; [[fallthrough]];
        case HUNK_PARENT_0:
            e.hunk_type = HUNK_PARENT;
            e.offset = last_parent;
            break;
        default:
            std::free(raw);
            fail(err, err_size, "bad CHD map entry");
            return false;
        }
    }
    std::free(raw);
    return true;
}

bool read_metadata(chd_file *c, uint64_t pos, char *err, size_t err_size) {
    uint32_t next_frame = 0;
    for (int visited = 0; pos != 0 && visited < MAX_METADATA; visited++) {
        uint8_t hdr[16];
        if (!read_at(c, pos, hdr, 16)) {
            fail(err, err_size, "can't read the CHD metadata");
            return false;
        }
        bool cht2 = std::memcmp(hdr, "CHT2", 4) == 0, chtr = std::memcmp(hdr, "CHTR", 4) == 0;
        uint32_t len = be24(hdr + 5);
        if ((cht2 || chtr) && len < 256 && c->track_count < CHD_MAX_TRACKS) {
            char text[256];
            if (!read_at(c, pos + 16, text, len)) {
                fail(err, err_size, "can't read the CHD metadata");
                return false;
            }
            text[len] = 0;
            int number = 0, frames = 0, pregap = 0, postgap = 0;
            char type[32] = "", subtype[32] = "", pgtype[32] = "", pgsub[32] = "";
            if (cht2)
                sscanf(text,
                       "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d PREGAP:%d PGTYPE:%31s "
                       "PGSUB:%31s POSTGAP:%d",
                       &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap);
            else
                sscanf(text, "TRACK:%d TYPE:%31s SUBTYPE:%31s FRAMES:%d", &number, type, subtype,
                       &frames);
            if (number != c->track_count + 1) {
                fail(err, err_size, "CHD tracks out of order");
                return false;
            }
            chd_track &t = c->tracks[c->track_count++];
            static constexpr const char *TYPES[4] = {"MODE1_RAW", "MODE1", "MODE2_RAW", "AUDIO"};
            t.type = CHD_TRACK_OTHER;
            for (int k = 0; k < 4; k++)
                if (std::strcmp(type, TYPES[k]) == 0) t.type = k;
            t.frames = frames;
            t.pregap = cht2 ? pregap : 0;
            t.pregap_stored = cht2 && pgtype[0] == 'V';
            t.first_frame = next_frame;
            next_frame += uint32_t((int64_t(frames) + 3) & ~int64_t(3));
        }
        pos = be64(hdr + 8);
    }
    return true;
}

chd_file *open_source(chd_file *c, char *err, size_t err_size) {
    c->cached_hunk = -1;
    uint8_t h[124];
    if (!read_at(c, 0, h, sizeof h) || std::memcmp(h, "MComprHD", 8) != 0) {
        fail(err, err_size, "not a CHD file");
        chd_close(c);
        return nullptr;
    }
    auto bad = [&](const char *msg) {
        fail(err, err_size, "%s", msg);
        chd_close(c);
        return nullptr;
    };
    if (be32(h + 12) != 5) return bad("only CHD version 5 is supported (convert with chdman)");
    for (int i = 0; i < 4; i++) {
        const uint8_t *tag = h + 16 + 4 * i;
        if (std::memcmp(tag, "cdlz", 4) == 0)
            c->codecs[i] = CHD_CODEC_CDLZ;
        else if (std::memcmp(tag, "cdzl", 4) == 0)
            c->codecs[i] = CHD_CODEC_CDZL;
        else if (std::memcmp(tag, "cdfl", 4) == 0)
            c->codecs[i] = CHD_CODEC_CDFL;
        else if (be32(tag) == 0)
            c->codecs[i] = CHD_CODEC_NONE;
        else
            return bad("this CHD uses a codec VELL can't read (only cdlz, cdzl, cdfl)");
    }
    for (int i = 0; i < 20; i++)
        if (h[104 + i]) return bad("this CHD needs a parent CHD; VELL reads standalone CHDs only");
    c->logical_bytes = be64(h + 32);
    c->hunk_bytes = be32(h + 56);
    c->unit_bytes = be32(h + 60);
    if (c->hunk_bytes == 0 || c->hunk_bytes > MAX_HUNK_BYTES || c->unit_bytes != CHD_FRAME_BYTES ||
        c->hunk_bytes % CHD_FRAME_BYTES != 0 || c->logical_bytes > MAX_FRAMES * CHD_FRAME_BYTES)
        return bad("not a CD CHD");
    c->hunk_count = uint32_t((c->logical_bytes + c->hunk_bytes - 1) / c->hunk_bytes);
    c->hunk_buf = static_cast<uint8_t *>(std::malloc(c->hunk_bytes));
    c->comp_buf = static_cast<uint8_t *>(std::malloc(size_t(c->hunk_bytes) * 2));
    c->work_buf = static_cast<uint8_t *>(std::malloc(c->hunk_bytes));
    if (!c->hunk_buf || !c->comp_buf || !c->work_buf) return bad("out of memory");
    if (!read_metadata(c, be64(h + 48), err, err_size)) {
        chd_close(c);
        return nullptr;
    }
    if (c->track_count == 0) return bad("not a CD image (no track metadata)");
    c->map = static_cast<chd_map_entry *>(
        std::calloc(c->hunk_count ? c->hunk_count : 1, sizeof(chd_map_entry)));
    if (!c->map) return bad("out of memory");
    if (c->codecs[0] == CHD_CODEC_NONE) {
        // Uncompressed: one 32-bit big-endian hunk index per hunk.
        size_t bytes = size_t(c->hunk_count) * 4;
        uint8_t *raw = static_cast<uint8_t *>(std::malloc(bytes ? bytes : 1));
        if (!raw) return bad("out of memory");
        if (!read_at(c, be64(h + 40), raw, bytes)) {
            std::free(raw);
            return bad("can't read the CHD map");
        }
        for (uint32_t i = 0; i < c->hunk_count; i++) {
            c->map[i].hunk_type = HUNK_NONE;
            c->map[i].length = c->hunk_bytes;
            c->map[i].offset = uint64_t(be32(raw + size_t(i) * 4)) * c->hunk_bytes;
            c->map[i].crc = 0;
        }
        std::free(raw);
    } else if (!read_compressed_map(c, be64(h + 40), err, err_size)) {
        chd_close(c);
        return nullptr;
    }
    return c;
}

chd_file *new_handle() {
    chd_file *c = static_cast<chd_file *>(std::calloc(1, sizeof(chd_file)));
    if (c) c->cached_hunk = -1;
    return c;
}

// Decodes one compressed CD hunk of `len` bytes in comp_buf into dst.
bool decode_cd_hunk(chd_file *c, int codec, uint32_t len, uint8_t *dst, bool full) {
    const uint32_t n = c->hunk_bytes / CHD_FRAME_BYTES;
    const uint8_t *src = c->comp_buf;
    uint8_t *sectors = c->work_buf;
    uint8_t *subcode = c->work_buf + size_t(n) * CHD_SECTOR_BYTES;
    const size_t sector_bytes = size_t(n) * CHD_SECTOR_BYTES;
    const size_t subcode_bytes = size_t(n) * CHD_SUBCODE_BYTES;
    const uint8_t *flags = nullptr;
    size_t sub_at;
    if (codec == CHD_CODEC_CDFL) {
        int64_t used = vell_flac_decode(src, len, sectors, n * 588);
        if (used < 0 || uint64_t(used) > len) return false;
        sub_at = size_t(used);
    } else {
        size_t flag_bytes = (n + 7) / 8;
        size_t len_bytes = c->hunk_bytes > 65535 ? 3 : 2;
        size_t head = flag_bytes + len_bytes;
        if (len < head) return false;
        flags = src;
        size_t stream = len_bytes == 3 ? be24(src + flag_bytes) : be16(src + flag_bytes);
        if (stream > len - head) return false;
        if (codec == CHD_CODEC_CDLZ) {
            if (vell_lzma_decode(src + head, stream, sectors, sector_bytes, 3, 0, 2) < 0)
                return false;
        } else {
            if (vell_inflate(src + head, stream, sectors, sector_bytes) != int64_t(sector_bytes))
                return false;
        }
        sub_at = head + stream;
    }
    if (full) {
        if (vell_inflate(src + sub_at, len - sub_at, subcode, subcode_bytes) < 0) return false;
    } else {
        std::memset(subcode, 0, subcode_bytes);
    }
    for (uint32_t f = 0; f < n; f++) {
        uint8_t *frame = dst + size_t(f) * CHD_FRAME_BYTES;
        std::memcpy(frame, sectors + size_t(f) * CHD_SECTOR_BYTES, CHD_SECTOR_BYTES);
        std::memcpy(frame + CHD_SECTOR_BYTES, subcode + size_t(f) * CHD_SUBCODE_BYTES,
                    CHD_SUBCODE_BYTES);
        if (full && flags && (flags[f / 8] >> (f % 8) & 1)) ecc_rebuild(frame);
    }
    return true;
}

// Decodes hunk `hunk` into dst, following copy references.
bool decode_hunk(chd_file *c, uint32_t hunk, uint8_t *dst, bool full) {
    c->hunk_decodes++;
    for (int refs = 0;; refs++) {
        if (hunk >= c->hunk_count) return false;
        const chd_map_entry &e = c->map[hunk];
        switch (e.hunk_type) {
        case HUNK_CODEC0:
        case HUNK_CODEC1:
        case HUNK_CODEC2:
        case HUNK_CODEC3: {
            int codec = c->codecs[e.hunk_type];
            if (e.length > uint64_t(c->hunk_bytes) * 2 || codec < 1 || codec > 3) return false;
            if (!read_at(c, e.offset, c->comp_buf, e.length)) return false;
            return decode_cd_hunk(c, codec, e.length, dst, full);
        }
        case HUNK_NONE:
            if (e.offset == 0) {
                std::memset(dst, 0, c->hunk_bytes);
                return true;
            }
            return read_at(c, e.offset, dst, c->hunk_bytes);
        case HUNK_SELF:
            if (refs == MAX_REFS || e.offset >= c->hunk_count) return false;
            hunk = uint32_t(e.offset);
            break;
        default: return false;
        }
    }
}

// Whether fully decoded hunk `hunk` in hunk_buf matches its CRC. The CRC that
// applies is that of the entry a copy finally refers to; an uncompressed image's
// map carries no CRCs, so only its reads are checked.
bool crc_matches(const chd_file *c, uint32_t hunk) {
    if (c->codecs[0] == CHD_CODEC_NONE) return true;
    const chd_map_entry *e = &c->map[hunk];
    for (int refs = 0;
         e->hunk_type == HUNK_SELF && refs < MAX_REFS && e->offset < c->hunk_count; refs++)
        e = &c->map[e->offset];
    return e->hunk_type >= HUNK_SELF || crc16(c->hunk_buf, c->hunk_bytes) == e->crc;
}

} // namespace

bool read_at(chd_file *c, uint64_t pos, void *buf, size_t len) {
    if (pos > c->size || len > c->size - pos) return false;
    if (len == 0) return true;
    if (c->mem) {
        std::memcpy(buf, c->mem + pos, len);
        return true;
    }
    int fd = fileno(c->file);
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (len > 0) {
        ssize_t r = pread(fd, p, len, off_t(pos));
        if (r <= 0) return false;
        p += r;
        pos += uint64_t(r);
        len -= size_t(r);
    }
    return true;
}

chd_file *chd_open(const char *path, char *err, size_t err_size) {
    chd_file *c = new_handle();
    if (!c) {
        fail(err, err_size, "out of memory");
        return nullptr;
    }
    c->file = fs_open(path, "rb");
    if (!c->file) {
        fail(err, err_size, "can't open the CHD file");
        chd_close(c);
        return nullptr;
    }
    int64_t size = fs_size(path);
    c->size = size > 0 ? uint64_t(size) : 0;
    return open_source(c, err, err_size);
}

chd_file *chd_open_memory(const uint8_t *data, size_t size, char *err, size_t err_size) {
    chd_file *c = new_handle();
    if (!c) {
        fail(err, err_size, "out of memory");
        return nullptr;
    }
    c->mem = data;
    c->size = data ? size : 0;
    return open_source(c, err, err_size);
}

void chd_close(chd_file *c) {
    if (!c) return;
    if (c->file) fclose(c->file);
    std::free(c->map);
    std::free(c->hunk_buf);
    std::free(c->comp_buf);
    std::free(c->work_buf);
    std::free(c);
}

int chd_track_count(const chd_file *c) {
    return c ? c->track_count : 0;
}

const chd_track *chd_get_track(const chd_file *c, int index) {
    if (!c || index < 0 || index >= c->track_count) return nullptr;
    return &c->tracks[index];
}

bool chd_read_frame(chd_file *c, uint32_t frame, uint8_t *out, bool full) {
    const uint32_t per_hunk = c->hunk_bytes / CHD_FRAME_BYTES;
    const uint32_t hunk = frame / per_hunk;
    if (int64_t(hunk) != c->cached_hunk || (full && !c->cached_full)) {
        // A full hunk is what its CRC covers: one that does not match is damaged and
        // must not be passed on as good data.
        if (!decode_hunk(c, hunk, c->hunk_buf, full) || (full && !crc_matches(c, hunk))) {
            c->cached_hunk = -1;
            return false;
        }
        c->cached_hunk = int32_t(hunk);
        c->cached_full = full;
    }
    std::memcpy(out, c->hunk_buf + size_t(frame % per_hunk) * CHD_FRAME_BYTES, CHD_FRAME_BYTES);
    return true;
}

long chd_verify(chd_file *c, chd_progress_fn progress, void *user, chd_bad_hunk_fn on_bad) {
    long bad = 0;
    for (uint32_t i = 0; i < c->hunk_count; i++) {
        if ((i & 0xFF) == 0 && progress) progress(user, float(i) / float(c->hunk_count));
        if (!decode_hunk(c, i, c->hunk_buf, true) || !crc_matches(c, i)) {
            bad++;
            if (on_bad) on_bad(user, i);
        }
    }
    c->cached_hunk = -1;
    return bad;
}
