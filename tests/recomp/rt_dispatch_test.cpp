// Run-time dispatch: merging of modules, the step rules, the entry check with the
// code epoch, loading of compiled modules with every refusal, the hot-block table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/fs.h"
#include "diff_kit.h"
#include "recomp/tcc_build.h"
#include "sh2/sh2.h"
#include "testkit.h"

using diffkit::cpu;

namespace {

constexpr uint32_t X = 0x06004000;

// SH-2 words at an address of the work RAM.
void put16(cpu &c, uint32_t a, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        c.ram[a & 0xFFFFF] = uint8_t(w >> 8);
        c.ram[(a & 0xFFFFF) + 1] = uint8_t(w);
        a += 2;
    }
}
constexpr uint16_t NOP = 0x0009, SLEEP = 0x001B, RTS = 0x000B;

// Stand-ins for generated functions, counting their calls.
int g_declined, g_ran, g_spent;
void fn_declines(sh2_state *) {
    g_declined++;
}
void fn_runs(sh2_state *s) {
    g_ran++;
    s->cycles -= 5;
    s->pc += 2;
}
void fn_spends_budget(sh2_state *s) {
    g_spent++;
    s->cycles = 0;
}

struct dispatch_fixture : ::testing::Test {
    cpu c;
    rt_dispatch d{};
    void SetUp() override {
        rt_dispatch_init(&d);
        c.s.rt = &d;
        c.s.pc = X;
        c.s.r[15] = 0x06100000;
        g_declined = g_ran = g_spent = 0;
    }
    void TearDown() override { rt_dispatch_free(&d); }
};

vell_module module_of(const vell_entry *e, int n, const char *name = "t") {
    return vell_module{VELL_MODULE_ABI, name, "", n, e};
}

} // namespace

// Time as devices read it inside a recompiled function: the cycles it has spent so
// far count, also in the steps run by a call out of it, and nothing twice.
uint64_t g_now[3];
void fn_reads_the_time(sh2_state *s) {
    g_now[0] = rt_now(s);
    s->cycles -= 40;
    g_now[1] = rt_now(s);
    s->pc = X + 0x10; // a NOP
    api_call(s, X + 0x12);
    g_now[2] = rt_now(s);
    s->pc = X + 0x20;
}

TEST_F(dispatch_fixture, time_inside_a_recompiled_function_counts_what_it_spent) {
    put16(c, X + 0x10, {NOP});
    const vell_entry e[] = {{X, fn_reads_the_time}};
    vell_module m = module_of(e, 1);
    ASSERT_TRUE(rt_dispatch_add(&d, &m));
    c.s.total_cycles = 1000;
    c.s.cycles = 100;
    rt_run_until(&c.s, X + 0x20);
    const uint64_t nop = 1; // one cycle per NOP
    EXPECT_EQ(g_now[0], 1000u);
    EXPECT_EQ(g_now[1], 1040u);
    EXPECT_EQ(g_now[2], 1040u + nop);
    EXPECT_EQ(c.s.total_cycles, 1040u + nop) << "charged once, when the function returned";
    EXPECT_EQ(rt_now(&c.s), c.s.total_cycles);
}

// A function that hands over after spending 30 (its budget withdrawn), and one that
// stalls 7 on a DMA: the time counted is what was spent, not what was withdrawn.
int32_t g_withdrawn;
void fn_hands_over(sh2_state *s) {
    s->cycles -= 30;
    g_withdrawn = rt_withdraw(s);
    g_now[0] = rt_now(s);
    s->cycles -= 2; // the instruction after the write that handed over
    s->pc = X + 0x20;
}
void fn_stalls(sh2_state *s) {
    s->cycles -= 10;
    rt_stall(s, 7);
    g_now[1] = rt_now(s);
    s->pc = X + 0x30;
}

TEST_F(dispatch_fixture, withdrawn_budget_is_not_counted_as_time_and_stalls_count_once) {
    const vell_entry e[] = {{X, fn_hands_over}, {X + 0x20, fn_stalls}};
    vell_module m = module_of(e, 2);
    ASSERT_TRUE(rt_dispatch_add(&d, &m));
    c.s.total_cycles = 1000;
    c.s.cycles = 100;
    rt_run(&c.s);
    EXPECT_EQ(g_withdrawn, 70);
    EXPECT_EQ(g_now[0], 1030u);
    EXPECT_EQ(c.s.total_cycles, 1032u);
    EXPECT_EQ(c.s.cycles, -2);
    // Given back, the budget runs the next function; its stall counts once.
    c.s.cycles += g_withdrawn;
    rt_run_until(&c.s, X + 0x30);
    EXPECT_EQ(g_now[1], 1032u + 17);
    EXPECT_EQ(c.s.total_cycles, 1032u + 17);
    EXPECT_EQ(int64_t(c.s.total_cycles) + c.s.cycles, 1000 + 100) << "time + budget left = budget given";
    // Outside any function (an interpreted step's DMA) the stall counts at once.
    rt_stall(&c.s, 5);
    EXPECT_EQ(c.s.total_cycles, 1032u + 17 + 5);
}

TEST_F(dispatch_fixture, later_module_is_tried_first_then_the_earlier_then_the_interpreter) {
    const vell_entry early[] = {{X, fn_runs}};
    const vell_entry late[] = {{X, fn_declines}};
    vell_module a = module_of(early, 1), b = module_of(late, 1);
    ASSERT_TRUE(rt_dispatch_add(&d, &a));
    ASSERT_TRUE(rt_dispatch_add(&d, &b));
    ASSERT_EQ(d.entry_count, 2);
    EXPECT_EQ(d.entries[0].fn, fn_declines);
    EXPECT_EQ(d.module_count, 2);

    c.s.cycles = 1;
    rt_run(&c.s);
    EXPECT_EQ(g_declined, 1);
    EXPECT_EQ(g_ran, 1);
    EXPECT_EQ(d.calls, 2u);
    EXPECT_EQ(d.steps, 0u);
    EXPECT_EQ(c.s.total_cycles, 5u);

    // Both decline: the interpreter runs the nop there.
    const vell_entry other[] = {{X + 2, fn_declines}, {X + 2, fn_declines}};
    vell_module m = module_of(other, 2);
    ASSERT_TRUE(rt_dispatch_add(&d, &m));
    EXPECT_EQ(d.entry_count, 3) << "an entry equal in pc and function to the one before is dropped";
    put16(c, X + 2, {NOP, SLEEP});
    c.s.cycles = 1;
    rt_run(&c.s);
    EXPECT_EQ(g_declined, 2);
    EXPECT_EQ(d.steps, 1u);
    EXPECT_EQ(c.s.pc, X + 4);
    EXPECT_EQ(c.s.total_cycles, 6u);
}

TEST_F(dispatch_fixture, lookup_compares_the_low_29_bits) {
    const vell_entry e[] = {{X, fn_runs}, {X + 0x10, fn_declines}};
    vell_module m = module_of(e, 2);
    ASSERT_TRUE(rt_dispatch_add(&d, &m));
    EXPECT_EQ(rt_dispatch_find(&d, X), fn_runs);
    EXPECT_EQ(rt_dispatch_find(&d, X | 0x20000000u), fn_runs);
    EXPECT_EQ(rt_dispatch_find(&d, X + 0x10), fn_declines);
    EXPECT_EQ(rt_dispatch_find(&d, X + 2), nullptr);
}

TEST_F(dispatch_fixture, records_of_another_abi_are_refused) {
    const vell_entry e[] = {{X, fn_runs}};
    vell_module m = module_of(e, 1);
    m.abi = 1;
    EXPECT_FALSE(rt_dispatch_add(&d, &m));
    EXPECT_FALSE(rt_dispatch_add(&d, nullptr));
    EXPECT_EQ(d.entry_count, 0);
    EXPECT_EQ(d.module_count, 0);
}

TEST_F(dispatch_fixture, only_eight_modules_are_recorded_but_all_are_merged) {
    static vell_entry e[10];
    static vell_module m[10];
    for (int i = 0; i < 10; i++) {
        e[i] = {X + 2u * i, fn_runs};
        m[i] = module_of(&e[i], 1);
        ASSERT_TRUE(rt_dispatch_add(&d, &m[i]));
    }
    EXPECT_EQ(d.module_count, 8);
    EXPECT_EQ(d.entry_count, 10);
    for (int i = 1; i < 10; i++) EXPECT_LT(d.entries[i - 1].pc, d.entries[i].pc);
}

TEST_F(dispatch_fixture, function_that_spends_the_budget_without_moving_is_not_retried) {
    const vell_entry early[] = {{X, fn_runs}};
    const vell_entry late[] = {{X, fn_spends_budget}};
    vell_module a = module_of(early, 1), b = module_of(late, 1);
    rt_dispatch_add(&d, &a);
    rt_dispatch_add(&d, &b);
    c.s.cycles = 7;
    rt_run(&c.s);
    EXPECT_EQ(g_spent, 1);
    EXPECT_EQ(g_ran, 0);
    EXPECT_EQ(c.s.total_cycles, 7u);
}

TEST_F(dispatch_fixture, hooks_see_every_step_and_bios_addresses) {
    static int steps, interpreted, hle;
    steps = interpreted = hle = 0;
    d.on_step = [](sh2_state *) { steps++; };
    d.on_interpret = [](sh2_state *) { interpreted++; };
    d.on_hle = [](sh2_state *s) {
        hle++;
        s->pc = X;
        s->cycles -= 3;
        s->total_cycles += 3;
        return 1;
    };
    put16(c, X, {NOP, NOP, SLEEP});
    c.s.pc = 0x00000200; // BIOS area: handled by the hook, which returns to X
    c.s.cycles = 100;
    rt_run(&c.s);
    EXPECT_EQ(hle, 1);
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(interpreted, 3);
    EXPECT_EQ(c.s.total_cycles, 6u);
    c.s.pc = 0x06002100;
    c.s.sleeping = 0;
    c.s.cycles = 1;
    rt_run(&c.s);
    EXPECT_EQ(hle, 2);
}

TEST_F(dispatch_fixture, run_until_stops_at_the_address) {
    put16(c, X, {NOP, NOP, NOP, NOP, SLEEP});
    c.s.cycles = 100;
    rt_run_until(&c.s, X + 6);
    EXPECT_EQ(c.s.pc, X + 6);
    EXPECT_EQ(c.s.cycles, 97);
    rt_run_until(&c.s, X + 6);
    EXPECT_EQ(c.s.cycles, 97) << "already there: nothing runs";
}

TEST(rt_run, without_a_dispatch_behaves_like_sh2_run) {
    // mov #10,r1 ; loop: dt r1 ; bf loop ; add #1,r0 (not delayed: runs once) ; sleep
    cpu a, b;
    for (cpu *c : {&a, &b}) {
        put16(*c, X, {0xE10A, 0x4110, 0x8BFD, 0x7001, SLEEP});
        c->s.pc = X;
    }
    while (!a.s.sleeping) {
        a.s.cycles += 3;
        rt_run(&a.s);
    }
    while (!b.s.sleeping) {
        b.s.cycles += 3;
        sh2_run(&b.s);
    }
    EXPECT_EQ(a.s.total_cycles, b.s.total_cycles);
    EXPECT_EQ(a.s.cycles, b.s.cycles);
    EXPECT_EQ(a.s.pc, b.s.pc);
    EXPECT_EQ(0, memcmp(a.s.r, b.s.r, sizeof a.s.r));
}

TEST(rt_epoch, wraps_from_the_top_to_one) {
    int32_t saved = g_epoch;
    g_epoch = 0x7FFFFFFE;
    EXPECT_EQ(rt_bump_epoch(), 0x7FFFFFFF);
    EXPECT_EQ(rt_bump_epoch(), 1);
    EXPECT_EQ(rt_epoch(), 1);
    EXPECT_EQ(*rt_api()->epoch, 1);
    g_epoch = saved;
}

TEST(rt_api, table_holds_the_four_entries_in_order) {
    const vell_rt *api = rt_api();
    EXPECT_EQ(api->call, api_call);
    EXPECT_EQ(api->trap, api_trap);
    EXPECT_EQ(api->epoch, &g_epoch);
    EXPECT_EQ(api->verify, api_verify);
}

// ---- The entry check ---------------------------------------------------------------
// A function written the way generated code is, with the module's private names.
namespace {
uint32_t vell_ok[2];
vell_code vell_code_tab[2];
vell_rt counting_api;
const vell_rt *vell_rt_api = &counting_api;
int g_verifies, g_bodies;
int counting_verify(sh2_state *s, const vell_code *c, uint32_t *w) {
    g_verifies++;
    return api_verify(s, c, w);
}
void checked(sh2_state *s) {
    VELL_CHECK(0);
    g_bodies++;
    s->cycles -= 1;
    s->pc += 2;
}
} // namespace

TEST_F(dispatch_fixture, entry_check_hashes_once_per_epoch_and_refuses_changed_code) {
    counting_api = *rt_api();
    counting_api.verify = counting_verify;
    put16(c, X, {0x7001, RTS, NOP, SLEEP});
    uint32_t h = RT_FNV_BASIS;
    for (uint8_t b : {0x70, 0x01, 0x00, 0x0B}) h = (h ^ b) * RT_FNV_PRIME;
    vell_code_tab[0] = {X, 4, h};
    vell_ok[0] = 0;
    g_verifies = g_bodies = 0;

    c.s.cycles = 10;
    checked(&c.s);
    EXPECT_EQ(g_verifies, 1) << "the first entry after load verifies";
    EXPECT_EQ(vell_ok[0], static_cast<uint32_t>(rt_epoch()));
    c.s.pc = X;
    checked(&c.s);
    EXPECT_EQ(g_verifies, 1) << "a second entry in the same epoch does not hash again";
    EXPECT_EQ(g_bodies, 2);

    put16(c, X, {0x7002}); // the code changes ...
    c.s.pc = X;
    checked(&c.s);
    EXPECT_EQ(g_bodies, 3) << "... unnoticed until the epoch moves";
    rt_bump_epoch();
    c.s.pc = X;
    checked(&c.s);
    EXPECT_EQ(g_verifies, 2);
    EXPECT_EQ(g_bodies, 3);
    EXPECT_EQ(c.s.pc, X);
    EXPECT_EQ(vell_ok[0], static_cast<uint32_t>(rt_epoch()) | 0x80000000u);
    EXPECT_EQ(d.verify_failures, 1u);
    checked(&c.s);
    EXPECT_EQ(g_verifies, 2) << "marked bad in this epoch: refused without hashing";
    EXPECT_EQ(g_bodies, 3);

    put16(c, X, {0x7001}); // back as it was
    rt_bump_epoch();
    checked(&c.s);
    EXPECT_EQ(g_bodies, 4);
}

TEST_F(dispatch_fixture, calls_through_the_dispatch_are_charged_once) {
    // callee: add #1,r0 ; rts ; nop (1 + 3 cycles interpreted)
    put16(c, 0x06005000, {0x7001, RTS, NOP});
    static const vell_entry e[] = {{X, [](sh2_state *s) {
                                        s->cycles -= 2;
                                        s->pr = X + 4;
                                        s->pc = 0x06005000;
                                        api_call(s, X + 4);
                                        if (s->pc != X + 4) return;
                                        s->cycles -= 1;
                                        s->pc = X + 6;
                                    }}};
    vell_module m = module_of(e, 1);
    rt_dispatch_add(&d, &m);
    put16(c, X + 6, {SLEEP});
    c.s.cycles = 100;
    rt_run(&c.s);
    EXPECT_EQ(c.s.r[0], 1u);
    EXPECT_EQ(c.s.total_cycles, 2u + 4u + 1u + 1u);
    EXPECT_EQ(static_cast<int64_t>(c.s.total_cycles), 100 - c.s.cycles);
}

TEST_F(dispatch_fixture, trap_takes_the_exception) {
    c.s.vbr = 0x06006000;
    c.wr32(0x06006000 + 4 * 33, 0x06007000);
    c.s.sr = 0xF0;
    api_trap(&c.s, 33, X + 2);
    EXPECT_EQ(c.s.pc, 0x06007000u);
    EXPECT_EQ(c.rd32(c.s.r[15]), X + 2);
    EXPECT_EQ(c.rd32(c.s.r[15] + 4), 0xF0u);
}

TEST_F(dispatch_fixture, hot_blocks_count_and_give_way) {
    for (uint32_t a = 0; a < 0x400; a += 2) put16(c, X + a, {NOP});
    uint32_t block1 = X & 0x1FFFFF00u, slot1 = (block1 * 0x9E3779B1u) >> 24;
    uint32_t block2 = 0;
    for (uint32_t b = block1 + 0x100; b < 0x06100000; b += 0x100)
        if (((b * 0x9E3779B1u) >> 24) == slot1) {
            block2 = b;
            break;
        }
    ASSERT_NE(block2, 0u);
    for (uint32_t a = 0; a < 0x100; a += 2) put16(c, block2 + a, {NOP});
    c.s.cycles = 7;
    rt_run(&c.s);
    uint32_t addr[4], count[4];
    ASSERT_EQ(rt_hot_top(&d, addr, count, 4), 1);
    EXPECT_EQ(addr[0], block1);
    EXPECT_EQ(count[0], 7u);
    c.s.pc = block2;
    c.s.cycles = 10;
    rt_run(&c.s); // 7 steps wear block1 down, the 8th takes the slot, 2 more count
    ASSERT_EQ(rt_hot_top(&d, addr, count, 4), 1);
    EXPECT_EQ(addr[0], block2);
    EXPECT_EQ(count[0], 3u);
    rt_hot_reset(&d);
    EXPECT_EQ(rt_hot_top(&d, addr, count, 4), 0);
}

TEST(rt_hot_top, largest_first_lowest_slot_on_ties) {
    rt_dispatch d;
    rt_dispatch_init(&d);
    d.hot_pc[9] = 0x900, d.hot_count[9] = 5;
    d.hot_pc[3] = 0x300, d.hot_count[3] = 5;
    d.hot_pc[7] = 0x700, d.hot_count[7] = 8;
    d.hot_pc[1] = 0x100, d.hot_count[1] = 1;
    uint32_t a[8], n[8];
    ASSERT_EQ(rt_hot_top(&d, a, n, 3), 3);
    EXPECT_EQ(a[0], 0x700u);
    EXPECT_EQ(a[1], 0x300u);
    EXPECT_EQ(a[2], 0x900u);
    EXPECT_EQ(rt_hot_top(&d, a, n, 8), 4);
}

// ---- Loading compiled modules -------------------------------------------------------

namespace {

// Compiles a one-function module exporting `symbol` that returns a record with the
// given ABI and disc (or none at all).
bool build_module(const testkit::temp_dir &t, const std::string &file, const std::string &symbol,
                  int abi, const char *disc, bool record = true) {
    std::string src = "#include \"sh2_ops.h\"\n#include \"vell_rt.h\"\n"
                      "static void f(sh2_state *s) { s->cycles -= 1; s->pc += 2; }\n"
                      "static const vell_entry E[] = {{0x06004000u, f}, {0x06004010u, f}};\n"
                      "static const vell_module M = {" +
                      std::to_string(abi) + ", \"x\", \"" + disc +
                      "\", 2, E};\n"
                      "__attribute__((visibility(\"default\"))) const vell_module *" +
                      symbol + "(const vell_rt *rt) { (void)rt; return " + (record ? "&M" : "0") +
                      "; }\n";
    testkit::write_file(t / (file + ".c"), src);
    std::string c = t / (file + ".c");
    const char *argv[] = {c.c_str()};
    char msg[512];
    return tcc_build_module(argv, 1, (t / (file + ".so")).c_str(), t.path.c_str(),
                            (t / (file + ".log")).c_str(), msg, sizeof msg);
}

} // namespace

TEST(rt_load_module, loads_a_compiled_module_and_checks_the_disc) {
    testkit::temp_dir t;
    ASSERT_TRUE(build_module(t, "good", "vell_module_good", VELL_MODULE_ABI, "abc"));
    ASSERT_TRUE(build_module(t, "any", "vell_module_any", VELL_MODULE_ABI, ""));
    rt_dispatch d;
    rt_dispatch_init(&d);
    char msg[512] = "";
    EXPECT_FALSE(rt_load_module(&d, t.path.c_str(), "good", "xyz", msg, sizeof msg));
    EXPECT_EQ(std::string(msg), (t / "good.so") + " was built from a different disc");
    EXPECT_EQ(d.entry_count, 0);
    EXPECT_TRUE(rt_load_module(&d, t.path.c_str(), "good", "abc", msg, sizeof msg)) << msg;
    EXPECT_EQ(d.entry_count, 2);
    EXPECT_TRUE(rt_load_module(&d, t.path.c_str(), "good", "", msg, sizeof msg))
        << "an empty current disc accepts any module";
    EXPECT_TRUE(rt_load_module(&d, t.path.c_str(), "any", "xyz", msg, sizeof msg))
        << "a module without a disc loads with any";
    EXPECT_EQ(d.module_count, 3);
    EXPECT_EQ(d.entry_count, 4) << "the same function merged twice is kept once";
    rt_dispatch_free(&d);
}

TEST(rt_load_module, refusals_have_their_messages_and_leave_the_dispatch_alone) {
    testkit::temp_dir t;
    ASSERT_TRUE(build_module(t, "old", "vell_module_old", VELL_MODULE_ABI - 1, ""));
    ASSERT_TRUE(build_module(t, "none", "vell_module_none", VELL_MODULE_ABI, "", false));
    ASSERT_TRUE(build_module(t, "wrong", "vell_module_other", VELL_MODULE_ABI, ""));
    testkit::write_file(t / "junk.so", "not a shared object");
    rt_dispatch d;
    rt_dispatch_init(&d);
    char msg[512];
    const std::string ABI_NOW = std::to_string(VELL_MODULE_ABI),
                      ABI_WAS = std::to_string(VELL_MODULE_ABI - 1);
    struct refusal {
        std::string name, message;
    } cases[] = {
        {"old", (t / "old.so") + " was built for another VELL version (ABI " + ABI_WAS + ", want " +
                    ABI_NOW + ")"},
        {"none",
         (t / "none.so") + " was built for another VELL version (ABI -1, want " + ABI_NOW + ")"},
        {"wrong", (t / "wrong.so") + " has no vell_module_wrong"},
        {"missing", "can't load " + (t / "missing.so") + ": "},
        {"junk", "can't load " + (t / "junk.so") + ": "},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(rt_load_module(&d, t.path.c_str(), c.name.c_str(), nullptr, msg, sizeof msg));
        EXPECT_EQ(std::string(msg).substr(0, c.message.size()), c.message) << c.name;
        EXPECT_EQ(d.entry_count, 0);
        EXPECT_EQ(d.module_count, 0);
    }
    std::string long_folder(FS_PATH_MAX - 4, 'a');
    EXPECT_FALSE(rt_load_module(&d, long_folder.c_str(), "x", nullptr, msg, sizeof msg));
    EXPECT_STREQ(msg, "path too long");
    rt_dispatch_free(&d);
}

// ---- idle loops ------------------------------------------------------------------

namespace {

// head: mov.l @r1,r0 / tst r0,r0 / bt head, polling a word that stays 0; then, for
// the variants, add #1,r2 in front of the branch (a register that moves).
constexpr uint16_t MOVL_R1_R0 = 0x6012, TST_R0 = 0x2008, BT_BACK3 = 0x89FC, BT_BACK4 = 0x89FB,
                   ADD1_R2 = 0x7201;

struct idle_run {
    sh2_state s;
    rt_dispatch d;
};

// Runs the poll loop for `budget` cycles, skipping idle rounds or not.
idle_run run_poll(int32_t budget, bool skip, bool moving = false,
                  void (*on_step)(sh2_state *) = nullptr, int irq_level = 0) {
    cpu c;
    if (moving)
        put16(c, X, {MOVL_R1_R0, TST_R0, ADD1_R2, BT_BACK4});
    else
        put16(c, X, {MOVL_R1_R0, TST_R0, BT_BACK3});
    idle_run r{};
    rt_dispatch_init(&r.d);
    r.d.no_idle_skip = !skip;
    r.d.on_step = on_step;
    r.d.irq_level[0] = irq_level;
    c.s.rt = &r.d;
    c.s.pc = X;
    c.s.r[1] = X + 0x100; // a zero word
    c.s.cycles = budget;
    rt_run(&c.s);
    r.s = c.s;
    r.s.rt = nullptr;
    const rt_dispatch kept = r.d; // free clears the record; the counts are the result
    rt_dispatch_free(&r.d);
    r.d = kept;
    return r;
}

bool same_cpu(const sh2_state &a, const sh2_state &b) {
    return memcmp(a.r, b.r, sizeof a.r) == 0 && a.sr == b.sr && a.pc == b.pc &&
           a.cycles == b.cycles && a.total_cycles == b.total_cycles && a.pr == b.pr;
}

void unstable_each_step(sh2_state *s) {
    static_cast<rt_dispatch *>(s->rt)->unstable_reads++;
}

} // namespace

// Skipped or run, the loop ends the budget at the same instruction with the same
// overshoot, whatever part of a round the budget ends in.
TEST(idle_skip, rounds_charged_at_once_end_where_running_them_would) {
    for (int32_t budget : {1, 2, 5, 7, 13, 100, 1001, 5000, 5001, 5002}) {
        SCOPED_TRACE(budget);
        const idle_run ran = run_poll(budget, false), skipped = run_poll(budget, true);
        EXPECT_TRUE(same_cpu(ran.s, skipped.s))
            << "pc " << std::hex << ran.s.pc << "/" << skipped.s.pc << std::dec << " cycles "
            << ran.s.cycles << "/" << skipped.s.cycles;
        EXPECT_EQ(0u, ran.d.idle_skipped[0]);
        if (budget >= 1000) {
            EXPECT_GT(skipped.d.idle_skipped[0], uint64_t(budget) * 9 / 10);
            EXPECT_LT(skipped.d.steps, 20u) << "a few rounds run, the rest charged";
        }
    }
}

// What is never skipped: a loop whose registers move, one that reads something
// that may differ next time, and one with an interrupt waiting above the mask.
TEST(idle_skip, moving_registers_unstable_reads_and_waiting_interrupts_run) {
    struct {
        const char *name;
        bool moving;
        void (*on_step)(sh2_state *);
        int irq_level;
    } cases[] = {
        {"a register moves", true, nullptr, 0},
        {"an unstable read each round", false, unstable_each_step, 0},
        {"an interrupt waits above the mask", false, nullptr, 16},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        const idle_run ran = run_poll(3000, false, k.moving, k.on_step, k.irq_level);
        const idle_run skipped = run_poll(3000, true, k.moving, k.on_step, k.irq_level);
        EXPECT_EQ(0u, skipped.d.idle_skipped[0]);
        EXPECT_TRUE(same_cpu(ran.s, skipped.s));
    }
}

// A loop around a call through a register (SGL's wait for the next frame around a
// user callback): rounds are skipped when each made exactly one call through the
// dispatch, to an idle leaf, and only on the recompiled path, which counts calls.
TEST(idle_skip, a_loop_around_a_call_skips_only_with_one_call_to_a_leaf) {
    constexpr uint32_t LEAF = X + 0x40, STORES = X + 0x50;
    constexpr uint16_t MOVL_GBR_R0 = 0xC60F, JSR_R0 = 0x400B, MOVB_GBR_R0 = 0xC413,
                       CMP_PZ_R0 = 0x4011, BT_BACK6 = 0x89F9, MOVL_R0_R2 = 0x2202;
    struct {
        const char *name;
        uint32_t callee;
        uint32_t calls_per_round;
        bool interpreted, skipped;
    } cases[] = {
        {"one call to an empty function", LEAF, 1, false, true},
        {"one call to a function that stores", STORES, 1, false, false},
        {"no call counted (a direct call)", LEAF, 0, false, false},
        {"two calls", LEAF, 2, false, false},
        {"interpreted: calls are not counted", LEAF, 1, true, false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        cpu c;
        put16(c, X, {MOVL_GBR_R0, JSR_R0, NOP, MOVB_GBR_R0, CMP_PZ_R0, BT_BACK6});
        put16(c, LEAF, {RTS, NOP});
        put16(c, STORES, {RTS, MOVL_R0_R2});
        rt_dispatch d;
        rt_dispatch_init(&d);
        c.s.rt = &d;
        c.s.cycles = 10000;
        // Rounds as the generated loop would report them: same registers, 12 cycles.
        for (int round = 0; round < 4; round++) {
            for (uint32_t n = 0; n < k.calls_per_round; n++) {
                d.api_calls[0]++;
                d.api_call_target[0] = k.callee;
            }
            rt_idle(&c.s, X, k.interpreted);
            c.s.cycles -= 12;
        }
        EXPECT_EQ(d.idle_skipped[0] > 0, k.skipped);
        rt_dispatch_free(&d);
    }
}
