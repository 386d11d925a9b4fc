/* Hostile CD block traffic from the SH-2: random words to every register of the
 * block, random command codes with random CR values, and runs of data-port reads,
 * for as long as the machine runs. results: [0] rounds done, [1] data-port words
 * that were not 0 (the test compares nothing with them; they keep the reads live). */
#include "kit.h"
#include "hw.h"

KIT_MAIN(cdnoise) {
#ifdef KIT_SH2
    uint32_t x = 12345, nonzero = 0;
    for (uint32_t round = 1;; round++) {
        x = x * 1103515245u + 12345u;
        uint32_t r = x >> 8;
        switch (r & 3) {
        case 0: /* one register, any word */
            REG16(0x25890000 + (r >> 2 & 0x3C)) = (uint16_t)(x >> 16);
            break;
        case 1: { /* a command: codes below 0x80 most of the time */
            uint32_t y = x * 2654435761u;
            REG16(0x25890018) = (uint16_t)((r >> 4 & 0x7F) << 8 | (y >> 24));
            REG16(0x2589001C) = (uint16_t)(y >> 8 & 1 ? 0xFFFF : y >> 12);
            REG16(0x25890020) = (uint16_t)((y >> 3 & 0x1F) << 8 | (y >> 9 & 1 ? 0xFF : 0));
            REG16(0x25890024) = (uint16_t)(y >> 10 & 1 ? 0xFFFF : y >> 20);
            break;
        }
        case 2: /* a run of data-port reads */
            for (uint32_t i = 0; i < (r >> 4 & 0x7FF); i++)
                if (REG16(0x25818000) != 0) nonzero++;
            break;
        default: /* 32-bit and byte accesses anywhere in the block */
            if (r & 0x100)
                REG32(0x25800000 + (x >> 4 & 0xFFFFC)) = x;
            else
                (void)REG8(0x25800000 + (x >> 4 & 0xFFFFF));
            break;
        }
        results[0] = round;
        results[1] = nonzero;
    }
#else
    (void)results;
#endif
}
