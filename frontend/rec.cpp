#include "frontend/rec.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/bytes.h"
#include "app/fs.h"
#include "app/log.h"

static const char REC_MAGIC[8] = {'V', 'E', 'L', 'L', 'R', 'E', 'C', '1'};
// A crash loses at most this many frames of a recording.
constexpr uint64_t REC_FLUSH_EVERY = 256;

void rec_encode(const rec_frame &f, uint8_t out[REC_RECORD_SIZE]) {
    out[0] = f.players;
    out[1] = f.ports;
    for (int i = 0; i < REC_PADS; i++) put_be16(out + 2 + 2 * i, f.pads[i]);
}

rec_frame rec_decode(const uint8_t in[REC_RECORD_SIZE]) {
    rec_frame f{};
    f.players = in[0];
    f.ports = in[1];
    for (int i = 0; i < REC_PADS; i++) f.pads[i] = be16(in + 2 + 2 * i);
    return f;
}

bool rec_header_ok(const uint8_t *data, size_t size, uint64_t *clock_base) {
    if (size < REC_HEADER_SIZE || memcmp(data, REC_MAGIC, sizeof REC_MAGIC) != 0) return false;
    *clock_base = be64(data + 8);
    return true;
}

bool rec_create(recorder *r, const char *path, uint64_t clock_base) {
    rec_close(r);
    r->count = 0;
    FILE *f = fs_open(path, "wb");
    if (!f) return false;
    uint8_t head[REC_HEADER_SIZE];
    memcpy(head, REC_MAGIC, sizeof REC_MAGIC);
    put_be64(head + 8, clock_base);
    if (fwrite(head, 1, sizeof head, f) != sizeof head || fflush(f) != 0) {
        fclose(f);
        return false;
    }
    r->file = f;
    return true;
}

// Ends a recording whose write failed. Whatever reached the file is a prefix of the
// recording that may end inside a record; it is cut back to the last whole record so
// that a replay never reads a torn frame. One warning says so; later writes do nothing.
static void rec_stop(recorder *r, int err) {
    const int fd = dup(fileno(r->file));
    fclose(r->file); // may still write part of its buffer: the cut below covers it
    r->file = nullptr;
    struct stat st {};
    uint64_t kept = 0;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= REC_HEADER_SIZE) {
        kept = uint64_t(st.st_size - REC_HEADER_SIZE) / REC_RECORD_SIZE;
        if (ftruncate(fd, off_t(REC_HEADER_SIZE + kept * REC_RECORD_SIZE)) != 0) err = errno;
    }
    if (fd >= 0) close(fd);
    r->count = kept;
    log_msg(LOG_WARN, SUB_INPUT, "input recording stopped after %llu frames: %s",
            (unsigned long long)kept, strerror(err));
}

bool rec_write(recorder *r, const rec_frame &fr) {
    if (!r->file) return false;
    uint8_t b[REC_RECORD_SIZE];
    rec_encode(fr, b);
    errno = 0;
    const bool written = fwrite(b, 1, sizeof b, r->file) == sizeof b &&
                         ((r->count + 1) % REC_FLUSH_EVERY != 0 || fflush(r->file) == 0);
    if (!written) {
        rec_stop(r, errno ? errno : EIO);
        return false;
    }
    r->count++;
    return true;
}

bool rec_open(recorder *r, const char *path, uint64_t *clock_base) {
    rec_close(r);
    r->count = 0;
    FILE *f = fs_open(path, "rb");
    if (!f) return false;
    uint8_t head[REC_HEADER_SIZE];
    if (fread(head, 1, sizeof head, f) != sizeof head || !rec_header_ok(head, sizeof head, clock_base)) {
        fclose(f);
        return false;
    }
    r->file = f;
    return true;
}

bool rec_read(recorder *r, rec_frame *out) {
    if (!r->file) return false;
    uint8_t b[REC_RECORD_SIZE];
    if (fread(b, 1, sizeof b, r->file) != sizeof b) return false;
    *out = rec_decode(b);
    r->count++;
    return true;
}

bool rec_close(recorder *r) {
    if (!r->file) return true;
    errno = 0;
    if (fflush(r->file) != 0) {
        rec_stop(r, errno ? errno : EIO);
        return false;
    }
    const bool ok = fclose(r->file) == 0;
    r->file = nullptr;
    return ok;
}
