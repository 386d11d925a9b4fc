/* SCU Timer 1: an interrupt at the dot T1S of every line, or (T1MD bit 8) only on
 * the line Timer 0 matches. Each setting runs for two frames and the second is
 * measured: the VBLANK-OUT handler takes the frame's Timer 1 count and the lines
 * (VCNT) of its first three, then starts the next frame's.
 * results: [0] interrupts in a frame at dot 100, [1] the lines of its first three
 * (l0 | l1 << 10 | l2 << 20), [2] interrupts at dot 300, [3] of these, how many came
 * after the main loop had run on since the line's HBLANK-IN, [4] interrupts with
 * T1MD bit 8 and Timer 0 at line 50, [5] their line, [6] interrupts at dot 450,
 * which lies past the end of a 427-dot line. */
#include "kit.h"
#include "hw.h"

#ifdef KIT_SH2
static volatile uint32_t frames, work, work_at_hblank;
static volatile uint32_t count, moved, lines;                /* this frame */
static volatile uint32_t last_count, last_moved, last_lines; /* the frame before */

void kit_irq(uint32_t v) {
    if (v == 0x41) {
        last_count = count;
        last_moved = moved;
        last_lines = lines;
        count = moved = lines = 0;
        frames++;
        SCU_IST = ~(1u << 1);
    } else if (v == 0x42) {
        work_at_hblank = work;
        SCU_IST = ~(1u << 2);
    } else if (v == 0x44) {
        if (count < 3) lines |= (uint32_t)(VDP2_VCNT & 0x3FF) << (10 * count);
        if (work != work_at_hblank) moved++;
        count++;
        SCU_IST = ~(1u << 4);
    }
}

/* Two frames under the setting; the second is measured. */
static void measure(uint32_t t1s, uint32_t t1md, uint32_t ims) {
    SCU_T1S = t1s;
    SCU_T1MD = t1md;
    SCU_IMS = ims;
    const uint32_t end = kit_peek32(&frames) + 2;
    while (kit_peek32(&frames) < end) work++;
}
#endif

KIT_MAIN(timer1) {
#ifdef KIT_SH2
    const uint32_t vblank_out = 1u << 1, hblank_in = 1u << 2, timer1 = 1u << 4;
    INSTALL(0x41);
    INSTALL(0x42);
    INSTALL(0x44);
    SCU_T0C = 50;
    set_sr(0);
    measure(100, 1, ~(vblank_out | timer1) & 0xBFFF);
    results[0] = last_count;
    results[1] = last_lines;
    measure(300, 1, ~(vblank_out | hblank_in | timer1) & 0xBFFF);
    results[2] = last_count;
    results[3] = last_moved;
    measure(100, 0x101, ~(vblank_out | timer1) & 0xBFFF);
    results[4] = last_count;
    results[5] = last_lines;
    measure(450, 1, ~(vblank_out | timer1) & 0xBFFF);
    results[6] = last_count;
    SCU_T1MD = 0;
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
#else
    results[0] = 263;
    results[1] = 0 | 1 << 10 | 2 << 20;
    results[2] = 263;
    results[3] = 263;
    results[4] = 1;
    results[5] = 50;
    results[6] = 0;
#endif
}
