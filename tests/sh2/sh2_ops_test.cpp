// Operations of sh2_ops.h run through the interpreter: the memory fast path, hand-checked
// flag tables for the arithmetic with side effects, and the access order of the
// instructions that touch memory twice. Opcodes come from the GNU assembler.
#include "sh2_testcpu.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace sh2test;

namespace {

// Runs one instruction at CODE with the given state already set.
int exec1(test_cpu &c, const std::string &insn) {
    // The halfword at CODE is overwritten on every call, so consecutive exec1 calls run unrelated
    // instructions from one address while registers, SR and memory carry over between them; the
    // result is whatever sh2_step returns, which the tests compare with 1 or 2.
    c.poke16(CODE, opcode(insn));
    c.s.pc = CODE;
    return sh2_step(&c.s);
}

void set_t(test_cpu &c, uint32_t t) {
    // All other SR bits are kept; t is cut to its low bit and lands at bit 0, the same bit the
    // tests read back as T with sr & 1.
    c.s.sr = (c.s.sr & ~SR_T) | (t & 1);
}

std::string hex(uint32_t v) {
    // Sixteen bytes hold "0x", eight digits and the terminator; comparing these strings instead of
    // raw integers makes a failed EXPECT print both values in hex.
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

} // namespace

// ---- Memory fast path ----------------------------------------------------------------

TEST(Sh2Memory, CacheThroughViewAndMirrorsReachTheSameWorkRam) {
    test_cpu c;
    // The word is written through 0x06000010 and read back through 0x26000013 and 0x07F00010; the
    // byte at offset 3 of a big-endian word is its lowest byte, 0x44, and high[0x10] holds the
    // highest, 0x11. An empty bus_log shows that none of the four accesses reached the slow-path
    // bus.
    sh2_wr32(&c.s, 0x06000010, 0x11223344);
    EXPECT_EQ(sh2_rd8(&c.s, 0x26000013), 0x44);
    EXPECT_EQ(sh2_rd32(&c.s, 0x07F00010), 0x11223344u);
    EXPECT_EQ(c.peek32(0x06000010), 0x11223344u); // big-endian in host memory
    EXPECT_EQ(c.high[0x10], 0x11);
    EXPECT_TRUE(c.bus_log.empty());
}

TEST(Sh2Memory, LowWorkRamAppearsTwice) {
    test_cpu c;
    // A halfword written at 0x00200100 is read back at 0x00300100, the same offset one megabyte
    // higher, without touching the bus.
    sh2_wr16(&c.s, 0x00200100, 0xBEEF);
    EXPECT_EQ(sh2_rd16(&c.s, 0x00300100), 0xBEEF);
    EXPECT_TRUE(c.bus_log.empty());
}

TEST(Sh2Memory, UnmappedAndHighAddressesTakeTheSlowPathUnchanged) {
    test_cpu c;
    // bus_mem backs the slow path, and the reads below return what it holds, including what the
    // earlier 32-bit write put there: the halfword at 0xFFFFFE12 is the low half 0x0304.
    c.bus_mem[0x00000000] = 0xAB;
    EXPECT_EQ(sh2_rd8(&c.s, 0x00000000), 0xAB);
    sh2_wr32(&c.s, 0xFFFFFE10, 0x01020304);
    sh2_rd16(&c.s, 0xFFFFFE12);
    // 0x46000000 has the page bits of high work RAM but lies above 0x3FFFFFFF.
    sh2_wr8(&c.s, 0x46000000, 0x55);
    // Each entry is direction, width in bytes, address and value, in the order the accesses
    // reached the bus.
    const std::vector<bus_access> want = {{'r', 1, 0x00000000, 0xAB},
                                          {'w', 4, 0xFFFFFE10, 0x01020304},
                                          {'r', 2, 0xFFFFFE12, 0x0304},
                                          {'w', 1, 0x46000000, 0x55}};
    EXPECT_EQ(c.bus_log, want);
    // The 0x46000000 write must not have reached high work RAM, whose first byte stays 0.
    EXPECT_EQ(c.high[0], 0);
}

TEST(Sh2Memory, MisalignedFastAccessesStayInsideTheirPage) {
    test_cpu c;
    // Every access below lands on the aligned unit that contains its address: the 32-bit read at
    // 0x060FFFFF returns the word at 0x060FFFFC, the 16-bit read the halfword at 0x060FFFFE. The
    // writes build 0x01020304 at 0x060FFFFC, then replace its low half with 0xAABB, giving
    // 0x0102AABB.
    c.poke32(0x060FFFFC, 0xCAFEF00D);
    EXPECT_EQ(sh2_rd32(&c.s, 0x060FFFFF), 0xCAFEF00Du);
    EXPECT_EQ(sh2_rd16(&c.s, 0x060FFFFF), 0xF00D);
    sh2_wr32(&c.s, 0x060FFFFE, 0x01020304);
    sh2_wr16(&c.s, 0x060FFFFF, 0xAABB);
    EXPECT_EQ(c.peek32(0x060FFFFC), 0x0102AABBu);
}

TEST(Sh2Memory, ResetMasksInterruptsAndKeepsTheCycleHistory) {
    // Every field set below is changed from its reset value, so each EXPECT can tell a cleared
    // field from a kept one: sr becomes 0xF0 and registers, cycles and sleeping are cleared, while
    // total_cycles, the cpu index, the page table and the machine pointer survive.
    test_cpu c;
    c.s.total_cycles = 12345;
    c.s.r[3] = 7;
    c.s.cycles = 99;
    c.s.sleeping = 1;
    c.s.cpu = 1;
    uint8_t *page = c.s.page[0x060];
    sh2_reset_state(&c.s);
    EXPECT_EQ(c.s.sr, 0xF0u);
    EXPECT_EQ(c.s.total_cycles, 12345u);
    EXPECT_EQ(c.s.r[3], 0u);
    EXPECT_EQ(c.s.cycles, 0);
    EXPECT_EQ(c.s.sleeping, 0);
    EXPECT_EQ(c.s.cpu, 1);
    EXPECT_EQ(c.s.page[0x060], page);
    EXPECT_EQ(c.s.machine, &c);
}

// ---- Flag tables -----------------------------------------------------------------------

// Rm = r1, Rn = r2 in every row.
struct alu_case {
    // insn is assembler text; rn and rm seed r2 and r1, t seeds T, and rn_out and t_out are the
    // expected r2 and T after one step.
    const char *insn;
    uint32_t rn, rm, t;     // before
    uint32_t rn_out, t_out; // after
};

// Lets gtest print a failing row as its instruction and inputs instead of raw bytes.
void PrintTo(const alu_case &k, std::ostream *os) {
    *os << k.insn << " Rn=" << hex(k.rn) << " Rm=" << hex(k.rm) << " T=" << k.t;
}

class Sh2AluFlags : public ::testing::TestWithParam<alu_case> {};

TEST_P(Sh2AluFlags, ResultAndT) {
    const alu_case &k = GetParam();
    test_cpu c;
    c.s.r[2] = k.rn;
    c.s.r[1] = k.rm;
    set_t(c, k.t);
    // Besides the result and T, every row checks that Rm is untouched and that pc moved past
    // exactly one 16-bit instruction.
    EXPECT_EQ(exec1(c, k.insn), 1);
    EXPECT_EQ(hex(c.s.r[2]), hex(k.rn_out));
    EXPECT_EQ(c.s.sr & SR_T, k.t_out);
    EXPECT_EQ(c.s.r[1], k.rm) << "Rm must not change";
    EXPECT_EQ(c.s.pc, CODE + 2);
}

// Rn becomes Rn + Rm + T and T the carry out of bit 31, e.g. 0x7FFFFFFF + 0x7FFFFFFF + 1 =
// 0xFFFFFFFF with no carry, while 0xFFFFFFFF + 0xFFFFFFFF + 1 = 0x1FFFFFFFF keeps 0xFFFFFFFF and
// sets T.
INSTANTIATE_TEST_SUITE_P(
    Addc, Sh2AluFlags,
    ::testing::Values(alu_case{"addc r1,r2", 1, 1, 0, 2, 0},
                      alu_case{"addc r1,r2", 0xFFFFFFFF, 1, 0, 0, 1}, // carry of Rn+Rm
                      alu_case{"addc r1,r2", 0xFFFFFFFF, 0, 1, 0, 1}, // carry of +T
                      alu_case{"addc r1,r2", 0x7FFFFFFF, 0x7FFFFFFF, 1, 0xFFFFFFFF, 0},
                      alu_case{"addc r1,r2", 0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF, 1},
                      alu_case{"addc r1,r2", 0x80000000, 0x80000000, 0, 0, 1},
                      alu_case{"addc r1,r2", 0, 0, 1, 1, 0}));

// Rn becomes Rn - Rm - T and T the borrow; 0 - 0xFFFFFFFF - 1 wraps to exactly 0 yet still
// borrows, so a zero result does not clear T.
INSTANTIATE_TEST_SUITE_P(
    Subc, Sh2AluFlags,
    ::testing::Values(alu_case{"subc r1,r2", 5, 3, 0, 2, 0},
                      alu_case{"subc r1,r2", 3, 5, 0, 0xFFFFFFFE, 1}, // borrow of Rn-Rm
                      alu_case{"subc r1,r2", 0, 0, 1, 0xFFFFFFFF, 1}, // borrow of -T
                      alu_case{"subc r1,r2", 5, 5, 1, 0xFFFFFFFF, 1},
                      alu_case{"subc r1,r2", 5, 4, 1, 0, 0},
                      alu_case{"subc r1,r2", 0, 0xFFFFFFFF, 1, 0, 1},
                      alu_case{"subc r1,r2", 0x80000000, 1, 0, 0x7FFFFFFF, 0}));

// Rn becomes 0 - Rm - T, so the starting Rn 0x1234 never matters; T is the borrow, set in every
// row except 0 - 0 - 0, including 0 - 0x80000000 and 0 - 0xFFFFFFFF - 1 = 0.
INSTANTIATE_TEST_SUITE_P(Negc, Sh2AluFlags,
                         ::testing::Values(alu_case{"negc r1,r2", 0x1234, 0, 0, 0, 0},
                                           alu_case{"negc r1,r2", 0x1234, 0, 1, 0xFFFFFFFF, 1},
                                           alu_case{"negc r1,r2", 0x1234, 1, 0, 0xFFFFFFFF, 1},
                                           alu_case{"negc r1,r2", 0x1234, 1, 1, 0xFFFFFFFE, 1},
                                           alu_case{"negc r1,r2", 0x1234, 0x80000000, 0, 0x80000000,
                                                    1},
                                           alu_case{"negc r1,r2", 0x1234, 0xFFFFFFFF, 1, 0, 1}));

// T is signed overflow only: 0x80000000 + 0xFFFFFFFF adds two negatives into the positive
// 0x7FFFFFFF and sets it, while 0xFFFFFFFF + 1 carries out of bit 31 yet leaves T clear.
INSTANTIATE_TEST_SUITE_P(
    Addv, Sh2AluFlags,
    ::testing::Values(alu_case{"addv r1,r2", 1, 2, 0, 3, 0},
                      alu_case{"addv r1,r2", 1, 2, 1, 3, 0}, // T is not an input
                      alu_case{"addv r1,r2", 0x7FFFFFFF, 1, 0, 0x80000000, 1},
                      alu_case{"addv r1,r2", 0x80000000, 0xFFFFFFFF, 0, 0x7FFFFFFF, 1},
                      alu_case{"addv r1,r2", 0xFFFFFFFF, 1, 0, 0, 0}, // carry, no overflow
                      alu_case{"addv r1,r2", 0x80000000, 0x80000000, 0, 0, 1},
                      alu_case{"addv r1,r2", 0x7FFFFFFF, 0x80000000, 1, 0xFFFFFFFF, 0}));

// T marks signed overflow of Rn - Rm: 0x7FFFFFFF - 0xFFFFFFFF takes a negative from a positive and
// yields the negative 0x80000000, so T is set; 0xFFFFFFFF - 0x7FFFFFFF gives the same bits from a
// negative minus a positive, which is in range, so T is clear.
INSTANTIATE_TEST_SUITE_P(
    Subv, Sh2AluFlags,
    ::testing::Values(alu_case{"subv r1,r2", 5, 3, 1, 2, 0},
                      alu_case{"subv r1,r2", 0x80000000, 1, 0, 0x7FFFFFFF, 1},
                      alu_case{"subv r1,r2", 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, 1},
                      alu_case{"subv r1,r2", 0, 0x80000000, 0, 0x80000000, 1},
                      alu_case{"subv r1,r2", 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000, 0},
                      alu_case{"subv r1,r2", 0, 1, 0, 0xFFFFFFFF, 0}));

// T is set when any byte of Rn equals the byte in the same position of Rm, and Rn keeps its value;
// 0x43 in byte 1 matches in the first row, and 0 against 0x01010100 matches only in its low byte.
INSTANTIATE_TEST_SUITE_P(
    CmpStr, Sh2AluFlags,
    ::testing::Values(alu_case{"cmp/str r1,r2", 0x41424344, 0x00004300, 0, 0x41424344, 1},
                      alu_case{"cmp/str r1,r2", 0x41424344, 0x11223355, 1, 0x41424344, 0},
                      alu_case{"cmp/str r1,r2", 0x12345678, 0x12000000, 0, 0x12345678, 1},
                      alu_case{"cmp/str r1,r2", 0x12345678, 0x00000078, 0, 0x12345678, 1},
                      alu_case{"cmp/str r1,r2", 0x12345678, 0x00560000, 0, 0x12345678, 0},
                      alu_case{"cmp/str r1,r2", 0, 0xFFFFFFFF, 1, 0, 0},
                      alu_case{"cmp/str r1,r2", 0, 0x01010100, 0, 0, 1}));

// DIV1 r1,r2 one step at a time: Rn, Rm, Q, M, T before; Rn, Q, T after.
struct div1_case {
    // q, m and t give the SR bits before the step; rn_out, q_out and t_out are the expected values
    // after, and M must stay as it was.
    uint32_t rn, rm, q, m, t;
    uint32_t rn_out, q_out, t_out;
};

void PrintTo(const div1_case &k, std::ostream *os) {
    *os << "div1 Rn=" << hex(k.rn) << " Rm=" << hex(k.rm) << " Q=" << k.q << " M=" << k.m
        << " T=" << k.t;
}

class Sh2Div1 : public ::testing::TestWithParam<div1_case> {};

TEST_P(Sh2Div1, OneStep) {
    const div1_case &k = GetParam();
    test_cpu c;
    c.s.r[2] = k.rn;
    c.s.r[1] = k.rm;
    // 0xF0 fills the interrupt mask, M goes to bit 9, Q to bit 8 and T to bit 0; the last EXPECT
    // checks that the mask bits survive the step.
    c.s.sr = 0xF0 | k.m << 9 | k.q << 8 | k.t;
    exec1(c, "div1 r1,r2");
    EXPECT_EQ(hex(c.s.r[2]), hex(k.rn_out));
    EXPECT_EQ((c.s.sr >> 8) & 1, k.q_out) << "Q";
    EXPECT_EQ(c.s.sr & 1, k.t_out) << "T";
    EXPECT_EQ((c.s.sr >> 9) & 1, k.m) << "M unchanged";
    EXPECT_EQ(c.s.sr & 0xF0, 0xF0u);
}

// Each step shifts Rn left with T entering bit 0, then subtracts Rm when Q equals M and adds it
// otherwise; in every row T comes out 1 exactly when the new Q equals M, e.g. 0x10 shifts to 0x20
// and, with Q 0 and M 1, adding 0xFFFFFFFD gives 0x1D with a carry, Q 0 and T 0.
INSTANTIATE_TEST_SUITE_P(
    Steps, Sh2Div1,
    ::testing::Values(div1_case{4, 3, 0, 0, 0, 5, 0, 1},          // 8 - 3, no borrow
                      div1_case{1, 3, 0, 0, 1, 0, 0, 1},          // (2|T) - 3 = 0
                      div1_case{1, 3, 0, 0, 0, 0xFFFFFFFF, 1, 0}, // 2 - 3 borrows: Q set
                      div1_case{0xFFFFFFFF, 3, 1, 0, 0, 1, 0, 1}, // Q != M adds back, carry
                      div1_case{0x10, 0xFFFFFFFD, 0, 1, 0, 0x1D, 0, 0},
                      div1_case{0x80000000, 0xFFFFFFFE, 1, 1, 1, 3, 1, 1}));

// div1 r2,r2: the divisor is R2 after its shift. 0x40000001 shifts to 0x80000003
// (T = 1); Q == M subtracts it from itself: 0, no borrow, Q = top 0 ^ 0 ^ 0.
// Reading the divisor before the shift would give 0x80000003 - 0x40000001.
TEST(Sh2Div1Same, TheShiftedRegisterIsAlsoTheDivisor) {
    struct {
        uint32_t rn, q, m, t, rn_out, q_out, t_out;
    } cases[] = {{0x40000001, 0, 0, 1, 0, 0, 1},
                 {0x40000001, 1, 0, 0, 0x00000004, 1, 0}, // Q != M adds: 2 x 0x80000002
                 {0xC0000000, 0, 0, 0, 0, 1, 0}};         // top set, no borrow: Q = 1
    for (const auto &k : cases) {
        // A fresh machine for each row keeps the SR and registers of one row from leaking into the
        // next.
        test_cpu c;
        c.s.r[2] = k.rn;
        c.s.sr = 0xF0 | k.m << 9 | k.q << 8 | k.t;
        exec1(c, "div1 r2,r2");
        EXPECT_EQ(hex(c.s.r[2]), hex(k.rn_out)) << hex(k.rn);
        EXPECT_EQ((c.s.sr >> 8) & 1, k.q_out) << "Q " << hex(k.rn);
        EXPECT_EQ(c.s.sr & 1, k.t_out) << "T " << hex(k.rn);
    }
}

TEST(Sh2Div1Loop, Div0uAndThirtyTwoStepsGiveTheUnsignedQuotient) {
    // R2:R0 holds the 64-bit dividend and R1 the divisor; each rotcl r0 moves the next dividend
    // bit into T, which div1 shifts into R2, and brings the previous quotient bit into R0, and the
    // final rotcl stores the last one, leaving the quotient in R0.
    const std::string prog = "div0u\n"
                             ".rept 32\n rotcl r0\n div1 r1,r2\n.endr\n"
                             "rotcl r0\n"
                             "sleep\n";
    struct {
        uint32_t hi, lo, d;
    } cases[] = {{0, 100, 7},
                 {0, 0xFFFFFFFF, 1},
                 {0x12, 0x3456789A, 0x100},
                 {0x7FFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF},
                 {0xFFFFFFFE, 0x12345678, 0xFFFFFFFF},
                 {0, 0, 5}};
    // In every row hi is below d, so the quotient fits in 32 bits and the truncated 64-bit
    // division below is the exact answer.
    for (auto &k : cases) {
        test_cpu c;
        c.load(CODE, assemble(prog));
        c.s.r[2] = k.hi;
        c.s.r[0] = k.lo;
        c.s.r[1] = k.d;
        c.run_to_sleep();
        const uint64_t dividend = uint64_t(k.hi) << 32 | k.lo;
        EXPECT_EQ(hex(c.s.r[0]), hex(uint32_t(dividend / k.d)))
            << std::hex << k.hi << ":" << k.lo << " / " << k.d;
    }
}

// MAC.W @r1+,@r2+ and MAC.L @r1+,@r2+ with the operands in work RAM.
struct mac_case {
    // s_bit is the S bit of SR; mach and macl seed the accumulator, a is stored at Rn (r2) and b
    // at Rm (r1), and the _out fields are the expected accumulator.
    const char *insn;
    uint32_t s_bit, mach, macl;
    uint32_t a, b; // values at @Rn (first) and @Rm
    uint32_t mach_out, macl_out;
};

void PrintTo(const mac_case &k, std::ostream *os) {
    *os << k.insn << " S=" << k.s_bit << " MAC=" << hex(k.mach) << ":" << hex(k.macl)
        << " a=" << hex(k.a) << " b=" << hex(k.b);
}

class Sh2Mac : public ::testing::TestWithParam<mac_case> {};

TEST_P(Sh2Mac, Accumulates) {
    const mac_case &k = GetParam();
    test_cpu c;
    // The operand width comes from whether the instruction text contains ".w", which decides both
    // how the operands are stored and how far each pointer should move.
    const bool word = std::string(k.insn).find(".w") != std::string::npos;
    const uint32_t an = 0x06010000, am = 0x06020000;
    if (word) {
        c.poke16(an, uint16_t(k.a));
        c.poke16(am, uint16_t(k.b));
    } else {
        c.poke32(an, k.a);
        c.poke32(am, k.b);
    }
    c.s.r[2] = an;
    c.s.r[1] = am;
    // S sits at bit 1 of SR, above T; the interrupt mask is filled as in the other tests.
    c.s.sr = 0xF0 | (k.s_bit << 1);
    c.s.mach = k.mach;
    c.s.macl = k.macl;
    EXPECT_EQ(exec1(c, k.insn), 2);
    EXPECT_EQ(hex(c.s.mach), hex(k.mach_out));
    EXPECT_EQ(hex(c.s.macl), hex(k.macl_out));
    EXPECT_EQ(c.s.r[2], an + (word ? 2 : 4));
    EXPECT_EQ(c.s.r[1], am + (word ? 2 : 4));
}

// With S set, the 32-bit sum in MACL saturates to 0x7FFFFFFF or 0x80000000 and the expected MACH
// is 1, while rows that stay in range keep MACH (0x12340000 survives 5 + 3 x -2 = 0xFFFFFFFF);
// with S clear the 64-bit sum simply grows, e.g. 0 + -1 gives 0xFFFFFFFF:FFFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    MacW, Sh2Mac,
    ::testing::Values(
        mac_case{"mac.w @r1+,@r2+", 1, 0, 0x7FFFFFF0, 0x10, 1, 1, 0x7FFFFFFF},   // saturates up
        mac_case{"mac.w @r1+,@r2+", 0, 0, 0x7FFFFFF0, 0x10, 1, 0, 0x80000000},   // 64-bit grows
        mac_case{"mac.w @r1+,@r2+", 1, 0, 0x80000010, 0xFFE0, 1, 1, 0x80000000}, // saturates down
        mac_case{"mac.w @r1+,@r2+", 1, 0x12340000, 5, 3, 0xFFFE, 0x12340000, 0xFFFFFFFF},
        mac_case{"mac.w @r1+,@r2+", 0, 0, 0, 0xFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        mac_case{"mac.w @r1+,@r2+", 1, 0, 0x7FFFFFFF, 0x7FFF, 0x7FFF, 1, 0x7FFFFFFF},
        mac_case{"mac.w @r1+,@r2+", 1, 0, 0x80000000, 0x8000, 0x8000, 0, 0xC0000000}));

// With S set the 64-bit sum saturates to the 48-bit range 0xFFFF8000:00000000 to
// 0x00007FFF:FFFFFFFF; 0x7FFFFFFF squared overshoots and pins at the top, while 2 x -3 =
// 0xFFFFFFFF:FFFFFFFA stays in range. With S clear the top plus 1 becomes 0x00008000:00000000 and
// 0x80000000 squared is 0x40000000:00000000.
INSTANTIATE_TEST_SUITE_P(
    MacL, Sh2Mac,
    ::testing::Values(
        mac_case{"mac.l @r1+,@r2+", 1, 0x00007FFF, 0xFFFFFFFF, 1, 1, 0x00007FFF, 0xFFFFFFFF},
        mac_case{"mac.l @r1+,@r2+", 1, 0, 0, 0x7FFFFFFF, 0x7FFFFFFF, 0x00007FFF, 0xFFFFFFFF},
        mac_case{"mac.l @r1+,@r2+", 1, 0, 0, 0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0x00000000},
        mac_case{"mac.l @r1+,@r2+", 1, 0, 0, 2, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFA},
        mac_case{"mac.l @r1+,@r2+", 0, 0x00007FFF, 0xFFFFFFFF, 1, 1, 0x00008000, 0x00000000},
        mac_case{"mac.l @r1+,@r2+", 1, 0xFFFF8000, 0, 0xFFFFFFFF, 1, 0xFFFF8000, 0x00000000},
        mac_case{"mac.l @r1+,@r2+", 0, 0, 0, 0x80000000, 0x80000000, 0x40000000, 0x00000000}));

TEST(Sh2MacSameRegister, MacWWithOneRegisterMultipliesTwoConsecutiveWords) {
    test_cpu c;
    // With both operands in r3, the first read takes 7 at 0x06010000 and the second takes 6 at the
    // incremented address, so r3 ends 4 higher after two post-increments.
    c.poke16(0x06010000, 7);
    c.poke16(0x06010002, 6);
    c.s.r[3] = 0x06010000;
    exec1(c, "mac.w @r3+,@r3+");
    EXPECT_EQ(c.s.macl, 42u);
    EXPECT_EQ(c.s.r[3], 0x06010004u);
}

TEST(Sh2MacOrder, MacReadsAtRnBeforeAtRm) {
    test_cpu c;
    // DEVICE addresses go to the slow path, so bus_log records read order; the second pair of
    // addresses is set explicitly so its entries differ from the first pair's.
    c.s.r[1] = DEVICE + 0x10; // Rm
    c.s.r[2] = DEVICE + 0x20; // Rn
    exec1(c, "mac.w @r1+,@r2+");
    c.s.r[1] = DEVICE + 0x14;
    c.s.r[2] = DEVICE + 0x24;
    exec1(c, "mac.l @r1+,@r2+");
    const std::vector<bus_access> want = {{'r', 2, DEVICE + 0x20, 0},
                                          {'r', 2, DEVICE + 0x10, 0},
                                          {'r', 4, DEVICE + 0x24, 0},
                                          {'r', 4, DEVICE + 0x14, 0}};
    EXPECT_EQ(c.bus_log, want);
}

// TAS.B @r4
struct tas_case {
    // before is the byte in memory, after the expected byte, and t the expected T.
    uint8_t before, after;
    uint32_t t;
};

void PrintTo(const tas_case &k, std::ostream *os) {
    *os << "tas.b on " << hex(k.before);
}

class Sh2Tas : public ::testing::TestWithParam<tas_case> {};

TEST_P(Sh2Tas, SetsBitSevenAndTestsTheOldByte) {
    const tas_case &k = GetParam();
    test_cpu c;
    c.poke8(0x06010003, k.before);
    c.s.r[4] = 0x06010003;
    // T starts at the opposite of the expected value, so an instruction that left T alone would
    // fail.
    set_t(c, k.t ^ 1);
    EXPECT_EQ(exec1(c, "tas.b @r4"), 1);
    EXPECT_EQ(c.peek8(0x06010003), k.after);
    EXPECT_EQ(c.s.sr & SR_T, k.t);
}

// Bit 7 ends set in every row, and T is 1 only for the zero byte, even though 0x80 is unchanged by
// the write.
INSTANTIATE_TEST_SUITE_P(Bytes, Sh2Tas,
                         ::testing::Values(tas_case{0x00, 0x80, 1}, tas_case{0x80, 0x80, 0},
                                           tas_case{0x7F, 0xFF, 0}, tas_case{0x01, 0x81, 0}));

TEST(Sh2ReadModifyWrite, TasAndGbrByteOpsReadThenWriteAsTwoAccesses) {
    test_cpu c;
    // The byte at r0 + gbr is DEVICE + 5, the same address tas uses, so each instruction sees the
    // previous one's result: 0x0F, then 0x8F after tas, 0x8F & 0x3C = 0x0C, 0x0C | 0x01 = 0x0D,
    // 0x0D ^ 0xFF = 0xF2.
    c.bus_mem[DEVICE + 5] = 0x0F;
    c.s.r[4] = DEVICE + 5;
    exec1(c, "tas.b @r4");
    c.s.gbr = DEVICE;
    c.s.r[0] = 5;
    exec1(c, "and.b #0x3C,@(r0,gbr)");
    exec1(c, "or.b #0x01,@(r0,gbr)");
    exec1(c, "xor.b #0xFF,@(r0,gbr)");
    // tst.b only reads, so the log ends with a single read and no write.
    exec1(c, "tst.b #0x40,@(r0,gbr)");
    const std::vector<bus_access> want = {
        {'r', 1, DEVICE + 5, 0x0F}, {'w', 1, DEVICE + 5, 0x8F}, {'r', 1, DEVICE + 5, 0x8F},
        {'w', 1, DEVICE + 5, 0x0C}, {'r', 1, DEVICE + 5, 0x0C}, {'w', 1, DEVICE + 5, 0x0D},
        {'r', 1, DEVICE + 5, 0x0D}, {'w', 1, DEVICE + 5, 0xF2}, {'r', 1, DEVICE + 5, 0xF2}};
    EXPECT_EQ(c.bus_log, want);
    EXPECT_EQ(c.s.sr & SR_T, 0u); // 0xF2 has bit 6 set
}

// ---- Particular cases ------------------------------------------------------------------

TEST(Sh2Moves, PostIncrementLoadIntoItsOwnAddressRegisterDoesNotIncrement) {
    test_cpu c;
    // When the destination is the address register, the loaded value wins and no increment
    // follows; with another destination r3 moves by the access size, and the byte and word loads
    // sign-extend 0xDE and 0xDEAD from the big-endian word.
    c.poke32(0x06010000, 0xDEADBEEF);
    c.s.r[3] = 0x06010000;
    exec1(c, "mov.l @r3+,r3");
    EXPECT_EQ(c.s.r[3], 0xDEADBEEFu);
    c.s.r[3] = 0x06010000;
    exec1(c, "mov.l @r3+,r4");
    EXPECT_EQ(c.s.r[3], 0x06010004u);
    EXPECT_EQ(c.s.r[4], 0xDEADBEEFu);
    c.s.r[3] = 0x06010000;
    exec1(c, "mov.b @r3+,r3");
    EXPECT_EQ(c.s.r[3], 0xFFFFFFDEu);
    c.s.r[3] = 0x06010000;
    exec1(c, "mov.w @r3+,r5");
    EXPECT_EQ(c.s.r[3], 0x06010002u);
    EXPECT_EQ(c.s.r[5], 0xFFFFDEADu);
}

TEST(Sh2Moves, PreDecrementStoreOfItsOwnAddressRegisterStoresTheNewValue) {
    test_cpu c;
    // The register is decremented before it is stored, so each store writes the new address:
    // 0x06010004 at 0x06010004, its low half 0x0002 at 0x06010002 and its low byte 0x01 at
    // 0x06010001.
    c.s.r[3] = 0x06010008;
    exec1(c, "mov.l r3,@-r3");
    EXPECT_EQ(c.s.r[3], 0x06010004u);
    EXPECT_EQ(c.peek32(0x06010004), 0x06010004u);
    exec1(c, "mov.w r3,@-r3");
    EXPECT_EQ(c.peek16(0x06010002), 0x0002);
    exec1(c, "mov.b r3,@-r3");
    EXPECT_EQ(c.peek8(0x06010001), 0x01);
}

TEST(Sh2Moves, GbrByteLoadSignExtends) {
    test_cpu c;
    c.poke8(0x06010013, 0x80);
    c.s.gbr = 0x06010000;
    // The byte displacement 19 is not scaled, reaching 0x06010013, and 0x80 sign-extends into r0.
    exec1(c, "mov.b @(19,gbr),r0");
    EXPECT_EQ(c.s.r[0], 0xFFFFFF80u);
}

TEST(Sh2Moves, PcRelativeLoadsUseTheirOwnAddress) {
    test_cpu c;
    // At CODE + 2 a mov.l literal rounds its address down to a multiple of 4.
    c.load(CODE, assemble("nop\nmov.l lit,r1\nmov.w half,r2\nmova lit,r0\nsleep\n"
                          ".align 2\nlit: .long 0x89ABCDEF\nhalf: .word 0x8001\n"));
    // mov.w sign-extends 0x8001; sleep ends at CODE + 10, so .align 2 pads lit to CODE + 12, the
    // address mova must put in r0.
    c.run_to_sleep();
    EXPECT_EQ(c.s.r[1], 0x89ABCDEFu);
    EXPECT_EQ(c.s.r[2], 0xFFFF8001u);
    EXPECT_EQ(c.s.r[0], CODE + 12);
}

TEST(Sh2StatusRegister, LoadsKeepOnlyTheDefinedBits) {
    test_cpu c;
    // Loading all ones leaves 0x3F3, bits 0, 1, 4 to 7, 8 and 9; the memory value 0xFFFFFC0C has
    // exactly the other bits set, so nothing of it survives, and r5 still moves past the longword.
    c.s.r[0] = 0xFFFFFFFF;
    exec1(c, "ldc r0,sr");
    EXPECT_EQ(c.s.sr, 0x3F3u);
    c.poke32(0x06010000, 0xFFFFFC0C);
    c.s.r[5] = 0x06010000;
    exec1(c, "ldc.l @r5+,sr");
    EXPECT_EQ(c.s.sr, 0x000u);
    EXPECT_EQ(c.s.r[5], 0x06010004u);
}

TEST(Sh2Multiply, SignedAndUnsignedProducts) {
    test_cpu c;
    // Signed, -2 x 0x7FFFFFFF is 0xFFFFFFFF:00000002; unsigned, 0xFFFFFFFE x 0x7FFFFFFF is
    // 0x7FFFFFFE:00000002.
    c.s.r[1] = 0xFFFFFFFE; // -2
    c.s.r[2] = 0x7FFFFFFF;
    EXPECT_EQ(exec1(c, "dmuls.l r1,r2"), 2);
    EXPECT_EQ(hex(c.s.mach), hex(0xFFFFFFFF));
    EXPECT_EQ(hex(c.s.macl), hex(0x00000002));
    EXPECT_EQ(exec1(c, "dmulu.l r1,r2"), 2);
    EXPECT_EQ(hex(c.s.mach), hex(0x7FFFFFFE));
    EXPECT_EQ(hex(c.s.macl), hex(0x00000002));
    // MACH is seeded here because the 16-bit multiplies and mul.l write only MACL; the last EXPECT
    // checks it is still 0x1234.
    c.s.mach = 0x1234;
    exec1(c, "muls.w r1,r2"); // -2 * -1
    EXPECT_EQ(c.s.macl, 2u);
    exec1(c, "mulu.w r1,r2"); // 0xFFFE * 0xFFFF
    EXPECT_EQ(c.s.macl, 0xFFFD0002u);
    exec1(c, "mul.l r1,r2");
    EXPECT_EQ(c.s.macl, 0x00000002u);
    EXPECT_EQ(c.s.mach, 0x1234u);
}

TEST(Sh2Shifts, RotationsThroughT) {
    test_cpu c;
    // T shows the bit shifted out at each step: rotcl gives 0x00000002 and takes the old top bit
    // into T, rotcr puts it back at the top and moves the low 0 into T, shar keeps the sign and
    // moves out the low 1, and rotr and rotl move bits 0 and 31 out.
    c.s.r[1] = 0x80000001;
    set_t(c, 0);
    exec1(c, "rotcl r1");
    EXPECT_EQ(c.s.r[1], 0x00000002u);
    EXPECT_EQ(c.s.sr & 1, 1u);
    exec1(c, "rotcr r1");
    EXPECT_EQ(c.s.r[1], 0x80000001u);
    EXPECT_EQ(c.s.sr & 1, 0u);
    exec1(c, "shar r1");
    EXPECT_EQ(c.s.r[1], 0xC0000000u);
    EXPECT_EQ(c.s.sr & 1, 1u);
    exec1(c, "rotr r1");
    EXPECT_EQ(c.s.r[1], 0x60000000u);
    EXPECT_EQ(c.s.sr & 1, 0u);
    exec1(c, "rotl r1");
    EXPECT_EQ(c.s.r[1], 0xC0000000u);
    exec1(c, "shlr16 r1");
    EXPECT_EQ(c.s.r[1], 0x0000C000u);
    EXPECT_EQ(c.s.sr & 1, 0u);
}
