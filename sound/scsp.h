// SCSP: the sound generator with its MC68000 sound CPU, stepped once per scan line.
//
// These are the entry points the machine calls: scsp_init at creation,
// scsp_run_line in every line, the register window at 0x05B00000 through
// scsp_read16/scsp_write16, and the SMPC's sound-CPU switch. Until the SCSP's own
// implementation lands they are placeholders: registers read 0, writes are dropped,
// a line produces nothing, and the sound-CPU switch is only remembered. The bus
// still records every register access.
#pragma once
#include <cstdint>

struct saturn;

constexpr uint32_t SOUND_RAM_SIZE = 0x80000;

// SCSP and sound-CPU state inside the machine (sound RAM is the machine's block).
struct scsp_state {
    uint16_t scsp_regs[2048]; // register window 0x000-0xFFF, host-order words
    bool sound_cpu_on;
};

void scsp_init(saturn *m);
// One scan line at the given line rate (lines per second).
void scsp_run_line(saturn *m, double lines_per_second);
// Register offset (even, & 0xFFE); mask: bits to write (0xFFFF, 0xFF00 or 0x00FF).
uint16_t scsp_read16(saturn *m, uint32_t offset);
void scsp_write16(saturn *m, uint32_t offset, uint16_t value, uint16_t mask);
// The SMPC's sound-CPU on/off commands.
void scsp_sound_cpu(saturn *m, bool on);
