// Stepping: delayed branches and their slots, exceptions with their stacked addresses,
// interrupts, cycle costs and the run loop.
#include "sh2_testcpu.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace sh2test;

namespace {

// Vector v is handled at HANDLER + 0x100 * v, so PC alone shows which vector was taken: vector 4
// lands at 0x06008400 and vector 70 at 0x0600C600.
constexpr uint32_t HANDLER = 0x06008000;

// A processor with the given code at CODE and every vector pointing at HANDLER + 0x100
// times the vector number, so the vector taken is visible in PC.
struct cpu_with : test_cpu {
    // All 128 vectors are set before the code is loaded. Every test below can then read the vector
    // it reached from PC, whatever exception or interrupt occurs.
    explicit cpu_with(const std::string &code) {
        for (int v = 0; v < 128; v++) set_vector(v, HANDLER + 0x100 * uint32_t(v));
        load(CODE, assemble(code));
    }
    // After an exception r15 has dropped by 8, as the tests check. The stacked PC is the word at
    // r15 and the stacked SR is the word just above it.
    uint32_t stacked_pc() { return peek32(s.r[15]); }
    uint32_t stacked_sr() { return peek32(s.r[15] + 4); }
};

uint32_t handler(int vector) {
    return HANDLER + 0x100 * uint32_t(vector);
}

} // namespace

// ---- Exceptions ------------------------------------------------------------------------

TEST(Sh2Exceptions, UndefinedOpcodeStacksItsOwnAddress) {
    cpu_with c(".word 0xFFFF");
    // M, Q and T, as the 0x353 case further down spells out. This lets the test see that the
    // stacked SR equals the SR before the exception and that SR itself is untouched.
    c.s.sr = 0x00000301;
    EXPECT_EQ(sh2_step(&c.s), 1);
    EXPECT_EQ(c.s.pc, handler(4));
    EXPECT_EQ(c.s.r[15], STACK - 8);
    EXPECT_EQ(c.stacked_pc(), CODE);
    EXPECT_EQ(c.stacked_sr(), 0x301u);
    EXPECT_EQ(c.s.sr, 0x301u) << "an exception leaves SR alone";
    ASSERT_EQ(c.observed.size(), 1u);
    EXPECT_EQ(c.observed[0].vector, 4);
    EXPECT_EQ(c.observed[0].addr, CODE);
}

TEST(Sh2Exceptions, UndefinedOpcodeInADelaySlotStacksTheSlotAddress) {
    // The undefined word sits in bra's slot. The step costs bra's 3, and both the stacked PC and
    // the observer's address are the slot's own address, CODE + 2.
    cpu_with c("bra 1f\n.word 0x0000\n1: nop");
    EXPECT_EQ(sh2_step(&c.s), 3);
    EXPECT_EQ(c.s.pc, handler(4));
    EXPECT_EQ(c.stacked_pc(), CODE + 2);
    ASSERT_EQ(c.observed.size(), 1u);
    EXPECT_EQ(c.observed[0].vector, 4);
    EXPECT_EQ(c.observed[0].addr, CODE + 2);
}

TEST(Sh2Exceptions, BranchInADelaySlotStacksTheBranchAddress) {
    // The second bra is illegal in the first one's slot and raises vector 6. The stacked PC is the
    // owning branch at CODE, while the observer reports the offending slot at CODE + 2.
    cpu_with c("bra 1f\nbra 1f\nnop\n1: nop");
    EXPECT_EQ(sh2_step(&c.s), 3);
    EXPECT_EQ(c.s.pc, handler(6));
    EXPECT_EQ(c.stacked_pc(), CODE);
    ASSERT_EQ(c.observed.size(), 1u);
    EXPECT_EQ(c.observed[0].vector, 6);
    EXPECT_EQ(c.observed[0].addr, CODE + 2);
}

// Every control transfer is refused in a slot, whichever branch owns the slot.
TEST(Sh2Exceptions, EveryControlTransferIsSlotIllegal) {
    // 13 slot forms against 5 owning branches give 65 cases. In every one the stacked PC must be
    // the owning branch at CODE.
    const char *slots[] = {"rte",   "rts",  "braf r1", "bsrf r1", "jmp @r1", "jsr @r1", "bra .",
                           "bsr .", "bt .", "bf .",    "bt/s .",  "bf/s .",  "trapa #1"};
    const char *branches[] = {"rts", "jmp @r2", "bra 1f", "bt/s 1f", "rte"};
    for (const char *b : branches) {
        for (const char *slot : slots) {
            cpu_with c(std::string(b) + "\n" + slot + "\n1: nop");
            // r2 gives jmp @r2 a target, and T makes bt/s taken, so each owning branch really
            // transfers before its slot is checked.
            c.s.r[2] = CODE + 0x40;
            c.s.sr |= SR_T;
            sh2_step(&c.s);
            EXPECT_EQ(c.s.pc, handler(6)) << b << " / " << slot;
            EXPECT_EQ(c.stacked_pc(), CODE) << b << " / " << slot;
        }
    }
}

TEST(Sh2Exceptions, TrapaStacksTheNextAddressAndCostsEight) {
    // TRAPA takes its immediate as the vector number, 0x20 here, and stacks the address after
    // itself rather than its own.
    cpu_with c("trapa #0x20");
    EXPECT_EQ(sh2_step(&c.s), 8);
    EXPECT_EQ(c.s.pc, handler(0x20));
    EXPECT_EQ(c.stacked_pc(), CODE + 2);
    EXPECT_TRUE(c.observed.empty()) << "the observer sees only illegal instructions";
}

TEST(Sh2Exceptions, ExceptionWakesASleepingProcessor) {
    cpu_with c("nop");
    c.s.sleeping = 1;
    // A direct call with vector 11 stacks the address it is given and clears sleeping.
    sh2_exception(&c.s, 11, 0x06001234);
    EXPECT_EQ(c.s.sleeping, 0);
    EXPECT_EQ(c.s.pc, handler(11));
    EXPECT_EQ(c.stacked_pc(), 0x06001234u);
}

// ---- Delay slots -----------------------------------------------------------------------

TEST(Sh2DelaySlots, JsrJumpsToTheRegisterValueBeforeTheSlot) {
    // The jump target is read from r1 before the slot zeroes r1. PR is CODE + 4, the address after
    // the slot.
    cpu_with c("jsr @r1\nmov #0,r1");
    c.s.r[1] = 0x06005000;
    EXPECT_EQ(sh2_step(&c.s), 3);
    EXPECT_EQ(c.s.pc, 0x06005000u);
    EXPECT_EQ(c.s.pr, CODE + 4);
    EXPECT_EQ(c.s.r[1], 0u);
}

TEST(Sh2DelaySlots, CallsSetPrBeforeTheSlotRuns) {
    // The slot at CODE + 2 already sees PR = CODE + 4, and the branch still lands on 1: at CODE +
    // 6.
    cpu_with c("bsr 1f\nsts pr,r5\nnop\n1: nop");
    sh2_step(&c.s);
    EXPECT_EQ(c.s.r[5], CODE + 4);
    EXPECT_EQ(c.s.pc, CODE + 6);
}

TEST(Sh2DelaySlots, RtsTakesPrBeforeTheSlot) {
    // RTS latches PR's 0x06007000 before the slot's LDS replaces PR with 0x06009000.
    cpu_with c("rts\nlds r3,pr");
    c.s.pr = 0x06007000;
    c.s.r[3] = 0x06009000;
    sh2_step(&c.s);
    EXPECT_EQ(c.s.pc, 0x06007000u);
    EXPECT_EQ(c.s.pr, 0x06009000u);
}

TEST(Sh2DelaySlots, BrafAndBsrfAddToTheAddressAfterTheSlot) {
    // BRAF reads r4 as 0x100 before the slot adds 8, giving the target CODE + 4 + 0x100. In the
    // BSRF case below, -8 gives CODE + 4 - 8 = CODE - 4.
    cpu_with c("braf r4\nadd #8,r4");
    c.s.r[4] = 0x100;
    sh2_step(&c.s);
    EXPECT_EQ(c.s.pc, CODE + 4 + 0x100);
    cpu_with d("bsrf r4\nnop");
    d.s.r[4] = uint32_t(-8);
    sh2_step(&d.s);
    EXPECT_EQ(d.s.pc, CODE - 4);
    EXPECT_EQ(d.s.pr, CODE + 4);
}

TEST(Sh2DelaySlots, BtsTakesItsConditionBeforeTheSlot) {
    // T is sampled before the slot's CLRT. The branch is taken to 1: at CODE + 8 even though T
    // ends up clear.
    cpu_with c("bt/s 1f\nclrt\nnop\nnop\n1: nop");
    c.s.sr |= SR_T;
    EXPECT_EQ(sh2_step(&c.s), 3);
    EXPECT_EQ(c.s.pc, CODE + 8);
    EXPECT_EQ(c.s.sr & SR_T, 0u);
}

TEST(Sh2DelaySlots, BfsNotTakenContinuesAfterTheSlot) {
    // With T set, bf/s falls through at cost 2, but its slot still runs and leaves r0 at 1.
    cpu_with c("bf/s 1f\nadd #1,r0\nnop\n1: nop");
    c.s.sr |= SR_T;
    EXPECT_EQ(sh2_step(&c.s), 2);
    EXPECT_EQ(c.s.pc, CODE + 4);
    EXPECT_EQ(c.s.r[0], 1u);
}

TEST(Sh2DelaySlots, RteRestoresSrBeforeItsSlotSoMacWSaturates) {
    cpu_with c("rte\nmac.w @r1+,@r2+");
    // RTE pops PC from STACK - 8 and SR from STACK - 4. SR_MASK trims 0xFFFFFFF2 to 0x3F2, which
    // keeps the S bit.
    c.s.r[15] = STACK - 8;
    c.poke32(STACK - 8, 0x06006000);  // PC
    c.poke32(STACK - 4, 0xFFFFFFF2u); // SR with S set
    // The slot multiplies the halfwords at r2 (0x10) and r1 (1) and adds 16 to MACL 0x7FFFFFF0.
    // That would pass 0x7FFFFFFF, so with S already restored the sum saturates there.
    c.poke16(0x06010000, 0x10);
    c.poke16(0x06010010, 1);
    c.s.r[2] = 0x06010000;
    c.s.r[1] = 0x06010010;
    c.s.macl = 0x7FFFFFF0;
    EXPECT_EQ(sh2_step(&c.s), 5);
    EXPECT_EQ(c.s.pc, 0x06006000u);
    EXPECT_EQ(c.s.sr, 0x3F2u);
    EXPECT_EQ(c.s.r[15], STACK);
    EXPECT_EQ(c.s.macl, 0x7FFFFFFFu);
    EXPECT_EQ(c.s.mach, 1u);
}

TEST(Sh2DelaySlots, PcRelativeSlotComputesFromItsOwnAddress) {
    // The slot's MOV.L finds lit relative to the slot's own address, not the branch's, and must
    // load 0x13572468.
    cpu_with c("bra 1f\nmov.l lit,r3\nnop\n.align 2\nlit: .long 0x13572468\n1: nop");
    sh2_step(&c.s);
    EXPECT_EQ(c.s.r[3], 0x13572468u);
}

// ---- Cycle costs -----------------------------------------------------------------------

// A delayed branch is charged its own cost plus one for its slot, whatever the slot
// holds, so that interpreted and recompiled code count the same cycles.
struct cost_case {
    // The code placed at CODE; the program gets a 1: nop appended so forward labels resolve.
    const char *code;
    // The value the T bit is given before the step, 0 or SR_T.
    uint32_t t;
    // Cycles sh2_step must return.
    int cycles;
};

class Sh2Cycles : public ::testing::TestWithParam<cost_case> {};

TEST_P(Sh2Cycles, StepCost) {
    const cost_case &k = GetParam();
    cpu_with c(std::string(k.code) + "\n1: nop");
    // r1 is the target for jmp/jsr. The stack holds PC CODE + 0x20 and SR 0xF0 for RTE. r2 and r3
    // point at a halfword 1 for the MAC forms.
    c.s.r[1] = CODE + 0x20;
    c.s.r[15] = STACK - 8;
    c.poke32(STACK - 8, CODE + 0x20);
    c.poke32(STACK - 4, 0xF0);
    c.poke16(0x06010000, 1);
    c.s.r[2] = c.s.r[3] = 0x06010000;
    c.s.sr = (c.s.sr & ~SR_T) | k.t;
    EXPECT_EQ(sh2_step(&c.s), k.cycles) << k.code;
}

// Conditional costs by case: bt/bf taken 3, not taken 1; bt/s and bf/s taken 3, not taken 2. A
// failing slot in a taken bt/s still costs 3.
INSTANTIATE_TEST_SUITE_P(
    Table, Sh2Cycles,
    ::testing::Values(cost_case{"bra 1f\nnop", 0, 3}, cost_case{"bsr 1f\nnop", 0, 3},
                      cost_case{"braf r0\nnop", 0, 3}, cost_case{"bsrf r0\nnop", 0, 3},
                      cost_case{"jmp @r1\nnop", 0, 3}, cost_case{"jsr @r1\nnop", 0, 3},
                      cost_case{"rts\nnop", 0, 3}, cost_case{"rte\nnop", 0, 5},
                      cost_case{"bra 1f\nmac.w @r2+,@r3+", 0, 3}, // a 2-cycle slot still adds 1
                      cost_case{"bt/s 1f\nnop", 1, 3}, cost_case{"bt/s 1f\nnop", 0, 2},
                      cost_case{"bf/s 1f\nnop", 0, 3}, cost_case{"bf/s 1f\nnop", 1, 2},
                      cost_case{"bt 1f", 1, 3}, cost_case{"bt 1f", 0, 1}, cost_case{"bf 1f", 0, 3},
                      cost_case{"bf 1f", 1, 1},
                      cost_case{"bt/s 1f\n.word 0", 1, 3}, // the slot fails: same cost
                      cost_case{"bt/s 1f\nbra 1f", 0, 2}, cost_case{"trapa #3", 0, 8},
                      cost_case{"mac.l @r2+,@r3+", 0, 2}, cost_case{"mac.w @r2+,@r3+", 0, 2},
                      cost_case{"dmuls.l r1,r2", 0, 2}, cost_case{"dmulu.l r1,r2", 0, 2},
                      cost_case{"mul.l r1,r2", 0, 1}, cost_case{"mov.l @r2,r4", 0, 1},
                      cost_case{".word 0xFFFF", 0, 1}, cost_case{"sleep", 0, 1}));

// ---- Interrupts ------------------------------------------------------------------------

TEST(Sh2Interrupts, LevelEqualToTheMaskIsRefusedAndChangesNothing) {
    cpu_with c("nop");
    // The mask sits in bits 4 to 7, so 0x50 is mask 5. A request is taken only above the mask, so
    // level 5 must leave PC, r15 and SR as they were.
    c.s.sr = 0x00000050; // mask 5
    EXPECT_FALSE(sh2_interrupt(&c.s, 5, 70));
    EXPECT_EQ(c.s.pc, CODE);
    EXPECT_EQ(c.s.r[15], STACK);
    EXPECT_EQ(c.s.sr, 0x50u);
}

TEST(Sh2Interrupts, HigherLevelIsTakenAndRaisesTheMask) {
    cpu_with c("nop");
    c.s.sr = 0x00000353; // M, Q, S, T and mask 5
    EXPECT_TRUE(sh2_interrupt(&c.s, 6, 70));
    EXPECT_EQ(c.s.pc, handler(70));
    EXPECT_EQ(c.stacked_pc(), CODE);
    EXPECT_EQ(c.stacked_sr(), 0x353u);
    // Only the mask field changes, from 5 to the accepted level 6: 0x353 becomes 0x363. The
    // stacked SR keeps the old 0x353.
    EXPECT_EQ(c.s.sr, 0x363u);
    EXPECT_TRUE(c.observed.empty());
}

TEST(Sh2Interrupts, InterruptWakesSleepAndReturnsPastSleep) {
    cpu_with c("sleep\nnop");
    c.s.sr = 0;
    // SLEEP costs 1 and leaves PC past itself at CODE + 2. The interrupt stacks that address, so
    // the handler's return resumes at the nop.
    EXPECT_EQ(sh2_step(&c.s), 1);
    EXPECT_EQ(c.s.sleeping, 1);
    EXPECT_EQ(c.s.pc, CODE + 2);
    EXPECT_TRUE(sh2_interrupt(&c.s, 1, 64));
    EXPECT_EQ(c.s.sleeping, 0);
    EXPECT_EQ(c.stacked_pc(), CODE + 2);
}

// ---- Run loop --------------------------------------------------------------------------

TEST(Sh2Run, SleepingProcessorDoesNotStep) {
    cpu_with c("add #1,r0");
    c.s.sleeping = 1;
    c.s.cycles = 100;
    sh2_run(&c.s);
    // A sleeping processor spends nothing: r0, cycles and total_cycles stay as set.
    EXPECT_EQ(c.s.r[0], 0u);
    EXPECT_EQ(c.s.cycles, 100);
    EXPECT_EQ(c.s.total_cycles, 0u);
}

TEST(Sh2Run, NoBudgetNoStep) {
    cpu_with c("add #1,r0");
    // A budget of zero runs no instruction.
    c.s.cycles = 0;
    sh2_run(&c.s);
    EXPECT_EQ(c.s.pc, CODE);
}

TEST(Sh2Run, SpendsTheBudgetAndCarriesTheOverrun) {
    // A loop of add (1) + bra with slot (3): 4 cycles a round.
    cpu_with c("1: add #1,r0\nbra 1b\nadd #1,r1");
    c.s.cycles = 10;
    c.s.total_cycles = 1000;
    sh2_run(&c.s);
    // add 1, bra 3, add 1, bra 3, add 1, bra 3 -> budget 10 spent after 12.
    EXPECT_EQ(c.s.cycles, -2);
    // total_cycles grows by the 12 cycles actually spent, counting the 2-cycle overrun.
    EXPECT_EQ(c.s.total_cycles, 1012u);
    EXPECT_EQ(c.s.r[0], 3u);
    EXPECT_EQ(c.s.r[1], 3u);
    // The -2 overrun is carried into the next budget: 6 - 2 = 4, exactly one more round (add 1 +
    // bra 3), so cycles reaches 0 and r0 reaches 4.
    c.s.cycles += 6;
    sh2_run(&c.s);
    EXPECT_EQ(c.s.cycles, 0);
    EXPECT_EQ(c.s.r[0], 4u);
}

TEST(Sh2Run, StopsAtSleepWithBudgetLeft) {
    cpu_with c("add #1,r0\nsleep\nadd #1,r0");
    c.s.cycles = 100;
    sh2_run(&c.s);
    EXPECT_EQ(c.s.sleeping, 1);
    // add 1 + sleep 1 spends 2 of the 100. PC stops past SLEEP at CODE + 4, so the third add never
    // runs.
    EXPECT_EQ(c.s.cycles, 98);
    EXPECT_EQ(c.s.pc, CODE + 4);
    EXPECT_EQ(c.s.r[0], 1u);
}

// ---- The operation table ---------------------------------------------------------------

TEST(Sh2Exec, NullExactlyForTheThirteenControlTransfers) {
    int nulls = 0;
    for (int i = 0; i < SH2_OP_COUNT; i++) {
        // EXEC is null exactly for the rows flagged OPF_BRANCH, which the step handles itself.
        EXPECT_EQ(EXEC[i] == nullptr, (OPS[i].flags & OPF_BRANCH) != 0) << OPS[i].name;
        nulls += EXEC[i] == nullptr;
    }
    EXPECT_EQ(nulls, 13);
}

// For every defined non-branch opcode, EXEC called with the decoder's operands does
// exactly what a step does: same registers, same bus traffic.
TEST(Sh2Exec, EveryOpcodeThroughExecMatchesTheStep) {
    test_cpu a, b;
    a.bus_noise = b.bus_noise = true;
    a.s.on_exception = b.s.on_exception = nullptr;
    int compared = 0;
    for (uint32_t w = 0; w < 0x10000; w++) {
        sh2_insn in;
        // at steps through CODE + 0 to CODE + 14 with w, so PC-relative forms are compared at
        // different alignments.
        const uint32_t at = CODE + 2 * (w & 7);
        if (!sh2_decode(uint16_t(w), at, &in) || (in.flags & OPF_BRANCH)) continue;
        for (test_cpu *t : {&a, &b}) {
            // Address registers point at the bus so every access is logged.
            for (int r = 0; r < 16; r++) t->s.r[r] = DEVICE + 0x100 * uint32_t(r) + 4 * (w & 3);
            t->s.r[0] = 8;
            t->s.gbr = DEVICE + 0x4000;
            // SR is derived from w with a multiplicative mix and masked to 0x3F3, so the flags
            // vary from opcode to opcode.
            t->s.sr = 0x3F3 & (w * 0x9E3779B1u >> 7);
            t->s.mach = 0x7FFF;
            t->s.macl = 0xFFFFFFF0;
            t->s.pc = at;
            t->bus_log.clear();
            t->bus_mem.clear();
        }
        a.poke16(at, uint16_t(w));
        b.poke16(at, uint16_t(w));
        sh2_step(&a.s);
        // The decoder's imm and disp are summed into EXEC's single constant argument, and the
        // decoded target is passed as its last argument.
        EXEC[in.op](&b.s, in.n, in.m, in.imm + in.disp, in.target);
        // The step has moved a's PC past the instruction, so b's PC is set the same way before
        // every field up to total_cycles is compared.
        b.s.pc = at + 2;
        ASSERT_EQ(0, std::memcmp(&a.s, &b.s, offsetof(sh2_state, total_cycles)))
            << std::hex << w << " " << in.name;
        ASSERT_EQ(a.s.sleeping, b.s.sleeping);
        ASSERT_EQ(a.bus_log, b.bus_log) << std::hex << w << " " << in.name;
        compared++;
    }
    EXPECT_EQ(compared, 44214); // 53752 defined opcodes less 9538 control transfers
}

// Every opcode allowed in a delay slot does there exactly what it does on its own.
TEST(Sh2Exec, EveryOpcodeInADelaySlotActsAsItDoesAlone) {
    test_cpu a, b;
    a.bus_noise = b.bus_noise = true;
    // BRA to .+0x100 owns the slot. Both processors hold w at CODE + 2, so PC-relative forms in
    // the slot and alone compute from the same address.
    const uint16_t bra = opcode("bra .+0x100");
    int compared = 0;
    for (uint32_t w = 0; w < 0x10000; w++) {
        const uint16_t op = sh2_op_of(uint16_t(w));
        if (op == SH2_OP_NONE || (OPS[op].flags & OPF_SLOT_ILLEGAL)) continue;
        for (test_cpu *t : {&a, &b}) {
            for (int r = 0; r < 16; r++) t->s.r[r] = DEVICE + 0x100 * uint32_t(r) + 4 * (w & 3);
            t->s.r[0] = 8;
            t->s.gbr = DEVICE + 0x4000;
            t->s.sr = 0x3F3 & (w * 0x9E3779B1u >> 7);
            t->s.mach = 0x7FFF;
            t->s.macl = 0xFFFFFFF0;
            t->bus_log.clear();
            t->bus_mem.clear();
            t->poke16(CODE + 2, uint16_t(w));
        }
        a.poke16(CODE, bra);
        a.s.pc = CODE;
        b.s.pc = CODE + 2;
        // The slot's cost never changes the charge: BRA plus any legal slot is 3.
        EXPECT_EQ(sh2_step(&a.s), 3);
        sh2_step(&b.s);
        ASSERT_EQ(a.s.pc, CODE + 0x100) << std::hex << w;
        // The branch target is the only expected difference, so a's PC is set to where b stopped
        // before the states are compared.
        a.s.pc = b.s.pc;
        ASSERT_EQ(0, std::memcmp(&a.s, &b.s, offsetof(sh2_state, total_cycles)))
            << std::hex << w << " " << OPS[op].name;
        ASSERT_EQ(a.s.sleeping, b.s.sleeping);
        ASSERT_EQ(a.bus_log, b.bus_log) << std::hex << w << " " << OPS[op].name;
        compared++;
    }
    EXPECT_EQ(compared, 44214);
}
