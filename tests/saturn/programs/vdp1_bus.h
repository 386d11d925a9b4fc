/* VDP1 through the bus, for the kit programs that draw: its windows, a command
 * table entry written word by word, a framebuffer dot read back, one draw waited
 * for, and the count of sprite-draw-end interrupts (vector 0x4D) the program takes. */
#ifndef VDP1_BUS_H
#define VDP1_BUS_H

#define VDP1_VRAM 0x25C00000u
#define VDP1_FB 0x25C80000u
#define VDP1_REG(r) REG16(0x25D00000u + (r))
#define TEXTURE 0x1000u

static volatile uint32_t draw_ends;

#ifdef KIT_SH2
void kit_irq(uint32_t v) {
    if (v == 0x4D) draw_ends++;
    SCU_IST = ~(1u << 13);
}

static void entry(uint32_t at, const uint16_t *w) {
    for (int i = 0; i < 16; i++) REG16(VDP1_VRAM + at + 2 * i) = w[i];
}

static uint32_t dot(int x, int y) {
    return REG16(VDP1_FB + (uint32_t)(y * 512 + x) * 2);
}

/* Draws the command table once (PTMR 1) and sleeps until its draw-end interrupt. */
static void draw_and_wait(void) {
    INSTALL(0x4D);
    SCU_IMS = 0xBFFF & ~(1u << 13);
    set_sr(0);
    VDP1_REG(4) = 1;
    while (kit_peek32(&draw_ends) == 0) cpu_sleep();
    SCU_IMS = 0xBFFF;
    set_sr(0xF0);
}
#endif

#endif
