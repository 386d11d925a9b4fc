// CHD version 5 images of CDs: header checks, CD track metadata, the hunk map,
// and 2448-byte frames (2352 sector bytes, then 96 subcode bytes) decoded from
// cdlz (LZMA + deflate), cdzl (deflate) and cdfl (FLAC + deflate) hunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr int CHD_FRAME_BYTES = 2448;  // one CD frame: sector + subcode
constexpr int CHD_SECTOR_BYTES = 2352; // raw sector part of a frame
constexpr int CHD_SUBCODE_BYTES = 96;
constexpr int CHD_MAX_TRACKS = 99;

enum chd_codec : int32_t {
    CHD_CODEC_NONE = 0,
    CHD_CODEC_CDLZ = 1,
    CHD_CODEC_CDZL = 2,
    CHD_CODEC_CDFL = 3,
};

// Track types as the metadata's TYPE field names them.
enum chd_track_type : int32_t {
    CHD_TRACK_MODE1_RAW = 0,
    CHD_TRACK_MODE1 = 1,
    CHD_TRACK_MODE2_RAW = 2,
    CHD_TRACK_AUDIO = 3,
    CHD_TRACK_OTHER = 4,
};

struct chd_track {
    int32_t type;         // chd_track_type
    int32_t frames;       // frames in the image, a stored pregap included
    int32_t pregap;       // PREGAP (0 for CHTR entries)
    bool pregap_stored;   // PGTYPE begins with 'V': the pregap's frames are in the image
    uint32_t first_frame; // image frame where the track's stored data begins
};

// Hunk types of the map: 0-3 compressed with the codec of that slot, 4 stored,
// 5 copy of another hunk (offset = its number), 6 from a parent image.
struct chd_map_entry {
    uint8_t hunk_type;
    uint32_t length; // compressed bytes (types 0-3), hunk bytes (type 4)
    uint64_t offset; // file position (0-4), hunk number (5), parent unit (6)
    uint16_t crc;    // CRC-16 of the decoded hunk (0-4), 0 otherwise
};

struct chd_file {
    FILE *file;         // the image, or null when it is read from memory
    const uint8_t *mem; // in-memory image (tests, fuzzing)
    uint64_t size;      // bytes in the image
    int32_t codecs[4];  // chd_codec per slot
    uint64_t logical_bytes;
    uint32_t hunk_bytes;
    uint32_t unit_bytes;
    uint32_t hunk_count;
    chd_map_entry *map; // hunk_count entries
    chd_track tracks[CHD_MAX_TRACKS];
    int32_t track_count;
    uint8_t *hunk_buf;     // hunk_bytes: the cached hunk
    uint8_t *comp_buf;     // 2 x hunk_bytes: compressed bytes of one hunk
    uint8_t *work_buf;     // hunk_bytes: sector and subcode streams before reassembly
    int32_t cached_hunk;   // -1: none
    bool cached_full;      // the cached hunk was decoded with subcode and ECC
    uint64_t hunk_decodes; // hunks decoded so far (reads that missed the cache, verify)
};

using chd_progress_fn = bool (*)(void *user, float fraction);

chd_file *chd_open(const char *path, char *err, size_t err_size);
// The same over an image in memory, which must outlive the handle.
chd_file *chd_open_memory(const uint8_t *data, size_t size, char *err, size_t err_size);
void chd_close(chd_file *c);
int chd_track_count(const chd_file *c);
const chd_track *chd_get_track(const chd_file *c, int index);
// Copies CD frame `frame` (2448 bytes) to out. With full false the subcode is zero
// and sectors whose sync and ECC the image dropped keep those bytes zero; with full
// true the subcode is decoded, sync and Mode 1 ECC are rebuilt, and a hunk whose
// CRC does not match fails like one that cannot be decoded.
bool chd_read_frame(chd_file *c, uint32_t frame, uint8_t *out, bool full);
// Called with the user data of chd_verify and the number of a bad hunk.
using chd_bad_hunk_fn = void (*)(void *user, uint32_t hunk);
// Decodes every hunk fully and checks its CRC-16; returns the number of bad hunks,
// and names each to on_bad when given.
long chd_verify(chd_file *c, chd_progress_fn progress, void *user,
                chd_bad_hunk_fn on_bad = nullptr);
// Reads exactly len bytes at pos of the image.
bool read_at(chd_file *c, uint64_t pos, void *buf, size_t len);
