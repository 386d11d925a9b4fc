// CD block: the command registers, sector buffer, filters and data port the game
// reads the disc through, fed from the booted disc's ISO table.
//
// These are the device's entry points as the machine calls them (the bus for the
// registers at 0x05800000, the frame loop once per frame). Until the CD block's own
// implementation lands they are placeholders: registers read 0, writes are dropped
// and the drive does nothing. The bus still records every access.
#pragma once
#include <cstdint>

struct saturn;

// CD audio travels from the drive to the sound generator through a ring of
// stereo frames: the drive appends whole sectors (588 frames), the sound generator
// takes one frame per 44100 Hz output sample.
constexpr int32_t CDDA_RING_FRAMES = 16384;

// CD block state inside the machine; the device's implementation fills it in.
struct cdb_state {
    uint16_t cd_hirq;
    uint16_t cd_hirq_mask;
    int16_t cdda_ring[CDDA_RING_FRAMES * 2]; // left, right per frame
    int32_t cdda_write; // frames written so far; frame k lives at k % CDDA_RING_FRAMES
    int32_t cdda_read;  // frames consumed so far
};

void cdb_init(saturn *m);
// One drive step; called at line 0 of every frame.
void cdb_tick(saturn *m);
// 16-bit register access at the offset within the CD block's area (address & 0xFFFFF).
uint16_t cdb_read(saturn *m, uint32_t offset);
void cdb_write(saturn *m, uint32_t offset, uint16_t value);
// The sound generator's side of the CD-audio ring: takes the oldest waiting frame
// into left/right and returns true, or leaves both 0 and returns false when none waits.
bool cdb_cdda_take(saturn *m, int16_t *left, int16_t *right);
