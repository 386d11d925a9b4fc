// Machine records: the whole emulated machine at a frame boundary as one binary
// file or buffer, and back.
//
// Grammar (numbers little-endian):
//   header   0  8  magic "VELLSTAT"
//            8  4  format version (STATE_FORMAT_VERSION)
//           12 16  vell version text, NUL-padded
//           28 16  edition id, NUL-padded
//           44 40  SHA-1 of the disc's data track, 40 lowercase hex digits
//           84  4  CRC-32 of bytes 0-83
//   then sections until the end of the data, each:
//            0  4  tag (four ASCII characters)
//            4  4  payload length n
//            8  n  payload
//          8+n  4  CRC-32 of the payload
// Every device section the reader knows must be there exactly once; sections with
// other tags are skipped. The payload of a device section is its record's fields one
// after the other, each at its own width, and the device's memories whole. Nothing
// host-specific is written: no pointers, no host times but the moment of saving.
//
// Not in a record: the recompiled modules (they come from the built game; after a
// load every function checks its code again), the bus's table of touched registers
// and the host-time split (diagnostics of this run), the audio levels and the wide
// margin (settings of the player, not of the machine), and the sound output ring
// (sound already made; a loaded machine starts with it empty).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct saturn;

constexpr uint32_t STATE_FORMAT_VERSION = 1;
constexpr size_t STATE_HEADER_SIZE = 88;
constexpr int STATE_THUMB_W = 80;
constexpr int STATE_THUMB_H = 60;

// What a record belongs to: loading refuses a record of another edition or disc.
struct state_ident {
    char edition[16];   // edition id ("usa", "sample", "other" for another disc)
    char disc_sha1[41]; // data track's SHA-1, lowercase hex
};

// A small picture of the moment, RGB bytes, row after row.
struct state_thumb {
    uint8_t rgb[STATE_THUMB_W * STATE_THUMB_H * 3];
};

// What a listing shows of a record without loading it.
struct state_info {
    uint32_t format;
    char vell_version[17];
    state_ident ident;
    uint64_t saved_at; // seconds since 1970 (host clock), 0 when not given
    uint64_t frame;    // the machine's frame count
    bool has_thumb;
    state_thumb thumb;
};

// Fills an identity from an edition id and a data-track digest (either may be null).
void state_ident_set(state_ident *id, const char *edition, const char *disc_sha1);

// Scales a picture (0xAARRGGBB, rows of width) down to the thumbnail.
void state_thumb_from(const uint32_t *pixels, int width, int height, state_thumb *out);

// Writes the machine's record into out (replacing its contents). thumb may be null.
void saturn_state_write(saturn *m, const state_ident *id, const state_thumb *thumb,
                        uint64_t saved_at, std::vector<uint8_t> *out);
// Loads a record made for the same disc. False with a one-line message, and the
// machine unchanged, for anything else: another format version or disc, a damaged
// or truncated record, values a machine cannot hold.
bool saturn_state_read(saturn *m, const state_ident *id, const uint8_t *data, size_t size,
                       char *err, size_t err_size);
// The header, time, frame and thumbnail of a record; false with a message when the
// record is not one this version reads.
bool saturn_state_peek(const uint8_t *data, size_t size, state_info *out, char *err,
                       size_t err_size);

// The same through a file, written to path + ".tmp" and renamed over path.
bool saturn_state_save(saturn *m, const state_ident *id, const state_thumb *thumb,
                       uint64_t saved_at, const char *path, char *err, size_t err_size);
bool saturn_state_load(saturn *m, const state_ident *id, const char *path, char *err,
                       size_t err_size);
bool saturn_state_peek_file(const char *path, state_info *out, char *err, size_t err_size);

// CRC-32 (the zlib polynomial), continued from crc (start with 0).
uint32_t state_crc32(uint32_t crc, const uint8_t *data, size_t size);

// In-process copies of the machine (rewind, run-ahead): the device sections alone,
// without header, CRCs or checks. Only a copy this process made of a machine of the
// same disc may be restored.
void saturn_state_copy(saturn *m, std::vector<uint8_t> *out);
void saturn_state_restore(saturn *m, const std::vector<uint8_t> &copy);

// ---- Rewind ----------------------------------------------------------------------
// A ring of moments: the newest record whole, and for each older moment the
// difference to the one after it (the bytes that differ, runs of equal bytes
// skipped). The oldest differences are dropped to stay within the budget.
struct state_ring {
    size_t budget;                          // bytes of differences kept at most
    std::vector<uint8_t> newest;            // the last moment pushed (or popped back to)
    std::vector<uint8_t> work;              // the record being pushed
    std::vector<std::vector<uint8_t>> back; // back[i]: from moment i + 1 to moment i
    size_t first;                           // back[first] is the oldest difference kept
    size_t used;                            // bytes in back
};

void state_ring_init(state_ring *r, size_t budget);
void state_ring_clear(state_ring *r);
// Keeps the machine's moment as the newest.
void state_ring_push(state_ring *r, saturn *m);
// Puts the machine back to the moment before the newest, which it drops. False, with
// the machine unchanged, when no older moment is kept.
bool state_ring_pop(state_ring *r, saturn *m);
// Moments that can still be gone back to.
size_t state_ring_depth(const state_ring *r);
