/* For the machine-record tests: the SCU DSP runs a program that never ends, a DMA of
 * 64 words from work RAM into data RAM bank 0 again and again, while the SH-2 counts
 * rounds and changes the words the DMA reads. A frame boundary falls in the middle of
 * a DMA. results: [0] the SH-2's rounds, [1] PPAF as last read. */
#include "dsp.h"
#include "hw.h"
#include "kit.h"

#ifdef KIT_SH2
static uint32_t source[64];
#endif

KIT_MAIN(state_dsp_dma) {
#ifdef KIT_SH2
    const uint32_t program[] = {
        dsp_mvi(DSP_D_RA0, (int32_t)((uintptr_t)source / 4)),
        dsp_dma(0, 0, 64, 1),
        dsp_jmp(0),
    };
    SCU(DSP_PPAF) = 0;
    SCU(DSP_PPAF) = DSP_PPAF_LE;
    for (unsigned i = 0; i < sizeof program / sizeof program[0]; i++) SCU(DSP_PPD) = program[i];
    SCU(DSP_PPAF) = DSP_PPAF_LE;
    SCU(DSP_PPAF) = DSP_PPAF_EX;
    for (uint32_t round = 1;; round++) {
        source[round & 63] = round;
        results[0] = round;
        results[1] = SCU(DSP_PPAF);
    }
#else
    (void)results;
#endif
}
