/* INTBACK the way a game issues and reads it: status and/or peripheral data, then
 * the continuation toggle of IREG0 bit 7 for as long as SR says more data
 * follows. "intback_config" (overwritten by the test): bit 0 asks for the status, bit 1
 * for the peripherals. results: [0] SR after the command, [1]-[16] OREG0-15 of the
 * status, [17] OREG31 after the command, [20] number of peripheral batches, [21]-[23]
 * SR of each batch, [24 + 32 b + i] byte i of batch b. The expected report is
 * computed by the test, so the host build records nothing. */
#include "kit.h"
#include "hw.h"

volatile uint32_t intback_config = 3;

KIT_MAIN(intback) {
#ifdef KIT_SH2
    uint8_t ireg0 = (intback_config & 1) ? 0x01 : 0x00;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    SMPC_SF = 1;
    SMPC_IREG(0) = ireg0;
    SMPC_IREG(1) = (intback_config & 2) ? 0x08 : 0x00;
    SMPC_IREG(2) = 0xF0;
    SMPC_COMREG = 0x10;
    while (kit_peek8(&SMPC_SF) & 1) {
    }
    uint8_t sr = SMPC_SR;
    results[0] = sr;
    results[17] = SMPC_OREG(31);
    uint32_t batches = 0;
    if (intback_config & 1) {
        for (int i = 0; i < 16; i++) results[1 + i] = SMPC_OREG(i);
    } else if (intback_config & 2) {
        /* the first batch came with the command */
        results[21] = sr;
        for (int i = 0; i < 32; i++) results[24 + i] = SMPC_OREG(i);
        batches = 1;
    }
    while ((sr & 0x20) && batches < 3) {
        ireg0 ^= 0x80;
        SMPC_IREG(0) = ireg0;
        sr = SMPC_SR;
        results[21 + batches] = sr;
        for (int i = 0; i < 32; i++) results[24 + 32 * batches + i] = SMPC_OREG(i);
        batches++;
    }
    results[20] = batches;
#else
    (void)results;
#endif
}
