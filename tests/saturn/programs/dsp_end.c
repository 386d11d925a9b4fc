/* The SCU DSP started as library start-up code starts it: the SH-2 stops it, loads
 * a program through the program RAM port, sets the PC, starts it, polls the end
 * flag (PPAF bit 18) and takes the DSP end interrupt (vector 0x45). The program
 * leaves four words in data RAM bank 1, read back through the data RAM ports. A
 * second program that ends with END sets the flag without the interrupt.
 * results: [0] 1 when the end flag came, [1] end interrupts after the first program,
 * [2]-[5] data RAM bank 1 words 0-3, [6] PPAF's running bit after the end, [7] 1
 * when the flag came for the END program, [8] end interrupts after it. */
#include "kit.h"
#include "dsp.h"
#include "hw.h"

#ifdef KIT_SH2
static volatile uint32_t ends;

void kit_irq(uint32_t v) {
    if (v == 0x45) ends++;
    SCU_IST = ~(1u << 5);
}

static void start_program(const uint32_t *program, int n) {
    SCU(DSP_PPAF) = 0; /* stop */
    SCU(DSP_PPAF) = DSP_PPAF_LE;
    for (int i = 0; i < n; i++) SCU(DSP_PPD) = program[i];
    SCU(DSP_PPAF) = DSP_PPAF_LE; /* PC 0 */
    SCU(DSP_PPAF) = DSP_PPAF_EX;
}

static uint32_t end_flag_comes(void) {
    for (uint32_t i = 0; i < 100000; i++)
        if (kit_peek32(&SCU(DSP_PPAF)) & DSP_PPAF_E) return 1;
    return 0;
}

static void wait_ends(uint32_t n) {
    for (uint32_t i = 0; i < 100000 && kit_peek32(&ends) < n; i++) {
    }
}
#endif

KIT_MAIN(dsp_end) {
    results[2] = 0x123456;
    results[3] = 0xFFFFFFFE; /* -2 */
    results[4] = 5;
    results[5] = 0xFFFFFFFF; /* -1 */
#ifdef KIT_SH2
    const uint32_t first[] = {
        dsp_d1_imm(DSP_D_CT0 + 1, 0), dsp_mvi(DSP_D_MC1, 0x123456), dsp_mvi(DSP_D_MC1, -2),
        dsp_d1_imm(DSP_D_MC1, 5),     dsp_d1_imm(DSP_D_MC1, -1),    DSP_ENDI,
    };
    const uint32_t second[] = {DSP_NOP, DSP_END};
    INSTALL(0x45);
    SCU_IMS = ~(1u << 5) & 0xBFFF;
    set_sr(0);
    start_program(first, sizeof first / sizeof first[0]);
    results[0] = end_flag_comes();
    wait_ends(1);
    results[1] = ends;
    SCU(DSP_PDA) = 1u << 6; /* bank 1, word 0 */
    for (int i = 0; i < 4; i++) results[2 + i] = SCU(DSP_PDD);
    results[6] = SCU(DSP_PPAF) & DSP_PPAF_EX;
    start_program(second, 2);
    results[7] = end_flag_comes();
    for (int i = 0; i < 1000; i++) KIT_OPAQUE(i); /* time for a stray interrupt */
    results[8] = ends;
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
#else
    results[0] = 1;
    results[1] = 1;
    results[6] = 0;
    results[7] = 1;
    results[8] = 1;
#endif
}
