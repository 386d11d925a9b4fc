/* The SMPC as the kit's SH-2 programs use it: its registers, a command started and
 * waited for, and the pads read through a peripheral INTBACK, the way a game reads
 * them (block by block while the SMPC says more is waiting). */
#ifndef SH2KIT_KIT_SMPC_H
#define SH2KIT_KIT_SMPC_H

#include <stdint.h>

#include "kit_io.h"

#define KIT_SMPC_REG(a) (*(volatile uint8_t *)(a))
#define SMPC_IREG(i) KIT_SMPC_REG(0x20100001 + 2 * (i))
#define SMPC_COMREG KIT_SMPC_REG(0x2010001F)
#define SMPC_OREG(i) KIT_SMPC_REG(0x20100021 + 2 * (i))
#define SMPC_SR KIT_SMPC_REG(0x20100061)
#define SMPC_SF KIT_SMPC_REG(0x20100063)

#define SMPC_SR_MORE 0x20 /* more peripheral data waits */
#define SMPC_INTBACK 0x10

/* Pad slots: 0-5 behind port 1 (a pad plugged in directly is slot 0), 6-11 port 2. */
#define KIT_PAD_SLOTS 12
#define KIT_PAD_A 0x0400 /* in a pad word; buttons are active low */

/* Runs one command to its end. */
static inline void kit_smpc_command(uint8_t c) {
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    SMPC_SF = 1;
    SMPC_COMREG = c;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
}

/* The peripheral report, a byte at a time across its 32-byte blocks; -1 past its end. */
struct kit_report {
    int at;
    uint8_t ireg0;
};

static inline int kit_report_byte(struct kit_report *r) {
    if (r->at == 32) {
        if (!(kit_peek8(&SMPC_SR) & SMPC_SR_MORE)) return -1;
        r->ireg0 ^= 0x80; /* continue: the next block replaces the output registers */
        SMPC_IREG(0) = r->ireg0;
        r->at = 0;
    }
    return SMPC_OREG(r->at++);
}

/* One peripheral: its id byte and data. A standard pad's word, else -1. */
static inline int kit_report_peripheral(struct kit_report *r) {
    int id = kit_report_byte(r);
    if (id < 0 || id == 0xFF) return -1; /* nothing in this multitap port */
    int size = id & 15, word = 0;
    for (int i = 0; i < size; i++) {
        int b = kit_report_byte(r);
        if (i < 2) word = word << 8 | (b & 0xFF);
    }
    return (id >> 4) == 0 && size >= 2 ? word : -1;
}

/* Every slot's pad word, 0xFFFF where no pad is. Kept out of line: inlined into a
 * big loop, the compiler's SH back end once reused a stale T bit here. */
static __attribute__((noinline)) void kit_read_pads(uint16_t pads[KIT_PAD_SLOTS]) {
    for (int i = 0; i < KIT_PAD_SLOTS; i++) pads[i] = 0xFFFF;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    SMPC_SF = 1;
    SMPC_IREG(0) = 0x00; /* no status, peripherals only */
    SMPC_IREG(1) = 0x08;
    SMPC_IREG(2) = 0xF0;
    SMPC_COMREG = SMPC_INTBACK;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    struct kit_report r = {0, 0x00};
    for (int port = 0; port < 2; port++) {
        int head = kit_report_byte(&r);
        if (head < 0) break;
        /* High nibble: 0xF direct, else a multitap's id; low nibble: its ports. */
        int ports = head & 15;
        for (int k = 0; k < ports; k++) {
            int word = kit_report_peripheral(&r);
            if (k < 6 && word >= 0) pads[6 * port + k] = (uint16_t)word;
        }
    }
    /* Let the report end, so the next command starts afresh (bit 7 kept: a change
     * there would ask for the next block instead). */
    if (kit_peek8(&SMPC_SR) & SMPC_SR_MORE) SMPC_IREG(0) = (uint8_t)((r.ireg0 & 0x80) | 0x40);
}

/* Player 1's pad word: slot 0. */
static inline uint16_t kit_read_pad(void) {
    uint16_t pads[KIT_PAD_SLOTS];
    kit_read_pads(pads);
    return pads[0];
}

#endif
