// The disc record: opening, the one-file read cache, sector reads and the FAD layout.
#include "disc/disc.h"

#include "disc/chd.h"

#include <cstdarg>
#include <cstring>

// Always returns false, so a caller can fail with `return disc_fail(...)`. The message is written
// only when err is non-null and err_size is positive, and vsnprintf cuts it to fit.
bool disc_fail(char *err, size_t err_size, const char *fmt, ...) {
    if (err && err_size > 0) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err, err_size, fmt, ap);
        va_end(ap);
    }
    return false;
}

bool disc_is_image_name(const char *name) {
    return fs_has_ext(name, ".cue") || fs_has_ext(name, ".chd");
}

// Maps the CHD's tracks onto the track list. A pregap the CHD describes but does
// not store adds no sectors, like a cue sheet's PREGAP line.
static bool chd_load(disc *d, const char *path, char *err, size_t err_size) {
    chd_file *c = chd_open(path, err, err_size);
    if (!c) return false;
    d->chd = c;
    int count = chd_track_count(c);
    // Tracks past DISC_MAX_TRACKS are not mapped. The CHD handle stays open in d->chd for every
    // later read.
    d->track_count = count < DISC_MAX_TRACKS ? count : DISC_MAX_TRACKS;
    for (int i = 0; i < d->track_count; i++) {
        const chd_track *ct = chd_get_track(c, i);
        track *t = &d->tracks[i];
        t->number = i + 1;
        switch (ct->type) {
        case CHD_TRACK_MODE1_RAW: t->mode = TRACK_MODE1_2352; break;
        case CHD_TRACK_MODE1: t->mode = TRACK_MODE1_2048; break;
        case CHD_TRACK_MODE2_RAW: t->mode = TRACK_MODE2_2352; break;
        case CHD_TRACK_AUDIO: t->mode = TRACK_AUDIO; break;
        default:
            // On an unknown type the handle is closed and d->chd is reset, so a later disc_close
            // does not close it a second time.
            if (err && err_size > 0)
                snprintf(err, err_size, "track %d of the CHD has a type VELL can't read", i + 1);
            chd_close(c);
            d->chd = nullptr;
            return false;
        }
        t->sector_size = t->mode == TRACK_MODE1_2048 ? 2048 : 2352;
        snprintf(t->path, sizeof t->path, "%s", path);
        t->is_wave = false;
        // For a CHD, file_offset holds the frame number where the track begins, not a byte offset.
        // frame_in_chd adds it to index1 and the sector.
        t->file_offset = ct->first_frame;
        // Example: a stored pregap of 150 in a track of 1000 frames gives index0 0, index1 150 and
        // length 850. Sector 0 is then frame first_frame + 150. With no stored pregap, index0 is
        // -1, index1 is 0 and length is all the frames.
        int64_t pregap = ct->pregap_stored && ct->pregap > 0 ? ct->pregap : 0;
        t->index0 = pregap > 0 ? 0 : -1;
        t->index1 = pregap;
        t->length = ct->frames - pregap;
    }
    return true;
}

bool disc_open(disc *d, const char *path, char *err, size_t err_size) {
    // Zeroing first leaves file and chd null. disc_close after any failed open then closes
    // nothing.
    memset(d, 0, sizeof *d);
    // Any path that does not end in .chd is parsed as a cue sheet.
    if (fs_has_ext(path, ".chd")) return chd_load(d, path, err, err_size);
    return cue_load(path, d, err, err_size);
}

void disc_close(disc *d) {
    if (d->file) fclose(d->file);
    d->file = nullptr;
    d->file_path[0] = 0;
    if (d->chd) chd_close(d->chd);
    d->chd = nullptr;
}

// Returns an index into tracks, not a track number.
int disc_first_data_track(const disc *d) {
    for (int i = 0; i < d->track_count; i++)
        if (track_is_data(&d->tracks[i])) return i;
    return -1;
}

bool track_is_data(const track *t) {
    return t->mode != TRACK_AUDIO;
}

// 16 skips the 12 sync bytes and the 4 header bytes of a raw sector. Mode 2 adds the 8 subheader
// bytes. Cooked 2048-byte sectors and audio start at 0.
int track_user_data_offset(const track *t) {
    switch (t->mode) {
    case TRACK_MODE1_2352: return 16;
    case TRACK_MODE2_2352: return 24;
    default: return 0;
    }
}

// Indexed by the mode value, so the order must follow the TRACK_ values.
static const char *const MODE_NAMES[] = {"MODE1/2048", "MODE1/2352", "MODE2/2352", "AUDIO"};

const char *track_mode_name(int32_t mode) {
    if (mode < 0 || mode > TRACK_AUDIO) return "?";
    return MODE_NAMES[mode];
}

// Only one file is held at a time, so switching paths closes the previous one. If the path is too
// long to store, the new file is closed too and the cache stays empty.
FILE *disc_cached_file(disc *d, const char *path) {
    if (d->file && strcmp(d->file_path, path) == 0) return d->file;
    if (d->file) fclose(d->file);
    d->file = nullptr;
    d->file_path[0] = 0;
    FILE *f = fs_open(path, "rb");
    if (!f) return nullptr;
    size_t n = strlen(path);
    if (n >= sizeof d->file_path) {
        fclose(f);
        return nullptr;
    }
    memcpy(d->file_path, path, n + 1);
    d->file = f;
    return f;
}

// Reads `count` bytes at `offset` in the track's file through the cache.
static bool read_track_bytes(disc *d, const track *t, int64_t sector, int extra, uint8_t *out,
                             size_t count) {
    FILE *f = disc_cached_file(d, t->path);
    if (!f) return false;
    // Example: a 2352-byte track with index1 150, sector 10 and extra 16 gives file_offset + 160 ×
    // 2352 + 16 = file_offset + 376336. For WAVE files, file_offset is the start of the data
    // chunk.
    int64_t pos = t->file_offset + (t->index1 + sector) * t->sector_size + extra;
    if (pos < 0 || !fs_seek(f, (uint64_t)pos)) return false;
    return fread(out, 1, count, f) == count;
}

// CHD frame of a track's sector, computed in 32 bits.
static uint32_t frame_in_chd(const track *t, int64_t sector) {
    // Example: first_frame 1000, index1 150 and sector 5 give frame 1155.
    return (uint32_t)t->file_offset + (uint32_t)t->index1 + (uint32_t)sector;
}

bool disc_read_user(disc *d, int track_index, int64_t sector, uint8_t out[DISC_USER_BYTES]) {
    if (track_index < 0 || track_index >= d->track_count) return false;
    const track *t = &d->tracks[track_index];
    // Sectors count from INDEX 01 and must lie inside the track's length.
    if (!track_is_data(t) || sector < 0 || sector >= t->length) return false;
    if (d->chd) {
        uint8_t frame[CHD_FRAME_BYTES];
        if (!chd_read_frame(d->chd, frame_in_chd(t, sector), frame, false)) return false;
        memcpy(out, frame + track_user_data_offset(t), DISC_USER_BYTES);
        return true;
    }
    return read_track_bytes(d, t, sector, track_user_data_offset(t), out, DISC_USER_BYTES);
}

bool disc_read_audio(disc *d, int track_index, int64_t sector, uint8_t out[DISC_RAW_BYTES]) {
    // The buffer is zeroed first. A data track or an out-of-range sector then reads as silence and
    // returns true, and only a failed read returns false.
    memset(out, 0, DISC_RAW_BYTES);
    if (track_index < 0 || track_index >= d->track_count) return false;
    const track *t = &d->tracks[track_index];
    if (track_is_data(t) || sector < 0 || sector >= t->length) return true;
    if (d->chd) {
        // CHD keeps CD audio big-endian.
        uint8_t frame[CHD_FRAME_BYTES];
        if (!chd_read_frame(d->chd, frame_in_chd(t, sector), frame, false)) return false;
        // Swaps the two bytes of each 16-bit sample to get little-endian.
        for (int i = 0; i < DISC_RAW_BYTES; i += 2) {
            out[i] = frame[i + 1];
            out[i + 1] = frame[i];
        }
        return true;
    }
    return read_track_bytes(d, t, sector, 0, out, DISC_RAW_BYTES);
}

int64_t disc_track_pregap(const disc *d, int track_index) {
    // Track 0 never reports a pregap, and an index0 at or after index1 gives 0. Example: index0
    // 1000 and index1 1150 give 150.
    if (track_index <= 0 || track_index >= d->track_count) return 0;
    const track *t = &d->tracks[track_index];
    return t->index0 >= 0 && t->index0 < t->index1 ? t->index1 - t->index0 : 0;
}

int64_t disc_track_fad(const disc *d, int track_index) {
    int64_t fad = DISC_FIRST_FAD;
    // Each step adds the previous track's length and this track's pregap. The result is the FAD of
    // the track's INDEX 01.
    for (int i = 1; i <= track_index && i < d->track_count; i++)
        fad += d->tracks[i - 1].length + disc_track_pregap(d, i);
    return fad;
}

int64_t disc_leadout_fad(const disc *d) {
    if (d->track_count <= 0) return DISC_FIRST_FAD;
    return disc_track_fad(d, d->track_count - 1) + d->tracks[d->track_count - 1].length;
}

// The last track whose start is at or before fad wins. A fad inside track i's pregap maps to track
// i-1 with a sector at or past its length. A fad before the first FAD gives track 0 with a
// negative sector. The disc_read_ calls reject both.
bool disc_locate_fad(const disc *d, int64_t fad, int *track_index, int64_t *sector) {
    if (d->track_count <= 0) return false;
    int found = 0;
    int64_t start = DISC_FIRST_FAD, found_start = DISC_FIRST_FAD;
    for (int i = 1; i < d->track_count; i++) {
        start += d->tracks[i - 1].length + disc_track_pregap(d, i);
        if (start <= fad) {
            found = i;
            found_start = start;
        }
    }
    *track_index = found;
    *sector = fad - found_start;
    return true;
}

bool disc_open_memory(disc *d, const void *data, size_t size, int32_t mode, char *err,
                      size_t err_size) {
    memset(d, 0, sizeof *d);
    if (mode < TRACK_MODE1_2048 || mode > TRACK_AUDIO)
        return disc_fail(err, err_size, "unknown track mode %d", mode);
    track *t = &d->tracks[0];
    t->number = 1;
    t->mode = mode;
    t->sector_size = mode == TRACK_MODE1_2048 ? 2048 : 2352;
    strcpy(t->path, "(memory)");
    t->index0 = -1;
    t->index1 = 0;
    t->length = (int64_t)(size / (size_t)t->sector_size);
    d->track_count = 1;
    // fmemopen refuses an empty buffer; a one-byte stand-in reads as nothing useful.
    static const uint8_t empty = 0;
    FILE *f = fmemopen(const_cast<void *>(size ? data : &empty), size ? size : 1, "rb");
    if (!f) return disc_fail(err, err_size, "out of memory");
    d->file = f;
    // Matches the track path "(memory)", so disc_cached_file returns this stream instead of
    // opening a file.
    strcpy(d->file_path, t->path);
    return true;
}
