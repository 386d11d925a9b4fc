// Whole programs of the SH-2 kit run in the interpreter to their SLEEP: the C
// programs must leave the result words of the same C compiled for the host, the
// assembly programs the words worked out by hand or by the kit's model.
#include "sh2_testcpu.h"

#include "testkit.h"
#include "tools/sh2kit/programs/addrmodes_expect.h"
#include "tools/sh2kit/programs/alu_expect.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>

using namespace sh2test;

extern "C" volatile uint32_t bench_rounds; // the host build's copy

namespace {

constexpr int RESULT_WORDS = SH2KIT_RESULT_WORDS;
constexpr uint32_t BENCH_ROUNDS = 40; // keeps the CPU-bound program short here

struct program {
    const char *name;
    // Rows that must run at least once, so the program covers what it claims to (the
    // compiler never emits DMULS.L or BSR here; the assembly programs cover those).
    std::vector<int> must_run;
};

void PrintTo(const program &p, std::ostream *os) {
    *os << p.name;
}

const program PROGRAMS[] = {
    {"crc32", {SH2_ROW_XOR, SH2_ROW_SHLR, SH2_ROW_EXTUB}},
    {"sort", {SH2_ROW_CMP_GT, SH2_ROW_CMP_GE, SH2_ROW_EXTUW, SH2_ROW_JSR}},
    {"mul64", {SH2_ROW_DMULU, SH2_ROW_MULL, SH2_ROW_MULS, SH2_ROW_MULU, SH2_ROW_ADDC}},
    {"divide", {SH2_ROW_DIV0S, SH2_ROW_DIV0U, SH2_ROW_DIV1, SH2_ROW_ROTCL}},
    {"switch", {SH2_ROW_BRAF, SH2_ROW_MOVW_L0}},
    {"recursion", {SH2_ROW_JSR, SH2_ROW_RTS, SH2_ROW_STSL_PR, SH2_ROW_LDSL_PR}},
    {"memforms",
     {SH2_ROW_MOVB_L, SH2_ROW_MOVW_L, SH2_ROW_MOVL_L, SH2_ROW_MOVB_S, SH2_ROW_MOVW_S,
      SH2_ROW_MOVL_S, SH2_ROW_MOVB_L4, SH2_ROW_MOVW_L4, SH2_ROW_MOVL_L4, SH2_ROW_MOVB_S4,
      SH2_ROW_MOVW_S4, SH2_ROW_MOVL_S4, SH2_ROW_MOVL_P, SH2_ROW_MOVL_M, SH2_ROW_EXTUB,
      SH2_ROW_EXTUW}},
    {"shifts", {SH2_ROW_SHAR, SH2_ROW_SHLR16, SH2_ROW_SHLL8}},
    {"bench", {SH2_ROW_MULL, SH2_ROW_BT_S}},
    {"addrmodes",
     {SH2_ROW_MOVB_P,  SH2_ROW_MOVW_P,  SH2_ROW_MOVB_M,  SH2_ROW_MOVW_M,  SH2_ROW_MOVB_L0,
      SH2_ROW_MOVL_L0, SH2_ROW_MOVB_S0, SH2_ROW_MOVW_S0, SH2_ROW_MOVL_S0, SH2_ROW_MOVB_LG,
      SH2_ROW_MOVW_LG, SH2_ROW_MOVL_LG, SH2_ROW_MOVB_SG, SH2_ROW_MOVW_SG, SH2_ROW_MOVL_SG,
      SH2_ROW_MOVW_PC, SH2_ROW_MOVL_PC, SH2_ROW_MOVA,    SH2_ROW_TSTB,    SH2_ROW_TAS}},
    {"alu",
     {SH2_ROW_ADDC, SH2_ROW_SUBC, SH2_ROW_NEGC, SH2_ROW_ADDV, SH2_ROW_SUBV, SH2_ROW_CMP_STR,
      SH2_ROW_DIV0S, SH2_ROW_DIV1, SH2_ROW_DMULS, SH2_ROW_MACL}},
};

// The words a program must leave: the host build's, or the assembly's expectations.
std::array<uint32_t, RESULT_WORDS> expected(const std::string &name) {
    std::array<uint32_t, RESULT_WORDS> want{};
    if (const sh2kit_host_program *host = sh2kit_host(name.c_str())) {
        bench_rounds = BENCH_ROUNDS;
        host->run(want.data());
    } else if (name == "addrmodes") {
        std::copy(std::begin(ADDRMODES_EXPECT), std::end(ADDRMODES_EXPECT), want.begin());
    } else if (name == "alu") {
        std::copy(std::begin(ALU_EXPECT), std::end(ALU_EXPECT), want.begin());
    } else {
        ADD_FAILURE() << "no expectation for " << name;
    }
    return want;
}

struct loaded {
    sh2kit_image img;
    uint32_t results = 0, exit = 0;
};

loaded load(const std::string &name) {
    loaded l;
    char err[256];
    if (!sh2kit_load(name.c_str(), &l.img, err, sizeof err)) ADD_FAILURE() << err;
    if (!sh2kit_find(l.img, "results", &l.results)) ADD_FAILURE() << "no results in " << name;
    if (!sh2kit_find(l.img, "kit_exit", &l.exit)) ADD_FAILURE() << "no kit_exit in " << name;
    return l;
}

// Loads the program into the test processor and points it at its entry.
void boot(test_cpu &c, const loaded &l) {
    c.load(l.img.base, l.img.bytes);
    c.s.pc = l.img.base;
    uint32_t rounds = 0;
    if (sh2kit_find(l.img, "bench_rounds", &rounds)) c.poke32(rounds, BENCH_ROUNDS);
}

std::array<uint32_t, RESULT_WORDS> sh2_results(test_cpu &c, const loaded &l) {
    std::array<uint32_t, RESULT_WORDS> r{};
    for (int i = 0; i < RESULT_WORDS; i++) r[size_t(i)] = c.peek32(l.results + 4 * uint32_t(i));
    return r;
}

class Sh2Programs : public ::testing::TestWithParam<program> {};

} // namespace

TEST_P(Sh2Programs, RunToSleepWithTheExpectedResults) {
    const program &p = GetParam();
    const loaded l = load(p.name);
    const auto want = expected(p.name);

    // Step by step, noting which instructions ran.
    test_cpu c;
    boot(c, l);
    std::set<int> ran;
    long steps = 0;
    while (!c.s.sleeping && steps < 50000000) {
        const uint16_t op = sh2_op_of(sh2_rd16(&c.s, c.s.pc));
        ran.insert(op);
        if (op != SH2_OP_NONE && (OPS[op].flags & OPF_DELAYED)) // and its slot
            ran.insert(sh2_op_of(sh2_rd16(&c.s, c.s.pc + 2)));
        sh2_step(&c.s);
        steps++;
    }
    ASSERT_TRUE(c.s.sleeping) << p.name << " did not reach SLEEP";
    EXPECT_EQ(c.s.pc, l.exit + 2) << "stopped at the kit's exit";
    EXPECT_TRUE(c.observed.empty()) << "no illegal instruction on the way";
    EXPECT_TRUE(c.bus_log.empty()) << "a kit program stays in work RAM";
    const auto got = sh2_results(c, l);
    for (int i = 0; i < RESULT_WORDS; i++)
        EXPECT_EQ(got[size_t(i)], want[size_t(i)]) << p.name << " results[" << i << "]";
    for (int row : p.must_run)
        EXPECT_TRUE(ran.count(row))
            << p.name << " never ran " << OPS[row].name << " " << OPS[row].operands;

    // sh2_run in small budgets ends the same way.
    test_cpu r;
    boot(r, l);
    while (!r.s.sleeping && r.s.total_cycles < 400000000) {
        r.s.cycles += 1000;
        sh2_run(&r.s);
    }
    EXPECT_EQ(sh2_results(r, l), got);
    EXPECT_EQ(std::memcmp(r.s.r, c.s.r, sizeof r.s.r), 0);
}

TEST(Sh2ProgramsList, EveryKitProgramIsRunHere) {
    std::set<std::string> here;
    for (const program &p : PROGRAMS) here.insert(p.name);
    for (int i = 0; i < SH2KIT_PROGRAM_COUNT; i++)
        EXPECT_TRUE(here.count(SH2KIT_PROGRAMS[i])) << SH2KIT_PROGRAMS[i];
}

INSTANTIATE_TEST_SUITE_P(Kit, Sh2Programs, ::testing::ValuesIn(PROGRAMS),
                         [](const ::testing::TestParamInfo<program> &i) {
                             return std::string(i.param.name);
                         });
