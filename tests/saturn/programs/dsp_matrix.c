/* A 3 x 3 matrix product on the SCU DSP, checked against the SH-2's own. The SH-2
 * puts A and the transpose of B in work RAM and builds the DSP program: two DMAs
 * fetch them into data RAM banks 0 and 1 (the second waits for the first), a T0 loop
 * waits for the transfers, each entry is three multiplies summed with AD2 into A and
 * moved to bank 2, and a DMA sends the nine entries back to work RAM. The SH-2 polls
 * the end flag. One product (100000 x 50000) needs more than 32 bits; each entry is
 * the low 32 bits of its sum.
 * results: [0]-[8] the DSP's product, row by row, [9] 1 when the SH-2's own product
 * is the same. */
#include "kit.h"
#include "dsp.h"
#include "hw.h"

static const int32_t A[3][3] = {{3, -7, 100000}, {-2, 5, 9}, {40000, 123, -1}};
static const int32_t B[3][3] = {{11, -13, 17}, {60000, 2, -5}, {50000, 23, 29}};

static int32_t bt[3][3];            /* B transposed: column j of B is row j */
static volatile uint32_t out[3][3]; /* the DSP's product */

static uint32_t entry(int i, int j) {
    int64_t sum = 0;
    for (int k = 0; k < 3; k++) sum += (int64_t)A[i][k] * B[k][j];
    return (uint32_t)sum;
}

#ifdef KIT_SH2
static uint32_t program[128];
static int words;

static void emit(uint32_t w) {
    program[words++] = w;
}

/* Waits while a DMA is in progress: jmp t0,here with its delay slot. */
static void wait_t0(void) {
    emit(dsp_jmp_if(DSP_T0, (uint32_t)words));
    emit(DSP_NOP);
}

static void build(void) {
    emit(dsp_mvi(DSP_D_RA0, (int32_t)((uintptr_t)A / 4)));
    emit(dsp_d1_imm(DSP_D_CT0, 0));
    emit(dsp_dma(0, 0, 9, 1));
    emit(dsp_mvi(DSP_D_RA0, (int32_t)((uintptr_t)bt / 4)));
    emit(dsp_d1_imm(DSP_D_CT0 + 1, 0));
    emit(dsp_dma(0, 1, 9, 1));
    wait_t0();
    emit(dsp_d1_imm(DSP_D_CT0 + 2, 0));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            emit(dsp_d1_imm(DSP_D_CT0, 3 * i));
            emit(dsp_d1_imm(DSP_D_CT0 + 1, 3 * j));
            emit(dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_a_clr());
            emit(dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_p_mul());
            emit(dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_p_mul());
            emit(dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_p_mul());
            emit(dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_d1(DSP_ALL, DSP_D_MC2));
        }
    emit(dsp_d1_imm(DSP_D_CT0 + 2, 0));
    emit(dsp_mvi(DSP_D_WA0, (int32_t)((uintptr_t)out / 4)));
    emit(dsp_dma(1, 2, 9, 1));
    wait_t0();
    emit(DSP_END);
}
#endif

KIT_MAIN(dsp_matrix) {
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) bt[j][i] = B[i][j];
#ifdef KIT_SH2
    build();
    SCU(DSP_PPAF) = 0;
    SCU(DSP_PPAF) = DSP_PPAF_LE;
    for (int i = 0; i < words; i++) SCU(DSP_PPD) = program[i];
    SCU(DSP_PPAF) = DSP_PPAF_LE;
    SCU(DSP_PPAF) = DSP_PPAF_EX;
    for (uint32_t i = 0; i < 1000000 && !(kit_peek32(&SCU(DSP_PPAF)) & DSP_PPAF_E); i++) {
    }
#else
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i][j] = entry(i, j);
#endif
    uint32_t same = 1;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            results[3 * i + j] = out[i][j];
            same &= out[i][j] == entry(i, j);
        }
    results[9] = same;
}
