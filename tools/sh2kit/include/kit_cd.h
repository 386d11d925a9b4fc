/* The CD block as the kit's SH-2 programs drive it, polling HIRQ the way a game's CD
 * library does: its registers, one command and its response, waiting for HIRQ bits,
 * and the current directory's file records. */
#ifndef SH2KIT_KIT_CD_H
#define SH2KIT_KIT_CD_H

#include <stdint.h>

#include "kit_io.h"

#define KIT_CD_REG(o) (*(volatile uint16_t *)(0x25890000 + (o)))
#define CD_HIRQ KIT_CD_REG(0x08)
#define CD_CR1 KIT_CD_REG(0x18)
#define CD_CR2 KIT_CD_REG(0x1C)
#define CD_CR3 KIT_CD_REG(0x20)
#define CD_CR4 KIT_CD_REG(0x24)
#define CD_DATA (*(volatile uint16_t *)0x25818000)

/* HIRQ bits. */
#define CD_CMOK 0x0001 /* command accepted */
#define CD_DRDY 0x0002 /* data transfer ready */
#define CD_PEND 0x0010 /* play ended */
#define CD_EHST 0x0080 /* host I/O ended */
#define CD_EFLS 0x0200 /* file system work ended */

/* CR1-CR4 after the last command. */
static uint16_t kit_cd_resp[4];

static inline void kit_cd_command(uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    CD_HIRQ = (uint16_t)~CD_CMOK;
    CD_CR1 = c1;
    CD_CR2 = c2;
    CD_CR3 = c3;
    CD_CR4 = c4;
    while (!(kit_peek16(&CD_HIRQ) & CD_CMOK)) {
    }
    kit_cd_resp[0] = CD_CR1;
    kit_cd_resp[1] = CD_CR2;
    kit_cd_resp[2] = CD_CR3;
    kit_cd_resp[3] = CD_CR4;
}

/* Whether one of the HIRQ bits came up before the program gave up waiting. */
static inline int kit_cd_wait(uint16_t bits) {
    for (uint32_t n = 0; n < 20000000; n++)
        if (kit_peek16(&CD_HIRQ) & bits) return 1;
    return 0;
}

static inline uint32_t kit_be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

/* The current directory's file records, 12 bytes each (start FAD, size, unit and gap
 * sizes, number, attributes), into records; their number, 0 on failure or when more
 * than max. */
static inline uint32_t kit_cd_records(uint8_t *records, uint32_t max) {
    kit_cd_command(0x7200, 0, 0, 0); /* file system scope */
    uint32_t n = kit_cd_resp[1];
    if (n > max) return 0;
    CD_HIRQ = (uint16_t)~CD_DRDY;
    kit_cd_command(0x7300, 0, 0x00FF, 0xFFFF); /* the records, through the data port */
    if (!kit_cd_wait(CD_DRDY) || kit_cd_resp[1] != 6 * n) return 0;
    for (uint32_t i = 0; i < 6 * n; i++) {
        uint16_t w = CD_DATA;
        records[2 * i] = (uint8_t)(w >> 8);
        records[2 * i + 1] = (uint8_t)w;
    }
    kit_cd_command(0x0600, 0, 0, 0); /* end of transfer */
    return n;
}

#endif
