/* Calls the BIOS through its function table the way a game does: semaphores,
 * system interrupt vectors, the SCU mask, the clock change, and user interrupt
 * handlers for HBLANK-IN and VBLANK-IN, the second one nesting inside the first. */
#include "kit.h"

#define BIOS_WORD(slot) (*(volatile uint32_t *)(0x06000000u + (slot)))
typedef uint32_t (*bios_fn)(uint32_t, uint32_t);

static uint32_t bios(uint32_t slot, uint32_t a, uint32_t b) {
    return ((bios_fn)BIOS_WORD(slot))(a, b);
}

static void set_sr(uint32_t v) {
    __asm__ volatile("ldc %0,sr" : : "r"(v));
}

static volatile uint32_t hblanks, vblanks, depth, max_depth, nested, hblank_pr, spins;

static void enter(void) {
    if (++depth > max_depth) max_depth = depth;
}

static void hblank(void) {
    uint32_t pr;
    __asm__ volatile("sts pr,%0" : "=r"(pr));
    hblank_pr = pr;
    enter();
    /* Once, stay long enough for VBLANK-IN to arrive inside this handler. */
    if (++hblanks == 20) {
        uint32_t v = vblanks;
        while (vblanks == v && spins < 2000000) spins++;
    }
    depth--;
}

static void vblank(void) {
    enter();
    if (depth > 1) nested++;
    vblanks++;
    depth--;
}

KIT_MAIN(bios_calls) {
    results[0] = bios(0x330, 3, 0); /* TASSEM: 1 */
    results[1] = bios(0x330, 3, 0); /* again: 0 */
    bios(0x334, 3, 0);              /* CLRSEM */
    results[2] = bios(0x330, 3, 0); /* 1 */

    bios(0x310, 0x45, 0x06004000); /* SETSINT */
    results[3] = BIOS_WORD(0x114);
    results[4] = bios(0x314, 0x45, 0); /* GETSINT */
    bios(0x310, 0x45, 0);
    results[5] = BIOS_WORD(0x114);

    bios(0x344, 0xFFFFFFFEu, 0); /* CHGSCUIM: VBLANK-IN enabled */
    results[6] = BIOS_WORD(0x348);

    bios(0x320, 1, 0); /* CHGSYSCK to 352 mode */
    results[7] = BIOS_WORD(0x324);
    bios(0x320, 0, 0);

    bios(0x300, 0x42, (uint32_t)hblank); /* SETUINT */
    bios(0x300, 0x40, (uint32_t)vblank);
    results[8] = bios(0x304, 0x42, 0) == (uint32_t)hblank; /* GETUINT */
    results[9] = BIOS_WORD(0x108);
    bios(0x344, ~5u, 0); /* HBLANK-IN too */

    set_sr(0x00);
    {
        uint32_t guard = 0;
        while (vblanks < 3 && guard < 20000000) guard++;
    }
    set_sr(0xF0);
    results[10] = hblanks;
    results[11] = vblanks;
    results[12] = nested;
    results[13] = max_depth;
    results[14] = hblank_pr;
    results[15] = depth;
    results[16] = 0x600DF00D; /* reached the end with its registers intact */
}
