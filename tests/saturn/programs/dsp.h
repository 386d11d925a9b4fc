/* SCU DSP instruction words and port bits for the machine tests: the SH-2 programs
 * here build their DSP programs with it, and the DSP's own tests (C++) include it
 * too. Written from the hardware's instruction layout, apart from the machine's
 * instruction table, so that the two check each other. */
#ifndef SATURN_TEST_DSP_H
#define SATURN_TEST_DSP_H
#include <stdint.h>

/* Sources of the X, Y and D1 buses. */
enum { DSP_M0, DSP_M1, DSP_M2, DSP_M3, DSP_MC0, DSP_MC1, DSP_MC2, DSP_MC3 };
enum { DSP_ALL = 9, DSP_ALH = 10 };
/* Destinations of D1 moves and MVI (DSP_D_PC: MVI only; TOP and CTs: D1 only). */
enum { DSP_D_MC0, DSP_D_MC1, DSP_D_MC2, DSP_D_MC3, DSP_D_RX, DSP_D_PL, DSP_D_RA0, DSP_D_WA0 };
enum { DSP_D_LOP = 10, DSP_D_TOP = 11, DSP_D_CT0 = 12, DSP_D_PC = 12 };
/* ALU operations. */
enum { DSP_AND = 1, DSP_OR, DSP_XOR, DSP_ADD, DSP_SUB, DSP_AD2 };
enum { DSP_SR = 8, DSP_RR, DSP_SL, DSP_RL, DSP_RL8 = 15 };
/* Conditions: bit 5 set = when a selected flag is set; bits 3-0 select T0 C S Z. */
enum { DSP_NZ = 0x01, DSP_NS = 0x02, DSP_NZS = 0x03, DSP_NC = 0x04, DSP_NT0 = 0x08 };
enum { DSP_Z = 0x21, DSP_S = 0x22, DSP_ZS = 0x23, DSP_C = 0x24, DSP_T0 = 0x28 };

#define DSP_NOP 0x00000000u
#define DSP_BTM 0xE0000000u
#define DSP_LPS 0xE8000000u
#define DSP_END 0xF0000000u
#define DSP_ENDI 0xF8000000u

/* Operation parts, OR-ed into one word. */
static inline uint32_t dsp_alu(uint32_t op) {
    return op << 26;
}
static inline uint32_t dsp_x(uint32_t s) {
    return 1u << 25 | s << 20;
}
static inline uint32_t dsp_p_mul(void) {
    return 2u << 23;
}
static inline uint32_t dsp_p(uint32_t s) {
    return 3u << 23 | s << 20;
}
static inline uint32_t dsp_y(uint32_t s) {
    return 1u << 19 | s << 14;
}
static inline uint32_t dsp_a_clr(void) {
    return 1u << 17;
}
static inline uint32_t dsp_a_alu(void) {
    return 2u << 17;
}
static inline uint32_t dsp_a(uint32_t s) {
    return 3u << 17 | s << 14;
}
static inline uint32_t dsp_d1_imm(uint32_t d, int32_t imm) {
    return 1u << 12 | d << 8 | ((uint32_t)imm & 0xFF);
}
static inline uint32_t dsp_d1(uint32_t s, uint32_t d) {
    return 3u << 12 | d << 8 | s;
}

/* Whole words. */
static inline uint32_t dsp_mvi(uint32_t d, int32_t imm) {
    return 2u << 30 | d << 26 | ((uint32_t)imm & 0x1FFFFFF);
}
static inline uint32_t dsp_mvi_if(uint32_t d, uint32_t cond, int32_t imm) {
    return 2u << 30 | d << 26 | 1u << 25 | cond << 19 | ((uint32_t)imm & 0x7FFFF);
}
/* DMA of `count` words between bus and data RAM side `ram` (0-3 banks, 4 program
 * RAM), bus address add code `add` (0, 1, 2, 4 ... 64 longs); OR in the flags. With
 * DSP_DMA_COUNT_IN_RAM, `count` is the source (DSP_M0...DSP_MC3) holding it. */
#define DSP_DMA_HOLD (1u << 14)
#define DSP_DMA_COUNT_IN_RAM (1u << 12)
static inline uint32_t dsp_dma(int to_bus, uint32_t ram, uint32_t count, uint32_t add) {
    return 0xC0000000u | add << 15 | (to_bus ? 1u : 0u) << 13 | ram << 8 | count;
}
static inline uint32_t dsp_jmp(uint32_t to) {
    return 0xD0000000u | to;
}
static inline uint32_t dsp_jmp_if(uint32_t cond, uint32_t to) {
    return 0xD2000000u | cond << 19 | to;
}

/* Ports (SCU window offsets) and the program control port's bits. */
#define DSP_PPAF 0x80
#define DSP_PPD 0x84
#define DSP_PDA 0x88
#define DSP_PDD 0x8C
#define DSP_PPAF_LE (1u << 15)
#define DSP_PPAF_EX (1u << 16)
#define DSP_PPAF_ES (1u << 17)
#define DSP_PPAF_E (1u << 18)
#define DSP_PPAF_V (1u << 19)
#define DSP_PPAF_C (1u << 20)
#define DSP_PPAF_Z (1u << 21)
#define DSP_PPAF_S (1u << 22)
#define DSP_PPAF_T0 (1u << 23)
#define DSP_PPAF_EP (1u << 25)
#define DSP_PPAF_PR (1u << 26)

#endif
