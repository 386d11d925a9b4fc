// The SCU DSP from hand-encoded programs, on its own with a fake bus, and inside the
// machine. Instruction words are built here from the instruction layout; every
// expected result is worked out from the instruction definitions, by hand.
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

namespace {

// ---- Encoding --------------------------------------------------------------------------

// Sources (X, Y, D1 buses) and destinations (D1 moves, MVI).
enum : uint32_t { M0, M1, M2, M3, MC0, MC1, MC2, MC3, ALL = 9, ALH = 10 };
enum : uint32_t { D_MC0, D_MC1, D_MC2, D_MC3, D_RX, D_PL, D_RA0, D_WA0 };
enum : uint32_t { D_LOP = 10, D_TOP = 11, D_CT0 = 12, D_PC = 12 };
// ALU codes.
enum : uint32_t { AND = 1, OR, XOR, ADD, SUB, AD2, SR = 8, RR, SL, RL, RL8 = 15 };
// Conditions.
enum : uint32_t { NZ = 0x01, NS = 0x02, NZS = 0x03, NC = 0x04, NT0 = 0x08 };
enum : uint32_t { Z = 0x21, S = 0x22, ZS = 0x23, C = 0x24, T0 = 0x28 };

constexpr uint32_t NOP = 0, BTM = 0xE0000000, LPS = 0xE8000000;
constexpr uint32_t END = 0xF0000000, ENDI = 0xF8000000;

uint32_t alu(uint32_t op) {
    return op << 26;
}
uint32_t x_load(uint32_t s) {
    return 1u << 25 | s << 20;
}
uint32_t p_mul() {
    return 2u << 23;
}
uint32_t p_load(uint32_t s) {
    return 3u << 23 | s << 20;
}
uint32_t y_load(uint32_t s) {
    return 1u << 19 | s << 14;
}
uint32_t a_clr() {
    return 1u << 17;
}
uint32_t a_alu() {
    return 2u << 17;
}
uint32_t a_load(uint32_t s) {
    return 3u << 17 | s << 14;
}
uint32_t d1_imm(uint32_t d, int imm) {
    return 1u << 12 | d << 8 | (uint32_t(imm) & 0xFF);
}
uint32_t d1_mov(uint32_t s, uint32_t d) {
    return 3u << 12 | d << 8 | s;
}
uint32_t mvi(uint32_t d, int32_t imm) {
    return 2u << 30 | d << 26 | (uint32_t(imm) & 0x1FFFFFF);
}
uint32_t mvi_if(uint32_t d, uint32_t cond, int32_t imm) {
    return 2u << 30 | d << 26 | 1u << 25 | cond << 19 | (uint32_t(imm) & 0x7FFFF);
}
struct dma_form {
    bool to_bus;
    uint32_t ram, count, add;
    bool hold = false, count_in_ram = false;
};
uint32_t dma(const dma_form &f) {
    return 0xC0000000u | f.add << 15 | uint32_t(f.hold) << 14 | uint32_t(f.to_bus) << 13 |
           uint32_t(f.count_in_ram) << 12 | f.ram << 8 | f.count;
}
uint32_t jmp(uint32_t to) {
    return 0xD0000000u | to;
}
uint32_t jmp_if(uint32_t cond, uint32_t to) {
    return 0xD2000000u | cond << 19 | to;
}

constexpr uint32_t PPAF = 0x80, PPD = 0x84, PDA = 0x88, PDD = 0x8C;
constexpr uint32_t LE = 1u << 15, EX = 1u << 16, ES = 1u << 17, E = 1u << 18;
constexpr uint32_t FLAG_V = 1u << 19, FLAG_C = 1u << 20, FLAG_Z = 1u << 21, FLAG_S = 1u << 22;
constexpr uint32_t FLAG_T0 = 1u << 23, EP = 1u << 25, PR = 1u << 26;
constexpr uint64_t MASK48 = 0xFFFFFFFFFFFFull;

// ---- A DSP with a fake bus ---------------------------------------------------------------

struct rig {
    scu_dsp d{};
    std::unordered_map<uint32_t, uint32_t> mem; // bus words by byte address
    std::vector<uint32_t> reads;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    scu_dsp_bus bus{this, read32, write32};

    static uint32_t read32(void *ctx, uint32_t a) {
        rig *r = static_cast<rig *>(ctx);
        r->reads.push_back(a);
        auto it = r->mem.find(a);
        return it == r->mem.end() ? 0 : it->second;
    }
    static void write32(void *ctx, uint32_t a, uint32_t v) {
        rig *r = static_cast<rig *>(ctx);
        r->writes.push_back({a, v});
        r->mem[a] = v;
    }

    void port(uint32_t reg, uint32_t v) { scu_dsp_write(&d, reg, v, &bus); }
    uint32_t port(uint32_t reg) { return scu_dsp_read(&d, reg); }
    // Through the ports, as the SH-2 loads a program; then the PC at 0.
    void load(const std::vector<uint32_t> &program) {
        port(PPAF, LE);
        for (uint32_t w : program) port(PPD, w);
        port(PPAF, LE);
    }
    void data(uint32_t bank, uint32_t word, uint32_t v) {
        port(PDA, bank << 6 | word);
        port(PDD, v);
    }
    void start() { port(PPAF, EX); }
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
    const char *name;
    uint32_t op;
    uint64_t a, p; // 48 bits
    bool v_before;
    uint64_t want; // ALU result, 48 bits
    bool s, z, c, v;
};

// 32-bit operations keep A bits 47-32 above their result.
const alu_case ALU_CASES[] = {
    {"and keeps ACH, clears C", AND, 0x1234F0F0F0F0, 0x0000FF00FF00, false, 0x1234F000F000, 1, 0, 0,
     0},
    {"and to zero", AND, 0x0F0F, 0xF0F0, false, 0, 0, 1, 0, 0},
    {"or", OR, 0xFFFF00000F00, 0x0000000000F0, false, 0xFFFF00000FF0, 0, 0, 0, 0},
    {"xor sets S", XOR, 0x80000001, 0x00000001, false, 0x80000000, 1, 0, 0, 0},
    {"xor to zero", XOR, 0x5A5A5A5A, 0x5A5A5A5A, false, 0, 0, 1, 0, 0},
    {"add overflows", ADD, 0x7FFFFFFF, 1, false, 0x80000000, 1, 0, 0, 1},
    {"add carries", ADD, 0xFFFFFFFF, 1, false, 0, 0, 1, 1, 0},
    {"add of two negatives", ADD, 0x80000000, 0x80000000, false, 0, 0, 1, 1, 1},
    {"add ignores PH", ADD, 0x123400000002, 0xFFFF00000003, false, 0x123400000005, 0, 0, 0, 0},
    {"V stays set", ADD, 1, 1, true, 2, 0, 0, 0, 1},
    {"sub", SUB, 5, 3, false, 2, 0, 0, 0, 0},
    {"sub borrows", SUB, 3, 5, false, 0xFFFFFFFE, 1, 0, 1, 0},
    {"sub overflows", SUB, 0x80000000, 1, false, 0x7FFFFFFF, 0, 0, 0, 1},
    {"sub to zero", SUB, 7, 7, false, 0, 0, 1, 0, 0},
    {"ad2 overflows at bit 47", AD2, 0x7FFFFFFFFFFF, 1, false, 0x800000000000, 1, 0, 0, 1},
    {"ad2 carries out of bit 47", AD2, 0xFFFFFFFFFFFF, 1, false, 0, 0, 1, 1, 0},
    {"ad2 carries into bit 32", AD2, 0x80000000, 0x80000000, false, 0x000100000000, 0, 0, 0, 0},
    {"ad2 of two negatives", AD2, 0x800000000000, 0x800000000000, false, 0, 0, 1, 1, 1},
    {"sr keeps the sign", SR, 0x80000003, 0, false, 0xC0000001, 1, 0, 1, 0},
    {"sr", SR, 2, 0, false, 1, 0, 0, 0, 0},
    {"rr", RR, 1, 0, false, 0x80000000, 1, 0, 1, 0},
    {"sl", SL, 0x80000001, 0, false, 2, 0, 0, 1, 0},
    {"sl into the sign", SL, 0x40000000, 0, false, 0x80000000, 1, 0, 0, 0},
    {"sl keeps ACH", SL, 0xABCD00000001, 0, false, 0xABCD00000002, 0, 0, 0, 0},
    {"rl", RL, 0x80000001, 0, false, 3, 0, 0, 1, 0},
    {"rl8", RL8, 0x12345678, 0, false, 0x34567812, 0, 0, 0, 0},
    {"rl8 carries bit 24", RL8, 0x01000000, 0, false, 1, 0, 0, 1, 0},
    {"rl8 to zero", RL8, 0, 0, false, 0, 0, 1, 0, 0},
};

void PrintTo(const alu_case &k, std::ostream *os) {
    *os << k.name;
}

class scu_dsp_alu : public testing::TestWithParam<alu_case> {};

TEST_P(scu_dsp_alu, gives_its_result_and_flags) {
    const alu_case &k = GetParam();
    rig r;
    r.load({alu(k.op) | a_alu(), END});
    r.start();
    r.d.a = k.a;
    r.d.p = k.p;
    r.d.c = true; // every operation sets C its own way
    r.d.v = k.v_before;
    r.run();
    EXPECT_EQ(r.d.alu, k.want);
    EXPECT_EQ(r.d.a, k.want) << "mov alu,a takes this instruction's result";
    EXPECT_EQ(r.d.s, k.s);
    EXPECT_EQ(r.d.z, k.z);
    EXPECT_EQ(r.d.c, k.c);
    EXPECT_EQ(r.d.v, k.v);
    const uint32_t flags = r.port(PPAF);
    EXPECT_EQ(bool(flags & FLAG_S), k.s);
    EXPECT_EQ(bool(flags & FLAG_Z), k.z);
    EXPECT_EQ(bool(flags & FLAG_C), k.c);
    EXPECT_EQ(bool(flags & FLAG_V), k.v);
}

INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_alu, testing::ValuesIn(ALU_CASES),
                         [](const testing::TestParamInfo<alu_case> &i) {
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(scu_dsp_alu, nop_leaves_the_alu_and_flags_alone) {
    rig r;
    r.load({a_alu(), END});
    r.start();
    r.d.alu = 0x123456789ABC;
    r.d.z = true;
    r.run();
    EXPECT_EQ(r.d.a, 0x123456789ABCu);
    EXPECT_TRUE(r.d.z);
}

// ---- Multiplier and accumulator ------------------------------------------------------------

TEST(scu_dsp_multiplier, keeps_48_bits_of_the_signed_product) {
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
        r.go({x_load(M0) | y_load(M1), p_mul(), END});
        EXPECT_EQ(r.d.rx, k.rx);
        EXPECT_EQ(r.d.ry, k.ry);
        EXPECT_EQ(r.d.p, k.p) << k.rx << " x " << k.ry;
    }
}

TEST(scu_dsp_multiplier, takes_rx_and_ry_from_before_the_instruction) {
    rig r;
    for (uint32_t i = 0; i < 2; i++) {
        r.data(0, i, 3 + i);  // 3, 4
        r.data(1, i, 10 + i); // 10, 11
    }
    r.go({x_load(MC0) | y_load(MC1), x_load(MC0) | y_load(MC1) | p_mul(), END});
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
    r.go({
        x_load(MC0) | y_load(MC1) | a_clr(),
        x_load(MC0) | y_load(MC1) | p_mul(),
        alu(AD2) | a_alu() | x_load(MC0) | y_load(MC1) | p_mul(),
        alu(AD2) | a_alu() | p_mul(),
        alu(AD2) | a_alu() | d1_mov(ALL, D_MC2),
        END,
    });
    EXPECT_EQ(r.d.a, uint64_t(-84) & MASK48);
    EXPECT_EQ(r.d.data[2][0], uint32_t(-84));
    EXPECT_TRUE(r.d.s);
}

// ---- Moves ----------------------------------------------------------------------------------

struct move_case {
    const char *name;
    std::vector<uint32_t> program; // END is added
    std::function<uint64_t(const scu_dsp &)> got;
    uint64_t want;
};

uint64_t ct(const scu_dsp &d, int n) {
    return d.ct[n];
}

// Data RAM before every move case: bank b word w holds 0x100 * b + w, except bank 3
// word 0, which holds 0x80000000 (a negative value to sign-extend); CT2 is 63.
void fill_data(rig &r) {
    for (uint32_t b = 0; b < 4; b++)
        for (uint32_t w = 0; w < 64; w++) r.data(b, w, 0x100 * b + w);
    r.data(3, 0, 0x80000000);
}

const move_case MOVE_CASES[] = {
    {"d1 #imm to mc1 writes and advances",
     {d1_imm(D_MC1, -2)},
     [](const scu_dsp &d) { return uint64_t(d.data[1][0]) << 8 | ct(d, 1); },
     0xFFFFFFFEull << 8 | 1},
    {"d1 #imm to rx", {d1_imm(D_RX, 0x7F)}, [](const scu_dsp &d) { return d.rx; }, 0x7F},
    {"d1 #imm to pl sets PH to the sign",
     {d1_imm(D_PL, -1)},
     [](const scu_dsp &d) { return d.p; },
     MASK48},
    {"d1 #imm to ra0", {d1_imm(D_RA0, 0x40)}, [](const scu_dsp &d) { return d.ra0; }, 0x40},
    {"d1 #imm to wa0 keeps 25 bits",
     {d1_imm(D_WA0, -1)},
     [](const scu_dsp &d) { return d.wa0; },
     0x01FFFFFF},
    {"d1 #imm to lop keeps 12 bits",
     {d1_imm(D_LOP, -1)},
     [](const scu_dsp &d) { return d.lop; },
     0xFFF},
    {"d1 #imm to top keeps 8 bits",
     {d1_imm(D_TOP, -3)},
     [](const scu_dsp &d) { return d.top; },
     0xFD},
    {"d1 #imm to ct3 keeps 6 bits",
     {d1_imm(D_CT0 + 3, 0x7F)},
     [](const scu_dsp &d) { return ct(d, 3); },
     63},
    {"d1 m1 to rx does not advance",
     {d1_mov(M1, D_RX)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 8 | ct(d, 1); },
     0x100ull << 8},
    {"d1 mc3 to mc0 advances both",
     {d1_mov(MC3, D_MC0)},
     [](const scu_dsp &d) { return uint64_t(d.data[0][0]) << 16 | ct(d, 3) << 8 | ct(d, 0); },
     0x80000000ull << 16 | 1 << 8 | 1},
    {"d1 all and alh",
     {d1_mov(ALL, D_RX), d1_mov(ALH, D_PL)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 32 | uint32_t(d.p); },
     0x9ABCDEF0'56789ABCull},
    {"mvi to mc2 at the last word wraps its CT",
     {mvi(D_MC2, 0xFFFFFF)},
     [](const scu_dsp &d) { return uint64_t(d.data[2][63]) << 8 | ct(d, 2); },
     0xFFFFFFull << 8},
    {"mvi to rx sign-extends 25 bits",
     {mvi(D_RX, -0x1000000)},
     [](const scu_dsp &d) { return d.rx; },
     0xFF000000},
    {"mvi to pl", {mvi(D_PL, -5)}, [](const scu_dsp &d) { return d.p; }, uint64_t(-5) & MASK48},
    {"mvi to ra0", {mvi(D_RA0, 0x123456)}, [](const scu_dsp &d) { return d.ra0; }, 0x123456},
    {"mvi to wa0", {mvi(D_WA0, -1)}, [](const scu_dsp &d) { return d.wa0; }, 0x01FFFFFF},
    {"mvi to lop", {mvi(D_LOP, 0x1234)}, [](const scu_dsp &d) { return d.lop; }, 0x234},
    {"mvi if z, z clear, writes nothing",
     {mvi_if(D_RX, Z, 5)},
     [](const scu_dsp &d) { return d.rx; },
     0},
    {"mvi if nz sign-extends 19 bits",
     {mvi_if(D_RX, NZ, -0x40000)},
     [](const scu_dsp &d) { return d.rx; },
     0xFFFC0000},
    {"x bus: m0 to x and p, p sign-extended",
     {x_load(M3) | p_load(M3)},
     [](const scu_dsp &d) { return uint64_t(d.rx) ^ d.p; },
     0x80000000ull ^ 0xFFFF80000000ull},
    {"y bus: mc1 to y and a, read once, advanced once",
     {y_load(MC1) | a_load(MC1)},
     [](const scu_dsp &d) { return uint64_t(d.ry) << 32 | d.a << 8 | ct(d, 1); },
     0x100ull << 32 | 0x100 << 8 | 1},
    {"x and y read the same bank, advanced once",
     {x_load(MC0) | y_load(MC0)},
     [](const scu_dsp &d) { return uint64_t(d.rx) << 8 | ct(d, 0); },
     1},
    {"clr a", {a_load(M1), a_clr()}, [](const scu_dsp &d) { return d.a; }, 0},
    {"a move to ct0 wins over a read's advance",
     {x_load(MC0) | d1_imm(D_CT0, 9)},
     [](const scu_dsp &d) { return ct(d, 0); },
     9},
    {"ct2 wraps from 63 to 0", {y_load(MC2)}, [](const scu_dsp &d) { return ct(d, 2); }, 0},
};

void PrintTo(const move_case &k, std::ostream *os) {
    *os << k.name;
}

class scu_dsp_move : public testing::TestWithParam<move_case> {};

TEST_P(scu_dsp_move, writes_its_destination) {
    const move_case &k = GetParam();
    rig r;
    fill_data(r);
    std::vector<uint32_t> p = k.program;
    p.push_back(END);
    r.load(p);
    r.start();
    r.d.ct[2] = 63;
    r.d.alu = 0x56789ABCDEF0; // ALL = 9ABCDEF0, ALH = 56789ABC
    r.run();
    EXPECT_EQ(k.got(r.d), k.want);
}

INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_move, testing::ValuesIn(MOVE_CASES),
                         [](const testing::TestParamInfo<move_case> &i) {
                             std::string n = i.param.name;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(scu_dsp_ports, data_ram_address_advances_across_banks) {
    rig r;
    r.port(PDA, 0x7F); // bank 1, word 63
    r.port(PDD, 0x11);
    r.port(PDD, 0x22);
    EXPECT_EQ(r.d.data[1][63], 0x11u);
    EXPECT_EQ(r.d.data[2][0], 0x22u);
    r.port(PDA, 0x7F);
    EXPECT_EQ(r.port(PDD), 0x11u);
    EXPECT_EQ(r.port(PDD), 0x22u);
    EXPECT_EQ(r.port(PDA), 0u) << "write-only";
}

// ---- Jumps and loops -----------------------------------------------------------------------

struct cond_case {
    uint32_t cond;
    bool z, s, c, t0;
    bool taken;
};

const cond_case COND_CASES[] = {
    {Z, 1, 0, 0, 0, true},    {Z, 0, 1, 1, 1, false},  {NZ, 1, 0, 0, 0, false},
    {NZ, 0, 1, 1, 1, true},   {S, 0, 1, 0, 0, true},   {S, 1, 0, 1, 1, false},
    {NS, 0, 1, 0, 0, false},  {NS, 1, 0, 1, 1, true},  {ZS, 1, 0, 0, 0, true},
    {ZS, 0, 1, 0, 0, true},   {ZS, 0, 0, 1, 1, false}, {NZS, 1, 0, 0, 0, false},
    {NZS, 0, 1, 0, 0, false}, {NZS, 0, 0, 1, 1, true}, {C, 0, 0, 1, 0, true},
    {C, 1, 1, 0, 1, false},   {NC, 0, 0, 1, 0, false}, {NC, 1, 1, 0, 1, true},
    {T0, 0, 0, 0, 1, true},   {T0, 1, 1, 1, 0, false}, {NT0, 0, 0, 0, 1, false},
    {NT0, 1, 1, 1, 0, true},
};

void PrintTo(const cond_case &k, std::ostream *os) {
    *os << "condition " << std::hex << k.cond << " with Z S C T0 " << k.z << k.s << k.c << k.t0;
}

class scu_dsp_jump : public testing::TestWithParam<cond_case> {};

// 0: jmp cond,4   1: (delay slot) pl = 5   2: rx = 1   3: end   4: rx = 2   5: end
TEST_P(scu_dsp_jump, follows_its_condition_after_the_delay_slot) {
    const cond_case &k = GetParam();
    rig r;
    r.load({jmp_if(k.cond, 4), d1_imm(D_PL, 5), d1_imm(D_RX, 1), END, d1_imm(D_RX, 2), END});
    r.start();
    r.d.z = k.z;
    r.d.s = k.s;
    r.d.c = k.c;
    r.d.dma_left = k.t0 ? 100 : 0;
    r.run();
    EXPECT_EQ(r.d.rx, k.taken ? 2u : 1u) << std::hex << k.cond;
    EXPECT_EQ(r.d.p, 5u) << "the delay slot ran";
}

INSTANTIATE_TEST_SUITE_P(vell, scu_dsp_jump, testing::ValuesIn(COND_CASES));

TEST(scu_dsp_jump, unconditional_and_mvi_to_pc_run_their_delay_slot) {
    for (uint32_t first : {jmp(4), mvi(D_PC, 4)}) {
        rig r;
        r.go({first, d1_imm(D_PL, 7), d1_imm(D_RX, 1), END, d1_imm(D_RX, 2), END});
        EXPECT_EQ(r.d.rx, 2u);
        EXPECT_EQ(r.d.p, 7u) << "the delay slot ran";
        EXPECT_EQ(r.d.last_pc, 5);
        EXPECT_EQ(r.d.steps, 4u);
        EXPECT_EQ(r.port(PPAF) & 0xFF, 6u) << "PC after the END";
    }
}

// BTM: the body (A += 1) and the delay slot (a read that advances CT0) run LOP + 1
// times. LPS: the next instruction (A += 1) runs LOP + 1 times.
TEST(scu_dsp_loop, btm_and_lps_run_lop_plus_one_times) {
    for (int lop : {0, 3, 100}) {
        rig r;
        r.go({d1_imm(D_LOP, lop), d1_imm(D_TOP, 3), d1_imm(D_PL, 1) | a_clr(), alu(ADD) | a_alu(),
              BTM, y_load(MC0), END});
        EXPECT_EQ(r.d.a, uint64_t(lop + 1)) << "btm, lop " << lop;
        EXPECT_EQ(r.d.ct[0], (lop + 1) & 63) << "btm's delay slot, lop " << lop;
        EXPECT_EQ(r.d.lop, 0);
        EXPECT_EQ(r.d.steps, uint64_t(3 + 3 * (lop + 1) + 1));

        rig l;
        l.go({d1_imm(D_LOP, lop), d1_imm(D_PL, 1) | a_clr(), LPS, alu(ADD) | a_alu(), END});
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
    r.go({mvi(D_RA0, 0x1000 / 4), mvi(D_WA0, 0x2000 / 4), dma(f), END});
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
    EXPECT_EQ(reg, f.hold ? base / 4 : (base + 4 * step) / 4);
    EXPECT_EQ(f.to_bus ? r.d.ra0 : r.d.wa0, (f.to_bus ? 0x1000u : 0x2000u) / 4);
}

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
    r.mem[0x200] = END;
    r.mem[0x204] = 0x12345678;
    r.go({mvi(D_RA0, 0x100 / 4), dma({false, 0, 0, 1, false, true}) | MC3, mvi(D_RA0, 0x200 / 4),
          dma({false, 4, 2, 1}), END});
    EXPECT_EQ(r.d.data[0][0], 0x11u);
    EXPECT_EQ(r.d.data[0][2], 0x33u);
    EXPECT_EQ(r.d.data[0][3], 0u);
    EXPECT_EQ(r.d.ct[3], 1) << "mc3 holds the count";
    EXPECT_EQ(r.d.program[0], END);
    EXPECT_EQ(r.d.program[1], 0x12345678u);
    char text[64];
    scu_dsp_disasm(r.d.program[0], text, sizeof text);
    EXPECT_STREQ(text, "end");
}

TEST(scu_dsp_dma, count_zero_copies_nothing) {
    rig r;
    r.go({dma({false, 0, 0, 1}), jmp_if(T0, 0), NOP, END});
    EXPECT_TRUE(r.reads.empty());
    EXPECT_EQ(r.d.steps, 4u) << "T0 was never set";
}

// T0 is set for one cycle per word: after a 4-word copy, "jmp t0,2" with its slot
// loops while the four instructions after the DMA run, and falls through at the fifth.
TEST(scu_dsp_dma, t0_lasts_one_cycle_per_word) {
    rig r;
    r.go({mvi(D_RA0, 0x40), dma({false, 0, 4, 1}), jmp_if(T0, 2), NOP, END});
    EXPECT_EQ(r.d.steps, 2u + 2 * 3 + 1);
    EXPECT_EQ(r.port(PPAF) & FLAG_T0, 0u);
}

// A second DMA waits for the first: 1 + 4 waiting + 1 cycles before the END.
TEST(scu_dsp_dma, a_dma_waits_for_the_one_in_progress) {
    rig r;
    r.load({dma({false, 0, 4, 1}), dma({false, 1, 2, 1}), END});
    r.start();
    r.run(1);
    EXPECT_EQ(r.port(PPAF) & FLAG_T0, FLAG_T0);
    r.run(4);
    EXPECT_TRUE(r.d.running);
    EXPECT_EQ(r.d.pc, 1) << "still waiting";
    r.run(1);
    EXPECT_EQ(r.d.pc, 2);
    r.run(1);
    EXPECT_FALSE(r.d.running);
    EXPECT_EQ(r.reads.size(), 6u);
}

// ---- Ending, ports ---------------------------------------------------------------------------

TEST(scu_dsp_end, end_sets_the_flag_and_endi_also_interrupts) {
    for (uint32_t last : {END, ENDI}) {
        rig r;
        r.go({d1_imm(D_RX, 1), last});
        const uint32_t ppaf = r.port(PPAF);
        EXPECT_EQ(ppaf & (EX | E), E);
        EXPECT_EQ(r.d.end_interrupt, last == ENDI);
        EXPECT_EQ(r.d.end_interrupts, last == ENDI ? 1u : 0u);
        EXPECT_EQ(ppaf & E, E) << "reading does not clear it";
        r.port(PPAF, LE | EX);
        EXPECT_EQ(r.port(PPAF) & (EX | E), EX) << "a start clears it";
    }
}

TEST(scu_dsp_ports, load_start_step_pause_and_stop) {
    rig r;
    r.port(PPAF, LE | 2);
    r.port(PPD, d1_imm(D_RX, 1));
    r.port(PPD, d1_imm(D_RX, 2));
    r.port(PPD, jmp(3));
    r.port(PPD, NOP);
    EXPECT_EQ(r.port(PPAF) & 0xFF, 6u) << "the PC advances per word";
    EXPECT_EQ(r.d.program[4], jmp(3));
    r.port(PPAF, LE | 2);
    r.port(PPAF, ES);
    EXPECT_EQ(r.d.rx, 1u) << "one step";
    EXPECT_FALSE(r.d.running);
    r.port(PPAF, EX);
    EXPECT_EQ(r.port(PPAF) & EX, EX);
    EXPECT_EQ(r.d.programs_started, 1u);
    r.port(PPAF, EP);
    r.run(10);
    EXPECT_EQ(r.d.rx, 1u) << "paused";
    r.port(PPAF, PR);
    r.run(10);
    EXPECT_EQ(r.d.rx, 2u);
    EXPECT_TRUE(r.d.running) << "jmp 3 loops";
    r.port(PPAF, 0);
    EXPECT_EQ(r.port(PPAF) & EX, 0u) << "stopped";
    const uint64_t steps = r.d.steps;
    r.run(10);
    EXPECT_EQ(r.d.steps, steps);
}

TEST(scu_dsp_disasm, reads_the_parts_of_a_word) {
    const struct {
        uint32_t w;
        const char *text;
    } cases[] = {
        {NOP, "nop"},
        {alu(AD2) | x_load(MC0) | p_mul() | y_load(MC1) | a_alu() | d1_mov(ALL, D_MC2),
         "ad2  mov mc0,x  mov mul,p  mov mc1,y  mov alu,a  mov all,mc2"},
        {alu(RL8) | p_load(M3) | a_clr() | d1_imm(D_CT0 + 1, -3),
         "rl8  mov m3,p  clr a  mov #-3,ct1"},
        {mvi(D_RA0, -0x1000), "mvi #-0x1000,ra0"},
        {mvi_if(D_PC, NZS, 0x12), "mvi #0x12,pc,nzs"},
        {dma({false, 1, 8, 1}), "dma1 d0,mc1,#8"},
        {dma({true, 3, 2, 7, true, true}), "dmah64 mc3,d0,m2"},
        {jmp_if(T0, 0x42), "jmp t0,0x42"},
        {jmp(0xFF), "jmp 0xFF"},
        {BTM, "btm"},
        {LPS, "lps"},
        {ENDI, "endi"},
        {0x40000000, ".long 0x40000000"},
    };
    for (const auto &k : cases) {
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
    void port(uint32_t reg, uint32_t v) { bus_write(&m->master, 0x25FE0000 + reg, v, 4); }
    uint32_t port(uint32_t reg) { return bus_read(&m->master, 0x25FE0000 + reg, 4); }
    void load(const std::vector<uint32_t> &program) {
        port(PPAF, LE);
        for (uint32_t w : program) port(PPD, w);
        port(PPAF, LE | EX);
    }
};

// The DSP gets half the processors' cycles: 1706 / 2 a line at 60 Hz in 320 mode.
TEST(scu_dsp_machine, runs_half_the_processors_cycles_each_line) {
    machine k;
    k.load({jmp(0), NOP});
    saturn_run_frame(k.m);
    EXPECT_EQ(k.m->scu.dsp.steps, uint64_t(LINES_60HZ) * 1706 / 2);
    EXPECT_EQ(k.port(PPAF) & EX, EX);
}

// 2 + 4096 x 3 + 1 cycles: the loop runs over 14 lines and ends with its interrupt,
// which the SCU raises (IST bit 5) and the DMA to work RAM shows.
TEST(scu_dsp_machine, a_program_runs_across_lines_and_ends_with_its_interrupt) {
    machine k;
    k.port(PDA, 0);
    k.port(PDD, 0xCAFEF00D);
    k.load({d1_imm(D_LOP, -1), d1_imm(D_TOP, 2), alu(ADD), BTM, NOP, mvi(D_WA0, 0x06000100 / 4),
            d1_imm(D_CT0, 0), dma({true, 0, 1, 1}), ENDI});
    EXPECT_EQ(k.m->scu.ist & (1u << 5), 0u);
    saturn_run_frame(k.m);
    EXPECT_EQ(k.m->scu.dsp.steps, 2u + 4096 * 3 + 4);
    EXPECT_EQ(k.port(PPAF) & (EX | E), E);
    EXPECT_EQ(k.m->scu.ist & (1u << 5), 1u << 5);
    EXPECT_EQ(bus_read(&k.m->master, 0x06000100, 4), 0xCAFEF00Du);
}

// A program's DMA onto the DSP's own control port changes nothing.
TEST(scu_dsp_machine, its_own_dma_onto_its_ports_changes_nothing) {
    machine k;
    k.port(PDA, 0);
    k.port(PDD, 0); // a stop, if it were taken
    k.load({mvi(D_WA0, 0x25FE0080 / 4), dma({true, 0, 1, 0}), jmp(2), NOP});
    saturn_run_frame(k.m);
    EXPECT_EQ(k.port(PPAF) & EX, EX);
}

} // namespace
