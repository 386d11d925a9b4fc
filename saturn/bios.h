// BIOS high-level emulation: the machine has no BIOS ROM. The tables the game reads
// hold trap addresses in the empty ROM area (below 0x00100000); the run-time
// dispatch hands every step whose PC lies there, or at 0x06002100 (the boot
// program's code after its header), to hle_hook, which does the service's work on
// the host, sets the registers it returns and moves PC on.
//
// Guest memory the emulated BIOS owns (high work RAM, big-endian words):
//   0x06000000 + 4v   vector v (VBR of both processors): a trap or the game's handler
//   0x06000200-3FF    function table: the word at 0x06000000 + s holds 0x00010000 + s
//   0x06000250        slave entry address (read by the SMPC's SSHON)
//   0x06000324        clock mode (CHGSYSCK)
//   0x06000348        copy of the SCU interrupt mask
//   0x06000354        address of the backup library's function table (BUP_Init)
//   0x06000CCC/CCE    boot work area: byte flag, 16-bit file id of the 1st read file
//
// Trap ranges (address bits 31-29 cleared):
//   0x00010000            the master returned from the game's first code
//   0x00010000 + s        BIOS call through function-table slot s (0-0x3FF)
//   0x000103F0 (slave)    the slave has nothing to run
//   0x00010800 + 4f       backup library function f (0-15)
//   0x00010400-0x00010FFF otherwise: unknown calls, answered with 0
//   0x00020000 + 4v       interrupt v with a user handler (SETUINT)
//   0x00021000 + 4v       return from the user handler of interrupt v
//   0x00030000 + 4v       vector v without a handler
//   anything else         unknown ROM call, answered with 0
#pragma once
#include <cstdint>

#include "sh2/sh2_ops.h"

struct saturn;

// Guest addresses of the emulated BIOS's own data.
constexpr uint32_t BIOS_VECTORS = 0x06000000; // VBR of both processors
constexpr uint32_t BIOS_FUNC_TABLE = 0x06000200, BIOS_FUNC_TABLE_END = 0x06000400;
constexpr uint32_t BIOS_SLAVE_ENTRY = 0x06000250;
constexpr uint32_t BIOS_CLOCK_MODE = 0x06000324;
constexpr uint32_t BIOS_SCU_MASK_COPY = 0x06000348;
constexpr uint32_t BIOS_BUP_TABLE_PTR = 0x06000354;
constexpr uint32_t BIOS_BOOT_FLAG = 0x06000CCC, BIOS_BOOT_FILE_ID = 0x06000CCE;
constexpr uint32_t BIOS_SLAVE_STACK = 0x06001000;

// Trap address ranges.
constexpr uint32_t BIOS_TRAP_CALL = 0x00010000;  // + slot
constexpr uint32_t BIOS_TRAP_BUP = 0x00010800;   // + 4 x function
constexpr uint32_t BIOS_TRAP_UINT = 0x00020000;  // + 4 x vector
constexpr uint32_t BIOS_TRAP_URET = 0x00021000;  // + 4 x vector
constexpr uint32_t BIOS_TRAP_NOVEC = 0x00030000; // + 4 x vector
constexpr uint32_t BIOS_SLAVE_IDLE_SLOT = 0x3F0;
// CHGUIPR: R4 points at one long per vector 0x40-0x5F; the low half of each is the
// SCU mask added while the BIOS's dispatch runs that vector's handler.
constexpr uint32_t BIOS_CHGUIPR_SLOT = 0x280;
constexpr uint32_t BIOS_UIPR_FIRST = 0x40, BIOS_UIPR_VECTORS = 0x20;

constexpr int BIOS_UINT_LEVELS = 16;

// Registers saved when a user interrupt handler is entered.
struct bios_uint_frame {
    uint32_t r[8]; // R0-R7
    uint32_t mach, macl, pr;
    uint32_t scu_mask; // the SCU mask before the handler
};

// BIOS state inside the machine, all zero at creation.
struct bios_state {
    uint32_t user_handlers[128];     // per vector, from SETUINT; 0 = none
    uint8_t semaphores[256];         // TASSEM/CLRSEM
    int32_t bios_call_counts[256];   // calls per function-table slot (slot / 4)
    int32_t vector_miss_counts[256]; // occurrences per vector without a handler
    int32_t rom_call_count;          // calls to unknown ROM addresses
    int32_t uint_depth[2];           // user-interrupt nesting per processor
    bios_uint_frame uint_frames[2][BIOS_UINT_LEVELS];
    uint32_t uint_scu_masks[BIOS_UIPR_VECTORS]; // from CHGUIPR
    bool uint_scu_masks_set;
};

// Writes the vector and function tables and the SCU mask for a boot; the master
// gives the memory they are written through.
void bios_install(sh2_state *master);
// The dispatch's on_hle hook: non-zero when the step was carried out here.
int hle_hook(sh2_state *s);
int bios_hle(saturn *m, sh2_state *s);
// The name of a function-table slot the emulation carries out, or null.
const char *bios_slot_name(uint32_t slot);
