// MC68000 sound CPU: an instruction-level interpreter driven by cycle budgets.
//
// Memory is a 24-bit space reached through four functions and their context (the
// machine, for the SCSP's sound RAM and registers). Word and long accesses use the
// address with bit 0 cleared: there is no address-error exception. A long access is
// two word accesses, high word first.
//
// Cycles: every word of memory traffic (opcode, extension words, operands, stack)
// costs 4; the pre-decrement and indexed modes add 2; MULU/MULS 54, DIVU 130,
// DIVS 150, RESET 128, taking an exception 18. A run stops once its budget is used;
// what the last instruction overshoots stays in the budget as debt.
#pragma once
#include <cstdint>

using m68k_read8_fn = uint8_t (*)(void *ctx, uint32_t addr);
using m68k_read16_fn = uint16_t (*)(void *ctx, uint32_t addr);
using m68k_write8_fn = void (*)(void *ctx, uint32_t addr, uint8_t v);
using m68k_write16_fn = void (*)(void *ctx, uint32_t addr, uint16_t v);

// Status register: T . S . . I2 I1 I0 . . . X N Z V C
constexpr uint16_t M68K_SR_C = 0x0001;
constexpr uint16_t M68K_SR_V = 0x0002;
constexpr uint16_t M68K_SR_Z = 0x0004;
constexpr uint16_t M68K_SR_N = 0x0008;
constexpr uint16_t M68K_SR_X = 0x0010;
constexpr uint16_t M68K_SR_IMASK = 0x0700;
constexpr uint16_t M68K_SR_S = 0x2000;
constexpr uint16_t M68K_SR_T = 0x8000;
constexpr uint16_t M68K_SR_BITS = 0xA71F; // the bits that exist
constexpr uint16_t M68K_SR_RESET = 0x2700;

// Exception vectors this system raises.
constexpr uint32_t M68K_VEC_ILLEGAL = 4;
constexpr uint32_t M68K_VEC_ZERO_DIVIDE = 5;
constexpr uint32_t M68K_VEC_CHK = 6;
constexpr uint32_t M68K_VEC_TRAPV = 7;
constexpr uint32_t M68K_VEC_PRIVILEGE = 8;
constexpr uint32_t M68K_VEC_LINE_A = 10;
constexpr uint32_t M68K_VEC_LINE_F = 11;
constexpr uint32_t M68K_VEC_AUTOVECTOR = 24; // + level 1-7
constexpr uint32_t M68K_VEC_TRAP = 32;       // + n 0-15

// Effective-address classes, one bit per mode, for the instruction table.
constexpr uint16_t M68K_EA_DN = 0x001;
constexpr uint16_t M68K_EA_AN = 0x002;
constexpr uint16_t M68K_EA_IND = 0x004;
constexpr uint16_t M68K_EA_POSTINC = 0x008;
constexpr uint16_t M68K_EA_PREDEC = 0x010;
constexpr uint16_t M68K_EA_DISP = 0x020;
constexpr uint16_t M68K_EA_INDEX = 0x040;
constexpr uint16_t M68K_EA_ABSW = 0x080;
constexpr uint16_t M68K_EA_ABSL = 0x100;
constexpr uint16_t M68K_EA_PCDISP = 0x200;
constexpr uint16_t M68K_EA_PCINDEX = 0x400;
constexpr uint16_t M68K_EA_IMM = 0x800;
constexpr uint16_t M68K_EA_ALL = 0xFFF;
constexpr uint16_t M68K_EA_DATA = M68K_EA_ALL & ~M68K_EA_AN;
constexpr uint16_t M68K_EA_MEM = M68K_EA_ALL & ~(M68K_EA_DN | M68K_EA_AN);
constexpr uint16_t M68K_EA_ALT = 0x1FF; // registers and alterable memory
constexpr uint16_t M68K_EA_DATA_ALT = M68K_EA_ALT & ~M68K_EA_AN;
constexpr uint16_t M68K_EA_MEM_ALT = M68K_EA_ALT & ~(M68K_EA_DN | M68K_EA_AN);
constexpr uint16_t M68K_EA_CTRL = M68K_EA_IND | M68K_EA_DISP | M68K_EA_INDEX | M68K_EA_ABSW |
                                  M68K_EA_ABSL | M68K_EA_PCDISP | M68K_EA_PCINDEX;
constexpr uint16_t M68K_EA_CTRL_ALT = M68K_EA_CTRL & M68K_EA_ALT;

// A wait loop in the run under way: the head a backward branch last reached and the
// machine as it was then. Nothing outside the processor changes during a run, so a
// round that leaves registers and memory as it found them will repeat itself.
struct m68k_idle_watch {
    uint32_t head; // branch target; 0 with no round seen yet (head 0 is the reset vector)
    uint32_t d[8], a[8], sr, other_sp;
    uint32_t writes;  // the write count then
    int32_t budget;   // budget left then
};

struct m68k_cpu {
    uint32_t d[8];
    uint32_t a[8];     // a[7] is the active stack pointer
    uint32_t other_sp; // USP in supervisor mode, SSP in user mode
    uint32_t pc;
    uint16_t sr;
    int irq; // level requested by the SCSP, 0-7
    bool stopped;
    int32_t budget; // negative: debt carried into the next run
    uint64_t total_cycles;
    uint32_t illegal_count; // opcodes that raised vector 4, 10 or 11
    void *context;
    m68k_read8_fn read8;
    m68k_read16_fn read16;
    m68k_write8_fn write8;
    m68k_write16_fn write16;
    // Memory reached directly (no function call) below ram_limit, at
    // ram[addr & ram_mask]; null: everything through the functions above.
    uint8_t *ram;
    uint32_t ram_limit, ram_mask;
    uint32_t writes; // memory writes so far, for the wait-loop check
    m68k_idle_watch idle;
    bool no_idle_skip;     // run every round of a wait loop
    uint64_t idle_skipped; // cycles charged without running
};

// Builds the instruction decode table now rather than in the first run (a few
// milliseconds, better spent while the machine is set up).
void m68k_build_tables();
// Clears all but the memory functions and the switches; SR 0x2700, SSP from 0, PC from 4.
void m68k_reset(m68k_cpu *c);
void m68k_set_irq(m68k_cpu *c, int level);
// SR = value & 0xA71F; a change of S exchanges the stack pointers.
void m68k_set_sr(m68k_cpu *c, uint16_t value);
// Adds cycles to the budget and runs while it is positive; returns cycles executed.
// Rounds of a wait loop (from a backward branch's target back to it, leaving the
// registers and memory as they were) are charged without being run unless
// no_idle_skip.
int32_t m68k_run(m68k_cpu *c, int32_t cycles);
// The table row's name for an opcode ("illegal" for opcodes no row takes).
const char *m68k_insn_name(uint16_t opcode);
