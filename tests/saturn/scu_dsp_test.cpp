// The SCU DSP from hand-encoded programs, on its own with a fake bus, and inside the
// machine. Instruction words come from programs/dsp.h, written from the hardware's
// instruction layout; every expected result is worked out by hand from the
// instruction definitions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "saturn/saturn.h"
#include "saturn/scu_dsp.h"
#include "tests/saturn/programs/dsp.h"

namespace {

// Describes one DSP DMA instruction. In the tests below, ram 0-3 names a data RAM bank and 4 the
// program RAM, and add indexes ADD_LONGS, so codes 0-7 step 0 to 64 longs a word. hold and
// count_in_ram default to false, so a four-value initializer such as {false, 4, 1, 1} leaves both
// off.
struct dma_form {
    bool to_bus;
    uint32_t ram, count, add;
    bool hold = false, count_in_ram = false;
};
// Builds the word with dsp_dma and ORs in the two flag bits. With count_in_ram the caller also ORs
// in the register that holds the count, as the count test does with DSP_MC3.
uint32_t dma(const dma_form &f) {
    return dsp_dma(f.to_bus, f.ram, f.count, f.add) | (f.hold ? DSP_DMA_HOLD : 0u) |
           (f.count_in_ram ? DSP_DMA_COUNT_IN_RAM : 0u);
}

// A, P and the ALU hold 48 bits, so a negative expectation is masked before comparing: -84 becomes
// 0xFFFFFFFFFFAC.
constexpr uint64_t MASK48 = 0xFFFFFFFFFFFFull;

// ---- A DSP with a fake bus ---------------------------------------------------------------

struct rig {
    // Value-initialised, so every register, counter and RAM word starts at 0. Cases that expect 0,
    // such as "mvi if z" leaving RX alone, rely on this.
    scu_dsp d{};
    // Addresses never written read back as 0.
    std::unordered_map<uint32_t, uint32_t> mem; // bus words by byte address
    // Every address the DSP read, in order, so a DMA's address steps can be checked one by one.
    std::vector<uint32_t> reads;
    // Address and value of every bus write, in order.
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    // The bus keeps this rig's address as its context, so the static callbacks reach the right
    // maps. A rig is therefore used where it was made and never copied.
    scu_dsp_bus bus{this, read32, write32};

    // Logs the address before the lookup, so a read of an unset address still counts in reads.
    static uint32_t read32(void *ctx, uint32_t a) {
        rig *r = static_cast<rig *>(ctx);
        r->reads.push_back(a);
        auto it = r->mem.find(a);
        return it == r->mem.end() ? 0 : it->second;
    }
    // Logs the write, then stores it, so a later read of the same address returns it.
    static void write32(void *ctx, uint32_t a, uint32_t v) {
        rig *r = static_cast<rig *>(ctx);
        r->writes.push_back({a, v});
        r->mem[a] = v;
    }

    // Port writes take the bus because a step command runs an instruction inside the write itself,
    // as the port test below shows.
    void port(uint32_t reg, uint32_t v) { scu_dsp_write(&d, reg, v, &bus); }
    uint32_t port(uint32_t reg) { return scu_dsp_read(&d, reg); }
    // Through the ports, as the SH-2 loads a program; then the PC at 0.
    void load(const std::vector<uint32_t> &program) {
        // LE with PC bits 0 sets the load address to word 0; each PPD write then fills the next
        // word. The second LE puts the PC back at 0, ready for start.
        port(DSP_PPAF, DSP_PPAF_LE);
        for (uint32_t w : program) port(DSP_PPD, w);
        port(DSP_PPAF, DSP_PPAF_LE);
    }
    // PDA takes the bank in bits 7-6 and the word in bits 5-0: bank 1 word 63 is 0x7F.
    void data(uint32_t bank, uint32_t word, uint32_t v) {
        port(DSP_PDA, bank << 6 | word);
        port(DSP_PDD, v);
    }
    void start() { port(DSP_PPAF, DSP_PPAF_EX); }
    // 10000 cycles covers every program here; the longest, BTM with LOP 100, takes 3 + 3 * 101 + 1
    // = 307 steps.
    void run(int32_t cycles = 10000) { scu_dsp_run(&d, cycles, &bus); }
    // Loads, starts and runs a program to its end.
    void go(const std::vector<uint32_t> &program) {
        load(program);
        start();
        run();
        EXPECT_FALSE(d.running) << "the program ends";
    }
};

// ---- ALU ----------------------------------------------------------------------------------

struct alu_case {
    // One ALU operation: A and P on entry, V before it (V is sticky), and the 48-bit result and
    // the four flags it must leave.
    const char *name;
    uint32_t op;
    uint64_t a, p; // 48 bits
    bool v_before;
    uint64_t want; // ALU result, 48 bits
    bool s, z, c, v;
};

// 32-bit operations keep A bits 47-32 above their result.
const alu_case ALU_CASES[] = {
    {"and keeps ACH, clears C", DSP_AND, 0x1234F0F0F0F0, 0x0000FF00FF00, false, 0x1234F000F000, 1,
     0, 0, 0},
    {"and to zero", DSP_AND, 0x0F0F, 0xF0F0, false, 0, 0, 1, 0, 0},
    {"or", DSP_OR, 0xFFFF00000F00, 0x0000000000F0, false, 0xFFFF00000FF0, 0, 0, 0, 0},
    {"xor sets S", DSP_XOR, 0x80000001, 0x00000001, false, 0x80000000, 1, 0, 0, 0},
    {"xor to zero", DSP_XOR, 0x5A5A5A5A, 0x5A5A5A5A, false, 0, 0, 1, 0, 0},
    {"add overflows", DSP_ADD, 0x7FFFFFFF, 1, false, 0x80000000, 1, 0, 0, 1},
    {"add carries", DSP_ADD, 0xFFFFFFFF, 1, false, 0, 0, 1, 1, 0},
    {"add of two negatives", DSP_ADD, 0x80000000, 0x80000000, false, 0, 0, 1, 1, 1},
    {"add ignores PH", DSP_ADD, 0x123400000002, 0xFFFF00000003, false, 0x123400000005, 0, 0, 0, 0},
    {"V stays set", DSP_ADD, 1, 1, true, 2, 0, 0, 0, 1},
    {"sub", DSP_SUB, 5, 3, false, 2, 0, 0, 0, 0},
    {"sub borrows", DSP_SUB, 3, 5, false, 0xFFFFFFFE, 1, 0, 1, 0},
    {"sub overflows", DSP_SUB, 0x80000000, 1, false, 0x7FFFFFFF, 0, 0, 0, 1},
    {"sub to zero", DSP_SUB, 7, 7, false, 0, 0, 1, 0, 0},
    {"ad2 overflows at bit 47", DSP_AD2, 0x7FFFFFFFFFFF, 1, false, 0x800000000000, 1, 0, 0, 1},
    {"ad2 carries out of bit 47", DSP_AD2, 0xFFFFFFFFFFFF, 1, false, 0, 0, 1, 1, 0},
    {"ad2 carries into bit 32", DSP_AD2, 0x80000000, 0x80000000, false, 0x000100000000, 0, 0, 0, 0},
    {"ad2 of two negatives", DSP_AD2, 0x800000000000, 0x800000000000, false, 0, 0, 1, 1, 1},
    {"sr keeps the sign", DSP_SR, 0x80000003, 0, false, 0xC0000001, 1, 0, 1, 0},
    {"sr", DSP_SR, 2, 0, false, 1, 0, 0, 0, 0},
    {"rr", DSP_RR, 1, 0, false, 0x80000000, 1, 0, 1, 0},
    {"sl", DSP_SL, 0x80000001, 0, false, 2, 0, 0, 1, 0},
    {"sl into the sign", DSP_SL, 0x40000000, 0, false, 0x80000000, 1, 0, 0, 0},
    {"sl keeps ACH", DSP_SL, 0xABCD00000001, 0, false, 0xABCD00000002, 0, 0, 0, 0},
    {"rl", DSP_RL, 0x80000001, 0, false, 3, 0, 0, 1, 0},
    {"rl8", DSP_RL8, 0x12345678, 0, false, 0x34567812, 0, 0, 0, 0},
    {"rl8 carries bit 24", DSP_RL8, 0x01000000, 0, false, 1, 0, 0, 1, 0},
    {"rl8 to zero", DSP_RL8, 0, 0, false, 0, 0, 1, 0, 0},
};

// Makes gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const alu_case &k, std::ostream *os) {
    *os << k.name;
}

class scu_dsp_alu : public testing::TestWithParam<alu_case> {};

TEST_P(scu_dsp_alu, gives_its_result_and_flags) {
    const alu_case &k = GetParam();
    rig r;
    // One word computes the operation and moves its result to A in the same step, then END stops.
    // A and the flags afterwards are this operation's alone.
    r.load({dsp_alu(k.op) | dsp_a_alu(), DSP_END});
    r.start();
    r.d.a = k.a;
    r.d.p = k.p;
    r.d.c = true; // every operation sets C its own way
    // With v_before set, "V stays set" expects V after 1 + 1 although that add does not overflow.
    r.d.v = k.v_before;
    r.run();
    EXPECT_EQ(r.d.alu, k.want);
    EXPECT_EQ(r.d.a, k.want) << "mov alu,a takes this instruction's result";
    EXPECT_EQ(r.d.s, k.s);
    EXPECT_EQ(r.d.z, k.z);
    EXPECT_EQ(r.d.c, k.c);
    EXPECT_EQ(r.d.v, k.v);
    // The flags are read back through PPAF as well, so the port bits must agree with the struct
    // fields.
    const uint32_t flags = r.port(DSP_PPAF);
    EXPECT_EQ(bool(flags & DSP_PPAF_S), k.s);
    EXPECT_EQ(bool(flags & DSP_PPAF_Z), k.z);
    EXPECT_EQ(bool(flags & DSP_PPAF_C), k.c);
    EXPECT_EQ(bool(flags & DSP_PPAF_V), k.v);
}

// Test names must be letters, digits and underscores, so every other character becomes '_': "ad2
// overflows at bit 47" becomes ad2_overflows_at_bit_47.
INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_alu, testing::ValuesIn(ALU_CASES),
                         [](const testing::TestParamInfo<alu_case> &i) {
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// An instruction with no ALU operation but with mov alu,a: A takes the ALU register's held value,
// and Z stays as it was.
TEST(scu_dsp_alu, nop_leaves_the_alu_and_flags_alone) {
    rig r;
    r.load({dsp_a_alu(), DSP_END});
    r.start();
    r.d.alu = 0x123456789ABC;
    r.d.z = true;
    r.run();
    EXPECT_EQ(r.d.a, 0x123456789ABCu);
    EXPECT_TRUE(r.d.z);
}

// ---- Multiplier and accumulator ------------------------------------------------------------

TEST(scu_dsp_multiplier, keeps_48_bits_of_the_signed_product) {
    // Each p is the signed product cut to 48 bits. 0x7FFFFFFF squared is 0x3FFFFFFF00000001, whose
    // low 48 bits are 0xFFFF00000001; 0x80000000 squared is 2^62, whose low 48 bits are 0.
    const struct {
        uint32_t rx, ry;
        uint64_t p;
    } cases[] = {
        {uint32_t(-3), 7, 0xFFFFFFFFFFEB},        // -21
        {0x7FFFFFFF, 0x7FFFFFFF, 0xFFFF00000001}, // 0x3FFFFFFF00000001
        {0x80000000, 0x80000000, 0},              // 2^62
        {0x10000, 0x10000, 0x000100000000},       // 2^32
        {uint32_t(-1), uint32_t(-1), 1},
    };
    for (const auto &k : cases) {
        rig r;
        r.data(0, 0, k.rx);
        r.data(1, 0, k.ry);
        // The first word loads RX from bank 0 and RY from bank 1 without advancing; the second
        // moves their product into P.
        r.go({dsp_x(DSP_M0) | dsp_y(DSP_M1), dsp_p_mul(), DSP_END});
        EXPECT_EQ(r.d.rx, k.rx);
        EXPECT_EQ(r.d.ry, k.ry);
        EXPECT_EQ(r.d.p, k.p) << k.rx << " x " << k.ry;
    }
}

// Both words read with advance. The first loads 3 and 10; the second loads 4 and 11 and multiplies
// in the same step. P is 30, not 44, so the product uses RX and RY as they stood before that
// word's loads.
TEST(scu_dsp_multiplier, takes_rx_and_ry_from_before_the_instruction) {
    rig r;
    for (uint32_t i = 0; i < 2; i++) {
        r.data(0, i, 3 + i);  // 3, 4
        r.data(1, i, 10 + i); // 10, 11
    }
    r.go({dsp_x(DSP_MC0) | dsp_y(DSP_MC1), dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_p_mul(), DSP_END});
    EXPECT_EQ(r.d.p, 30u);
    EXPECT_EQ(r.d.rx, 4u);
    EXPECT_EQ(r.d.ry, 11u);
    EXPECT_EQ(r.d.ct[0], 2);
    EXPECT_EQ(r.d.ct[1], 2);
}

// The usual multiply-accumulate: each AD2 adds the product of the loads two
// instructions back. {2, -3, 5} . {7, 11, -13} = 14 - 33 - 65 = -84.
TEST(scu_dsp_multiplier, accumulates_a_dot_product) {
    rig r;
    const int32_t a[3] = {2, -3, 5}, b[3] = {7, 11, -13};
    for (uint32_t i = 0; i < 3; i++) {
        r.data(0, i, uint32_t(a[i]));
        r.data(1, i, uint32_t(b[i]));
    }
    // Trace: step 0 loads 2 and 7 and clears A. Step 1 gives P = 14 and loads -3 and 11. Step 2
    // gives A = 14, P = -33 and loads 5 and -13. Step 3 gives A = -19 and P = -65. Step 4 gives A
    // = -84, and its mov all,mc2 stores that same step's result.
    r.go({
        dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_a_clr(),
        dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_p_mul(),
        dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_x(DSP_MC0) | dsp_y(DSP_MC1) | dsp_p_mul(),
        dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_p_mul(),
        dsp_alu(DSP_AD2) | dsp_a_alu() | dsp_d1(DSP_ALL, DSP_D_MC2),
        DSP_END,
    });
    EXPECT_EQ(r.d.a, uint64_t(-84) & MASK48);
    EXPECT_EQ(r.d.data[2][0], uint32_t(-84));
    EXPECT_TRUE(r.d.s);
}

// ---- Moves ----------------------------------------------------------------------------------

struct move_case {
    // got packs one or more fields into one number, so a single comparison checks them all.
    const char *name;
    std::vector<uint32_t> program; // END is added
    std::function<uint64_t(const scu_dsp &)> got;
    uint64_t want;
};

// Widens a counter to 64 bits so it can be shifted into a packed value.
uint64_t ct(const scu_dsp &d, int n) {
    return d.ct[n];
}

// Data RAM before every move case: bank b word w holds 0x100 * b + w, except bank 3
// word 0, which holds 0x80000000 (a negative value to sign-extend); CT2 is 63.
void fill_data(rig &r) {
    // Bank 1 word 0 thus holds 0x100, which is what "d1 m1 to rx" expects in RX.
    for (uint32_t b = 0; b < 4; b++)
        for (uint32_t w = 0; w < 64; w++) r.data(b, w, 0x100 * b + w);
    // Written after the loop so it replaces the 0x300 the loop put there.
    r.data(3, 0, 0x80000000);
}

// Values are packed as got builds them. For example, the first case is data[1][0] = 0xFFFFFFFE (-2
// sign-extended) shifted up 8, plus CT1 = 1. "mvi to lop" keeps the low 12 bits of 0x1234, which
// is 0x234.
const move_case MOVE_CASES[] = {
    {"d1 #imm to mc1 writes and advances",
     {dsp_d1_imm(DSP_D_MC1, -2)},
     [](const scu_dsp &d) { return uint64_t(d.data[1][0]) << 8 | ct(d, 1); },
     0xFFFFFFFEull << 8 | 1},
    {"d1 #imm to rx", {dsp_d1_imm(DSP_D_RX, 0x7F)}, [](const scu_dsp &d) { return d.rx; }, 0x7F},
    {"d1 #imm to pl sets PH to the sign",
     {dsp_d1_imm(DSP_D_PL, -1)},
     [](const scu_dsp &d) { return d.p; },
     MASK48},
    {"d1 #imm to ra0", {dsp_d1_imm(DSP_D_RA0, 0x40)}, [](const scu_dsp &d) { return d.ra0; }, 0x40},
    {"d1 #imm to wa0 keeps 25 bits",
     {dsp_d1_imm(DSP_D_WA0, -1)},
     [](const scu_dsp &d) { return d.wa0; },
     0x01FFFFFF},
    {"d1 #imm to lop keeps 12 bits",
     {dsp_d1_imm(DSP_D_LOP, -1)},
     [](const scu_dsp &d) { return d.lop; },
     0xFFF},
    {"d1 #imm to top keeps 8 bits",
     {dsp_d1_imm(DSP_D_TOP, -3)},
     [](const scu_dsp &d) { return d.top; },
     0xFD},
    {"d1 #imm to ct3 keeps 6 bits",
     {dsp_d1_imm(DSP_D_CT0 + 3, 0x7F)},
     [](const scu_dsp &d) { return ct(d, 3); },
     63},
    {"d1 m1 to rx does not advance",
     {dsp_d1(DSP_M1, DSP_D_RX)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 8 | ct(d, 1); },
     0x100ull << 8},
    {"d1 mc3 to mc0 advances both",
     {dsp_d1(DSP_MC3, DSP_D_MC0)},
     [](const scu_dsp &d) { return uint64_t(d.data[0][0]) << 16 | ct(d, 3) << 8 | ct(d, 0); },
     0x80000000ull << 16 | 1 << 8 | 1},
    {"d1 all and alh",
     {dsp_d1(DSP_ALL, DSP_D_RX), dsp_d1(DSP_ALH, DSP_D_PL)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 32 | uint32_t(d.p); },
     0x9ABCDEF0'56789ABCull},
    {"mvi to mc2 at the last word wraps its CT",
     {dsp_mvi(DSP_D_MC2, 0xFFFFFF)},
     [](const scu_dsp &d) { return uint64_t(d.data[2][63]) << 8 | ct(d, 2); },
     0xFFFFFFull << 8},
    {"mvi to rx sign-extends 25 bits",
     {dsp_mvi(DSP_D_RX, -0x1000000)},
     [](const scu_dsp &d) { return d.rx; },
     0xFF000000},
    {"mvi to pl",
     {dsp_mvi(DSP_D_PL, -5)},
     [](const scu_dsp &d) { return d.p; },
     uint64_t(-5) & MASK48},
    {"mvi to ra0",
     {dsp_mvi(DSP_D_RA0, 0x123456)},
     [](const scu_dsp &d) { return d.ra0; },
     0x123456},
    {"mvi to wa0", {dsp_mvi(DSP_D_WA0, -1)}, [](const scu_dsp &d) { return d.wa0; }, 0x01FFFFFF},
    {"mvi to lop", {dsp_mvi(DSP_D_LOP, 0x1234)}, [](const scu_dsp &d) { return d.lop; }, 0x234},
    {"mvi if z, z clear, writes nothing",
     {dsp_mvi_if(DSP_D_RX, DSP_Z, 5)},
     [](const scu_dsp &d) { return d.rx; },
     0},
    {"mvi if nz sign-extends 19 bits",
     {dsp_mvi_if(DSP_D_RX, DSP_NZ, -0x40000)},
     [](const scu_dsp &d) { return d.rx; },
     0xFFFC0000},
    {"x bus: m0 to x and p, p sign-extended",
     {dsp_x(DSP_M3) | dsp_p(DSP_M3)},
     [](const scu_dsp &d) { return uint64_t(d.rx) ^ d.p; },
     0x80000000ull ^ 0xFFFF80000000ull},
    {"y bus: mc1 to y and a, read once, advanced once",
     {dsp_y(DSP_MC1) | dsp_a(DSP_MC1)},
     [](const scu_dsp &d) { return uint64_t(d.ry) << 32 | d.a << 8 | ct(d, 1); },
     0x100ull << 32 | 0x100 << 8 | 1},
    {"x and y read the same bank, advanced once",
     {dsp_x(DSP_MC0) | dsp_y(DSP_MC0)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 8 | ct(d, 0); },
     1},
    {"clr a", {dsp_a(DSP_M1), dsp_a_clr()}, [](const scu_dsp &d) { return d.a; }, 0},
    {"a move to ct0 wins over a read's advance",
     {dsp_x(DSP_MC0) | dsp_d1_imm(DSP_D_CT0, 9)},
     [](const scu_dsp &d) { return ct(d, 0); },
     9},
    {"ct2 wraps from 63 to 0", {dsp_y(DSP_MC2)}, [](const scu_dsp &d) { return ct(d, 2); }, 0},
};

void PrintTo(const move_case &k, std::ostream *os) {
    *os << k.name;
}

class scu_dsp_move : public testing::TestWithParam<move_case> {};

// Each case runs on fill_data's RAM, with END appended to its words.
TEST_P(scu_dsp_move, writes_its_destination) {
    const move_case &k = GetParam();
    rig r;
    fill_data(r);
    std::vector<uint32_t> p = k.program;
    p.push_back(DSP_END);
    r.load(p);
    r.start();
    // Lets the MC2 cases check the wrap from word 63: one advancing read leaves CT2 at 0.
    r.d.ct[2] = 63;
    r.d.alu = 0x56789ABCDEF0; // ALL = 9ABCDEF0, ALH = 56789ABC
    r.run();
    EXPECT_EQ(k.got(r.d), k.want);
}

// The same renaming as the ALU suite, for the move-case names.
INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_move, testing::ValuesIn(MOVE_CASES),
                         [](const testing::TestParamInfo<move_case> &i) {
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

// 0x7F is bank 1, word 63. The second PDD write lands in bank 2 word 0, and reads through PDD
// follow the same path.
TEST(scu_dsp_ports, data_ram_address_advances_across_banks) {
    rig r;
    r.port(DSP_PDA, 0x7F); // bank 1, word 63
    r.port(DSP_PDD, 0x11);
    r.port(DSP_PDD, 0x22);
    EXPECT_EQ(r.d.data[1][63], 0x11u);
    EXPECT_EQ(r.d.data[2][0], 0x22u);
    r.port(DSP_PDA, 0x7F);
    EXPECT_EQ(r.port(DSP_PDD), 0x11u);
    EXPECT_EQ(r.port(DSP_PDD), 0x22u);
    EXPECT_EQ(r.port(DSP_PDA), 0u) << "write-only";
}

// ---- Jumps and loops -----------------------------------------------------------------------

struct cond_case {
    // t0 is no DSP field: the test turns it into a pending DMA count.
    uint32_t cond;
    bool z, s, c, t0;
    bool taken;
};

// Each condition appears with flags that make it true and flags that make it false. ZS is taken
// when Z or S is set; NZS only when both are clear, so {DSP_NZS, 0, 0, 1, 1} is taken.
const cond_case COND_CASES[] = {
    {DSP_Z, 1, 0, 0, 0, true},    {DSP_Z, 0, 1, 1, 1, false},  {DSP_NZ, 1, 0, 0, 0, false},
    {DSP_NZ, 0, 1, 1, 1, true},   {DSP_S, 0, 1, 0, 0, true},   {DSP_S, 1, 0, 1, 1, false},
    {DSP_NS, 0, 1, 0, 0, false},  {DSP_NS, 1, 0, 1, 1, true},  {DSP_ZS, 1, 0, 0, 0, true},
    {DSP_ZS, 0, 1, 0, 0, true},   {DSP_ZS, 0, 0, 1, 1, false}, {DSP_NZS, 1, 0, 0, 0, false},
    {DSP_NZS, 0, 1, 0, 0, false}, {DSP_NZS, 0, 0, 1, 1, true}, {DSP_C, 0, 0, 1, 0, true},
    {DSP_C, 1, 1, 0, 1, false},   {DSP_NC, 0, 0, 1, 0, false}, {DSP_NC, 1, 1, 0, 1, true},
    {DSP_T0, 0, 0, 0, 1, true},   {DSP_T0, 1, 1, 1, 0, false}, {DSP_NT0, 0, 0, 0, 1, false},
    {DSP_NT0, 1, 1, 1, 0, true},
};

// Prints the four flags as digits after the condition code, e.g. "with Z S C T0 0101".
void PrintTo(const cond_case &k, std::ostream *os) {
    *os << "condition " << std::hex << k.cond << " with Z S C T0 " << k.z << k.s << k.c << k.t0;
}

class scu_dsp_jump : public testing::TestWithParam<cond_case> {};

// 0: jmp cond,4   1: (delay slot) pl = 5   2: rx = 1   3: end   4: rx = 2   5: end
TEST_P(scu_dsp_jump, follows_its_condition_after_the_delay_slot) {
    const cond_case &k = GetParam();
    rig r;
    r.load({dsp_jmp_if(k.cond, 4), dsp_d1_imm(DSP_D_PL, 5), dsp_d1_imm(DSP_D_RX, 1), DSP_END,
            dsp_d1_imm(DSP_D_RX, 2), DSP_END});
    r.start();
    r.d.z = k.z;
    r.d.s = k.s;
    r.d.c = k.c;
    // T0 reads as set while dma_left is nonzero, so 100 holds it on for this short run.
    r.d.dma_left = k.t0 ? 100 : 0;
    r.run();
    EXPECT_EQ(r.d.rx, k.taken ? 2u : 1u) << std::hex << k.cond;
    EXPECT_EQ(r.d.p, 5u) << "the delay slot ran";
}

// No name generator, so these cases are named by their index.
INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_jump, testing::ValuesIn(COND_CASES));

// Steps are 4: the jump, its slot, the word at 4, and the END at 5. After the END, PPAF's low byte
// shows PC 6.
TEST(scu_dsp_jump, unconditional_and_mvi_to_pc_run_their_delay_slot) {
    for (uint32_t first : {dsp_jmp(4), dsp_mvi(DSP_D_PC, 4)}) {
        rig r;
        r.go({first, dsp_d1_imm(DSP_D_PL, 7), dsp_d1_imm(DSP_D_RX, 1), DSP_END,
              dsp_d1_imm(DSP_D_RX, 2), DSP_END});
        EXPECT_EQ(r.d.rx, 2u);
        EXPECT_EQ(r.d.p, 7u) << "the delay slot ran";
        EXPECT_EQ(r.d.last_pc, 5);
        EXPECT_EQ(r.d.steps, 4u);
        EXPECT_EQ(r.port(DSP_PPAF) & 0xFF, 6u) << "PC after the END";
    }
}

// BTM: the body (A += 1) and the delay slot (a read that advances CT0) run LOP + 1
// times. LPS: the next instruction (A += 1) runs LOP + 1 times.
TEST(scu_dsp_loop, btm_and_lps_run_lop_plus_one_times) {
    // BTM takes 3 set-up steps, then ADD, BTM and the slot per pass, then END: with lop 3, that is
    // 3 + 12 + 1 = 16. CT0 wraps at 64, so lop 100 leaves (101 & 63) = 37. LPS counts LOP, PL and
    // LPS, the repeated ADD, and END.
    for (int lop : {0, 3, 100}) {
        rig r;
        // TOP 3 is the ADD's address. PL 1 with A cleared makes each pass add exactly 1.
        r.go({dsp_d1_imm(DSP_D_LOP, lop), dsp_d1_imm(DSP_D_TOP, 3),
              dsp_d1_imm(DSP_D_PL, 1) | dsp_a_clr(), dsp_alu(DSP_ADD) | dsp_a_alu(), DSP_BTM,
              dsp_y(DSP_MC0), DSP_END});
        EXPECT_EQ(r.d.a, uint64_t(lop + 1)) << "btm, lop " << lop;
        EXPECT_EQ(r.d.ct[0], (lop + 1) & 63) << "btm's delay slot, lop " << lop;
        EXPECT_EQ(r.d.lop, 0);
        EXPECT_EQ(r.d.steps, uint64_t(3 + 3 * (lop + 1) + 1));

        rig l;
        l.go({dsp_d1_imm(DSP_D_LOP, lop), dsp_d1_imm(DSP_D_PL, 1) | dsp_a_clr(), DSP_LPS,
              dsp_alu(DSP_ADD) | dsp_a_alu(), DSP_END});
        EXPECT_EQ(l.d.a, uint64_t(lop + 1)) << "lps, lop " << lop;
        EXPECT_EQ(l.d.lop, 0);
        EXPECT_EQ(l.d.steps, uint64_t(3 + (lop + 1) + 1));
    }
}

// ---- DMA ------------------------------------------------------------------------------------

constexpr uint32_t ADD_LONGS[8] = {0, 1, 2, 4, 8, 16, 32, 64};

struct dma_case {
    dma_form f;
};

// 2 directions x 8 add codes x held or not = 32 cases, each copying 4 words. Reads go into bank 1
// and writes come from bank 2.
std::vector<dma_case> dma_cases() {
    std::vector<dma_case> v;
    for (int to_bus = 0; to_bus < 2; to_bus++)
        for (uint32_t add = 0; add < 8; add++)
            for (int hold = 0; hold < 2; hold++)
                v.push_back({{bool(to_bus), to_bus ? 2u : 1u, 4, add, bool(hold)}});
    return v;
}

void PrintTo(const dma_case &k, std::ostream *os) {
    *os << (k.f.to_bus ? "to the bus" : "from the bus") << ", add code " << k.f.add
        << (k.f.hold ? ", held" : "");
}

class scu_dsp_dma : public testing::TestWithParam<dma_case> {};

// Bus words at 0x1000 (reads) hold 0xB0000000 + byte address; data RAM bank 2 holds
// 0xA0 + word (writes to 0x2000).
TEST_P(scu_dsp_dma, copies_with_its_address_add) {
    const dma_form &f = GetParam().f;
    rig r;
    for (uint32_t a = 0x1000; a < 0x1800; a += 4) r.mem[a] = 0xB0000000u + a;
    for (uint32_t w = 0; w < 4; w++) r.data(2, w, 0xA0 + w);
    // RA0 and WA0 hold long-word addresses, so the byte addresses are divided by 4.
    r.go({dsp_mvi(DSP_D_RA0, 0x1000 / 4), dsp_mvi(DSP_D_WA0, 0x2000 / 4), dma(f), DSP_END});
    // Bytes between words: add code 3 is 4 longs, so 16 bytes, and reads hit 0x1000, 0x1010,
    // 0x1020 and 0x1030. Add code 0 hits one address four times.
    const uint32_t base = f.to_bus ? 0x2000 : 0x1000, step = 4 * ADD_LONGS[f.add];
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t at = base + k * step;
        if (f.to_bus) {
            ASSERT_EQ(r.writes.size(), 4u);
            EXPECT_EQ(r.writes[k].first, at);
            EXPECT_EQ(r.writes[k].second, 0xA0 + k);
        } else {
            ASSERT_EQ(r.reads.size(), 4u);
            EXPECT_EQ(r.reads[k], at);
            EXPECT_EQ(r.d.data[1][k], 0xB0000000u + at);
        }
    }
    EXPECT_EQ(r.d.ct[f.to_bus ? 2 : 1], 4) << "the data RAM side advances per word";
    const uint32_t reg = f.to_bus ? r.d.wa0 : r.d.ra0;
    // Held, the register keeps its start. Otherwise it has moved four steps: code 3 reading gives
    // (0x1000 + 64) / 4 = 0x410.
    EXPECT_EQ(reg, f.hold ? base / 4 : (base + 4 * step) / 4);
    // The address register the DMA did not use keeps its value.
    EXPECT_EQ(f.to_bus ? r.d.ra0 : r.d.wa0, (f.to_bus ? 0x1000u : 0x2000u) / 4);
}

// Names such as to_bus_add16_hold.
INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_dma, testing::ValuesIn(dma_cases()),
                         [](const testing::TestParamInfo<dma_case> &i) {
                             const dma_form &f = i.param.f;
                             return std::string(f.to_bus ? "to_bus" : "from_bus") + "_add" +
                                    std::to_string(ADD_LONGS[f.add]) + (f.hold ? "_hold" : "");
                         });

TEST(scu_dsp_dma, count_from_data_ram_and_into_program_ram) {
    rig r;
    r.data(3, 0, 0x103); // bits 7-0: 3 words
    r.mem[0x100] = 0x11;
    r.mem[0x104] = 0x22;
    r.mem[0x108] = 0x33;
    r.mem[0x200] = DSP_END;
    r.mem[0x204] = 0x12345678;
    // The first DMA takes its count from MC3 (3 words into bank 0), and that read advances CT3.
    // The second copies 2 words from 0x200 into program words 0 and 1, which have already run, so
    // the program still reaches its own END at word 4.
    r.go({dsp_mvi(DSP_D_RA0, 0x100 / 4), dma({false, 0, 0, 1, false, true}) | DSP_MC3,
          dsp_mvi(DSP_D_RA0, 0x200 / 4), dma({false, 4, 2, 1}), DSP_END});
    EXPECT_EQ(r.d.data[0][0], 0x11u);
    EXPECT_EQ(r.d.data[0][2], 0x33u);
    EXPECT_EQ(r.d.data[0][3], 0u);
    EXPECT_EQ(r.d.ct[3], 1) << "mc3 holds the count";
    EXPECT_EQ(r.d.program[0], DSP_END);
    EXPECT_EQ(r.d.program[1], 0x12345678u);
    char text[64];
    // The word the DMA wrote reads back as an END instruction.
    scu_dsp_disasm(r.d.program[0], text, sizeof text);
    EXPECT_STREQ(text, "end");
}

// The DMA at word 0 replaces itself with "mov m0,y  mov #9,rx": the new word runs
// only when the program comes back to it.
TEST(scu_dsp_dma, a_dma_over_its_own_word_runs_only_itself) {
    rig r;
    const uint32_t next = dsp_y(DSP_M0) | dsp_d1_imm(DSP_D_RX, 9);
    r.mem[0] = next;
    // One word from bus address 0 goes over program word 0, the DMA itself. The steps are 2, the
    // DMA and the END, and RX stays 0 because the new word never runs.
    r.go({dma({false, 4, 1, 1}), DSP_END});
    EXPECT_EQ(r.d.program[0], next);
    EXPECT_EQ(r.d.rx, 0u);
    EXPECT_EQ(r.d.steps, 2u);
}

TEST(scu_dsp_dma, count_zero_copies_nothing) {
    rig r;
    // Nothing is read, T0 is never set and the jump falls through. The steps are 4: DMA, jmp, its
    // nop slot, END.
    r.go({dma({false, 0, 0, 1}), dsp_jmp_if(DSP_T0, 0), DSP_NOP, DSP_END});
    EXPECT_TRUE(r.reads.empty());
    EXPECT_EQ(r.d.steps, 4u) << "T0 was never set";
}

// T0 is set for one cycle per word: after a 4-word copy, "jmp t0,2" with its slot
// loops while the four instructions after the DMA run, and falls through at the fifth.
TEST(scu_dsp_dma, t0_lasts_one_cycle_per_word) {
    rig r;
    r.go(
        {dsp_mvi(DSP_D_RA0, 0x40), dma({false, 0, 4, 1}), dsp_jmp_if(DSP_T0, 2), DSP_NOP, DSP_END});
    EXPECT_EQ(r.d.steps, 2u + 2 * 3 + 1);
    EXPECT_EQ(r.port(DSP_PPAF) & DSP_PPAF_T0, 0u);
}

// A second DMA waits for the first: 1 + 4 waiting + 1 cycles before the END.
TEST(scu_dsp_dma, a_dma_waits_for_the_one_in_progress) {
    rig r;
    r.load({dma({false, 0, 4, 1}), dma({false, 1, 2, 1}), DSP_END});
    r.start();
    // One cycle issues the first DMA, and T0 turns on.
    r.run(1);
    EXPECT_EQ(r.port(DSP_PPAF) & DSP_PPAF_T0, DSP_PPAF_T0);
    // Four more cycles, one per word of the first copy, while the second DMA waits at PC 1.
    r.run(4);
    EXPECT_TRUE(r.d.running);
    EXPECT_EQ(r.d.pc, 1) << "still waiting";
    r.run(1);
    EXPECT_EQ(r.d.pc, 2);
    r.run(1);
    EXPECT_FALSE(r.d.running);
    // 4 words from the first copy and 2 from the second.
    EXPECT_EQ(r.reads.size(), 6u);
}

// ---- Ending, ports ---------------------------------------------------------------------------

TEST(scu_dsp_end, end_sets_the_flag_and_endi_also_interrupts) {
    // END sets E and clears EX. ENDI does the same, and also raises the end interrupt and adds to
    // end_interrupts.
    for (uint32_t last : {DSP_END, DSP_ENDI}) {
        rig r;
        r.go({dsp_d1_imm(DSP_D_RX, 1), last});
        const uint32_t ppaf = r.port(DSP_PPAF);
        EXPECT_EQ(ppaf & (DSP_PPAF_EX | DSP_PPAF_E), DSP_PPAF_E);
        EXPECT_EQ(r.d.end_interrupt, last == DSP_ENDI);
        EXPECT_EQ(r.d.end_interrupts, last == DSP_ENDI ? 1u : 0u);
        EXPECT_EQ(ppaf & DSP_PPAF_E, DSP_PPAF_E) << "reading does not clear it";
        // LE with EX reloads PC 0 and starts, which clears E.
        r.port(DSP_PPAF, DSP_PPAF_LE | DSP_PPAF_EX);
        EXPECT_EQ(r.port(DSP_PPAF) & (DSP_PPAF_EX | DSP_PPAF_E), DSP_PPAF_EX)
            << "a start clears it";
    }
}

TEST(scu_dsp_ports, load_start_step_pause_and_stop) {
    rig r;
    // LE with PC bits 2 loads from word 2. The four words fill 2 to 5, leaving the load PC at 6.
    r.port(DSP_PPAF, DSP_PPAF_LE | 2);
    r.port(DSP_PPD, dsp_d1_imm(DSP_D_RX, 1));
    r.port(DSP_PPD, dsp_d1_imm(DSP_D_RX, 2));
    r.port(DSP_PPD, dsp_jmp(3));
    r.port(DSP_PPD, DSP_NOP);
    EXPECT_EQ(r.port(DSP_PPAF) & 0xFF, 6u) << "the PC advances per word";
    EXPECT_EQ(r.d.program[4], dsp_jmp(3));
    // Resets the PC to 2 without writing a word, so the step below runs word 2.
    r.port(DSP_PPAF, DSP_PPAF_LE | 2);
    // ES runs exactly one instruction inside the port write, and the DSP stays stopped.
    r.port(DSP_PPAF, DSP_PPAF_ES);
    EXPECT_EQ(r.d.rx, 1u) << "one step";
    EXPECT_FALSE(r.d.running);
    // Starts at word 3. Only this start is counted in programs_started; the step before it is not.
    r.port(DSP_PPAF, DSP_PPAF_EX);
    EXPECT_EQ(r.port(DSP_PPAF) & DSP_PPAF_EX, DSP_PPAF_EX);
    EXPECT_EQ(r.d.programs_started, 1u);
    r.port(DSP_PPAF, DSP_PPAF_EP);
    r.run(10);
    EXPECT_EQ(r.d.rx, 1u) << "paused";
    // Resume: word 3 sets RX to 2, then jmp 3 and its nop slot repeat forever.
    r.port(DSP_PPAF, DSP_PPAF_PR);
    r.run(10);
    EXPECT_EQ(r.d.rx, 2u);
    EXPECT_TRUE(r.d.running) << "jmp 3 loops";
    // Writing 0 clears EX. The run after it adds no steps.
    r.port(DSP_PPAF, 0);
    EXPECT_EQ(r.port(DSP_PPAF) & DSP_PPAF_EX, 0u) << "stopped";
    const uint64_t steps = r.d.steps;
    r.run(10);
    EXPECT_EQ(r.d.steps, steps);
}

TEST(scu_dsp_disasm, reads_the_parts_of_a_word) {
    // Parts print in a fixed order: ALU, X bus, P, Y bus, A, then the D1 move. A word that decodes
    // to no instruction prints as ".long".
    const struct {
        uint32_t w;
        const char *text;
    } cases[] = {
        {DSP_NOP, "nop"},
        {dsp_alu(DSP_AD2) | dsp_x(DSP_MC0) | dsp_p_mul() | dsp_y(DSP_MC1) | dsp_a_alu() |
             dsp_d1(DSP_ALL, DSP_D_MC2),
         "ad2  mov mc0,x  mov mul,p  mov mc1,y  mov alu,a  mov all,mc2"},
        {dsp_alu(DSP_RL8) | dsp_p(DSP_M3) | dsp_a_clr() | dsp_d1_imm(DSP_D_CT0 + 1, -3),
         "rl8  mov m3,p  clr a  mov #-3,ct1"},
        {dsp_mvi(DSP_D_RA0, -0x1000), "mvi #-0x1000,ra0"},
        {dsp_mvi_if(DSP_D_PC, DSP_NZS, 0x12), "mvi #0x12,pc,nzs"},
        {dma({false, 1, 8, 1}), "dma1 d0,mc1,#8"},
        {dma({true, 3, 2, 7, true, true}), "dmah64 mc3,d0,m2"},
        {dsp_jmp_if(DSP_T0, 0x42), "jmp t0,0x42"},
        {dsp_jmp(0xFF), "jmp 0xFF"},
        {DSP_BTM, "btm"},
        {DSP_LPS, "lps"},
        {DSP_ENDI, "endi"},
        {0x40000000, ".long 0x40000000"},
    };
    for (const auto &k : cases) {
        // Large enough for the longest line here, an ALU operation with all five moves.
        char text[160];
        scu_dsp_disasm(k.w, text, sizeof text);
        EXPECT_STREQ(text, k.text) << std::hex << k.w;
    }
}

// ---- In the machine ---------------------------------------------------------------------------

struct machine {
    saturn *m = saturn_create();
    machine() {
        m->master.sr = 0xF0; // nothing taken: the processors stay out of the way
        m->master.sleeping = 1;
    }
    ~machine() { saturn_destroy(m); }
    // The DSP's ports sit at 0x25FE0000 plus the register offset, reached through the master's bus
    // as a program would.
    void port(uint32_t reg, uint32_t v) { bus_write(&m->master, 0x25FE0000 + reg, v, 4); }
    uint32_t port(uint32_t reg) { return bus_read(&m->master, 0x25FE0000 + reg, 4); }
    void load(const std::vector<uint32_t> &program) {
        port(DSP_PPAF, DSP_PPAF_LE);
        for (uint32_t w : program) port(DSP_PPD, w);
        // LE with EX resets the PC to 0 and starts at once, so the next frame runs the program.
        port(DSP_PPAF, DSP_PPAF_LE | DSP_PPAF_EX);
    }
};

// The DSP gets half the processors' cycles: 1706 / 2 a line at 60 Hz in 320 mode.
TEST(scu_dsp_machine, runs_half_the_processors_cycles_each_line) {
    machine k;
    // jmp 0 with its nop slot never ends, so the frame's step count is the DSP's whole cycle
    // budget.
    k.load({dsp_jmp(0), DSP_NOP});
    saturn_run_frame(k.m);
    EXPECT_EQ(k.m->scu.dsp.steps, uint64_t(LINES_60HZ) * 1706 / 2);
    EXPECT_EQ(k.port(DSP_PPAF) & DSP_PPAF_EX, DSP_PPAF_EX);
}

// 2 + 4096 x 3 + 1 cycles: the loop runs over 14 lines and ends with its interrupt,
// which the SCU raises (IST bit 5) and the DMA to work RAM shows.
TEST(scu_dsp_machine, a_program_runs_across_lines_and_ends_with_its_interrupt) {
    machine k;
    // Puts 0xCAFEF00D in bank 0 word 0 for the final DMA to write out.
    k.port(DSP_PDA, 0);
    k.port(DSP_PDD, 0xCAFEF00D);
    // LOP = -1 keeps 12 bits, 4095, so the BTM body (ADD, BTM, NOP, with TOP 2 the ADD) runs 4096
    // times. Then come mvi WA0, the CT0 reset, the DMA and ENDI: 4 more steps.
    k.load({dsp_d1_imm(DSP_D_LOP, -1), dsp_d1_imm(DSP_D_TOP, 2), dsp_alu(DSP_ADD), DSP_BTM, DSP_NOP,
            dsp_mvi(DSP_D_WA0, 0x06000100 / 4), dsp_d1_imm(DSP_D_CT0, 0), dma({true, 0, 1, 1}),
            DSP_ENDI});
    // IST bit 5 is clear before the frame and set after it, so ENDI is what raised it.
    EXPECT_EQ(k.m->scu.ist & (1u << 5), 0u);
    saturn_run_frame(k.m);
    EXPECT_EQ(k.m->scu.dsp.steps, 2u + 4096 * 3 + 4);
    EXPECT_EQ(k.port(DSP_PPAF) & (DSP_PPAF_EX | DSP_PPAF_E), DSP_PPAF_E);
    EXPECT_EQ(k.m->scu.ist & (1u << 5), 1u << 5);
    EXPECT_EQ(bus_read(&k.m->master, 0x06000100, 4), 0xCAFEF00Du);
}

// A program's DMA onto the DSP's own control port changes nothing.
TEST(scu_dsp_machine, its_own_dma_onto_its_ports_changes_nothing) {
    machine k;
    k.port(DSP_PDA, 0);
    k.port(DSP_PDD, 0); // a stop, if it were taken
    // WA0 points the write at the DSP's own control port, with add code 0. jmp 2 with its nop slot
    // then loops, so the program stays running if the write is ignored.
    k.load({dsp_mvi(DSP_D_WA0, 0x25FE0080 / 4), dma({true, 0, 1, 0}), dsp_jmp(2), DSP_NOP});
    saturn_run_frame(k.m);
    // EX still set after the frame: the written 0 did not stop the DSP.
    EXPECT_EQ(k.port(DSP_PPAF) & DSP_PPAF_EX, DSP_PPAF_EX);
}

} // namespace
