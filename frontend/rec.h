// Input recordings: the controller ports and pad words every emulated frame saw,
// so a run can be played back frame for frame.
//
// File layout (numbers big-endian):
//   0   8   "VELLREC1"
//   8   8   clock base: the machine's rtc_base when recording started
//   16  26n frame records until the end of the file; a short last record ends it
// Frame record:
//   0   1   player count the port layout was made for
//   1   1   ports setting (0 auto .. 4 two multitaps)
//   2   24  the twelve pad words, slot 0 first, active low
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int REC_PADS = 12;
constexpr int REC_HEADER_SIZE = 16;
constexpr int REC_RECORD_SIZE = 2 + 2 * REC_PADS;

struct rec_frame {
    uint8_t players;
    uint8_t ports;
    uint16_t pads[REC_PADS];
};

struct recorder {
    FILE *file = nullptr;
    uint64_t count = 0; // records written or read
};

bool rec_create(recorder *r, const char *path, uint64_t clock_base);
// Appends one frame. A write that fails ends the recording: the file is cut back to
// its last whole frame, one warning is logged, and this and every later call return
// false.
bool rec_write(recorder *r, const rec_frame &f);
bool rec_open(recorder *r, const char *path, uint64_t *clock_base);
bool rec_read(recorder *r, rec_frame *f);
// Closes the file (safe to call twice); false when what was still buffered could not
// be written, which ends the recording as a failed rec_write does.
bool rec_close(recorder *r);

// The byte forms, for readers that work on memory (the fuzz target).
void rec_encode(const rec_frame &f, uint8_t out[REC_RECORD_SIZE]);
rec_frame rec_decode(const uint8_t in[REC_RECORD_SIZE]);
// Whether a header is a recording's; *clock_base gets its clock base.
bool rec_header_ok(const uint8_t *data, size_t size, uint64_t *clock_base);
