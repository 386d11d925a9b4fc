// Track digests and the ISO+WAV export.
//
// Canonical WAVE header written for audio tracks (44 bytes, little-endian):
//   "RIFF", data size + 36, "WAVE", "fmt ", 16, format 1 (PCM), 2 channels,
//   44100 Hz, 176400 bytes/s, block align 4, 16 bits, "data", data size
#include "disc/export.h"

#include "disc/sha1.h"

#include <cstring>
#include <memory>
#include <new>

constexpr int HASH_CHUNK = 256;       // sectors per read while hashing a file
constexpr int HASH_CHD_REPORT = 1024; // sectors between progress calls (CHD)
constexpr int EXPORT_REPORT = 2048;   // sectors between progress calls (export)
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

static void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void wave_header(uint8_t h[44], uint32_t data_size) {
    memcpy(h, "RIFF", 4);
    put32(h + 4, data_size + 36);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 1, h[21] = 0; // PCM
    h[22] = 2, h[23] = 0; // channels
    put32(h + 24, 44100);
    put32(h + 28, 176400);
    h[32] = 4, h[33] = 0;  // block align
    h[34] = 16, h[35] = 0; // bits per sample
    memcpy(h + 36, "data", 4);
    put32(h + 40, data_size);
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
};
} // namespace

enum copy_result { COPY_OK, COPY_FAILED, COPY_CANCELLED };

static copy_result copy_track(export_state &st, int index, int64_t pregap, FILE *out) {
    const track *t = &st.d->tracks[index];
    uint8_t sec[DISC_RAW_BYTES];
    bool audio = !track_is_data(t);
    if (audio) {
        uint8_t h[44];
        wave_header(h, (uint32_t)((pregap + t->length) * DISC_RAW_BYTES));
        if (fwrite(h, 1, sizeof h, out) != sizeof h) return COPY_FAILED;
    }
    for (int64_t s = -pregap; s < t->length; s++) {
        size_t n;
        if (audio) {
            if (!disc_read_audio(st.d, index, s, sec)) return COPY_FAILED;
            n = DISC_RAW_BYTES;
        } else {
            if (s < 0)
                memset(sec, 0, DISC_USER_BYTES);
            else if (!disc_read_user(st.d, index, s, sec))
                return COPY_FAILED;
            n = DISC_USER_BYTES;
        }
        if (fwrite(sec, 1, n, out) != n) return COPY_FAILED;
        if (++st.written % EXPORT_REPORT == 0 &&
            !report(st.progress, st.user, (double)st.written / st.total))
            return COPY_CANCELLED;
    }
    return COPY_OK;
}

bool disc_export_isowav(disc *d, const char *folder, const char *base, disc_progress_fn progress,
                        void *user, char *err, size_t err_size) {
    if (!fs_mkdirs(folder)) return disc_fail(err, err_size, "can't create %.400s", folder);
    export_state st{d, progress, user};
    for (int i = 0; i < d->track_count; i++)
        st.total += export_pregap(&d->tracks[i]) + d->tracks[i].length;
    if (st.total <= 0) st.total = 1;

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
        if (!out) return disc_fail(err, err_size, "can't write %.400s", name);
        copy_result r = copy_track(st, i, pregap, out.f);
        if (r == COPY_CANCELLED) return disc_fail(err, err_size, "cancelled");
        if (r == COPY_FAILED)
            return disc_fail(err, err_size, "can't copy track %d (disk full?)", t->number);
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
    char name[FS_PATH_MAX], path[FS_PATH_MAX];
    int len = snprintf(name, sizeof name, "%s.cue", base);
    if (len < 0 || len >= (int)sizeof name || !fs_join(path, folder, name))
        return disc_fail(err, err_size, "can't write the cue sheet");
    fs_file out(fs_open(path, "w"));
    if (!out || fwrite(cue, 1, cue_len, out.f) != cue_len || !out.close())
        return disc_fail(err, err_size, "can't write the cue sheet");
    report(progress, user, 1.0);
    return true;
}
