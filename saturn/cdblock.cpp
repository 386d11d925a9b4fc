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
