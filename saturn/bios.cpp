// BIOS emulation entry points: placeholders until the emulation lands. Nothing is
// installed and no step is handled, so the processors interpret whatever is there.
#include "saturn/bios.h"

#include "saturn/saturn.h"

void bios_install(sh2_state *) {}

int hle_hook(sh2_state *) {
    return 0;
}
