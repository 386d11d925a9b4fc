// Run-time dispatch: loads recompiled modules, merges their entry points into one
// sorted table and runs an SH-2 through it, entering a recompiled function where one
// is registered for the PC and its code is unchanged, interpreting otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sh2/sh2_ops.h"
#include "tcc/vell/vell_rt.h"

constexpr int RT_MAX_MODULES = 8;
constexpr int RT_HOT_SLOTS = 256;

// The idle loop a processor is in: its head, whether it has the shape of one, and the
// machine as the last round left it there.
struct rt_idle_watch {
    uint32_t head; // 0: none
    int32_t epoch; // the code epoch the shape was read in
    bool shaped;   // idle_loop_find found a loop at head
    bool calls_register; // ... which calls through a register: each round's callee is checked
    uint32_t callee;     // the callee last checked, and whether it was an idle leaf
    bool callee_leaf;
    uint32_t calls; // the dispatch's count of calls then
    bool fresh;    // the budget was topped up: the next round starts the watch again
    bool given_up; // its rounds kept moving the registers: not watched until fresh
    uint32_t r[16], sr, gbr, vbr, mach, macl, pr;
    int32_t cycles;          // budget left then
    int32_t round;           // cycles of the round before, 0 when unknown
    int32_t changed;         // rounds in a row that changed the registers
    uint32_t unstable_reads; // the dispatch's count then
};

// One per machine; both processors' rt fields point at it.
struct rt_dispatch {
    vell_entry *entries;                        // owned; sorted by pc, later module first
    const vell_module *modules[RT_MAX_MODULES]; // the first 8 loaded
    int32_t module_count;
    uint32_t hot_pc[RT_HOT_SLOTS];    // interpreted 256-byte blocks being counted
    uint32_t hot_count[RT_HOT_SLOTS]; // their counts
    int32_t entry_count;
    uint64_t steps;           // instructions interpreted through the dispatch
    uint64_t interp_cycles;   // their cycles
    uint64_t calls;           // calls of recompiled functions
    uint64_t verify_failures; // verifications that found changed code
    // Level (1-15) of the most urgent interrupt waiting for each processor, 0 for none;
    // whoever raises or masks interrupts keeps it current. A step that finds it above
    // the processor's SR mask calls on_irq first, so an interrupt is taken as soon as
    // the mask allows: after the RTE of the handler before it, or when code lowers it.
    int32_t irq_level[2];
    void (*on_irq)(sh2_state *s);
    // Idle-loop skipping: a round of an idle loop that leaves every register as it
    // found it, without a read that changes with time or changes a device, will be
    // repeated until the budget runs out, so the rounds are charged at once.
    bool no_idle_skip;                  // VELL_NO_IDLE_SKIP: run every round
    uint32_t unstable_reads;            // reads that may differ next time (counted by the bus)
    rt_idle_watch idle[2];              // per processor
    // While a recompiled function runs, the budget it was entered with: total_cycles
    // is charged only when it returns, and rt_now adds what it has spent so far.
    bool in_fn[2];
    int32_t fn_entry[2];
    // Budget taken away unspent (rt_withdraw), ever, and its value when the running
    // function was entered: a function's charge leaves out what was withdrawn.
    int64_t withdrawn[2];
    int64_t fn_withdrawn[2];
    uint32_t api_calls[2];              // calls through the runtime from recompiled code
    uint32_t api_call_target[2];        // and the last one's target, per processor
    uint64_t idle_skipped[2];           // cycles charged without running, per processor
    int (*on_hle)(sh2_state *s);        // BIOS emulation; non-zero when it did the step
    void (*on_step)(sh2_state *s);      // before every step
    void (*on_interpret)(sh2_state *s); // before every interpreted step
};

void rt_dispatch_init(rt_dispatch *d);
// Frees the entry table and clears the record, hooks included. Libraries stay loaded.
void rt_dispatch_free(rt_dispatch *d);

// Loads folder/<name>.so and merges its entries. disc, when given and not empty, must
// equal the disc the module was built from. False with a one-line message otherwise;
// the dispatch is then as it was. The library is never closed.
bool rt_load_module(rt_dispatch *d, const char *folder, const char *name, const char *disc,
                    char *msg, size_t msg_size);
// Merges a module's entries; refuses a null record or another ABI.
bool rt_dispatch_add(rt_dispatch *d, const vell_module *m);
// The function of the first entry for the address (low 29 bits compared), or null.
void (*rt_dispatch_find(const rt_dispatch *d, uint32_t addr))(sh2_state *);

// The one run-time table handed to every module.
const vell_rt *rt_api();

// The code epoch: process-wide, 1 to 0x7FFFFFFF, raised whenever code may have been
// replaced in bulk. Written only by the emulation thread.
extern int32_t g_epoch;
int32_t rt_epoch();
int32_t rt_bump_epoch();

// Runs until the budget is spent or the processor sleeps.
void rt_run(sh2_state *s);
// The same, stopping as soon as PC equals addr.
void rt_run_until(sh2_state *s, uint32_t addr);

// A round of a loop ends at head (the processor is about to run it again): when it
// is an idle loop whose round changed nothing, the whole rounds the budget still
// holds are charged at once, leaving the last, partial one to run as it would have.
// `interpreted` charges total_cycles too (a recompiled caller's step does that).
void rt_idle(sh2_state *s, uint32_t head, bool interpreted);
// The processor's time in cycles, also in the middle of a recompiled function: what
// devices that count with it (the free-running timer, the watchdog) read.
uint64_t rt_now(const sh2_state *s);
// Takes the rest of the budget away unspent (the processor hands over to the other
// one, which gets it back later): the running functions' charges leave it out, so
// it is neither counted now nor twice when it is given again. Returns it.
int32_t rt_withdraw(sh2_state *s);
// The processor spends n cycles on something other than its instructions (a DMA
// transfer holding the bus, emulated BIOS work): charged to the budget and, unless a
// running recompiled function's charge will count them, to total_cycles.
void rt_stall(sh2_state *s, int32_t n);

// The run-time table's entries.
void api_call(sh2_state *s, uint32_t ret);
void api_idle(sh2_state *s, uint32_t head);
void api_trap(sh2_state *s, int32_t vector, uint32_t addr);
int api_verify(sh2_state *s, const vell_code *code, uint32_t *word);

// FNV-1a of the generated code's check: over the 16-bit big-endian words from start
// for len bytes, high byte first.
constexpr uint32_t RT_FNV_BASIS = 0x811C9DC5u;
constexpr uint32_t RT_FNV_PRIME = 0x01000193u;
inline uint32_t rt_fnv_word(uint32_t hash, uint16_t word) {
    hash = (hash ^ (word >> 8)) * RT_FNV_PRIME;
    return (hash ^ (word & 0xFFu)) * RT_FNV_PRIME;
}

// The busiest interpreted blocks: up to n (block address, count) pairs, largest count
// first, lowest slot on ties. Returns how many were written.
int rt_hot_top(const rt_dispatch *d, uint32_t *addrs, uint32_t *counts, int n);
void rt_hot_reset(rt_dispatch *d);
