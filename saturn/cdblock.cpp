// CD block entry points: placeholders until the CD block's implementation lands.
// Registers read 0, writes are dropped and the drive never moves.
#include "saturn/cdblock.h"

#include "saturn/saturn.h"

void cdb_init(saturn *) {}

void cdb_tick(saturn *) {}

uint16_t cdb_read(saturn *, uint32_t) {
    return 0;
}

void cdb_write(saturn *, uint32_t, uint16_t) {}

bool cdb_cdda_take(saturn *m, int16_t *left, int16_t *right) {
    cdb_state &cd = m->cd;
    if (cd.cdda_read == cd.cdda_write) {
        *left = *right = 0;
        return false;
    }
    uint32_t k = static_cast<uint32_t>(cd.cdda_read) % CDDA_RING_FRAMES;
    *left = cd.cdda_ring[k * 2];
    *right = cd.cdda_ring[k * 2 + 1];
    // Counts wrap after about 13 hours of audio; the ring index stays right because
    // 2^32 is a multiple of the ring size.
    cd.cdda_read = static_cast<int32_t>(static_cast<uint32_t>(cd.cdda_read) + 1);
    return true;
}
