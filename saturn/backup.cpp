/*
 * Reads and writes saves in the 512-block backup RAM image and keeps the image in a save file.
 * Every save lookup scans blocks 2 to 511 for a first-block tag and rebuilds that save's chain
 * with chain_open. stream_at then maps stream offsets onto the chain's blocks, so reads, writes
 * and listings share the same offset arithmetic. Free space is not stored but recomputed by
 * used_map from the chains that open. attach and flush share the save path, the image and the
 * dirty flag kept on the saturn struct.
 */
#include "saturn/backup.h"
#include "app/bytes.h"

#include "app/fs.h"
#include "app/log.h"
#include "saturn/saturn.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

static constexpr char FORMAT_TEXT[] = "BackUpRam Format"; // 16 characters, no NUL stored
static constexpr uint32_t STREAM_PER_BLOCK = 60;          // block bytes after the tag
static constexpr uint32_t HEADER_SIZE = 30;               // name .. data size
static constexpr uint8_t TAG_FIRST = 0x80;

namespace {

// The blocks of one chain in stream order.
struct chain {
    // Block numbers in chain order; blocks[0] holds the first tag. Only the first count entries
    // are meaningful.
    uint16_t blocks[BUP_BLOCKS];
    int32_t count;
};

} // namespace

// Where stream offset p lives, or null when it lies beyond the chain's blocks.
static uint8_t *stream_at(uint8_t *image, const chain &c, uint32_t p) {
    // Example: p = 65 gives chain index 1 and byte 4 + 5 = 9 of that block; a 2-block chain covers
    // offsets 0 to 119.
    uint32_t i = p / STREAM_PER_BLOCK;
    if (i >= (uint32_t)c.count) return nullptr;
    return image + c.blocks[i] * BUP_BLOCK_SIZE + 4 + p % STREAM_PER_BLOCK;
}
static const uint8_t *stream_at(const uint8_t *image, const chain &c, uint32_t p) {
    return stream_at(const_cast<uint8_t *>(image), c, p);
}

// Follows the block list of the chain starting at block first. The list is read
// through the blocks known so far, so a list that points past itself is broken.
static bool chain_open(const uint8_t *image, int first, chain *c) {
    // List entries are read from stream offset 30 on, two bytes each, big-endian. With only the
    // first block known, offsets 30 to 59 (15 entries) are reachable, and each appended block
    // makes 60 more bytes reachable.
    c->blocks[0] = (uint16_t)first;
    c->count = 1;
    for (uint32_t p = HEADER_SIZE;; p += 2) {
        const uint8_t *hi = stream_at(image, *c, p);
        const uint8_t *lo = stream_at(image, *c, p + 1);
        if (!hi || !lo) return false;
        uint16_t v = (uint16_t)(*hi << 8 | *lo);
        if (v == 0) return true;
        // Blocks 0 and 1 are the format blocks, and numbers from 512 up lie outside the image. The
        // count check caps a chain at 511 blocks and ends the loop even if entries repeat.
        if (v < 2 || v >= BUP_BLOCKS || c->count + 1 >= BUP_BLOCKS) return false;
        c->blocks[c->count++] = v;
    }
}

static bool is_first_block(const uint8_t *image, int b) {
    // Only the tag's first byte is tested. zero_chain clears it, which is how deleted or replaced
    // saves stop being found.
    return image[b * BUP_BLOCK_SIZE] == TAG_FIRST;
}

// Stored names are 11 bytes, NUL-padded; a shorter name stops at its NUL.
static bool name_equals(const uint8_t *stored, const char *name) {
    // Example: name "AB" matches stored "AB" followed by NULs but not "ABC", since the stored byte
    // at the name's NUL must also be 0. A name of 11 or more characters matches on its first 11.
    for (int i = 0; i < BUP_NAME_MAX; i++) {
        if (stored[i] != (uint8_t)name[i]) return false;
        if (name[i] == 0) return true;
    }
    return true;
}

static bool name_has_prefix(const uint8_t *stored, const char *prefix) {
    // An empty prefix matches every save.
    for (int i = 0; i < BUP_NAME_MAX && prefix[i]; i++)
        if (stored[i] != (uint8_t)prefix[i]) return false;
    return true;
}

// Used-block map. skip_first, when not 0, leaves out the chain that starts there.
static int32_t used_map(const uint8_t *image, bool used[BUP_BLOCKS], int skip_first) {
    // Only blocks reached from a first block whose chain opens count as used, so blocks of a chain
    // that fails to open count as free. skip_first 0 skips nothing, because the scan starts at
    // block 2.
    memset(used, 0, BUP_BLOCKS);
    used[0] = used[1] = true;
    chain c;
    for (int b = 2; b < BUP_BLOCKS; b++) {
        if (b == skip_first || !is_first_block(image, b) || !chain_open(image, b, &c)) continue;
        for (int i = 0; i < c.count; i++) used[c.blocks[i]] = true;
    }
    int32_t n = 0;
    for (int b = 0; b < BUP_BLOCKS; b++) n += used[b] ? 1 : 0;
    return n;
}

// First block of the save with that name whose chain opens, or 0.
static int find_save(const uint8_t *image, const char *name, chain *c) {
    // A first block with a matching name but a broken chain is passed over, and the scan goes on.
    for (int b = 2; b < BUP_BLOCKS; b++) {
        if (!is_first_block(image, b)) continue;
        if (!name_equals(image + b * BUP_BLOCK_SIZE + 4, name)) continue;
        if (chain_open(image, b, c)) return b;
    }
    return 0;
}

static void zero_chain(uint8_t *image, const chain &c) {
    // Whole blocks are cleared, tag included.
    for (int i = 0; i < c.count; i++)
        memset(image + c.blocks[i] * BUP_BLOCK_SIZE, 0, BUP_BLOCK_SIZE);
}

// dst needs room for max + 1 bytes; bup_dir's name[12] and comment[11] fit 11 and 10 characters
// plus the NUL.
static void copy_text(char *dst, const uint8_t *src, int max) {
    int i = 0;
    for (; i < max && src[i]; i++) dst[i] = (char)src[i];
    dst[i] = 0;
}

void bup_format(uint8_t *image) {
    memset(image, 0, BUP_IMAGE_SIZE);
    // Four 16-byte copies fill block 0 (bytes 0 to 63), and block 1 stays zero.
    for (int i = 0; i < 4; i++) memcpy(image + 16 * i, FORMAT_TEXT, 16);
}

bool bup_is_formatted(const uint8_t *image) {
    for (int i = 0; i < 4; i++)
        if (memcmp(image + 16 * i, FORMAT_TEXT, 16) != 0) return false;
    return true;
}

// n blocks hold 60n stream bytes and a save uses 30 + 2n + d of them, so n = ceil((d + 30) / 58).
// Example: d = 28 gives 1 block (exactly 60 bytes), and d = 29 gives 2.
int32_t bup_blocks_for(uint32_t data_size) {
    // 30 header bytes, a 2-byte list entry per further block, the terminator, the data.
    return (int32_t)(((uint64_t)data_size + 87) / 58);
}

int32_t bup_free_blocks(const uint8_t *image) {
    bool used[BUP_BLOCKS];
    // Passing 0 as skip_first counts every chain that opens.
    return BUP_BLOCKS - used_map(image, used, 0);
}

int32_t bup_list(const uint8_t *image, const char *prefix, bup_dir *out, int32_t capacity) {
    int32_t n = 0;
    chain c;
    for (int b = 2; b < BUP_BLOCKS; b++) {
        if (!is_first_block(image, b)) continue;
        const uint8_t *h = image + b * BUP_BLOCK_SIZE + 4;
        // A null prefix lists every save.
        if (!name_has_prefix(h, prefix ? prefix : "") || !chain_open(image, b, &c)) continue;
        // Saves past capacity, or all of them when out is null, are only counted, so the return
        // value can exceed capacity.
        if (out && n < capacity) {
            bup_dir &d = out[n];
            memset(&d, 0, sizeof d);
            copy_text(d.name, h, BUP_NAME_MAX);
            // Header bytes: name at 0, language at 11, comment at 12, date at 22, size at 26.
            d.language = h[11];
            copy_text(d.comment, h + 12, BUP_COMMENT_MAX);
            d.date = be32(h + 22);
            d.size = be32(h + 26);
            d.blocks = (uint16_t)c.count;
        }
        n++;
    }
    return n;
}

int32_t bup_read(const uint8_t *image, const char *name, uint8_t *dst, uint32_t capacity,
                 uint32_t *out_size) {
    chain c;
    int b = find_save(image, name, &c);
    if (!b) return BUP_NOT_FOUND;
    // The size field at stream offset 26 lies in the first block, at bytes 30 to 33.
    uint32_t size = be32(image + b * BUP_BLOCK_SIZE + 4 + 26);
    if (out_size) *out_size = size;
    // The list has count - 1 entries plus the 2-byte terminator, 2 * count bytes in all; with 2
    // blocks the data begins at stream offset 34.
    uint32_t start = HEADER_SIZE + 2 * (uint32_t)c.count; // list entries and terminator
    // Every byte up to size is located, even past capacity or with dst null, so a chain too short
    // for its size is reported as BUP_BROKEN. In that case dst may already hold the leading bytes,
    // and *out_size is set either way.
    for (uint32_t i = 0; i < size; i++) {
        const uint8_t *p = stream_at(image, c, start + i);
        if (!p) return BUP_BROKEN;
        if (dst && i < capacity) dst[i] = *p;
    }
    return BUP_OK;
}

int32_t bup_write(uint8_t *image, const bup_dir *rec, const uint8_t *data, bool no_overwrite) {
    chain old;
    int old_first = find_save(image, rec->name, &old);
    if (old_first && no_overwrite) return BUP_EXISTS;
    // The old save's blocks count as free, but it is only removed once the new one
    // fits, so a write that fails changes nothing.
    int32_t need = bup_blocks_for(rec->size);
    bool used[BUP_BLOCKS];
    // Example: a 100-byte save needs (100 + 87) / 58 = 3 blocks.
    if (BUP_BLOCKS - used_map(image, used, old_first) < need) return BUP_NO_SPACE;
    if (old_first) {
        zero_chain(image, old);
        // The map is rebuilt once the old chain is gone. Without an old save, the map from the
        // space check already holds.
        used_map(image, used, 0);
    }

    chain c;
    c.count = 0;
    // New blocks are taken lowest-numbered first, and the check above guarantees that need of them
    // are free.
    for (int b = 2; b < BUP_BLOCKS && c.count < need; b++)
        if (!used[b]) c.blocks[c.count++] = (uint16_t)b;
    // Clearing sets the later blocks' tags to 0 and wipes leftover bytes before the first tag is
    // set.
    zero_chain(image, c);
    image[c.blocks[0] * BUP_BLOCK_SIZE] = TAG_FIRST;

    uint8_t header[HEADER_SIZE] = {};
    for (int i = 0; i < BUP_NAME_MAX && rec->name[i]; i++) header[i] = (uint8_t)rec->name[i];
    header[11] = rec->language;
    for (int i = 0; i < BUP_COMMENT_MAX && rec->comment[i]; i++)
        header[12 + i] = (uint8_t)rec->comment[i];
    const uint32_t nums[2] = {rec->date, rec->size};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 4; i++) header[22 + 4 * k + i] = (uint8_t)(nums[k] >> (24 - 8 * i));

    uint32_t p = 0;
    // put never gets null, because need came from bup_blocks_for, which sizes the chain for
    // exactly this stream.
    auto put = [&](uint8_t v) { *stream_at(image, c, p++) = v; };
    for (uint8_t v : header) put(v);
    for (int i = 1; i < c.count; i++) {
        put((uint8_t)(c.blocks[i] >> 8));
        put((uint8_t)c.blocks[i]);
    }
    put(0);
    put(0);
    // A null data pointer writes rec->size zero bytes.
    for (uint32_t i = 0; i < rec->size; i++) put(data ? data[i] : 0);
    return BUP_OK;
}

int32_t bup_delete(uint8_t *image, const char *name) {
    chain c;
    // Only the first save whose chain opens is removed. Its blocks' tags are cleared, so no later
    // scan finds them.
    if (!find_save(image, name, &c)) return BUP_NOT_FOUND;
    zero_chain(image, c);
    return BUP_OK;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
static int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March so the leap day ends the year; January and February belong to
    // the year before.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1980-01-01: y 1979, era 4, yoe 379, doy 306, doe 138732, giving 584388 + 138732 -
    // 719468 = 3652.
    return era * 146097 + doe - 719468;
}

static const int64_t DAYS_1980 = days_from_civil(1980, 1, 1);

uint32_t bup_date_encode(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
    // Earlier years and out-of-range months are clamped. Day and time of day are not, so a day
    // past the month's end counts on into the next month.
    if (year < 1980) year = 1980;
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    if (day < 1) day = 1;
    int64_t days = days_from_civil(year, month, day) - DAYS_1980;
    // Example: 1980-01-02 10:30 gives 1 * 1440 + 630 = 2070.
    return (uint32_t)(days * 1440 + (int64_t)hour * 60 + minute);
}

bup_date bup_date_decode(uint32_t minutes) {
    bup_date d{};
    // Example: 2070 minutes give days 1, hour 10, minute 30, weekday 3 and the date 1980-01-02.
    int64_t days = minutes / 1440;
    uint32_t rest = minutes % 1440;
    d.hour = (int32_t)(rest / 60);
    d.minute = (int32_t)(rest % 60);
    // Day 0, 1980-01-01, gets 2, a Tuesday when 0 is Sunday.
    d.weekday = (int32_t)((days + 2) % 7);
    // Civil date from days since 1970-01-01.
    int64_t z = days + DAYS_1980 + 719468;
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    d.year = (int32_t)(yoe + era * 400 + (m <= 2));
    d.month = (int32_t)m;
    d.day = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
    return d;
}

int32_t bup_file_load(const char *path, uint8_t *image) {
    struct stat st;
    if (stat(path, &st) != 0) return BUP_FILE_MISSING;
    // Any other size, or something that is not a regular file, is BUP_FILE_BAD.
    if (!S_ISREG(st.st_mode) || (st.st_size != BUP_IMAGE_SIZE && st.st_size != 2 * BUP_IMAGE_SIZE))
        return BUP_FILE_BAD;
    fs_file f(fs_open(path, "rb"));
    if (!f) return BUP_FILE_BAD;
    static uint8_t buf[2 * BUP_IMAGE_SIZE]; // scratch shared by every machine
    size_t want = (size_t)st.st_size;
    // The image is only written after the whole file is read, so a short read leaves it unchanged.
    if (fread(buf, 1, want, f.f) != want) return BUP_FILE_BAD;
    if (want == (size_t)BUP_IMAGE_SIZE) {
        memcpy(image, buf, BUP_IMAGE_SIZE);
    } else {
        // A 65536-byte file holds each image byte at an odd offset, and the even bytes are
        // dropped.
        for (int i = 0; i < BUP_IMAGE_SIZE; i++) image[i] = buf[2 * i + 1];
    }
    return BUP_FILE_LOADED;
}

bool bup_file_save(const char *path, const uint8_t *image, char *msg, size_t msg_size) {
    char tmp[FS_PATH_MAX];
    // A path too long for the .tmp suffix fails before anything is written.
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) {
        snprintf(msg, msg_size, "backup RAM: can't write %s.tmp", path);
        return false;
    }
    char parent[FS_PATH_MAX];
    // Parents are taken from the temporary path, which lies in the same directory as path.
    if (fs_dirname(parent, tmp) && parent[0]) fs_mkdirs(parent);

    fs_file f(fs_open(tmp, "wb"));
    if (!f || fwrite(image, 1, BUP_IMAGE_SIZE, f.f) != (size_t)BUP_IMAGE_SIZE || fflush(f.f) != 0) {
        snprintf(msg, msg_size, "backup RAM: can't write %s", tmp);
        return false;
    }
    // On disk before it replaces the old file, so a crash leaves one or the other.
    fsync(fileno(f.f));
    // The rename replaces path in one step, and any failure before it leaves path untouched.
    if (!f.close() || !fs_rename(tmp, path)) {
        snprintf(msg, msg_size, "backup RAM: can't replace %s", path);
        return false;
    }
    return true;
}

bool saturn_backup_attach(saturn *m, const char *path, char *err, size_t err_size) {
    size_t len = strlen(path);
    // A path that does not fit save_path with its NUL is refused, and no file is attached.
    if (len >= sizeof m->save_path) {
        snprintf(err, err_size, "can't use the save file %.400s (expected 32 KB)", path);
        m->save_path[0] = 0;
        return false;
    }
    memcpy(m->save_path, path, len + 1);
    switch (bup_file_load(path, m->backup_ram)) {
    case BUP_FILE_MISSING:
        // A missing file is not an error. The blank image stays clean, so no file is created
        // unless something later marks it dirty.
        bup_format(m->backup_ram);
        m->backup_dirty = false;
        log_msg(LOG_INFO, SUB_BIOS, "backup RAM: blank; saved to %s only if the game writes to it",
                path);
        return true;
    case BUP_FILE_LOADED:
        if (!bup_is_formatted(m->backup_ram)) {
            log_msg(LOG_WARN, SUB_BIOS, "backup RAM: %s isn't formatted; starting blank", path);
            bup_format(m->backup_ram);
            m->backup_dirty = true; // the blank image is written back
            // Resetting the idle count restarts the wait that follows the last change.
            m->backup_idle_frames = 0;
        }
        log_msg(LOG_INFO, SUB_BIOS, "backup RAM: loaded %s (%d of %d blocks free)", path,
                bup_free_blocks(m->backup_ram), BUP_BLOCKS);
        return true;
    default:
        snprintf(err, err_size, "can't use the save file %.400s (expected 32 KB)", path);
        // Clearing the path leaves nothing attached, so saturn_backup_flush writes nothing.
        m->save_path[0] = 0;
        return false;
    }
}

void saturn_backup_flush(saturn *m) {
    // Nothing happens when the image is unchanged or no file is attached.
    if (!m->backup_dirty || !m->save_path[0]) return;
    char msg[FS_PATH_MAX + 64];
    if (!bup_file_save(m->save_path, m->backup_ram, msg, sizeof msg)) {
        log_msg(LOG_ERROR, SUB_BIOS, "%s", msg);
        // backup_dirty stays set after a failure, so a later flush tries again.
        return;
    }
    m->backup_dirty = false;
    log_msg(LOG_INFO, SUB_BIOS, "backup RAM saved to %s", m->save_path);
}
