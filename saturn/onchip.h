// SH-2 on-chip peripherals: free-running timer, watchdog timer (interval mode),
// division unit, two-channel DMA controller and the interrupt controller's level
// and vector registers, one set per processor. Everything else behind 0xFFFFFE00
// is plain storage.
//
// Register image (512 bytes per processor, byte k = address 0xFFFFFE00 + k,
// big-endian), the registers that do something:
//
//   off    reg       access  reset  bits
//   0x10   TIER      byte    0      7 ICIE (input capture), 3 OCIAE (compare match A)
//   0x11   FTCSR     byte    0      7 ICF, 3 OCFA (write 0 to clear), 0 CCLRA
//   0x12   FRC       byte    0      counter, derived from total_cycles
//   0x14   OCR       word    0      compare value (OCRA/OCRB selection not modelled)
//   0x16   TCR       byte    0      1-0 clock: /8, /32, /128, external (counts /8)
//   0x60   IPRB      byte    0      3-0 FRT interrupt level
//   0x66   VCRC      byte    0      6-0 input-capture vector (0: 100)
//   0x68   VCRD      byte    0      6-0 compare-match vector (0: 101)
//   0x80   WTCSR     word    0x18   write 0xA5xx: 7 OVF (clear only), 6 WT/IT, 5 TME,
//                                   2-0 clock /2../8192; reads with bits 4-3 set
//   0x81   WTCNT     word           write 0x5Axx; repeated at 0x88
//   0xE2   IPRA hi   byte    0      3-0 DMAC interrupt level
//   0xE3   IPRA lo   byte    0      7-4 WDT interrupt level
//   0xE4   VCRWDT    byte    0      6-0 interval vector (0: 104)
//   0x100  DVSR      long           divisor
//   0x104  DVDNT     long           32/32 dividend; a long write divides
//   0x108  DVCR      long    0      0 OVF
//   0x10C  VCRDIV    long           stored
//   0x110  DVDNTH    long           remainder / 64-bit dividend high
//   0x114  DVDNTL    long           quotient / 64-bit dividend low; a long write divides
//   0x118  DVDNTH, 0x11C DVDNTL again; 0x120-0x13F repeat 0x100-0x11F
//   0x180  SAR0, 0x184 DAR0, 0x188 TCR0 (23-0), 0x18C CHCR0; channel 1 at 0x190
//          CHCR: 15-14 DM, 13-12 SM (01 inc, 10 dec), 11-10 TS (1, 2, 4, 4 bytes),
//          2 IE, 1 TE (clear only), 0 DE
//   0x1A0  VCRDMA0, 0x1A8 VCRDMA1   6-0 end vectors
//   0x1B0  DMAOR     long    0      0 DME, 1 NMIF, 2 AE
//
// The timers are not ticked: their counts follow the processor's total_cycles and
// are brought up to date whenever they are looked at.
#pragma once
#include <cstdint>

#include "sh2/sh2_ops.h"

struct saturn;

// Register offsets in the image (see the table above), and their bits.
enum : uint32_t {
    ONCHIP_TIER = 0x10,
    ONCHIP_FTCSR = 0x11,
    ONCHIP_FRC_H = 0x12,
    ONCHIP_FRC_L = 0x13,
    ONCHIP_OCR = 0x14,
    ONCHIP_TCR = 0x16,
    ONCHIP_IPRB = 0x60,
    ONCHIP_VCRC = 0x66,
    ONCHIP_VCRD = 0x68,
    ONCHIP_WTCSR = 0x80,
    ONCHIP_WTCNT = 0x81,
    ONCHIP_IPRA_H = 0xE2,
    ONCHIP_IPRA_L = 0xE3,
    ONCHIP_VCRWDT = 0xE4,
    ONCHIP_DVSR = 0x100,
    ONCHIP_DVDNT = 0x104,
    ONCHIP_DVCR = 0x108,
    ONCHIP_DVDNTH = 0x110,
    ONCHIP_DVDNTL = 0x114,
    ONCHIP_DVDNTH_AGAIN = 0x118, // 0x118 and 0x11C read and write DVDNTH and DVDNTL
    ONCHIP_DIVU_MIRROR = 0x20,   // the whole unit repeats at +0x20
    ONCHIP_SAR0 = 0x180,
    ONCHIP_VCRDMA0 = 0x1A0,
    ONCHIP_DMAOR = 0x1B0,
};

enum : uint8_t {
    ONCHIP_TIER_ICIE = 0x80,
    ONCHIP_TIER_OCIAE = 0x08,
    ONCHIP_FTCSR_ICF = 0x80,
    ONCHIP_FTCSR_OCFA = 0x08,
    ONCHIP_FTCSR_CCLRA = 0x01,
    ONCHIP_WTCSR_OVF = 0x80,
    ONCHIP_WTCSR_TME = 0x20,
};

// MINIT wakes a slave parked in the emulated BIOS (no code of the game's running
// yet) into the game's handler at this level and vector.
constexpr int ONCHIP_MINIT_LEVEL = 15;
constexpr int ONCHIP_MINIT_VECTOR = 0x94;

constexpr uint32_t ONCHIP_SIZE = 512;
constexpr uint32_t ONCHIP_RAM_SIZE = 4096;

// Per-processor timer bookkeeping.
struct onchip_timers {
    uint16_t frc_base; // FRC at frc_last
    uint64_t frc_last; // FRT clock ticks when frc_base was last brought up to date
    uint64_t wdt_last; // WDT clock ticks when wtcnt was last brought up to date
    uint32_t wtcnt;    // WTCNT, 0-255
};

// Register access from the bus; r is the offset (address & 0x1FF), size 1, 2 or 4.
uint32_t onchip_read(saturn *m, sh2_state *s, uint32_t r, int size);
void onchip_write(saturn *m, sh2_state *s, uint32_t r, uint32_t value, int size);

// Per line after the processor's run: FRT compare match and input capture, WDT
// interval overflow, DMAC end; each raises its interrupt when enabled.
void frt_update(saturn *m, sh2_state *s);
// An edge on the FTI pin (MINIT, SINIT): sets ICF and interrupts at once when the
// processor enabled input-capture interrupts at a level above its mask.
void frt_capture(saturn *m, sh2_state *s);
void wdt_line(saturn *m, sh2_state *s);
void dmac_line(saturn *m, sh2_state *s);
// The three above in that order.
void onchip_line(saturn *m, sh2_state *s);

// FRC as the processor would read it now.
uint16_t frt_count(saturn *m, sh2_state *s);
