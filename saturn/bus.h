// System bus: the slow path of every SH-2 memory access (everything the page map
// does not serve), for both processors and the DMA engines. Decodes the address
// into a region and touches the region's block in the machine or calls the device
// that owns it; keeps a table of every distinct device-register address touched.
//
//   address                   region
//   0xFFFFFE00-0xFFFFFFFF     on-chip registers of the accessing processor
//   0xC0000000-0xFFFFFDFF     its 4 KB on-chip RAM (address & 0xFFF)
//   0x40000000-0xBFFFFFFF     purge / cache address array: reads 0, writes dropped
//   below, by address & 0x1FFFFFFF:
//   0x00000000-0x000FFFFF     BIOS ROM (none: reads 0)
//   0x00100000-0x0017FFFF     SMPC (odd bytes)
//   0x00180000-0x001FFFFF     backup RAM (odd bytes)
//   0x00200000-0x00FFFFFF     low work RAM (first 2 MB through the page map)
//   0x01000000-0x017FFFFF     MINIT: a write interrupts the slave
//   0x01800000-0x01FFFFFF     SINIT: a write sets the master's input-capture flag
//   0x02000000-0x04FFFFFF     A-bus cartridge: reads all ones
//   0x05000000-0x057FFFFF     A-bus: reads 0
//   0x05800000-0x058FFFFF     CD block
//   0x05900000-0x059FFFFF     A-bus: reads 0
//   0x05A00000-0x05AFFFFF     sound RAM (& 0x7FFFF)
//   0x05B00000-0x05BFFFFF     SCSP registers
//   0x05C00000-0x05C7FFFF     VDP1 VRAM (& 0x7FFFF)
//   0x05C80000-0x05CFFFFF     VDP1 draw framebuffer (& 0x3FFFF)
//   0x05D00000-0x05DFFFFF     VDP1 registers (& 0x1F)
//   0x05E00000-0x05EFFFFF     VDP2 VRAM (& 0x7FFFF)
//   0x05F00000-0x05F7FFFF     VDP2 colour RAM (& 0xFFF)
//   0x05F80000-0x05FDFFFF     VDP2 registers (& 0x1FF)
//   0x05FE0000-0x05FEFFFF     SCU registers
//   0x05FF0000-0x05FFFFFF     SCU: reads 0
//   0x06000000-0x07FFFFFF     high work RAM (through the page map)
//   0x08000000-0x1FFFFFFF     unmapped: reads 0
#pragma once
#include <cstdint>

#include "sh2/sh2_ops.h"

struct saturn;

constexpr int IO_STATS = 8192;
// Slots of the lookup index over io_stats (twice its size, so never full).
constexpr int IO_INDEX = 2 * IO_STATS;

// One distinct register address touched, in one direction.
struct io_entry {
    uint32_t address; // bits 31-29 cleared, except on-chip registers (full address)
    uint8_t is_write;
    uint8_t size;   // size of the first access
    uint32_t count; // 0 marks a free entry
    uint32_t first_pc;
    uint32_t last_value;
};

uint32_t bus_read(sh2_state *s, uint32_t address, int size);
void bus_write(sh2_state *s, uint32_t address, uint32_t value, int size);

// The slow-path functions installed in both processors' records.
uint8_t rd8(sh2_state *s, uint32_t a);
uint16_t rd16(sh2_state *s, uint32_t a);
uint32_t rd32(sh2_state *s, uint32_t a);
void wr8(sh2_state *s, uint32_t a, uint8_t v);
void wr16(sh2_state *s, uint32_t a, uint16_t v);
void wr32(sh2_state *s, uint32_t a, uint32_t v);

// Display name of the region an address falls in.
const char *region_name(uint32_t address);

// Records one access in io_stats (and logs the first one of each address at debug level).
void io_note(saturn *m, sh2_state *s, uint32_t address, bool is_write, int size, uint32_t value);
