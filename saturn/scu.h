// SCU: interrupt status and mask with delivery to the master SH-2, DMA levels 0-2 in
// direct and indirect mode as instantaneous copies whose end is told later, Timer 1,
// and the ports of the DSP (scu_dsp.h), which the frame loop runs turn by turn.
//
// Register window 0x05FE0000 (offset & 0xFC), 32-bit registers:
//
//   off        reg    meaning
//   0x00+0x20k DxR    read address of level k
//   0x04+0x20k DxW    write address (indirect mode: address of the table)
//   0x08+0x20k DxC    byte count (level 0: 20 bits, levels 1-2: 12 bits; 0 = maximum)
//   0x0C+0x20k DxAD   8 read add (+4 per long), 2-0 write add (WRITE_ADD)
//   0x10+0x20k DxEN   8 enable, 0 start (with mode 7)
//   0x14+0x20k DxMD   24 indirect, 2-0 start factor (0 VBLANK-IN, 1 VBLANK-OUT, 7 DxEN write)
//   0x7C       DSTA   reads 0: no transfer is ever in progress
//   0x80-0x8C  PPAF, PPD, PDA, PDD: the DSP's ports (scu_dsp.h)
//   0x90       T0C    10-0 timer 0 compare line
//   0x94       T1S    8-0 timer 1: the dot of the line its interrupt comes at
//   0x98       T1MD   0 timers enable, 8 timer 1 only on the line timer 0 matches
//   0xA0       IMS    bit set = masked (written & 0xBFFF)
//   0xA4       IST    write 0 to a bit to acknowledge it
//   0xC8       VER    reads 4
#pragma once
#include <cstdint>

#include "saturn/scu_dsp.h"

struct saturn;

// Register offsets in the window (a level's DMA registers at + SCU_DMA_STRIDE * k).
enum : uint32_t {
    SCU_DXR = 0x00,
    SCU_DXW = 0x04,
    SCU_DXC = 0x08,
    SCU_DXAD = 0x0C,
    SCU_DXEN = 0x10,
    SCU_DXMD = 0x14,
    SCU_DMA_STRIDE = 0x20,
    SCU_DSTA = 0x7C,
    SCU_PPAF = 0x80,
    SCU_PPD = 0x84,
    SCU_PDA = 0x88,
    SCU_PDD = 0x8C,
    SCU_T0C = 0x90,
    SCU_T1S = 0x94,
    SCU_T1MD = 0x98,
    SCU_IMS = 0xA0,
    SCU_IST = 0xA4,
    SCU_VER = 0xC8,
};

// Register bits and values.
enum : uint32_t {
    SCU_DXAD_READ_ADD = 0x100, // read address +4 per long (else fixed)
    SCU_DXAD_WRITE = 0x7,      // write increment, index into WRITE_ADD
    SCU_DXEN_ENABLE = 0x100,
    SCU_DXEN_GO = 0x001, // start now (with start factor SCU_FACTOR_DXEN)
    SCU_DXMD_INDIRECT = 1u << 24,
    SCU_DXMD_FACTOR = 0x7, // start factor, below
    SCU_T0C_LINE = 0x3FF,  // timer 0 compare line
    SCU_T1S_DOT = 0x1FF,   // timer 1 dot
    SCU_T1MD_ENABLE = 0x1, // both timers
    SCU_T1MD_LINE = 0x100, // timer 1 only on the timer 0 line
    SCU_IMS_WRITABLE = 0xBFFF,
    SCU_VER_VALUE = 4,
};

// Interrupt sources, one per IST/IMS bit (named below).
constexpr int SCU_SOURCES = 14;

// DMA start factors (DxMD bits 2-0) that the model starts transfers on.
enum : int {
    SCU_FACTOR_VBLANK_IN = 0,
    SCU_FACTOR_VBLANK_OUT = 1,
    SCU_FACTOR_DXEN = 7, // a write of DxEN with SCU_DXEN_GO
};

enum : int {
    SCU_VBLANK_IN = 0,
    SCU_VBLANK_OUT = 1,
    SCU_HBLANK_IN = 2,
    SCU_TIMER0 = 3,
    SCU_TIMER1 = 4,
    SCU_DSP_END = 5,
    SCU_SOUND = 6,
    SCU_SMPC = 7,
    SCU_PAD = 8,
    SCU_DMA2_END = 9,
    SCU_DMA1_END = 10,
    SCU_DMA0_END = 11,
    SCU_DMA_ILLEGAL = 12,
    SCU_SPRITE_END = 13,
};

struct scu_state {
    uint32_t scu_regs[64]; // offsets 0x00-0xFC, host integers
    uint32_t ims;          // interrupt mask; set = masked
    uint32_t ist;          // interrupt status as the game reads it
    uint32_t scu_pending;  // raised, not yet delivered
    uint32_t dma_count;    // transfers run since creation
    bool dma_active;       // a transfer is copying (a copy into DxEN starts nothing)
    uint32_t dma_ends;     // end interrupts (IST bits) of copies not yet reported
    scu_dsp dsp;
    int32_t dsp_cycles;    // SH-2 cycles given to the DSP and not yet worth a DSP cycle
    bool dsp_wrote;        // the DSP's DMA wrote memory since the last epoch
    uint64_t timer1_count; // Timer 1 interrupts raised since creation
};

void scu_raise(saturn *m, int bit);
// Sets the mask (IMS); every change of the mask goes through here.
void scu_set_mask(saturn *m, uint32_t mask);
// Offers the most urgent pending, unmasked interrupt to the master. The dispatch
// calls it between instructions whenever one waits above the master's SR mask, and
// the frame loop before each of the master's runs (which wakes it from SLEEP).
void scu_deliver(saturn *m);
// Raises the end interrupts of the copies made since the last call. A copy is made
// at once, but its end is told only at the frame loop's next turn, as on the
// hardware, where it takes time: code that starts a transfer and then sets the flag
// its end handler changes (SGL's sound DMA) must not see the handler first.
void scu_end_dmas(saturn *m);
// Runs every enabled level whose start factor is the given one.
void scu_trigger_dma(saturn *m, int factor);
// Whether timer 0 is enabled and compares equal to the line.
bool scu_timer0_due(const saturn *m, int line);
// The dot of the line at which timer 1 interrupts, or -1 when it does not on this
// line (the machine's line model decides when that dot comes).
int scu_timer1_dot(const saturn *m, int line);
// Raises the Timer 1 interrupt and counts it.
void scu_timer1(saturn *m);
// Runs a started DSP program for its share of `sh2_cycles` of the processors' time;
// raises the DSP end interrupt when it ends with ENDI.
void scu_run_dsp(saturn *m, int32_t sh2_cycles);
uint32_t scu_read(saturn *m, uint32_t address, int size);
void scu_write(saturn *m, uint32_t address, uint32_t value, int size);
