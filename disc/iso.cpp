// ISO 9660 reader over one data track.
//
// Primary volume descriptor, sector 16 (user data offsets):
//   0      type, 1 = primary
//   1..5   "CD001"
//   40..71 volume identifier (space padded)
//   156    root directory record (34 bytes)
//
// Directory record (both-endian numbers; the little-endian half is read):
//   0      record length (0: no more records in this sector)
//   2..5   extent location (sector)
//   10..13 data length (bytes)
//   25     flags: bit 1 = directory
//   32     identifier length
//   33     identifier: "NAME.EXT;1"; the single bytes 0x00 and 0x01 are "." and ".."
#include "disc/iso.h"
#include "app/bytes.h"

#include "app/log.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Root is read at depth 0, so the root plus eight nested levels are read. A ninth level fails the
// whole open.
constexpr int MAX_DEPTH = 8; // directories below the root that are read

// Copies `len` bytes of a space-padded field and drops the trailing spaces.
static void copy_trimmed(char *dst, const uint8_t *src, size_t len) {
    // dst needs len+1 bytes. A field of only spaces becomes an empty string.
    memcpy(dst, src, len);
    dst[len] = 0;
    while (len > 0 && dst[len - 1] == ' ') dst[--len] = 0;
}

// Appends every entry of this directory as one block, then recurses into that block's
// subdirectories in order. This produces the table order given in iso.h. Any error fails the whole
// read.
static bool read_dir(iso *t, const char *parent, uint32_t lba, uint32_t length, int depth,
                     char *err, size_t err_size) {
    if (depth > MAX_DEPTH) return disc_fail(err, err_size, "directory nesting too deep");
    // Rounds up: a length of 2049 takes two sectors, and a length of 0 reads nothing.
    uint32_t sectors = length / 2048 + (length % 2048 != 0);
    int first = t->file_count;
    int32_t counter = 0;
    uint8_t sec[DISC_USER_BYTES];
    for (uint32_t i = 0; i < sectors; i++) {
        uint32_t at = lba + i; // wraps like the 32-bit sector numbers on the disc
        if (!disc_read_user(t->disc, t->track_index, at, sec))
            return disc_fail(err, err_size, "cannot read directory sector %u", at);
        // Records never span sectors. A zero length byte ends this sector, and reading continues
        // with the next one.
        for (uint32_t p = 0; p < DISC_USER_BYTES;) {
            uint32_t rec = sec[p];
            if (rec == 0) break;
            // A record of 33 bytes or fewer cannot hold a name byte. A record running past the end
            // of the sector is also rejected.
            if (rec <= 33 || p + rec > DISC_USER_BYTES)
                return disc_fail(err, err_size, "bad directory record at sector %u", at);
            const uint8_t *r = sec + p;
            uint32_t id_len = r[32];
            if (rec < 33 + id_len)
                return disc_fail(err, err_size, "bad name length at sector %u", at);
            // p moves past the record before the "." and ".." skip, so the skip still advances.
            p += rec;
            if (id_len == 1 && (r[33] == 0 || r[33] == 1)) continue;

            char name[ISO_PATH_MAX];
            size_t n = id_len < ISO_PATH_MAX - 1 ? id_len : ISO_PATH_MAX - 1;
            memcpy(name, r + 33, n);
            name[n] = 0;
            // The ";1" version is dropped, then a trailing dot: "README.;1" becomes "README" and
            // "NAME.EXT;1" becomes "NAME.EXT".
            if (char *semi = strchr(name, ';')) *semi = 0;
            n = strlen(name);
            if (n > 0 && name[n - 1] == '.') name[n - 1] = 0;

            // parent + "/" + name plus the terminator must fit in ISO_PATH_MAX bytes.
            if (strlen(parent) + 1 + strlen(name) > ISO_PATH_MAX - 1)
                return disc_fail(err, err_size, "path too long: %s/%s", parent, name);
            if (t->file_count >= ISO_MAX_FILES) return disc_fail(err, err_size, "too many files");
            iso_file *f = &t->files[t->file_count++];
            // Fits: checked above.
            size_t pl = strlen(parent), nl = strlen(name);
            memcpy(f->path, parent, pl);
            f->path[pl] = '/';
            memcpy(f->path + pl + 1, name, nl + 1);
            f->lba = le32(r + 2);
            f->size = le32(r + 10);
            f->is_dir = (r[25] & 2) != 0;
            // Only kept entries are counted, so the first real entry after "." and ".." gets 0.
            f->dir_index = counter++;
        }
    }
    int last = t->file_count;
    // Only this directory's block [first, last) is walked; entries added by the recursion land
    // after last.
    for (int i = first; i < last; i++) {
        const iso_file *f = &t->files[i];
        if (!f->is_dir) continue;
        // The path is copied because the table grows while the child is read.
        char path[ISO_PATH_MAX];
        strcpy(path, f->path);
        if (!read_dir(t, path, f->lba, f->size, depth + 1, err, err_size)) return false;
    }
    return true;
}

bool iso_open(iso *t, struct disc *d, int track_index, char *err, size_t err_size) {
    memset(t, 0, sizeof *t);
    t->disc = d;
    t->track_index = track_index;
    uint8_t pvd[DISC_USER_BYTES];
    if (!disc_read_user(d, track_index, 16, pvd))
        return disc_fail(err, err_size, "cannot read the volume descriptor (sector 16)");
    if (pvd[0] != 1 || memcmp(pvd + 1, "CD001", 5) != 0)
        return disc_fail(err, err_size, "no ISO 9660 primary volume descriptor");
    copy_trimmed(t->volume_id, pvd + 40, 32);
    t->files = static_cast<iso_file *>(calloc(ISO_MAX_FILES, sizeof(iso_file)));
    if (!t->files) return disc_fail(err, err_size, "out of memory");
    const uint8_t *root = pvd + 156;
    // The root's path is empty, so its children become "/NAME".
    if (!read_dir(t, "", le32(root + 2), le32(root + 10), 0, err, err_size)) {
        // Frees the partly filled table. The volume descriptor failures above return before any
        // allocation.
        iso_close(t);
        return false;
    }
    log_msg(LOG_DEBUG, SUB_DISC, "iso9660: volume '%s', %d entries", t->volume_id, t->file_count);
    return true;
}

void iso_close(iso *t) {
    free(t->files);
    t->files = nullptr;
    t->file_count = 0;
}

// Matches case-insensitively, with a leading slash optional on either side: "boot.bin" finds
// "/BOOT.BIN". Directories match too, and the first match in table order is returned.
const iso_file *iso_find(const iso *t, const char *path) {
    if (path[0] == '/') path++;
    for (int i = 0; i < t->file_count; i++) {
        const char *a = t->files[i].path;
        if (a[0] == '/') a++;
        const char *b = path;
        while (*a && toupper((unsigned char)*a) == toupper((unsigned char)*b)) a++, b++;
        if (*a == 0 && *b == 0) return &t->files[i];
    }
    return nullptr;
}

const iso_file *iso_first_root_file(const iso *t) {
    for (int i = 0; i < t->file_count; i++) {
        const iso_file *f = &t->files[i];
        // A root entry has no '/' after its first character: "/A.BIN" qualifies and "/DIR/B.BIN"
        // does not. Root entries come first in the table, in record order.
        if (!f->is_dir && f->path[0] && !strchr(f->path + 1, '/')) return f;
    }
    return nullptr;
}

bool iso_read(const iso *t, const iso_file *f, uint32_t offset, void *out, uint32_t count) {
    // Checked so no sum can overflow. A count of 0 at offset == size succeeds without reading
    // anything.
    if (f->is_dir || offset > f->size || count > f->size - offset) return false;
    uint8_t *dst = static_cast<uint8_t *>(out);
    uint8_t sec[DISC_USER_BYTES];
    uint32_t sector = f->lba + offset / DISC_USER_BYTES;
    uint32_t at = offset % DISC_USER_BYTES;
    while (count > 0) {
        if (!disc_read_user(t->disc, t->track_index, sector, sec)) return false;
        // Takes whichever is smaller, the rest of the sector or what remains to read. Only the
        // first sector starts part way in.
        uint32_t n = DISC_USER_BYTES - at < count ? DISC_USER_BYTES - at : count;
        memcpy(dst, sec + at, n);
        dst += n;
        count -= n;
        at = 0;
        sector++;
    }
    return true;
}
