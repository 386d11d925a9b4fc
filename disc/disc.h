// Disc images as an ordered list of tracks over cue sheets (BINARY and WAVE files)
// and CHD files, with a one-file read cache.
//
// Addresses: sector s of a track counts from its INDEX 01. Disc-wide, sectors are
// numbered by FAD (75 per second): track 1 starts at FAD 150, each later track at
// the previous start + the previous length + its own pregap (INDEX 01 - INDEX 00
// when it has an INDEX 00 below its INDEX 01). The first track's pregap never counts.
#pragma once
#include "app/fs.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int DISC_MAX_TRACKS = 99;
constexpr int DISC_USER_BYTES = 2048; // user data of a Mode 1 / Mode 2 Form 1 sector
constexpr int DISC_RAW_BYTES = 2352;  // a whole sector, or one of CD audio
constexpr int DISC_FIRST_FAD = 150;   // track 1 starts 2 seconds into the disc

// Track modes, indexed by the `mode` field.
//   code  cue keyword   sector size  user data offset in a raw sector
//   0     MODE1/2048    2048         0
//   1     MODE1/2352    2352         16 (sync 12 + header 4)
//   2     MODE2/2352    2352         24 (sync, header, 8-byte Form 1 subheader)
//   3     AUDIO         2352         0
enum track_mode : int32_t {
    TRACK_MODE1_2048 = 0,
    TRACK_MODE1_2352 = 1,
    TRACK_MODE2_2352 = 2,
    TRACK_AUDIO = 3,
};

struct track {
    int32_t number;      // as the cue sheet gives it (1..99); CHD: position from 1
    int32_t mode;        // track_mode
    int32_t sector_size; // 2352 or 2048
    char path[FS_PATH_MAX];
    bool is_wave;        // sector 0 of the file is the first byte of the data chunk
    int64_t file_offset; // byte offset of the file's sector 0; CHD: first frame of the track
    int64_t index0;      // INDEX 00 in sectors from the file's sector 0, or -1
    int64_t index1;      // INDEX 01 in sectors from the file's sector 0
    int64_t length;      // sectors from INDEX 01 to the end of the track
};

struct chd_file; // disc/chd.h

struct disc {
    int32_t track_count;
    track tracks[DISC_MAX_TRACKS];
    FILE *file; // the one file the read cache keeps open
    char file_path[FS_PATH_MAX];
    chd_file *chd;
};

// Progress of a long disc operation: the fraction done from 0 to 1; false cancels.
using disc_progress_fn = bool (*)(void *user, float fraction);

bool disc_is_image_name(const char *name);
bool disc_open(disc *d, const char *path, char *err, size_t err_size);
void disc_close(disc *d);
int disc_first_data_track(const disc *d);
bool disc_read_user(disc *d, int track_index, int64_t sector, uint8_t out[DISC_USER_BYTES]);
bool disc_read_audio(disc *d, int track_index, int64_t sector, uint8_t out[DISC_RAW_BYTES]);

bool track_is_data(const track *t);
int track_user_data_offset(const track *t);
const char *track_mode_name(int32_t mode);

bool cue_load(const char *path, disc *d, char *err, size_t err_size);
bool cue_parse(const char *text, const char *folder, disc *d, char *err, size_t err_size);
bool wave_data_offset(const char *path, int64_t *data_offset, int64_t *data_size, char *err,
                      size_t err_size);

// FAD layout. A track's pregap (0 for the first track) and start FAD, the lead-out,
// and the track and sector a FAD falls in (sectors in a pregap lie past the end of
// the previous track). disc_locate_fad returns false only for a disc without tracks.
int64_t disc_track_pregap(const disc *d, int track_index);
int64_t disc_track_fad(const disc *d, int track_index);
int64_t disc_leadout_fad(const disc *d);
bool disc_locate_fad(const disc *d, int64_t fad, int *track_index, int64_t *sector);

// A disc whose one data track is held in memory (for tests and fuzzing): `size`
// bytes of `mode` sectors that must stay alive while the disc is open.
bool disc_open_memory(disc *d, const void *data, size_t size, int32_t mode, char *err,
                      size_t err_size);

// The read cache: the open stream for `path`, opening it (and closing the previous
// one) when needed; null when it cannot be opened.
FILE *disc_cached_file(disc *d, const char *path);

// Formats a one-line message into err (when err is usable) and returns false.
bool disc_fail(char *err, size_t err_size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
