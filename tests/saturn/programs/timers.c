/* FRT compare-match and WDT interval interrupts: each handler counts its
 * interrupts and clears the flag; the program waits for eight of each. The FRT
 * runs at /8 with a compare value of 0x1000 and clear-on-match; the WDT at /512.
 * results: [0], [1] 1 once both have counted eight, [2] FRC below the compare value
 * in every FRT handler, [3] four FRT interrupts for each WDT interrupt (+-2);
 * [4], [5] the counts (SH-2 only). */
#include "kit.h"
#include "hw.h"

static volatile uint32_t frt_hits, wdt_hits, frc_ok = 1;

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    if (v == 0x68) {
        frt_hits++;
        uint32_t frc = (uint32_t)FRC_H << 8;
        frc |= FRC_L;
        if (frc >= 0x1000) frc_ok = 0;
        FTCSR = 0x01; /* clear OCFA, keep clear-on-match */
    } else if (v == 0x72) {
        wdt_hits++;
        WTCSR_W = 0xA524; /* clear OVF, keep TME and /512 */
    }
}
#endif

KIT_MAIN(timers) {
#ifdef KIT_SH2
    INSTALL(0x68);
    INSTALL(0x72);
    IPRB = 0x0900;   /* FRT level 9 */
    VCRD = 0x6800;   /* compare-match vector 0x68 */
    IPRA = 0x0080;   /* WDT level 8 */
    VCRWDT = 0x7200; /* interval vector 0x72 */
    TCR = 0;
    OCR = 0x1000;
    FRC_H = 0;
    FRC_L = 0;
    FTCSR = 0x01;
    TIER = 0x08;
    WTCSR_W = 0x5A00;
    WTCSR_W = 0xA524;
    set_sr(0);
    /* Busy: the timers follow the cycles this processor runs, and stand still
     * while it sleeps. */
    while (frt_hits < 8 || wdt_hits < 8) {
    }
    set_sr(0xF0);
    uint32_t f = frt_hits, w = wdt_hits;
    results[3] = f + 2 >= 4 * w && f <= 4 * w + 2; /* 0x1000 x 8 against 256 x 512 */
    results[4] = f;
    results[5] = w;
#else
    results[3] = 1;
#endif
    results[0] = 1;
    results[1] = 1;
    results[2] = frc_ok;
}
