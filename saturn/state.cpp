// Machine records: the header, the sections with their CRCs, and the files.
#include "saturn/state.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/fs.h"
#include "app/version.h"
#include "saturn/saturn.h"
#include "saturn/state_io.h"

namespace {

constexpr char MAGIC[8] = {'V', 'E', 'L', 'L', 'S', 'T', 'A', 'T'};
// Each offset is where the field before it ends, following the grammar in state.h: 12 + 16 = 28
// for the edition, 28 + 16 = 44 for the digest, 44 + 40 = 84 for the CRC, and 84 + 4 = 88, which
// is STATE_HEADER_SIZE.
constexpr size_t OFF_FORMAT = 8, OFF_VERSION = 12, OFF_EDITION = 28, OFF_SHA1 = 44, OFF_CRC = 84;
constexpr size_t VERSION_BYTES = 16, EDITION_BYTES = 16, SHA1_BYTES = 40;
// Each section adds 12 bytes to its payload: 8 in front for the tag and length, and 4 behind for
// the CRC.
constexpr size_t SECTION_HEAD = 8, SECTION_CRC = 4;
// Sections that describe the moment rather than the machine.
constexpr char TAG_META[5] = "META";  // saved_at u64, frame u64
constexpr char TAG_THUMB[5] = "THMB"; // width u16, height u16, RGB bytes
// A record larger than this is not one (the machine's memories are about 6 MB).
constexpr int64_t STATE_FILE_MAX = 64ll << 20;

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes.
using crc_tables = std::array<std::array<uint32_t, 256>, 8>;
// Built at compile time. Table 0 is the usual one-byte table: for each byte value, eight shifts,
// and the polynomial is folded in whenever the bit shifted out is set.
constexpr crc_tables CRC_TABLES = [] {
    crc_tables t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
        for (int k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}();

// Little-endian whatever the host's order. It reads four bytes with no bounds check, so the caller
// must already have checked the size.
uint32_t get32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t *p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}
void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
void append32(std::vector<uint8_t> *out, uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    out->insert(out->end(), b, b + 4);
}

// A text field of the header: NUL-padded, read back NUL-terminated.
void put_text(uint8_t *dst, size_t n, const char *text) {
    memset(dst, 0, n);
    if (text) memcpy(dst, text, std::min(n, strlen(text)));
}
// Unprintable bytes read as '?', so that a message quoting the text stays one line.
void get_text(char *dst, const uint8_t *src, size_t n) {
    size_t k = 0;
    for (; k < n && src[k]; k++) dst[k] = src[k] >= 0x20 && src[k] < 0x7F ? char(src[k]) : '?';
    dst[k] = 0;
}

// Opens a section; returns where its length goes.
size_t section_begin(std::vector<uint8_t> *out, const char *tag) {
    out->insert(out->end(), tag, tag + 4);
    append32(out, 0);
    return out->size();
}
void section_end(std::vector<uint8_t> *out, size_t start) {
    // The length is everything appended since start. The CRC then covers only the payload, not the
    // tag or the length.
    put32(out->data() + start - 4, uint32_t(out->size() - start));
    append32(out, state_crc32(0, out->data() + start, out->size() - start));
}

struct section_ref {
    const uint8_t *data = nullptr; // null: not in the record
    size_t size = 0;
};

// Where a record's sections are, after its header and every CRC were checked.
struct record_map {
    state_info info{};
    section_ref devices[STATE_SECTION_COUNT];
    section_ref meta, thumb;
};

// Formats up to two string arguments into err and returns false, so a check can end with `return
// fail(...)`.
bool fail(char *err, size_t n, const char *fmt, const char *a = "", const char *b = "") {
    snprintf(err, n, fmt, a, b);
    return false;
}

// The checks run from the most general to the most specific: empty, wrong magic, short header, bad
// CRC, then format. The texts are read before the format check so that its message can name the
// vell version that wrote the record.
bool read_header(const uint8_t *data, size_t size, state_info *info, char *err, size_t n) {
    if (size == 0) return fail(err, n, "empty file");
    if (size < sizeof MAGIC || memcmp(data, MAGIC, sizeof MAGIC) != 0)
        return fail(err, n, "not a vell machine record");
    if (size < STATE_HEADER_SIZE) return fail(err, n, "truncated record (in its header)");
    if (state_crc32(0, data, OFF_CRC) != get32(data + OFF_CRC))
        return fail(err, n, "damaged record (its header's CRC does not match)");
    info->format = get32(data + OFF_FORMAT);
    get_text(info->vell_version, data + OFF_VERSION, VERSION_BYTES);
    get_text(info->ident.edition, data + OFF_EDITION, EDITION_BYTES);
    get_text(info->ident.disc_sha1, data + OFF_SHA1, SHA1_BYTES);
    if (info->format != STATE_FORMAT_VERSION) {
        snprintf(err, n, "record of format version %u (vell %s); this vell reads version %u",
                 info->format, info->vell_version, STATE_FORMAT_VERSION);
        return false;
    }
    return true;
}

// A linear search over the device tags. It returns -1 for META, THMB and any unknown tag.
int device_index(const uint8_t *tag) {
    for (int i = 0; i < STATE_SECTION_COUNT; i++)
        if (!memcmp(tag, STATE_SECTIONS[i].tag, 4)) return i;
    return -1;
}

// Walks the sections: each whole and with its CRC; device sections once each.
bool map_sections(const uint8_t *data, size_t size, record_map *map, char *err, size_t n) {
    size_t pos = STATE_HEADER_SIZE;
    while (pos < size) {
        if (size - pos < SECTION_HEAD) return fail(err, n, "truncated record (in a section head)");
        const uint8_t *head = data + pos;
        char tag[5] = {};
        memcpy(tag, head, 4);
        // Only the copy used in messages is sanitized. Matching still uses the raw bytes at head.
        for (char &c : tag)
            if (c && (c < 0x20 || c > 0x7E)) c = '?';
        const size_t len = get32(head + 4);
        // The bounds are tested by subtraction, so a huge len cannot overflow pos + len. Example:
        // size 100, pos 88, len 4. The payload fits (4 ≤ 4), but 100 - 88 - 8 - 4 = 0 < 4 leaves
        // no room for the CRC, so the record is refused.
        if (len > size - pos - SECTION_HEAD || size - pos - SECTION_HEAD - len < SECTION_CRC)
            return fail(err, n, "truncated record (in section %s)", tag);
        const uint8_t *payload = head + SECTION_HEAD;
        if (state_crc32(0, payload, len) != get32(payload + len))
            return fail(err, n, "damaged record (section %s fails its CRC)", tag);
        // An unknown tag leaves slot null. Its CRC is still checked, but it is stepped over and
        // may appear any number of times.
        section_ref *slot = nullptr;
        const int d = device_index(head);
        if (d >= 0)
            slot = &map->devices[d];
        else if (!memcmp(head, TAG_META, 4))
            slot = &map->meta;
        else if (!memcmp(head, TAG_THUMB, 4))
            slot = &map->thumb;
        // A second copy of a known tag is refused rather than allowed to replace the first.
        if (slot && slot->data) return fail(err, n, "damaged record (section %s twice)", tag);
        if (slot) *slot = section_ref{payload, len};
        pos += SECTION_HEAD + len + SECTION_CRC;
    }
    return true;
}

// A META payload shorter than 16 bytes leaves saved_at and frame as they were, which is zero in a
// fresh record_map. The thumbnail is taken only when the payload is exactly 4 + 80 * 60 * 3 =
// 14404 bytes and both stored dimensions match.
void read_meta(const record_map &map, state_info *info) {
    if (map.meta.data && map.meta.size >= 16) {
        info->saved_at = get64(map.meta.data);
        info->frame = get64(map.meta.data + 8);
    }
    const section_ref &t = map.thumb;
    info->has_thumb = t.data && t.size == 4 + sizeof info->thumb.rgb &&
                      (t.data[0] | t.data[1] << 8) == STATE_THUMB_W &&
                      (t.data[2] | t.data[3] << 8) == STATE_THUMB_H;
    if (info->has_thumb) memcpy(info->thumb.rgb, t.data + 4, sizeof info->thumb.rgb);
}

// This pass does not check that every device section is present; visit_all does that when the
// sections are read.
bool map_record(const uint8_t *data, size_t size, record_map *map, char *err, size_t n) {
    if (!read_header(data, size, &map->info, err, n)) return false;
    if (!map_sections(data, size, map, err, n)) return false;
    read_meta(*map, &map->info);
    return true;
}

// One pass over every device section: into a scratch record to check the values, or
// into the machine itself.
bool visit_all(saturn *m, const record_map &map, bool blocks, char *err, size_t n) {
    // Each visitor must use its payload exactly. A short payload sets "truncated" through
    // io_bytes, and bytes left over are refused.
    for (int i = 0; i < STATE_SECTION_COUNT; i++) {
        const section_ref &r = map.devices[i];
        if (!r.data) return fail(err, n, "truncated record (no section %s)", STATE_SECTIONS[i].tag);
        // The fields in declaration order: reading, blocks as given, no output, the payload and
        // its size, starting at 0, no error yet.
        state_io io{false, blocks, nullptr, r.data, r.size, 0, nullptr};
        STATE_SECTIONS[i].visit(&io, m);
        if (!io.bad && io.pos != io.size) io.bad = "a longer section than this vell writes";
        if (io.bad) {
            snprintf(err, n, "damaged record (section %s: %s)", STATE_SECTIONS[i].tag, io.bad);
            return false;
        }
    }
    return true;
}

bool read_file(const char *path, std::vector<uint8_t> *out, char *err, size_t n) {
    // The size is checked before anything is allocated, so an oversized file is refused without
    // reading it. An empty file reads nothing here and is then refused as "empty file".
    const int64_t size = fs_size(path);
    if (size < 0) return fail(err, n, "%s: no such file", path);
    if (size > STATE_FILE_MAX) return fail(err, n, "%s: too large for a machine record", path);
    fs_file f(fs_open(path, "rb"));
    out->resize(size_t(size));
    if (!f || (size && fread(out->data(), 1, out->size(), f.f) != out->size()))
        return fail(err, n, "%s: can't read it", path);
    return true;
}

} // namespace

uint32_t state_crc32(uint32_t crc, const uint8_t *data, size_t size) {
    const crc_tables &t = CRC_TABLES;
    // The CRC is inverted on the way in and on the way out. This is what lets a previous result be
    // passed back as crc to continue the same sum.
    crc = ~crc;
    size_t i = 0;
    // Eight bytes per step. The first four are combined with the running CRC, and all eight go
    // through the table that matches how many bytes follow them.
    for (; i + 8 <= size; i += 8) {
        const uint8_t *p = data + i;
        const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                   uint32_t(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // The remaining 0 to 7 bytes are taken one at a time with table 0.
    for (; i < size; i++) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void state_ident_set(state_ident *id, const char *edition, const char *disc_sha1) {
    snprintf(id->edition, sizeof id->edition, "%s", edition ? edition : "");
    snprintf(id->disc_sha1, sizeof id->disc_sha1, "%s", disc_sha1 ? disc_sha1 : "");
}

void state_thumb_from(const uint32_t *pixels, int width, int height, state_thumb *out) {
    for (int y = 0; y < STATE_THUMB_H; y++)
        for (int x = 0; x < STATE_THUMB_W; x++) {
            // Nearest-neighbour sampling from the top-left of each cell. With width 320, x = 1
            // gives sx = 320 / 80 = 4, so every fourth source column is used.
            const int sx = x * width / STATE_THUMB_W, sy = y * height / STATE_THUMB_H;
            // A zero or negative source size gives black pixels, and pixels is not touched.
            const uint32_t p = width > 0 && height > 0 ? pixels[sy * width + sx] : 0;
            uint8_t *d = out->rgb + (y * STATE_THUMB_W + x) * 3;
            // The alpha byte is dropped, leaving red, green and blue.
            d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p);
        }
}

void saturn_state_write(saturn *m, const state_ident *id, const state_thumb *thumb,
                        uint64_t saved_at, std::vector<uint8_t> *out) {
    out->assign(STATE_HEADER_SIZE, 0);
    uint8_t *h = out->data();
    memcpy(h, MAGIC, sizeof MAGIC);
    put32(h + OFF_FORMAT, STATE_FORMAT_VERSION);
    put_text(h + OFF_VERSION, VERSION_BYTES, VELL_VERSION_TEXT);
    put_text(h + OFF_EDITION, EDITION_BYTES, id->edition);
    put_text(h + OFF_SHA1, SHA1_BYTES, id->disc_sha1);
    // The header CRC is computed before any section is appended, because it covers bytes 0 to 83
    // only.
    put32(h + OFF_CRC, state_crc32(0, h, OFF_CRC));

    // One io serves every section; in, size and pos are unused when writing. META and THMB go
    // first so that saturn_state_peek_file finds them within the bytes it reads.
    state_io io{true, true, out, nullptr, 0, 0, nullptr};
    size_t at = section_begin(out, TAG_META);
    io_v(&io, saved_at);
    io_v(&io, m->frame);
    section_end(out, at);
    if (thumb) {
        at = section_begin(out, TAG_THUMB);
        uint16_t w = STATE_THUMB_W, hgt = STATE_THUMB_H;
        io_v(&io, w);
        io_v(&io, hgt);
        out->insert(out->end(), thumb->rgb, thumb->rgb + sizeof thumb->rgb);
        section_end(out, at);
    }
    for (int i = 0; i < STATE_SECTION_COUNT; i++) {
        at = section_begin(out, STATE_SECTIONS[i].tag);
        STATE_SECTIONS[i].visit(&io, m);
        section_end(out, at);
    }
}

void saturn_state_copy(saturn *m, std::vector<uint8_t> *out) {
    // No header, tags, lengths or CRCs are written, so restore can only split the bytes again by
    // running the same visitors in the same order.
    out->clear();
    state_io io{true, true, out, nullptr, 0, 0, nullptr};
    for (const state_section &s : STATE_SECTIONS) s.visit(&io, m);
}

void saturn_state_restore(saturn *m, const std::vector<uint8_t> &copy) {
    // Nothing is checked: io.bad is never looked at, and the memories are copied in.
    state_io io{false, true, nullptr, copy.data(), copy.size(), 0, nullptr};
    for (const state_section &s : STATE_SECTIONS) s.visit(&io, m);
    state_after_load(m);
}

bool saturn_state_peek(const uint8_t *data, size_t size, state_info *out, char *err,
                       size_t err_size) {
    // Allocated on the heap, since record_map contains a state_info with its 14400-byte thumbnail.
    auto map = std::make_unique<record_map>();
    if (!map_record(data, size, map.get(), err, err_size)) return false;
    *out = map->info;
    return true;
}

bool saturn_state_read(saturn *m, const state_ident *id, const uint8_t *data, size_t size,
                       char *err, size_t err_size) {
    auto map = std::make_unique<record_map>();
    if (!map_record(data, size, map.get(), err, err_size)) return false;
    const state_ident &got = map->info.ident;
    // The edition and the digest must both match exactly as strings.
    if (strcmp(got.edition, id->edition) != 0 || strcmp(got.disc_sha1, id->disc_sha1) != 0) {
        // %.12s quotes only the first 12 hex digits of the other disc's digest.
        snprintf(err, err_size, "record of another disc (%s, data track %.12s...)",
                 got.edition[0] ? got.edition : "no edition", got.disc_sha1);
        return false;
    }
    // Every value is checked in a scratch machine first, so a refused record leaves
    // the machine as it was.
    auto *scratch = static_cast<saturn *>(calloc(1, sizeof(saturn)));
    if (!scratch) return fail(err, err_size, "out of memory");
    // The scratch pass reads with blocks false, so the large memories are stepped over and never
    // copied. Only the checked values matter here.
    const bool ok = visit_all(scratch, *map, false, err, err_size);
    free(scratch);
    if (!ok) return false;
    // This second pass reads the same bytes that already passed every check, so its result is not
    // looked at. With blocks true it also copies the memories.
    visit_all(m, *map, true, err, err_size);
    state_after_load(m);
    return true;
}

bool saturn_state_save(saturn *m, const state_ident *id, const state_thumb *thumb,
                       uint64_t saved_at, const char *path, char *err, size_t err_size) {
    std::vector<uint8_t> data;
    // The whole record is built in memory before any file is touched.
    saturn_state_write(m, id, thumb, saved_at, &data);
    char tmp[FS_PATH_MAX];
    // snprintf returns the length it needed. Any value at or above the buffer size means the
    // ".tmp" name was cut short.
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= int(sizeof tmp))
        return fail(err, err_size, "%s: path too long", path);
    char parent[FS_PATH_MAX];
    if (fs_dirname(parent, tmp) && parent[0]) fs_mkdirs(parent);
    fs_file f(fs_open(tmp, "wb"));
    if (!f || fwrite(data.data(), 1, data.size(), f.f) != data.size() || fflush(f.f) != 0)
        return fail(err, err_size, "%s: can't write it", tmp);
    // On disk before it replaces the old record, so a crash leaves one or the other.
    fsync(fileno(f.f));
    // A failed close is reported too, because buffered bytes can still fail to be written when the
    // file closes.
    if (!f.close() || !fs_rename(tmp, path))
        return fail(err, err_size, "%s: can't replace it", path);
    return true;
}

bool saturn_state_load(saturn *m, const state_ident *id, const char *path, char *err,
                       size_t err_size) {
    std::vector<uint8_t> data;
    if (!read_file(path, &data, err, err_size)) return false;
    // The reason is collected separately so that it can be prefixed with the file's base name.
    char why[256];
    if (!saturn_state_read(m, id, data.data(), data.size(), why, sizeof why)) {
        snprintf(err, err_size, "%s: %s", fs_basename(path), why);
        return false;
    }
    return true;
}

// Only a damaged or foreign header fails. A leading META or THMB section whose CRC fails is simply
// left out, and the listing still succeeds.
bool saturn_state_peek_file(const char *path, state_info *out, char *err, size_t err_size) {
    // The header, the time and the thumbnail lead the record: listing a slot reads
    // only that far.
    constexpr size_t HEAD_MOST = 64 * 1024;
    fs_file f(fs_open(path, "rb"));
    if (!f) return fail(err, err_size, "%s: no such file", path);
    std::vector<uint8_t> head(HEAD_MOST);
    // A file shorter than 64 KiB gives fewer bytes, and head shrinks to match.
    head.resize(fread(head.data(), 1, head.size(), f.f));
    auto map = std::make_unique<record_map>();
    char why[256];
    if (!read_header(head.data(), head.size(), &map->info, why, sizeof why)) {
        snprintf(err, err_size, "%s: %s", fs_basename(path), why);
        return false;
    }
    // read_header has ensured head.size() ≥ STATE_HEADER_SIZE, so the subtraction cannot wrap.
    for (size_t pos = STATE_HEADER_SIZE; head.size() - pos >= SECTION_HEAD;) {
        const uint8_t *h = head.data() + pos;
        const size_t len = get32(h + 4);
        const bool meta = !memcmp(h, TAG_META, 4), thumb = !memcmp(h, TAG_THUMB, 4);
        // The walk ends at the first tag that is neither META nor THMB, or at the first section
        // that does not fit wholly within the bytes read.
        if ((!meta && !thumb) || len + SECTION_CRC > head.size() - pos - SECTION_HEAD) break;
        if (state_crc32(0, h + SECTION_HEAD, len) == get32(h + SECTION_HEAD + len))
            (meta ? map->meta : map->thumb) = section_ref{h + SECTION_HEAD, len};
        pos += SECTION_HEAD + len + SECTION_CRC;
    }
    read_meta(*map, &map->info);
    *out = map->info;
    return true;
}
