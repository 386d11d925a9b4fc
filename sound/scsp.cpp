// SCSP entry points: placeholders until the sound generator lands. Registers read
// 0, writes are dropped and a line produces no sound; the sound-CPU switch is only
// remembered.
#include "sound/scsp.h"

#include "saturn/saturn.h"

void scsp_init(saturn *) {}

void scsp_run_line(saturn *, double) {}

uint16_t scsp_read16(saturn *, uint32_t) {
    return 0;
}

void scsp_write16(saturn *, uint32_t, uint16_t, uint16_t) {}

void scsp_sound_cpu(saturn *m, bool on) {
    m->scsp.sound_cpu_on = on;
}
