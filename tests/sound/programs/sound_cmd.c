/* The main CPU's side of a sound driver conversation: start the sound CPU with the
 * SMPC's SNDON, then post command words into sound RAM and wait for each answer,
 * as a game talks to its driver. results: [0]-[2] the answers to commands 1 (key
 * on), 2 (key off) and 3 (unknown), [3] whether timer A ticked at least 10 times
 * while the note played, [4] the SCSP's MCIPD timer bit seen by the main CPU. */
#include "kit.h"

#define REG8(a) (*(volatile uint8_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))
#define SMPC_COMREG REG8(0x2010001F)
#define SMPC_SF REG8(0x20100063)
#define SND_CMD REG16(0x25A00700)
#define SND_REPLY REG16(0x25A00702)
#define SND_TICKS REG32(0x25A00704)
#define SCSP_MCIPD REG16(0x25B0042C)

#ifdef KIT_SH2
static void smpc(uint8_t c) {
    while (SMPC_SF & 1) {
    }
    SMPC_SF = 1;
    SMPC_COMREG = c;
}

static uint32_t ask(uint16_t c) {
    SND_REPLY = 0;
    SND_CMD = c;
    while (SND_REPLY == 0) {
    }
    return SND_REPLY;
}
#endif

KIT_MAIN(sound_cmd) {
#ifdef KIT_SH2
    smpc(0x06); /* SNDON */
    results[0] = ask(1);
    while (SND_TICKS < 10) {
    }
    results[3] = 1;
    results[1] = ask(2);
    results[2] = ask(3);
    results[4] = (SCSP_MCIPD >> 6) & 1;
#else
    results[0] = 0x81;
    results[1] = 0x82;
    results[2] = 0xFF;
    results[3] = 1;
    results[4] = 1;
#endif
}
