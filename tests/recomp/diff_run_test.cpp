// Differential execution: every program runs from the same start state twice,
// interpreted only and with its recompiled module loaded (discovered, generated,
// compiled by vell-tcc, loaded into the dispatch), each until it sleeps at its end.
// Registers, memory and total_cycles must come out identical, whatever the budget
// slices the runs are cut into.
//
// Programs: every program of the SH-2 kit (tools/sh2kit/programs), plus this folder's
// diff_programs: switch tables of all six types, calls through literals, registers,
// function-pointer tables and bsrf, recursion, a trap, and self-modifying code.
//
// Excluded: nothing. (Programs of the kit that fail to build are reported as failures
// here too, since nothing else would run them recompiled.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "diff_kit.h"
#include "testkit.h"

using diffkit::cpu;
using diffkit::kit_program;

namespace {

constexpr uint32_t BASE = 0x06004000; // the kit's load address
constexpr uint64_t CYCLE_LIMIT = 4000000000ull;

struct program {
    std::string name;
    std::vector<std::string> sources;
    std::vector<std::string> hints; // symbols added to the discovery's hints
    bool self_modifying = false;
};

void PrintTo(const program &p, std::ostream *os) {
    *os << p.name;
}

std::vector<program> programs() {
    const std::string kit = std::string(VELL_SOURCE_DIR) + "/tools/sh2kit/programs/";
    const std::string own = std::string(VELL_SOURCE_DIR) + "/tests/recomp/diff_programs/";
    std::vector<program> list = {
        {"calls",
         {own + "calls.c", own + "switches.s"},
         {"sw0", "sw1", "sw2", "sw3", "sw4", "sw5", "trap_handler", "slot_label"}},
        {"selfmod", {own + "selfmod.c", own + "selfmod.s"}, {}, true},
    };
    std::vector<std::string> names;
    if (DIR *d = opendir(kit.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 2 && (n.ends_with(".c") || n.ends_with(".s"))) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto &n : names) list.push_back({"kit_" + n.substr(0, n.size() - 2), {kit + n}, {}});
    return list;
}

// The end state of one run.
struct outcome {
    sh2_state s{};
    std::vector<uint8_t> ram;
    int slow = 0;
    uint64_t calls = 0, steps = 0, resumes = 0, failures = 0;
};

// Addresses the dispatch enters that are not function entries: resumptions inside a
// function through the entry table.
const std::vector<uint32_t> *g_entries;
uint64_t g_resumes;
void count_resume(sh2_state *s) {
    auto *d = static_cast<rt_dispatch *>(s->rt);
    uint32_t pc = s->pc & 0x1FFFFFFFu;
    if (rt_dispatch_find(d, pc) && !std::binary_search(g_entries->begin(), g_entries->end(), pc))
        g_resumes++;
}

outcome run(const kit_program &p, rt_dispatch *d, int budget) {
    cpu c;
    c.load(BASE, p.bin);
    c.s.pc = BASE;
    c.s.rt = d;
    const uint32_t sync = p.symbol("kit_sync");
    g_resumes = 0;
    if (d) {
        d->on_step = count_resume;
        d->calls = d->steps = d->verify_failures = 0;
    }
    for (;;) {
        if (c.s.sleeping) {
            if (!sync || c.s.pc != sync + 2) break;
            rt_bump_epoch(); // the pause of a self-modifying program
            c.s.sleeping = 0;
        }
        c.s.cycles += budget;
        rt_run(&c.s);
        if (c.s.total_cycles > CYCLE_LIMIT) break;
    }
    outcome o;
    o.s = c.s;
    o.ram = c.ram;
    o.slow = c.slow_accesses;
    if (d) {
        o.calls = d->calls;
        o.steps = d->steps;
        o.failures = d->verify_failures;
        o.resumes = g_resumes;
        d->on_step = nullptr;
    }
    return o;
}

void expect_same(const outcome &a, const outcome &b, const std::string &what) {
    for (int i = 0; i < 16; i++) EXPECT_EQ(a.s.r[i], b.s.r[i]) << what << " R" << i;
    EXPECT_EQ(a.s.sr, b.s.sr) << what;
    EXPECT_EQ(a.s.gbr, b.s.gbr) << what;
    EXPECT_EQ(a.s.vbr, b.s.vbr) << what;
    EXPECT_EQ(a.s.mach, b.s.mach) << what;
    EXPECT_EQ(a.s.macl, b.s.macl) << what;
    EXPECT_EQ(a.s.pr, b.s.pr) << what;
    EXPECT_EQ(a.s.pc, b.s.pc) << what;
    EXPECT_EQ(a.s.sleeping, b.s.sleeping) << what;
    EXPECT_EQ(a.s.total_cycles, b.s.total_cycles) << what;
    EXPECT_EQ(a.slow, b.slow) << what;
    size_t diff = 0;
    while (diff < a.ram.size() && a.ram[diff] == b.ram[diff]) diff++;
    EXPECT_EQ(diff, a.ram.size()) << what << ": memory differs first at offset 0x" << std::hex
                                  << diff;
}

class diff_run : public ::testing::TestWithParam<program> {};

} // namespace

TEST_P(diff_run, interpreted_and_recompiled_end_identically) {
    const program &prog = GetParam();
    testkit::temp_dir t;
    kit_program p;
    std::string err;
    ASSERT_TRUE(diffkit::kit_build(prog.name, prog.sources, t / "kit", &p, &err)) << err;

    std::vector<uint32_t> entries = {BASE};
    for (const auto &h : prog.hints) {
        ASSERT_NE(p.symbol(h), 0u) << h;
        entries.push_back(p.symbol(h));
    }
    diffkit::recompiled r;
    // Few functions per file, so that even small programs span several C files.
    ASSERT_TRUE(diffkit::recompile(p.bin, BASE, entries, t / "gen", prog.name, &r, &err, 8)) << err;
    EXPECT_EQ(diffkit::slurp(r.log), "") << "the generated C compiles without a word";
    std::vector<uint32_t> funcs;
    for (int32_t i = 0; i < r.an.funcs.count; i++) funcs.push_back(r.an.funcs[i].addr);
    std::sort(funcs.begin(), funcs.end());
    g_entries = &funcs;

    // Budgets: one instruction at a time, odd slices that end inside loops, and long
    // stretches.
    const outcome ref = run(p, nullptr, 100000);
    ASSERT_TRUE(ref.s.sleeping) << "the interpreted run did not reach its end";
    for (int budget : {1, 7, 37, 100000}) {
        const std::string what = prog.name + " budget " + std::to_string(budget);
        const outcome rec = run(p, &r.d, budget);
        expect_same(ref, rec, what);
        EXPECT_GT(rec.calls, 0u) << what;
        if (budget == 100000) {
            EXPECT_LT(rec.steps * 4, ref.s.total_cycles) << what << ": mostly interpreted";
        }
        if (budget == 37) {
            EXPECT_GT(rec.resumes, 0u) << what << ": no resumption inside a function";
        }
        if (prog.self_modifying) {
            EXPECT_GT(rec.failures, 0u) << what << ": changed code not refused";
        }
    }
    // Interpreted with different slices as well: the reference itself must not depend
    // on them.
    expect_same(ref, run(p, nullptr, 7), prog.name + " interpreted in slices of 7");

    if (prog.name == "calls") {
        const uint32_t *res =
            reinterpret_cast<const uint32_t *>(ref.ram.data() + (p.symbol("results") & 0xFFFFF));
        auto be = [&](int i) { return __builtin_bswap32(res[i]); };
        auto sw = [](int k, int32_t i) -> int32_t {
            if (i < 0 || i > 4) return -1;
            return k == 3 ? 30 + 5 - i : k * 10 + i;
        };
        for (int k = 0; k < 6; k++) {
            uint32_t acc = 0;
            for (int32_t i = -1; i < 8; i++) acc = acc * 31u + static_cast<uint32_t>(sw(k, i));
            EXPECT_EQ(be(k), acc) << "switch type " << k;
        }
        EXPECT_EQ(be(6), 610u);
        EXPECT_EQ(be(7), 50u);
        EXPECT_EQ(be(8), 81u);
        EXPECT_EQ(be(9), 105u);
        EXPECT_EQ(be(11), 36u);
        EXPECT_EQ(be(12), 501u);
        int types = 0;
        for (int32_t i = 0; i < r.an.tables.count; i++) types |= 1 << r.an.tables[i].type;
        EXPECT_EQ(types, 0x3F) << "every switch-table type is recognised and compiled";
        EXPECT_GT(r.stats.guarded_calls, 0);
        EXPECT_GT(r.stats.dynamic_calls, 0);
        EXPECT_GT(r.stats.direct_calls, 0);
        EXPECT_GT(r.stats.dynamic_jumps, 0);
    }
    if (prog.name == "selfmod") {
        const uint8_t *res = ref.ram.data() + (p.symbol("results") & 0xFFFFF);
        EXPECT_EQ(res[3], 5);  // five calls of the original, 1 each
        EXPECT_EQ(res[7], 10); // five of the patched one, 2 each
    }
}

INSTANTIATE_TEST_SUITE_P(programs, diff_run, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<program> &i) { return i.param.name; });
