// 68000 programs assembled by m68k-linux-gnu-as, run on the interpreter; results
// checked against values worked out by hand from the processor's rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "m68k_kit.h"
#include "sound/m68k.h"

namespace {

// 1 MB of flat memory holding the assembled image at address 0.
struct machine {
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 20);
    m68k_cpu cpu{};
};
uint8_t rd8(void *ctx, uint32_t a) { return static_cast<machine *>(ctx)->mem[a & 0xFFFFF]; }
uint16_t rd16(void *ctx, uint32_t a) {
    auto &m = static_cast<machine *>(ctx)->mem;
    return static_cast<uint16_t>(m[a & 0xFFFFF] << 8 | m[(a + 1) & 0xFFFFF]);
}
void wr8(void *ctx, uint32_t a, uint8_t v) { static_cast<machine *>(ctx)->mem[a & 0xFFFFF] = v; }
void wr16(void *ctx, uint32_t a, uint16_t v) {
    auto &m = static_cast<machine *>(ctx)->mem;
    m[a & 0xFFFFF] = static_cast<uint8_t>(v >> 8);
    m[(a + 1) & 0xFFFFF] = static_cast<uint8_t>(v);
}

// Assembles the program and resets the processor on it.
bool boot(machine &m, const std::string &source) {
    std::string why;
    std::vector<uint8_t> image = m68kkit::assemble(source, &why);
    EXPECT_FALSE(image.empty()) << why;
    if (image.empty() || image.size() > m.mem.size()) return false;
    std::copy(image.begin(), image.end(), m.mem.begin());
    m.cpu.context = &m;
    m.cpu.read8 = rd8;
    m.cpu.read16 = rd16;
    m.cpu.write8 = wr8;
    m.cpu.write16 = wr16;
    m68k_reset(&m.cpu);
    return true;
}

uint32_t be32(const machine &m, uint32_t a) {
    return static_cast<uint32_t>(m.mem[a] << 24 | m.mem[a + 1] << 16 | m.mem[a + 2] << 8 | m.mem[a + 3]);
}

TEST(M68kProgram, MixedProgramReachesHandDerivedState) {
    machine m;
    ASSERT_TRUE(boot(m, R"(
    .long 0x8000
    .long start
    .org 0x8C
    .long trap3
    .org 0x400
start:
    moveq   #0,%d0          | d0 = sum of 10..1 by a dbra loop
    moveq   #9,%d1
1:  add.w   %d1,%d0
    addq.w  #1,%d0
    dbra    %d1,1b
    move.w  #300,%d2        | 300 * 1000 / 7 = 42857 remainder 1
    mulu    #1000,%d2
    divu    #7,%d2
    move.l  #0x99,%d3       | 99 + 1 in BCD = 00, carry out
    moveq   #1,%d4
    andi.b  #0xEF,%ccr
    abcd    %d4,%d3
    scs     %d5
    lea     0x2000,%a0      | movep spreads a long over every other byte
    move.l  #0x11223344,%d4
    movep.l %d4,0(%a0)
    movep.w 2(%a0),%d6
    movem.l %d4/%d6/%a0,-(%sp)
    moveq   #0,%d4
    movem.l (%sp)+,%d7/%a2/%a3
    bsr     sub
    trap    #3
    stop    #0x2700
sub:
    move.l  #0xCAFEBABE,%a4
    rts
trap3:
    move.w  #0x5A5A,%a5
    rte
)"));
    m68k_run(&m.cpu, 100000);
    const m68k_cpu &c = m.cpu;
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.d[0], 55u);
    EXPECT_EQ(c.d[1], 0xFFFFu);
    EXPECT_EQ(c.d[2], 0x0001A769u);
    EXPECT_EQ(c.d[3], 0u);
    EXPECT_EQ(c.d[4], 0u);
    EXPECT_EQ(c.d[5], 0xFFu);
    EXPECT_EQ(c.d[6], 0x2233u);
    EXPECT_EQ(c.d[7], 0x11223344u);
    EXPECT_EQ(c.a[0], 0x2000u);
    EXPECT_EQ(c.a[2], 0x2233u);
    EXPECT_EQ(c.a[3], 0x2000u);
    EXPECT_EQ(c.a[4], 0xCAFEBABEu);
    EXPECT_EQ(c.a[5], 0x5A5Au);
    EXPECT_EQ(c.a[7], 0x8000u);
    EXPECT_EQ(c.sr, 0x2700);
    EXPECT_EQ(be32(m, 0x2000), 0x11002200u);
    EXPECT_EQ(be32(m, 0x2004), 0x33004400u);
    EXPECT_EQ(c.illegal_count, 0u);
}

// Cases that raise an exception from user mode, run at 0x500: the vector, the
// stacked PC as an offset from 0x500, and whether the illegal count grows.
struct trap_case {
    const char *name;
    const char *code;
    uint32_t vector;
    uint32_t stacked_offset;
    bool counted;
};
const trap_case TRAP_CASES[] = {
    {"line F", ".word 0xF000", M68K_VEC_LINE_F, 0, true},
    {"line A", ".word 0xA123", M68K_VEC_LINE_A, 0, true},
    {"illegal", "illegal", M68K_VEC_ILLEGAL, 0, true},
    {"68010 movec", ".word 0x4E7A, 0x0801", M68K_VEC_ILLEGAL, 0, true},
    {"privileged stop", "stop #0x2000", M68K_VEC_PRIVILEGE, 0, false},
    {"privileged move to sr", "move.w #0,%sr", M68K_VEC_PRIVILEGE, 0, false},
    {"privileged rte", "rte", M68K_VEC_PRIVILEGE, 0, false},
    {"divide by zero", "moveq #0,%d1\n divu %d1,%d0", M68K_VEC_ZERO_DIVIDE, 4, false},
    {"chk out of bounds", "moveq #5,%d0\n chk #3,%d0", M68K_VEC_CHK, 6, false},
    {"chk negative", "moveq #-1,%d0\n chk #3,%d0", M68K_VEC_CHK, 6, false},
    {"trapv with V", "ori.b #2,%ccr\n trapv", M68K_VEC_TRAPV, 6, false},
    {"trap 15", "trap #15", M68K_VEC_TRAP + 15, 2, false},
};

TEST(M68kProgram, ExceptionVectorsAndStackedPc) {
    for (const trap_case &t : TRAP_CASES) {
        SCOPED_TRACE(t.name);
        machine m;
        ASSERT_TRUE(boot(m, std::string(R"(
    .long 0x8000
    .long start
    .rept 46
    .long other
    .endr
    .org 0x300
other:
    moveq   #-1,%d7
    stop    #0x2700
    .org 0x380
hit:
    moveq   #1,%d7
    stop    #0x2700
    .org 0x400
start:
    lea     0x6000,%a0
    move.l  %a0,%usp
    move.w  #0x0000,%sr
    bra     site
    .org 0x500
site:
    )") + t.code + "\n"));
        // Only the expected vector leads to "hit".
        m.mem[t.vector * 4 + 2] = 0x03;
        m.mem[t.vector * 4 + 3] = 0x80;
        m68k_run(&m.cpu, 2000);
        const m68k_cpu &c = m.cpu;
        ASSERT_TRUE(c.stopped);
        EXPECT_EQ(c.d[7], 1u);
        EXPECT_EQ(c.a[7], 0x8000u - 6);
        EXPECT_EQ(c.other_sp, 0x6000u); // USP parked while in supervisor mode
        EXPECT_EQ(be32(m, 0x8000 - 4), 0x500 + t.stacked_offset);
        uint16_t stacked_sr = static_cast<uint16_t>(m.mem[0x8000 - 6] << 8 | m.mem[0x8000 - 5]);
        EXPECT_EQ(stacked_sr & M68K_SR_S, 0);
        EXPECT_EQ(c.illegal_count, t.counted ? 1u : 0u);
    }
}

// A program with an interrupt handler for one autovector level.
machine irq_machine(int level, uint16_t run_sr) {
    machine m;
    char src[1024];
    std::snprintf(src, sizeof src, R"(
    .long 0x8000
    .long start
    .org %d
    .long handler
    .org 0x400
start:
    move.w  #0x%04X,%%sr
wait:
    addq.l  #1,%%d0
    bra     wait
handler:
    addq.l  #1,%%d1
    rte
)",
                  (24 + level) * 4, run_sr);
    boot(m, src);
    return m;
}

TEST(M68kProgram, InterruptMaskRules) {
    // Level 7 is taken even with the mask at 7, and only once per request.
    {
        machine m = irq_machine(7, 0x2700);
        m68k_run(&m.cpu, 40);
        m68k_set_irq(&m.cpu, 7);
        m68k_run(&m.cpu, 400);
        EXPECT_EQ(m.cpu.d[1], 1u);
        EXPECT_EQ(m.cpu.irq, 0);
        EXPECT_GT(m.cpu.d[0], 1u);
    }
    // Level 3 waits while the mask is 3 and is taken once the mask drops.
    {
        machine m = irq_machine(3, 0x2300);
        m68k_set_irq(&m.cpu, 3);
        m68k_run(&m.cpu, 400);
        EXPECT_EQ(m.cpu.d[1], 0u);
        m68k_set_sr(&m.cpu, 0x2200);
        m68k_run(&m.cpu, 40);
        EXPECT_GE(m.cpu.d[1], 1u);
        EXPECT_EQ(m.cpu.sr & M68K_SR_IMASK, 0x0300); // handler runs at level 3
        EXPECT_EQ(m.cpu.irq, 3);                     // stays requested until lowered
    }
}

TEST(M68kProgram, StopWaitsForAnInterrupt) {
    machine m;
    ASSERT_TRUE(boot(m, R"(
    .long 0x8000
    .long start
    .org 0x6C
    .long handler
    .org 0x400
start:
    stop    #0x2000
    moveq   #2,%d2
    bra     start
handler:
    moveq   #1,%d1
    rte
)"));
    EXPECT_EQ(m68k_run(&m.cpu, 8), 8);
    EXPECT_TRUE(m.cpu.stopped);
    // Stopped: every cycle given is spent and nothing moves.
    EXPECT_EQ(m68k_run(&m.cpu, 1000), 1000);
    EXPECT_EQ(m.cpu.budget, 0);
    EXPECT_EQ(m.cpu.pc, 0x404u);
    // The request is a level: while it stays up the handler runs again after
    // every RTE, and the main program only moves on once it is lowered.
    m68k_set_irq(&m.cpu, 3);
    m68k_run(&m.cpu, 200);
    EXPECT_EQ(m.cpu.d[1], 1u);
    EXPECT_EQ(m.cpu.d[2], 0u);
    m68k_set_irq(&m.cpu, 0);
    m68k_run(&m.cpu, 40);
    EXPECT_EQ(m.cpu.d[2], 2u);
}

// The cycle model: 4 per word of traffic, extras per mode and instruction.
struct cycle_case {
    const char *code;
    int32_t cycles;
};
const cycle_case CYCLE_CASES[] = {
    {"nop", 4},
    {"moveq #1,%d0", 4},
    {"move.l %d0,%d1", 4},
    {"move.w #1,%d0", 8},
    {"move.l #0x10000,%d0", 12},
    {"move.l %d0,(%a0)", 12},
    {"move.l %d0,-(%a0)", 14},
    {"move.w 4(%a0,%d0.w),%d1", 14},
    {"move.b 0x1000,%d1", 12},
    {"mulu %d0,%d1", 58},
    {"divu #1,%d1", 138},
    {"divs #1,%d1", 158},
    {"reset", 132},
    {"lsl.l %d2,%d0", 4},
    {"trap #0", 4 + 4 * 5 + 18},
    {"movem.l %d0-%d3,-(%sp)", 8 + 2 + 4 * 8},
};

TEST(M68kProgram, CycleModel) {
    for (const cycle_case &t : CYCLE_CASES) {
        SCOPED_TRACE(t.code);
        machine m;
        ASSERT_TRUE(boot(m, std::string(R"(
    .long 0x8000
    .long start
    .org 0x400
start:
    )") + t.code + "\n"));
        m.cpu.a[0] = 0x3000;
        m.cpu.d[2] = 40;
        EXPECT_EQ(m68k_run(&m.cpu, 1), t.cycles);
        EXPECT_EQ(m.cpu.budget, 1 - t.cycles);
        EXPECT_EQ(m.cpu.total_cycles, static_cast<uint64_t>(t.cycles));
    }
}

TEST(M68kProgram, BudgetDebtCarriesOver) {
    machine m;
    ASSERT_TRUE(boot(m, R"(
    .long 0x8000
    .long start
    .org 0x400
start:
    nop
    nop
    nop
    nop
    move.l #0x12345678,%d0
)"));
    // Three NOPs (12 cycles) overshoot a budget of 10 by 2.
    EXPECT_EQ(m68k_run(&m.cpu, 10), 12);
    EXPECT_EQ(m.cpu.budget, -2);
    // The debt swallows the next 2 cycles: nothing runs.
    EXPECT_EQ(m68k_run(&m.cpu, 2), 0);
    EXPECT_EQ(m.cpu.pc, 0x406u);
    EXPECT_EQ(m68k_run(&m.cpu, 1), 4);
    EXPECT_EQ(m.cpu.total_cycles, 16u);
}

// Edge cases of the memory rules and arithmetic.
TEST(M68kProgram, OddWordReadAndDivsOverflow) {
    machine m;
    ASSERT_TRUE(boot(m, R"(
    .long 0x8000
    .long start
    .org 0x400
start:
    move.w  0x2001,%d0      | odd address: the word at 0x2000
    move.l  0x2001,%d1      | two words from 0x2000
    move.l  #0x80000000,%d2
    moveq   #-1,%d3
    divs    %d3,%d2         | quotient does not fit: V set, d2 unchanged
    svs     %d4
    stop    #0x2700
    .org 0x2000
    .word 0xABCD, 0x1234
)"));
    m68k_run(&m.cpu, 1000);
    EXPECT_EQ(m.cpu.d[0], 0xABCDu);
    EXPECT_EQ(m.cpu.d[1], 0xABCD1234u);
    EXPECT_EQ(m.cpu.d[2], 0x80000000u);
    EXPECT_EQ(m.cpu.d[4], 0xFFu);
}

TEST(M68kProgram, ResetReadsVectorsAndKeepsMemoryFunctions) {
    machine m;
    ASSERT_TRUE(boot(m, R"(
    .long 0x12344
    .long 0x789A
)"));
    m.cpu.d[3] = 7;
    m.cpu.illegal_count = 9;
    m68k_reset(&m.cpu);
    EXPECT_EQ(m.cpu.a[7], 0x12344u);
    EXPECT_EQ(m.cpu.pc, 0x789Au);
    EXPECT_EQ(m.cpu.sr, 0x2700);
    EXPECT_EQ(m.cpu.d[3], 0u);
    EXPECT_EQ(m.cpu.illegal_count, 0u);
    EXPECT_EQ(m.cpu.budget, 0);
    EXPECT_EQ(m.cpu.context, &m);
    // set_sr exchanges stacks on a change of S and drops bits that do not exist.
    m.cpu.other_sp = 0x5000;
    m68k_set_sr(&m.cpu, 0xFFFF & ~M68K_SR_S);
    EXPECT_EQ(m.cpu.sr, 0xA71F & ~M68K_SR_S);
    EXPECT_EQ(m.cpu.a[7], 0x5000u);
    EXPECT_EQ(m.cpu.other_sp, 0x12344u);
}

TEST(M68kProgram, TableOrderPicksTheSpecificRow) {
    // Spot checks that the table's order picks the specific row.
    EXPECT_STREQ(m68k_insn_name(0x4E71), "nop");
    EXPECT_STREQ(m68k_insn_name(0x4840), "swap");
    EXPECT_STREQ(m68k_insn_name(0x4850), "pea");
    EXPECT_STREQ(m68k_insn_name(0xC188), "exg");
    EXPECT_STREQ(m68k_insn_name(0xD348), "addx");
    EXPECT_STREQ(m68k_insn_name(0x0108), "movep");
    EXPECT_STREQ(m68k_insn_name(0x51C8), "dbcc");
    EXPECT_STREQ(m68k_insn_name(0x00C0), "illegal"); // CMP2 is not a 68000 instruction
    EXPECT_STREQ(m68k_insn_name(0x4E74), "illegal"); // RTD neither
    EXPECT_STREQ(m68k_insn_name(0x1048), "illegal"); // move.b from An
    EXPECT_STREQ(m68k_insn_name(0x5048), "addq");    // addq.w to An
    EXPECT_STREQ(m68k_insn_name(0x5008), "illegal"); // addq.b to An
}

// Wait loops: a round that leaves registers and memory as it found them is charged
// without being run, and nothing the program can see differs from running every
// round; loops that move a register or write memory always run. Each case runs
// with skipping on and off, and on the direct memory path as well as through the
// memory functions, over runs of uneven lengths with an interrupt raised between two.
struct wait_case {
    const char *name;
    const char *loop;
    bool skipped;
};
const wait_case WAIT_CASES[] = {
    {"poll a word", "1: move.w 0x2000,%d0\n beq.s 1b", true},
    {"poll a bit", "1: btst #0,0x2001\n beq.s 1b", true},
    {"poll through a register", "lea 0x2000,%a1\n1: tst.w (%a1)\n beq.s 1b", true},
    {"count", "1: addq.w #1,%d1\n bra.s 1b", false},
    {"store", "1: move.w %d0,0x2002\n bra.s 1b", false},
    {"step a pointer", "lea 0x2000,%a1\n1: tst.w (%a1)+\n beq.s 1b", false},
    {"dbra", "moveq #-1,%d2\n1: dbra %d2,1b\n bra.s 1b", false},
};

TEST(M68kProgram, WaitLoopsSkipOnlyRoundsThatChangeNothing) {
    for (const wait_case &t : WAIT_CASES) {
        for (bool direct : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (direct ? ", direct memory" : ", memory functions"));
            machine on, off;
            const std::string source = std::string(R"(
    .long 0x8000
    .long start
    .org 0x6C
    .long handler
    .org 0x400
start:
    move.w #0x2000,%sr
    )") + t.loop + R"(
handler:
    moveq #7,%d7
    move.w #1,0x2000
    rte
)";
            ASSERT_TRUE(boot(on, source));
            ASSERT_TRUE(boot(off, source));
            off.cpu.no_idle_skip = true;
            if (direct) {
                on.cpu.ram = on.mem.data();
                on.cpu.ram_limit = 0x100000;
                on.cpu.ram_mask = 0xFFFFF;
            }
            for (machine *m : {&on, &off}) {
                for (int32_t run : {256, 300, 1000, 7, 512}) m68k_run(&m->cpu, run);
                m68k_set_irq(&m->cpu, 3);
                m68k_run(&m->cpu, 90);
                m68k_set_irq(&m->cpu, 0);
                for (int32_t run : {256, 1000}) m68k_run(&m->cpu, run);
            }
            EXPECT_EQ(0, memcmp(on.cpu.d, off.cpu.d, sizeof on.cpu.d));
            EXPECT_EQ(0, memcmp(on.cpu.a, off.cpu.a, sizeof on.cpu.a));
            EXPECT_EQ(on.cpu.pc, off.cpu.pc);
            EXPECT_EQ(on.cpu.sr, off.cpu.sr);
            EXPECT_EQ(on.cpu.budget, off.cpu.budget);
            EXPECT_EQ(on.cpu.total_cycles, off.cpu.total_cycles);
            EXPECT_TRUE(on.mem == off.mem);
            EXPECT_EQ(on.cpu.d[7], 7u) << "the interrupt was taken";
            EXPECT_EQ(off.cpu.idle_skipped, 0u);
            if (t.skipped)
                EXPECT_GT(on.cpu.idle_skipped, 0u);
            else
                EXPECT_EQ(on.cpu.idle_skipped, 0u);
        }
    }
}

} // namespace
