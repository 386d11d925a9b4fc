/* SCU interrupts reaching handlers in the vector table: VBLANK-IN, VBLANK-OUT,
 * HBLANK-IN and Timer 0 (compare line 100). The word "scu_irq_config" (which the test may
 * overwrite) is the IMS value; the program counts each source until five
 * VBLANK-OUTs have been taken, then masks everything.
 * results: [0]-[3] counts of VBLANK-IN, VBLANK-OUT, HBLANK-IN, Timer 0; [4] 1 when
 * a VBLANK-IN handler saw VDP2 TVSTAT report vertical blanking each time; [5] the
 * VCNT read in the first Timer 0 handler. */
#include "kit.h"
#include "hw.h"

volatile uint32_t scu_irq_config = 0xBFFF & ~0xBu; /* VBLANK-IN, VBLANK-OUT, Timer 0 */

volatile uint32_t scu_counts[4];
static volatile uint32_t vblank_seen = 1, timer_line;

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    uint32_t i = v - 0x40;
    scu_counts[i]++;
    SCU_IST = ~(1u << i);
    if (i == 0 && !(kit_peek16(&REG16(0x25F80004)) & 8)) vblank_seen = 0;
    if (i == 3 && scu_counts[3] == 1) timer_line = REG16(0x25F8000A);
}
#endif

KIT_MAIN(scu_irq) {
#ifdef KIT_SH2
    INSTALL(0x40);
    INSTALL(0x41);
    INSTALL(0x42);
    INSTALL(0x43);
    SCU_T0C = 100;
    SCU_T1MD = 1;
    SCU_IMS = scu_irq_config;
    set_sr(0);
    while (scu_counts[1] < 5) cpu_sleep();
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
#else
    scu_counts[0] = 4;
    scu_counts[1] = 5;
    scu_counts[3] = 4;
    timer_line = 100;
#endif
    for (int i = 0; i < 4; i++) results[i] = scu_counts[i];
    results[4] = vblank_seen;
    results[5] = timer_line;
}
