/* A program for the boot command's tests, run as a disc's 1st read file. It turns
 * the display on with a red back screen and mosaic enabled, fills some VDP1 and
 * VDP2 VRAM, installs an interrupt handler through the BIOS, issues one SMPC and
 * one CD block command, then once per frame (at each VBLANK-IN) reads the pads with
 * INTBACK into pads_seen[] and counts the frame; it never returns.
 * kit_transform and kit_spin are routines for the call command. */
#include "kit.h"

#define R8(a) (*(volatile uint8_t *)(a))
#define R16(a) (*(volatile uint16_t *)(a))
#define R32(a) (*(volatile uint32_t *)(a))

#define TVMD R16(0x25F80000)
#define TVSTAT R16(0x25F80004)
#define MZCTL R16(0x25F80022)
#define BKTAU R16(0x25F800AC)
#define BKTAL R16(0x25F800AE)
#define VDP2_VRAM ((volatile uint16_t *)0x25E00000)
#define VDP1_VRAM ((volatile uint16_t *)0x25C00000)
#define SMPC_IREG(i) R8(0x20100001 + 2 * (i))
#define SMPC_COMREG R8(0x2010001F)
#define SMPC_OREG(i) R8(0x20100021 + 2 * (i))
#define SMPC_SF R8(0x20100063)
#define CD_CR(i) R16(0x25890018 + 4 * (i))
#define BIOS_SETUINT (*(void (**)(uint32_t, void (*)(void)))0x06000300)

volatile uint32_t frame_count;
volatile uint16_t pads_seen[1024];

static __attribute__((noinline)) uint32_t peek8(const volatile uint8_t *p) {
    return *p;
}
static __attribute__((noinline)) uint32_t peek16(const volatile uint16_t *p) {
    return *p;
}

void kit_handler(void) {
}

/* out[i] = (in[i] * 2654435761 ^ (in[i] >> 7)) + i + n for i < n. */
void kit_transform(const uint32_t *in, uint32_t *out, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) out[i] = ((in[i] * 2654435761u) ^ (in[i] >> 7)) + i + n;
}

void kit_spin(void) {
    for (;;) KIT_OPAQUE(frame_count);
}

__attribute__((noinline)) uint16_t read_pad(void) {
    while (peek8(&SMPC_SF) & 1) {
    }
    SMPC_SF = 1;
    SMPC_IREG(0) = 0x00;
    SMPC_IREG(1) = 0x08;
    SMPC_IREG(2) = 0xF0;
    SMPC_COMREG = 0x10;
    while (peek8(&SMPC_SF) & 1) {
    }
    return (uint16_t)(SMPC_OREG(2) << 8 | SMPC_OREG(3));
}

KIT_MAIN(devices) {
    (void)results;
    VDP2_VRAM[0] = 0x001F; /* back screen colour: red */
    for (int i = 1; i < 256; i++) VDP2_VRAM[0x800 + i] = (uint16_t)(i * 3 + 1);
    for (int i = 0; i < 64; i++) VDP1_VRAM[0x1000 + i] = (uint16_t)(0x8000 | i);
    BKTAU = 0;
    BKTAL = 0;
    MZCTL = 0x0001;
    TVMD = 0x8000;
    BIOS_SETUINT(0x41, kit_handler);
    SMPC_COMREG = 0x19; /* RESENAB */
    CD_CR(0) = 0;
    CD_CR(1) = 0;
    CD_CR(2) = 0;
    CD_CR(3) = 0; /* get status */
    for (;;) {
        while (peek16(&TVSTAT) & 8) {
        }
        while (!(peek16(&TVSTAT) & 8)) {
        }
        uint32_t f = frame_count;
        pads_seen[f & 1023] = read_pad();
        frame_count = f + 1;
    }
}
