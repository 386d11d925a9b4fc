// BIOS high-level emulation: the machine has no BIOS ROM; the tables the game reads
// point at trap addresses below 0x00100000, and the run-time dispatch hands every
// step whose PC lies there (or at 0x06002100, the boot program's code) to hle_hook.
//
// This header is the seam between the machine and the emulation: saturn_create
// installs hle_hook as the dispatch's on_hle and saturn_boot calls bios_install.
// Until the emulation lands, bios_install writes nothing and hle_hook handles
// nothing, so such steps are interpreted like any other.
#pragma once
#include <cstdint>

#include "sh2/sh2_ops.h"

struct saturn;

// BIOS state inside the machine; the emulation fills it in.
struct bios_state {
    uint32_t user_handlers[128];
    uint8_t semaphores[256];
    int32_t bios_call_counts[256];
    int32_t vector_miss_counts[256];
    int32_t rom_call_count;
    int32_t uint_depth[2];
};

// Writes the emulated BIOS's vector and function tables for the master's memory.
void bios_install(sh2_state *master);
// The dispatch's on_hle hook: non-zero when the step was carried out here.
int hle_hook(sh2_state *s);
