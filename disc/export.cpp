// Track digests and the ISO+WAV export.
//
// Canonical WAVE header written for audio tracks (44 bytes, little-endian):
//   "RIFF", data size + 36, "WAVE", "fmt ", 16, format 1 (PCM), 2 channels,
//   44100 Hz, 176400 bytes/s, block align 4, 16 bits, "data", data size
#include "disc/export.h"
#include "app/bytes.h"

#include "disc/sha1.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include <unistd.h>

constexpr int HASH_CHUNK = 256;       // sectors per read while hashing a file
constexpr int HASH_CHD_REPORT = 1024; // sectors between progress calls (CHD)
constexpr int EXPORT_REPORT = 2048;   // sectors between progress calls (export)
constexpr int EXPORT_CHUNK = 256;     // sectors per read and write while exporting
constexpr size_t CUE_TEXT_MAX = 16383;

static bool report(disc_progress_fn progress, void *user, double fraction) {
    return !progress || progress(user, (float)fraction);
}

bool disc_hash_track(disc *d, int track_index, char out_hex[41], disc_progress_fn progress,
                     void *user) {
    if (track_index < 0 || track_index >= d->track_count) return false;
    const track *t = &d->tracks[track_index];
    if (!track_is_data(t)) return false;
    sha1_ctx ctx;
    sha1_init(&ctx);
    const int64_t length = t->length;
    if (d->chd) {
        uint8_t sec[DISC_USER_BYTES];
        for (int64_t s = 0; s < length; s++) {
            if (!disc_read_user(d, track_index, s, sec)) return false;
            sha1_update(&ctx, sec, sizeof sec);
            if (s % HASH_CHD_REPORT == 0 && !report(progress, user, (double)s / length))
                return false;
        }
    } else if (length > 0) {
        const size_t size = (size_t)t->sector_size;
        const int offset = track_user_data_offset(t);
        std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[HASH_CHUNK * size]);
        if (!buf) return false;
        FILE *f = disc_cached_file(d, t->path);
        int64_t start = t->file_offset + t->index1 * t->sector_size;
        if (!f || start < 0 || !fs_seek(f, (uint64_t)start)) return false;
        for (int64_t done = 0; done < length;) {
            size_t n = (size_t)(length - done < HASH_CHUNK ? length - done : HASH_CHUNK);
            if (fread(buf.get(), size, n, f) != n) return false;
            if (size == DISC_USER_BYTES) {
                sha1_update(&ctx, buf.get(), n * size);
            } else {
                for (size_t i = 0; i < n; i++)
                    sha1_update(&ctx, buf.get() + i * size + offset, DISC_USER_BYTES);
            }
            done += (int64_t)n;
            if (!report(progress, user, (double)done / length)) return false;
        }
    }
    uint8_t digest[20];
    sha1_final(&ctx, digest);
    sha1_hex(digest, out_hex);
    return true;
}

static void wave_header(uint8_t h[44], uint32_t data_size) {
    memcpy(h, "RIFF", 4);
    put_le32(h + 4, data_size + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = 2, h[23] = 0; // channels
    put_le32(h + 24, 44100);
    put_le32(h + 28, 176400);
    h[32] = 4, h[33] = 0;  // block align
    h[34] = 16, h[35] = 0; // bits per sample
    memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_size);
}

// The sectors a track keeps before its INDEX 01 in the export: its own pregap only.
// Sectors of earlier tracks that share its file are not part of it.
static int64_t export_pregap(const track *t) {
    return t->index0 >= 0 && t->index0 < t->index1 ? t->index1 - t->index0 : 0;
}

namespace {
struct export_state {
    disc *d;
    disc_progress_fn progress;
    void *user;
    int64_t written = 0, total = 0;
    uint8_t *buf = nullptr; // `chunk` raw sectors
    int64_t chunk = EXPORT_CHUNK;
    bool try_kernel_copy = true;
    int64_t bad_sector = 0; // COPY_READ_FAILED: the first sector that could not be read
    int write_errno = 0;    // COPY_WRITE_FAILED: why
};
} // namespace

// A failed copy says whether the disc could not be read or the copy not written, so
// neither is blamed on the other.
enum copy_result { COPY_OK, COPY_READ_FAILED, COPY_WRITE_FAILED, COPY_CANCELLED };

static bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

// Reads exactly n bytes at pos, or at least `need` of them when the file ends early.
static bool read_at(int fd, int64_t pos, uint8_t *p, size_t n, size_t need) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd, p + got, n - got, (off_t)(pos + (int64_t)got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += (size_t)r;
    }
    return got >= need;
}

// Moves n bytes from pos in fd_in to the end of what fd_out holds, unchanged: in the
// kernel where it can, else through the buffer.
// A read failure leaves in *done the bytes that were moved before it.
static copy_result copy_bytes(export_state &st, int fd_in, int64_t pos, int fd_out, size_t n,
                              size_t *done) {
    *done = 0;
#ifdef __linux__
    while (st.try_kernel_copy && n > 0) {
        off_t in = (off_t)pos;
        ssize_t c = copy_file_range(fd_in, &in, fd_out, nullptr, n, 0);
        if (c > 0) {
            pos += c;
            n -= (size_t)c;
            *done += (size_t)c;
            continue;
        }
        if (c == 0) return COPY_READ_FAILED; // the source ends early
        if (errno == EINTR) continue;
        // Kernels and file systems that cannot do it: copy through the buffer.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF && errno != EPERM) {
            if (errno == EIO) return COPY_READ_FAILED;
            st.write_errno = errno;
            return COPY_WRITE_FAILED;
        }
        st.try_kernel_copy = false;
    }
#endif
    const size_t chunk = (size_t)st.chunk * DISC_RAW_BYTES;
    while (n > 0) {
        size_t k = n < chunk ? n : chunk;
        if (!read_at(fd_in, pos, st.buf, k, k)) return COPY_READ_FAILED;
        if (!write_all(fd_out, st.buf, k)) {
            st.write_errno = errno;
            return COPY_WRITE_FAILED;
        }
        pos += (int64_t)k;
        n -= k;
        *done += k;
    }
    return COPY_OK;
}

static copy_result write_failed(export_state &st) {
    st.write_errno = errno;
    return COPY_WRITE_FAILED;
}

static copy_result read_failed(export_state &st, int64_t sector) {
    st.bad_sector = sector;
    return COPY_READ_FAILED;
}

// The first sector of a run read from the track's file that the file does not hold
// whole (the run's first sector when the file seems long enough: an I/O error).
static int64_t first_missing(const track *t, int64_t from, int64_t to, size_t need_last) {
    int64_t size = fs_size(t->path);
    for (int64_t s = from; s < to; s++) {
        int64_t end = t->file_offset + (t->index1 + s) * t->sector_size + (int64_t)need_last;
        if (size < end) return s;
    }
    return from;
}

// Counts n sectors as written and calls the progress callback when a multiple of
// EXPORT_REPORT is reached (runs never cross one, see run_length).
static bool count_written(export_state &st, int64_t n) {
    st.written += n;
    return st.written % EXPORT_REPORT != 0 ||
           report(st.progress, st.user, (double)st.written / st.total);
}

// Sectors to move at once: at most `limit` and the `left` of the track, and never past
// the next progress call, so the calls fall where a copy sector by sector makes them.
static int64_t run_length(const export_state &st, int64_t left, int64_t limit) {
    int64_t n = EXPORT_REPORT - st.written % EXPORT_REPORT;
    if (n > left) n = left;
    return n < limit ? n : limit;
}

// Sectors [from, to) of a track as the export writes them: 2048 user bytes of a data
// sector, 2352 bytes of an audio sector, zeros (data) or silence (audio) for the
// pregap's negative sectors.
static copy_result copy_sectors(export_state &st, int index, int64_t from, int64_t to, int fd) {
    const track *t = &st.d->tracks[index];
    const bool audio = !track_is_data(t);
    const size_t out_size = audio ? DISC_RAW_BYTES : DISC_USER_BYTES;
    const int offset = audio ? 0 : track_user_data_offset(t);
    // Sectors read straight from the track's file: the export keeps their bytes as
    // they are when the file holds nothing else (audio, or 2048-byte data).
    const bool from_file = !st.d->chd;
    const bool unchanged = from_file && (size_t)t->sector_size == out_size;
    for (int64_t s = from; s < to;) {
        if (s < 0) {
            int64_t n = run_length(st, (to < 0 ? to : 0) - s, st.chunk);
            memset(st.buf, 0, (size_t)n * out_size);
            if (!write_all(fd, st.buf, (size_t)n * out_size)) return write_failed(st);
            s += n;
            if (!count_written(st, n)) return COPY_CANCELLED;
            continue;
        }
        if (!from_file) {
            // CHD: sector by sector through the hunk cache, written a chunk at a time.
            int64_t n = run_length(st, to - s, st.chunk);
            for (int64_t k = 0; k < n; k++) {
                uint8_t *p = st.buf + (size_t)k * out_size;
                if (audio ? !disc_read_audio(st.d, index, s + k, p)
                          : !disc_read_user(st.d, index, s + k, p))
                    return read_failed(st, s + k);
            }
            if (!write_all(fd, st.buf, (size_t)n * out_size)) return write_failed(st);
            s += n;
            if (!count_written(st, n)) return COPY_CANCELLED;
            continue;
        }
        FILE *f = disc_cached_file(st.d, t->path);
        const int64_t pos = t->file_offset + (t->index1 + s) * t->sector_size;
        if (!f || pos < 0) return read_failed(st, s);
        const size_t size = (size_t)t->sector_size;
        if (unchanged) {
            int64_t n = run_length(st, to - s, EXPORT_REPORT);
            size_t done = 0;
            copy_result r = copy_bytes(st, fileno(f), pos, fd, (size_t)n * size, &done);
            if (r == COPY_READ_FAILED) return read_failed(st, s + (int64_t)(done / size));
            if (r != COPY_OK) return r;
            s += n;
            if (!count_written(st, n)) return COPY_CANCELLED;
            continue;
        }
        // Raw data sectors: read a chunk, keep each one's user bytes. The last sector
        // needs only its user bytes in the file, as a read of that sector alone would.
        int64_t n = run_length(st, to - s, st.chunk);
        const size_t need = (size_t)(n - 1) * size + (size_t)offset + DISC_USER_BYTES;
        if (!read_at(fileno(f), pos, st.buf, (size_t)n * size, need))
            return read_failed(st, first_missing(t, s, s + n, (size_t)offset + DISC_USER_BYTES));
        for (int64_t k = 0; k < n; k++)
            memmove(st.buf + (size_t)k * DISC_USER_BYTES, st.buf + (size_t)k * size + offset,
                    DISC_USER_BYTES);
        if (!write_all(fd, st.buf, (size_t)n * DISC_USER_BYTES)) return write_failed(st);
        s += n;
        if (!count_written(st, n)) return COPY_CANCELLED;
    }
    return COPY_OK;
}

static copy_result copy_track(export_state &st, int index, int64_t pregap, FILE *out) {
    const track *t = &st.d->tracks[index];
    const int fd = fileno(out);
    if (!track_is_data(t)) {
        uint8_t h[44];
        wave_header(h, (uint32_t)((pregap + t->length) * DISC_RAW_BYTES));
        if (!write_all(fd, h, sizeof h)) return write_failed(st);
    }
    return copy_sectors(st, index, -pregap, t->length, fd);
}

namespace {
// The files an export has written: all removed again unless the export completes,
// so a failed or cancelled copy leaves nothing that looks like part of a copy.
struct written_files {
    std::vector<std::string> paths;
    bool keep = false;
    ~written_files() {
        if (!keep)
            for (const std::string &p : paths) remove(p.c_str());
    }
};
} // namespace

bool disc_export_isowav(disc *d, const char *folder, const char *base, disc_progress_fn progress,
                        void *user, char *err, size_t err_size) {
    if (!fs_mkdirs(folder)) return disc_fail(err, err_size, "can't create %.400s", folder);
    export_state st{d, progress, user};
    // Each export has its own buffer, so two can run at once; without memory for a
    // chunk it goes sector by sector.
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[EXPORT_CHUNK * DISC_RAW_BYTES]);
    uint8_t one[DISC_RAW_BYTES];
    st.buf = chunk ? chunk.get() : one;
    st.chunk = chunk ? EXPORT_CHUNK : 1;
    for (int i = 0; i < d->track_count; i++)
        st.total += export_pregap(&d->tracks[i]) + d->tracks[i].length;
    if (st.total <= 0) st.total = 1;
    written_files files;
    char cue[CUE_TEXT_MAX + 1];
    size_t cue_len = 0;
    cue[0] = 0;
    for (int i = 0; i < d->track_count; i++) {
        const track *t = &d->tracks[i];
        const int n = i + 1;
        const bool audio = !track_is_data(t);
        const int64_t pregap = export_pregap(t);
        char name[FS_PATH_MAX], path[FS_PATH_MAX];
        int len = snprintf(name, sizeof name, "%s (Track %02d).%s", base, n, audio ? "wav" : "iso");
        if (len < 0 || len >= (int)sizeof name || !fs_join(path, folder, name))
            return disc_fail(err, err_size, "can't write %.400s", name);
        fs_file out(fs_open(path, "wb"));
        if (!out) return disc_fail(err, err_size, "can't write %.400s: %s", name, strerror(errno));
        files.paths.push_back(path);
        copy_result r = copy_track(st, i, pregap, out.f);
        if (r == COPY_CANCELLED) return disc_fail(err, err_size, "cancelled");
        if (r == COPY_READ_FAILED)
            return disc_fail(err, err_size, "can't read track %d at sector %lld", t->number,
                             (long long)st.bad_sector);
        if (r == COPY_WRITE_FAILED)
            return disc_fail(err, err_size, "can't write %.400s: %s", name,
                             strerror(st.write_errno));
        if (!out.close()) return disc_fail(err, err_size, "can't write %.400s (disk full?)", name);
        char entry[FS_PATH_MAX + 160];
        int m = snprintf(entry, sizeof entry, "FILE \"%s\" %s\n  TRACK %02d %s\n", name,
                         audio ? "WAVE" : "BINARY", n, audio ? "AUDIO" : "MODE1/2048");
        if (pregap == 0) {
            m += snprintf(entry + m, sizeof entry - m, "    INDEX 01 00:00:00\n");
        } else {
            m += snprintf(entry + m, sizeof entry - m,
                          "    INDEX 00 00:00:00\n    INDEX 01 %02d:%02d:%02d\n",
                          (int)(pregap / 75 / 60), (int)(pregap / 75 % 60), (int)(pregap % 75));
        }
        if (cue_len + (size_t)m > CUE_TEXT_MAX) return disc_fail(err, err_size, "too many tracks");
        memcpy(cue + cue_len, entry, (size_t)m + 1);
        cue_len += (size_t)m;
    }
    // The cue sheet is what makes the copy a disc: it appears whole or not at all.
    char name[FS_PATH_MAX], path[FS_PATH_MAX], tmp[FS_PATH_MAX];
    int len = snprintf(name, sizeof name, "%s.cue", base);
    if (len < 0 || len >= (int)sizeof name || !fs_join(path, folder, name) ||
        snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp)
        return disc_fail(err, err_size, "can't write the cue sheet");
    files.paths.push_back(tmp);
    fs_file out(fs_open(tmp, "w"));
    if (!out || fwrite(cue, 1, cue_len, out.f) != cue_len || !out.close() || !fs_rename(tmp, path))
        return disc_fail(err, err_size, "can't write the cue sheet");
    files.keep = true;
    report(progress, user, 1.0);
    return true;
}
