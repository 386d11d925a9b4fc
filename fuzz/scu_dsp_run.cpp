// A game can load any words into the SCU DSP's program and data RAM and poke its
// ports in any order: every run must stay inside the DSP's memories, end after the
// cycles it was given, and copy no more by DMA than one word a cycle (plus one
// transfer's worth) allows.
//
// Input: program RAM (1 KB, big-endian words), data RAM (1 KB), then operations,
// each a kind byte and a 4-byte big-endian value:
//   kind % 4 = 0  run value % 4096 cycles
//              1  write the program control port
//              2  write the port (kind >> 2) % 4 (PPAF, PPD, PDA, PDD)
//              3  read the port (kind >> 2) % 4
#include <cstdlib>
#include <cstring>

#include "app/bytes.h"
#include "saturn/scu.h"
#include "saturn/scu_dsp.h"

namespace {

struct fake_bus {
    uint32_t words[4096]; // 16 KB, mirrored over the address space
    uint64_t accesses;
};

uint32_t read32(void *ctx, uint32_t a) {
    fake_bus *b = static_cast<fake_bus *>(ctx);
    b->accesses++;
    return b->words[(a >> 2) & 4095];
}
void write32(void *ctx, uint32_t a, uint32_t v) {
    fake_bus *b = static_cast<fake_bus *>(ctx);
    b->accesses++;
    b->words[(a >> 2) & 4095] = v;
}

constexpr uint32_t PORTS[4] = {SCU_PPAF, SCU_PPD, SCU_PDA, SCU_PDD};

void check(const scu_dsp &d) {
    for (uint8_t ct : d.ct)
        if (ct >= SCU_DSP_BANK_WORDS) abort();
    if (d.lop > 0xFFF || d.ra0 > 0x1FFFFFF || d.wa0 > 0x1FFFFFF) abort();
    if ((d.a | d.p | d.alu) >> 48) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static scu_dsp d;
    static fake_bus mem;
    memset(&d, 0, sizeof d);
    memset(&mem, 0, sizeof mem);
    const scu_dsp_bus bus{&mem, read32, write32};
    size_t i = 0;
    for (int w = 0; w < SCU_DSP_PROGRAM_WORDS && i + 4 <= size; w++, i += 4)
        scu_dsp_load(&d, static_cast<uint8_t>(w), be32(data + i));
    for (int w = 0; w < SCU_DSP_BANKS * SCU_DSP_BANK_WORDS && i + 4 <= size; w++, i += 4)
        d.data[w / SCU_DSP_BANK_WORDS][w % SCU_DSP_BANK_WORDS] = be32(data + i);
    while (i + 5 <= size) {
        const uint8_t kind = data[i];
        const uint32_t value = be32(data + i + 1);
        i += 5;
        const uint64_t before = mem.accesses, steps = d.steps;
        switch (kind % 4) {
        case 0: {
            const int32_t cycles = static_cast<int32_t>(value % 4096);
            scu_dsp_run(&d, cycles, &bus);
            if (d.steps - steps > static_cast<uint64_t>(cycles)) abort();
            if (mem.accesses - before > static_cast<uint64_t>(cycles) + 255) abort();
            break;
        }
        case 1: scu_dsp_write(&d, SCU_PPAF, value, &bus); break;
        case 2: scu_dsp_write(&d, PORTS[(kind >> 2) % 4], value, &bus); break;
        default: scu_dsp_read(&d, PORTS[(kind >> 2) % 4]); break;
        }
        if (d.busy || d.budget < 0) abort();
        check(d);
    }
    return 0;
}
