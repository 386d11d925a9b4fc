/* Overwrites a routine after it has run, pauses for the host to raise the code
 * epoch, and runs it again: the recompiled copy must refuse and the new code run. */
#include "kit.h"

int32_t patched(void);
void kit_sync(void);
extern const uint16_t patch_words[2];

KIT_MAIN(selfmod) {
    int32_t a = 0;
    for (int i = 0; i < 5; i++) a += patched();
    results[0] = (uint32_t)a;
    volatile uint16_t *code = (volatile uint16_t *)(uintptr_t)patched;
    for (int i = 0; i < 2; i++) code[i] = patch_words[i];
    kit_sync();
    a = 0;
    for (int i = 0; i < 5; i++) a += patched();
    results[1] = (uint32_t)a;
}
