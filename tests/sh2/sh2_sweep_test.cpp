// No instruction word and no address can crash the interpreter or make it touch host
// memory outside its pages. The work RAM blocks of the test processor are exact heap
// allocations, so AddressSanitizer reports any access past a page's end.
#include "sh2_testcpu.h"

#include <gtest/gtest.h>

#include <random>

using namespace sh2test;

namespace {

// Register values that are awkward as addresses: odd, last bytes of a page, unmapped,
// above the fast-path range, the very top of the address space.
constexpr uint32_t AWKWARD[] = {0x060FFFFF, 0x003FFFFD, 0xFFFFFFFF, DEVICE + 1,
                                0x3FFFFFFF, 0x00000000, 0x400FFFFE, 0x261FFFFF};

struct placement {
    uint32_t at; // where the instruction sits; its slot follows
    const char *what;
};

constexpr placement PLACES[] = {
    {0x060FFFFE, "last word of a work RAM page (slot in the next mirror)"},
    {0x003FFFFE, "last word of low work RAM (slot on the bus)"},
    {0x060FFFFF, "odd address at the end of a page"},
};

} // namespace

TEST(Sh2Sweep, EveryOpcodeAtPageEndsWithAwkwardRegistersStepsSafely) {
    test_cpu c;
    c.bus_noise = true;
    c.s.on_exception = nullptr;
    long steps = 0;
    for (const placement &p : PLACES) {
        for (uint32_t w = 0; w < 0x10000; w++) {
            const uint32_t v = AWKWARD[(w + steps) % std::size(AWKWARD)];
            for (int r = 0; r < 16; r++) c.s.r[r] = v + uint32_t(r & 1);
            c.s.gbr = v;
            c.s.pr = v;
            c.s.vbr = (w & 1) ? DEVICE : 0x060FFFF0; // vectors on the bus or at a page end
            c.s.sr = w & SR_MASK;
            c.s.sleeping = 0;
            c.s.pc = p.at;
            const uint32_t at = p.at & ~1u;
            c.poke16(at, uint16_t(w));
            if (p.at != 0x003FFFFE) c.poke16(at + 2, uint16_t(w * 0x9E37u)); // the slot
            const int cycles = sh2_step(&c.s);
            ASSERT_GE(cycles, 1) << std::hex << w << " " << p.what;
            ASSERT_LE(cycles, 8) << std::hex << w << " " << p.what;
            c.bus_log.clear();
            if (c.bus_mem.size() > 4096) c.bus_mem.clear();
            steps++;
        }
    }
    EXPECT_EQ(steps, 3 * 65536);
}

// Random words as programs, run for a budget: wild jumps, exceptions through random
// vectors, stores anywhere. Nothing may crash, and the budget is always honoured.
TEST(Sh2Sweep, RandomProgramsRunWithoutHarm) {
    std::mt19937 rng(6);
    for (int prog = 0; prog < 25; prog++) {
        test_cpu c;
        c.bus_noise = true;
        c.s.on_exception = nullptr;
        // Code and vectors in the first 64 KB of high work RAM, so wild jumps often
        // land in more random code.
        for (uint32_t a = 0x06000000; a < 0x06010000; a += 4) c.poke32(a, uint32_t(rng()));
        for (int r = 0; r < 16; r++) c.s.r[r] = 0x06000000 + (uint32_t(rng()) & 0xFFFF);
        c.s.vbr = 0x06000000 + (uint32_t(rng()) & 0xFFFC);
        c.s.pc = 0x06000000 + (uint32_t(rng()) & 0xFFFE);
        c.s.cycles = 20000;
        int rounds = 0;
        while (c.s.cycles > 0 && rounds++ < 30000) {
            c.s.sleeping = 0;
            sh2_run(&c.s);
            c.bus_log.clear();
            if (c.bus_mem.size() > 4096) c.bus_mem.clear();
        }
        EXPECT_LE(c.s.cycles, 0) << prog;
        EXPECT_GE(c.s.cycles, -7) << "a step costs at most 8";
        EXPECT_EQ(c.s.total_cycles, uint64_t(20000 - c.s.cycles));
    }
}

// The interpreter's own opcode table agrees with the decoder: a step raises the
// illegal-instruction exception at an opcode exactly when the decoder rejects it.
TEST(Sh2Sweep, UndefinedExactlyWhereTheDecoderSaysSo) {
    test_cpu c;
    c.bus_noise = true;
    int undefined = 0;
    for (uint32_t w = 0; w < 0x10000; w++) {
        for (int r = 0; r < 16; r++) c.s.r[r] = 0x06010000;
        c.s.pc = CODE;
        c.s.sleeping = 0;
        c.poke16(CODE, uint16_t(w));
        c.poke16(CODE + 2, 0x0009); // nop in any slot
        c.observed.clear();
        sh2_step(&c.s);
        sh2_insn in;
        const bool defined = sh2_decode(uint16_t(w), CODE, &in);
        const bool raised =
            !c.observed.empty() && c.observed[0].vector == 4 && c.observed[0].addr == CODE;
        ASSERT_EQ(raised, !defined) << std::hex << w;
        undefined += raised;
        c.bus_log.clear();
        if (c.bus_mem.size() > 4096) c.bus_mem.clear();
    }
    EXPECT_EQ(undefined, 65536 - 53752);
}
