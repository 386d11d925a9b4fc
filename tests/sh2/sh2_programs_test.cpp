// Whole programs of the SH-2 kit, compiled from C, run in the interpreter to their
// SLEEP; their result words must equal those of the same C compiled for the host.
#include "sh2_testcpu.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <set>

using namespace sh2test;

extern "C" {
void kit_main_crc32(uint32_t *results);
void kit_main_sort(uint32_t *results);
void kit_main_mul64(uint32_t *results);
void kit_main_divide(uint32_t *results);
void kit_main_switch(uint32_t *results);
void kit_main_recursion(uint32_t *results);
void kit_main_memforms(uint32_t *results);
void kit_main_shifts(uint32_t *results);
void kit_main_bench(uint32_t *results);
extern volatile uint32_t bench_rounds;
}

namespace {

constexpr int RESULT_WORDS = 256;
constexpr uint32_t BENCH_ROUNDS = 40; // keeps the CPU-bound program short here

struct program {
    const char *name;
    void (*host)(uint32_t *);
    // Rows that must run at least once, so the program covers what it claims to (the
    // compiler never emits DMULS.L or BSR here; assembled tests cover those).
    std::vector<int> must_run;
};

const program PROGRAMS[] = {
    {"crc32", kit_main_crc32, {SH2_ROW_XOR, SH2_ROW_SHLR, SH2_ROW_EXTUB}},
    {"sort", kit_main_sort, {SH2_ROW_CMP_GT, SH2_ROW_CMP_GE, SH2_ROW_EXTUW, SH2_ROW_JSR}},
    {"mul64",
     kit_main_mul64,
     {SH2_ROW_DMULU, SH2_ROW_MULL, SH2_ROW_MULS, SH2_ROW_MULU, SH2_ROW_ADDC}},
    {"divide", kit_main_divide, {SH2_ROW_DIV0S, SH2_ROW_DIV0U, SH2_ROW_DIV1, SH2_ROW_ROTCL}},
    {"switch", kit_main_switch, {SH2_ROW_BRAF, SH2_ROW_MOVW_L0}},
    {"recursion", kit_main_recursion, {SH2_ROW_JSR, SH2_ROW_RTS, SH2_ROW_STSL_PR, SH2_ROW_LDSL_PR}},
    {"memforms",
     kit_main_memforms,
     {SH2_ROW_MOVB_L, SH2_ROW_MOVW_L, SH2_ROW_MOVL_L, SH2_ROW_MOVB_S, SH2_ROW_MOVW_S,
      SH2_ROW_MOVL_S, SH2_ROW_MOVB_L4, SH2_ROW_MOVW_L4, SH2_ROW_MOVL_L4, SH2_ROW_MOVB_S4,
      SH2_ROW_MOVW_S4, SH2_ROW_MOVL_S4, SH2_ROW_MOVL_P, SH2_ROW_MOVL_M, SH2_ROW_EXTUB,
      SH2_ROW_EXTUW}},
    {"shifts", kit_main_shifts, {SH2_ROW_SHAR, SH2_ROW_SHLR16, SH2_ROW_SHLL8}},
    {"bench", kit_main_bench, {SH2_ROW_MULL, SH2_ROW_BT_S}},
};

void PrintTo(const program &p, std::ostream *os) {
    *os << p.name;
}

std::string program_path(const std::string &name, const char *ext) {
    return std::string(SH2_PROGRAM_DIR) + "/" + name + ext;
}

// The kit's "%08X name" symbol list.
uint32_t symbol(const std::string &name, const char *sym) {
    const std::string text = testkit::read_file(program_path(name, ".sym"));
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        unsigned addr = 0;
        char s[200];
        if (std::sscanf(line.c_str(), "%x %199s", &addr, s) == 2 && std::string(s) == sym)
            return addr;
        at = end + 1;
    }
    ADD_FAILURE() << "no symbol " << sym << " in " << name;
    return 0;
}

// Loads the program into the test processor and points it at its entry.
void boot(test_cpu &c, const std::string &name) {
    const std::string bin = testkit::read_file(program_path(name, ".bin"));
    ASSERT_FALSE(bin.empty()) << program_path(name, ".bin");
    const uint32_t start = symbol(name, "_start");
    c.load(start, std::vector<uint8_t>(bin.begin(), bin.end()));
    c.s.pc = start;
    if (name == "bench") c.poke32(symbol(name, "bench_rounds"), BENCH_ROUNDS);
}

std::array<uint32_t, RESULT_WORDS> sh2_results(test_cpu &c, const std::string &name) {
    std::array<uint32_t, RESULT_WORDS> r{};
    const uint32_t at = symbol(name, "results");
    for (int i = 0; i < RESULT_WORDS; i++) r[size_t(i)] = c.peek32(at + 4 * uint32_t(i));
    return r;
}

class Sh2Programs : public ::testing::TestWithParam<program> {};

} // namespace

TEST_P(Sh2Programs, RunToSleepWithTheHostsResults) {
    const program &p = GetParam();
    std::array<uint32_t, RESULT_WORDS> host{};
    bench_rounds = BENCH_ROUNDS;
    p.host(host.data());

    // Step by step, noting which instructions ran.
    test_cpu c;
    boot(c, p.name);
    std::set<int> ran;
    long steps = 0;
    while (!c.s.sleeping && steps < 50000000) {
        ran.insert(sh2_op_of(sh2_rd16(&c.s, c.s.pc)));
        sh2_step(&c.s);
        steps++;
    }
    ASSERT_TRUE(c.s.sleeping) << p.name << " did not reach SLEEP";
    EXPECT_EQ(c.s.pc, symbol(p.name, "kit_exit") + 2) << "stopped at the kit's exit";
    EXPECT_TRUE(c.observed.empty()) << "no illegal instruction on the way";
    EXPECT_TRUE(c.bus_log.empty()) << "a kit program stays in work RAM";
    const auto got = sh2_results(c, p.name);
    for (int i = 0; i < RESULT_WORDS; i++)
        EXPECT_EQ(got[size_t(i)], host[size_t(i)]) << p.name << " results[" << i << "]";
    for (int row : p.must_run)
        EXPECT_TRUE(ran.count(row))
            << p.name << " never ran " << OPS[row].name << " " << OPS[row].operands;

    // sh2_run in small budgets ends the same way.
    test_cpu r;
    boot(r, p.name);
    while (!r.s.sleeping && r.s.total_cycles < 400000000) {
        r.s.cycles += 1000;
        sh2_run(&r.s);
    }
    EXPECT_EQ(sh2_results(r, p.name), got);
    EXPECT_EQ(std::memcmp(r.s.r, c.s.r, sizeof r.s.r), 0);
}

INSTANTIATE_TEST_SUITE_P(Kit, Sh2Programs, ::testing::ValuesIn(PROGRAMS),
                         [](const ::testing::TestParamInfo<program> &i) {
                             return std::string(i.param.name);
                         });
