// SCU DSP: a 32-bit fixed-point processor with its own program RAM (256 words), four
// data RAM banks (64 words each), a 48-bit accumulator and product register, and a
// DMA engine between its data RAM and the bus. The instruction set is the row list
// in scu_dsp_insn.inc; the machine runs the DSP for its share of every turn (its
// clock is half the SH-2's) and the SCU raises the DSP end interrupt for it.
//
// Ports in the SCU window (offsets in scu.h), 32-bit:
//
//   off   reg   access  meaning
//   0x80  PPAF  R/W     program control, bits below
//   0x84  PPD   W       program RAM data: stored at the PC, which then advances
//   0x88  PDA   W       data RAM address: 7-6 bank, 5-0 word
//   0x8C  PDD   R/W     data RAM data at PDA, which then advances (8 bits, across banks)
//
// PPAF written: a write with EP or PR only pauses or resumes; otherwise LE loads the
// PC from bits 7-0, then EX set starts (or keeps running) the program and EX clear
// stops it, and ES with EX clear runs one instruction of a stopped program.
// PPAF read: 7-0 PC, 16 running, 18 a program ended (cleared when one starts), 19
// overflow since the start, 20-22 the ALU's C, Z, S, 23 a DMA in progress (T0).
// Reset value 0: stopped, PC 0.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    SCU_PPAF_PC = 0xFF,
    SCU_PPAF_LE = 1u << 15,
    SCU_PPAF_EX = 1u << 16,
    SCU_PPAF_ES = 1u << 17,
    SCU_PPAF_E = 1u << 18,
    SCU_PPAF_V = 1u << 19,
    SCU_PPAF_C = 1u << 20,
    SCU_PPAF_Z = 1u << 21,
    SCU_PPAF_S = 1u << 22,
    SCU_PPAF_T0 = 1u << 23,
    SCU_PPAF_EP = 1u << 25,
    SCU_PPAF_PR = 1u << 26,
};

constexpr int SCU_DSP_PROGRAM_WORDS = 256;
constexpr int SCU_DSP_BANKS = 4;
constexpr int SCU_DSP_BANK_WORDS = 64;
constexpr int SCU_DSP_PARTS = 6; // rows one instruction word can hold
// SH-2 cycles per DSP cycle: the SCU runs at half the processors' clock.
constexpr int SCU_DSP_CLOCK_DIVIDER = 2;

// Where a DMA goes on the bus: the machine's memory as the master sees it, or a
// test's array.
struct scu_dsp_bus {
    void *ctx;
    uint32_t (*read32)(void *ctx, uint32_t address);
    void (*write32)(void *ctx, uint32_t address, uint32_t value);
};

struct scu_dsp {
    uint32_t program[SCU_DSP_PROGRAM_WORDS];
    // Each program word decoded when stored: its rows' indices + 1, 0 after the last.
    uint8_t rows[SCU_DSP_PROGRAM_WORDS][SCU_DSP_PARTS];
    uint32_t data[SCU_DSP_BANKS][SCU_DSP_BANK_WORDS];
    uint64_t a, p, alu; // 48-bit accumulator, product and ALU result (bits 47-0)
    uint32_t rx, ry;
    uint32_t ra0, wa0; // DMA bus addresses / 4 (25 bits)
    uint16_t lop;      // loop counter (12 bits)
    uint8_t pc, top;
    uint8_t ct[SCU_DSP_BANKS]; // data RAM addresses (6 bits)
    uint8_t data_addr;         // PDA
    bool s, z, c, v, end;      // flags as PPAF shows them
    bool running, paused;
    bool jump_pending; // a jump waits for the instruction after it
    uint8_t jump_to;
    bool repeat;        // after LPS: the instruction at pc runs again while LOP counts
    int32_t dma_left;   // cycles the DMA in progress still takes (T0 while > 0)
    int32_t budget;     // cycles given and not yet run
    bool end_interrupt; // ENDI ran: the SCU raises the interrupt and clears this
    bool busy;          // an instruction runs: its own DMA onto the ports changes nothing
    // Use, for the boot report.
    uint32_t programs_started;
    uint32_t end_interrupts;
    uint64_t steps;
    uint8_t last_pc; // the last instruction run
};

// One row of the instruction table (scu_dsp_insn.inc).
struct scu_dsp_row {
    const char *text;
    uint32_t mask, match;
};
extern const scu_dsp_row SCU_DSP_ROWS[];
extern const int SCU_DSP_ROW_COUNT;

// Stores a program RAM word and decodes it.
void scu_dsp_load(scu_dsp *d, uint8_t index, uint32_t word);
// The ports: reg is the offset in the SCU window (SCU_PPAF...).
uint32_t scu_dsp_read(scu_dsp *d, uint32_t reg);
void scu_dsp_write(scu_dsp *d, uint32_t reg, uint32_t value, const scu_dsp_bus *bus);
// Runs a started, unpaused program for `cycles` more DSP cycles (what is left of a
// cycle budget carries over while it runs).
void scu_dsp_run(scu_dsp *d, int32_t cycles, const scu_dsp_bus *bus);
// The rows of a word (indices into SCU_DSP_ROWS, in table order); returns how many.
int scu_dsp_decode(uint32_t word, uint8_t rows[SCU_DSP_PARTS]);
// The word in assembly syntax, parts separated by two spaces.
void scu_dsp_disasm(uint32_t word, char *out, size_t size);
