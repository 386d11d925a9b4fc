#include "recomp/rt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include "app/fs.h"
#include "app/log.h"
#include "recomp/boot.h"
#include "recomp/idle_loop.h"
#include "sh2/sh2.h"

// Process-wide; bit 31 is never set, so a check word marked bad never equals it.
int32_t g_epoch = 1;

static const vell_rt API = {api_call, api_trap, &g_epoch, api_verify, api_idle};

const vell_rt *rt_api() {
    return &API;
}
int32_t rt_epoch() {
    return g_epoch;
}

int32_t rt_bump_epoch() {
    g_epoch = static_cast<int32_t>((static_cast<uint32_t>(g_epoch) + 1u) & 0x7FFFFFFFu);
    if (g_epoch == 0) g_epoch = 1;
    return g_epoch;
}

void rt_dispatch_init(rt_dispatch *d) {
    *d = rt_dispatch{};
}

void rt_dispatch_free(rt_dispatch *d) {
    free(d->entries);
    *d = rt_dispatch{};
}

bool rt_dispatch_add(rt_dispatch *d, const vell_module *m) {
    if (!m || m->abi != VELL_MODULE_ABI) return false;
    if (d->module_count < RT_MAX_MODULES) d->modules[d->module_count++] = m;
    size_t added = m->count > 0 && m->entries ? static_cast<size_t>(m->count) : 0;
    size_t old = d->entry_count > 0 ? static_cast<size_t>(d->entry_count) : 0;
    size_t total = added + old;
    if (total > 0x7FFFFFFF) return false;
    auto *list = static_cast<vell_entry *>(malloc((total ? total : 1) * sizeof(vell_entry)));
    if (!list) return false;
    // The new module's entries go first so that a stable sort keeps them ahead of
    // older ones at the same address: the module loaded later is tried first.
    if (added) memcpy(list, m->entries, added * sizeof(vell_entry));
    if (old) memcpy(list + added, d->entries, old * sizeof(vell_entry));
    std::stable_sort(list, list + total,
                     [](const vell_entry &a, const vell_entry &b) { return a.pc < b.pc; });
    size_t kept = 0;
    for (size_t i = 0; i < total; i++) {
        if (kept && list[kept - 1].pc == list[i].pc && list[kept - 1].fn == list[i].fn) continue;
        list[kept++] = list[i];
    }
    free(d->entries);
    d->entries = list;
    d->entry_count = static_cast<int32_t>(kept);
    return true;
}

// Index of the first entry at the reduced address, or entry_count when there is none.
static inline int32_t first_entry(const rt_dispatch *d, uint32_t addr) {
    uint32_t pc = addr & 0x1FFFFFFFu;
    int32_t lo = 0, hi = d->entry_count;
    // Most interpreted steps lie outside every module: two compares instead of a search.
    if (hi == 0 || pc < d->entries[0].pc || pc > d->entries[hi - 1].pc) return hi;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (d->entries[mid].pc < pc)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < d->entry_count && d->entries[lo].pc == pc ? lo : d->entry_count;
}

void (*rt_dispatch_find(const rt_dispatch *d, uint32_t addr))(sh2_state *) {
    int32_t i = first_entry(d, addr);
    return i < d->entry_count ? d->entries[i].fn : nullptr;
}

bool rt_load_module(rt_dispatch *d, const char *folder, const char *name, const char *disc,
                    char *msg, size_t msg_size) {
    char file[FS_PATH_MAX], path[FS_PATH_MAX], symbol[FS_PATH_MAX];
    if (snprintf(file, sizeof file, "%s.so", name) >= static_cast<int>(sizeof file) ||
        !fs_join(path, folder, file) ||
        snprintf(symbol, sizeof symbol, "vell_module_%s", name) >=
            static_cast<int>(sizeof symbol)) {
        snprintf(msg, msg_size, "path too long");
        return false;
    }
    void *lib = dlopen(path, RTLD_NOW);
    if (!lib) {
        const char *why = dlerror();
        snprintf(msg, msg_size, "can't load %s: %s", path, why ? why : "unknown error");
        return false;
    }
    using entry_fn = const vell_module *(*)(const vell_rt *);
    auto fn = reinterpret_cast<entry_fn>(dlsym(lib, symbol));
    if (!fn) {
        snprintf(msg, msg_size, "%s has no %s", path, symbol);
        return false;
    }
    const vell_module *m = fn(rt_api());
    if (!m || m->abi != VELL_MODULE_ABI) {
        snprintf(msg, msg_size, "%s was built for another VELL version (ABI %d, want %d)", path,
                 m ? m->abi : -1, VELL_MODULE_ABI);
        return false;
    }
    // A module built without a disc identity loads on any disc.
    if (disc && disc[0] && m->disc && m->disc[0] && strcmp(disc, m->disc) != 0) {
        snprintf(msg, msg_size, "%s was built from a different disc", path);
        return false;
    }
    if (!rt_dispatch_add(d, m)) {
        snprintf(msg, msg_size, "out of memory");
        return false;
    }
    log_msg(LOG_INFO, SUB_CORE, "loaded recompiled module %s: %d entry points", name, m->count);
    return true;
}

// One interpreted instruction, charged to the budget and to the running total;
// returns its cycles.
static inline int interpret(sh2_state *s) {
    int c = sh2_step(s);
    s->cycles -= c;
    s->total_cycles += static_cast<uint64_t>(c);
    return c;
}

// Counts the 256-byte block of an interpreted PC in the fixed hot-block table.
static inline void count_block(rt_dispatch *d, uint32_t pc) {
    uint32_t block = pc & 0x1FFFFF00u;
    uint32_t slot = (block * 0x9E3779B1u) >> 24;
    if (d->hot_pc[slot] == block)
        d->hot_count[slot]++;
    else if (d->hot_count[slot] != 0)
        d->hot_count[slot]--;
    else {
        d->hot_pc[slot] = block;
        d->hot_count[slot] = 1;
    }
}

// One step: a recompiled function when one takes the PC, else BIOS emulation or the
// interpreter.
static inline __attribute__((always_inline)) void advance(sh2_state *s) {
    auto *d = static_cast<rt_dispatch *>(s->rt);
    if (!d) {
        interpret(s);
        return;
    }
    if (d->on_step) d->on_step(s);
    if (d->irq_level[s->cpu & 1] > static_cast<int32_t>((s->sr & SR_I) >> 4) && d->on_irq)
        d->on_irq(s);
    uint32_t p = s->pc;
    if (d->on_hle && (((p >> 20) & 0x1FFu) == 0 || p == BOOT_IP_CODE) && d->on_hle(s)) return;

    uint32_t key = p & 0x1FFFFFFFu;
    for (int32_t i = first_entry(d, p); i < d->entry_count && d->entries[i].pc == key; i++) {
        d->calls++;
        const int cpu = s->cpu & 1;
        const int32_t before = s->cycles;
        const bool was_in = d->in_fn[cpu];
        const int32_t was_entry = d->fn_entry[cpu];
        const int64_t was_withdrawn = d->fn_withdrawn[cpu];
        d->in_fn[cpu] = true;
        d->fn_entry[cpu] = before;
        d->fn_withdrawn[cpu] = d->withdrawn[cpu];
        d->entries[i].fn(s);
        const int64_t withdrawn = d->withdrawn[cpu] - d->fn_withdrawn[cpu];
        d->in_fn[cpu] = was_in;
        d->fn_entry[cpu] = was_entry;
        d->fn_withdrawn[cpu] = was_withdrawn;
        s->total_cycles +=
            static_cast<uint64_t>(static_cast<int64_t>(before) - s->cycles - withdrawn);
        if (s->pc != p || s->cycles <= 0) return;
        // Still at p with budget left: it declined (changed code or no case for p).
    }

    if (d->on_interpret) d->on_interpret(s);
    count_block(d, s->pc);
    d->interp_cycles += static_cast<uint64_t>(interpret(s));
    d->steps++;
    // A short jump back ends a round of what may be an idle loop.
    if (s->pc <= p && p - s->pc < 2 * IDLE_LOOP_MOST) rt_idle(s, s->pc, true);
}

void rt_run(sh2_state *s) {
    if (s->cycles <= 0) return;
    // The budget was topped up: the round in progress is no measure, so watching
    // starts again.
    if (auto *d = static_cast<rt_dispatch *>(s->rt)) d->idle[s->cpu & 1].fresh = true;
    while (!s->sleeping) {
        advance(s);
        if (s->cycles <= 0) break;
    }
}

void rt_run_until(sh2_state *s, uint32_t addr) {
    if (s->pc == addr) return;
    while (s->cycles > 0 && !s->sleeping) {
        advance(s);
        if (s->pc == addr) break;
    }
}

void api_call(sh2_state *s, uint32_t ret) {
    // An idle loop may wait around a call to a function known only by then.
    if (auto *d = static_cast<rt_dispatch *>(s->rt)) {
        d->api_calls[s->cpu & 1]++;
        d->api_call_target[s->cpu & 1] = s->pc;
    }
    // Called from inside a recompiled function, whose whole drop of the budget the
    // outer step charges to total_cycles; the steps run here would otherwise be
    // counted twice. They start from the time the function has reached.
    auto *d = static_cast<rt_dispatch *>(s->rt);
    const int cpu = s->cpu & 1;
    const uint64_t total = s->total_cycles;
    const bool was_in = d && d->in_fn[cpu];
    if (was_in) {
        s->total_cycles = rt_now(s);
        d->in_fn[cpu] = false;
    }
    rt_run_until(s, ret);
    s->total_cycles = total;
    if (d) d->in_fn[cpu] = was_in;
}

uint64_t rt_now(const sh2_state *s) {
    const auto *d = static_cast<const rt_dispatch *>(s->rt);
    const int cpu = s->cpu & 1;
    if (!d || !d->in_fn[cpu]) return s->total_cycles;
    const int64_t withdrawn = d->withdrawn[cpu] - d->fn_withdrawn[cpu];
    return s->total_cycles +
           static_cast<uint64_t>(static_cast<int64_t>(d->fn_entry[cpu]) - s->cycles - withdrawn);
}

void rt_stall(sh2_state *s, int32_t n) {
    s->cycles -= n;
    const auto *d = static_cast<const rt_dispatch *>(s->rt);
    if (!d || !d->in_fn[s->cpu & 1]) s->total_cycles += static_cast<uint64_t>(n);
}

int32_t rt_withdraw(sh2_state *s) {
    const int32_t left = s->cycles;
    s->cycles = 0;
    if (auto *d = static_cast<rt_dispatch *>(s->rt)) d->withdrawn[s->cpu & 1] += left;
    return left;
}

static bool read_code(void *ctx, uint32_t a, uint16_t *w) {
    *w = sh2_rd16(static_cast<sh2_state *>(ctx), a);
    return true;
}

static void idle_keep(rt_idle_watch &w, const sh2_state *s, const rt_dispatch *d) {
    memcpy(w.r, s->r, sizeof w.r);
    w.sr = s->sr, w.gbr = s->gbr, w.vbr = s->vbr, w.mach = s->mach, w.macl = s->macl;
    w.pr = s->pr;
    w.cycles = s->cycles;
    w.unstable_reads = d->unstable_reads;
    w.calls = d->api_calls[s->cpu & 1];
}

static bool idle_same(const rt_idle_watch &w, const sh2_state *s, const rt_dispatch *d) {
    return memcmp(w.r, s->r, sizeof w.r) == 0 && w.sr == s->sr && w.gbr == s->gbr &&
           w.vbr == s->vbr && w.mach == s->mach && w.macl == s->macl && w.pr == s->pr &&
           w.unstable_reads == d->unstable_reads;
}

// A loop that calls through a register made exactly one call this round, through
// the dispatch (the interpreter does not count its calls), to an idle leaf.
static bool idle_call_quiet(rt_idle_watch &w, sh2_state *s, const rt_dispatch *d, bool interpreted) {
    if (!w.calls_register) return true;
    const int cpu = s->cpu & 1;
    if (interpreted || d->api_calls[cpu] - w.calls != 1) return false;
    if (w.callee != d->api_call_target[cpu]) {
        w.callee = d->api_call_target[cpu];
        w.callee_leaf = idle_leaf(read_code, s, w.callee);
    }
    return w.callee_leaf;
}

// Rounds in a row that change the registers before a loop is no longer watched.
constexpr int32_t IDLE_GIVE_UP_ROUNDS = 8;

void rt_idle(sh2_state *s, uint32_t head, bool interpreted) {
    auto *d = static_cast<rt_dispatch *>(s->rt);
    if (!d || d->no_idle_skip) return;
    rt_idle_watch &w = d->idle[s->cpu & 1];
    // The shape is read once per loop and code epoch: reading it is what costs.
    const bool moved = w.head != head || w.epoch != g_epoch;
    if (moved || w.fresh) {
        if (moved) {
            const idle_loop shape = idle_loop_find(read_code, s, head);
            w.shaped = shape.bytes != 0;
            w.calls_register = shape.calls_register;
            w.callee = 0;
        }
        w.head = head;
        w.epoch = g_epoch;
        w.fresh = false;
        w.given_up = false;
        idle_keep(w, s, d);
        // The round that spans a top-up is no measure, but the length of the last
        // whole one still stands: the next whole round can be skipped after.
        if (moved) w.round = 0;
        w.changed = 0;
        return;
    }
    if (!w.shaped || w.given_up) return;
    // An interrupt that waits above the mask is taken before the next round.
    const bool irq = d->irq_level[s->cpu & 1] > static_cast<int32_t>((s->sr & SR_I) >> 4);
    // Two rounds of the same length: a round that took an interrupt or started
    // before the budget was topped up does not tell the length of the next.
    const int32_t round = w.cycles - s->cycles;
    const bool steady = round > 0 && round == w.round;
    const bool same = idle_same(w, s, d) && idle_call_quiet(w, s, d, interpreted);
    // A loop whose every round moves its registers (a read through a stepping
    // pointer) is working, not waiting: stop watching it for the rest of this run.
    w.changed = same ? 0 : w.changed + 1;
    if (w.changed >= IDLE_GIVE_UP_ROUNDS) w.given_up = true;
    if (!irq && steady && s->cycles > round && same) {
        const int32_t skip = (s->cycles - 1) / round * round;
        s->cycles -= skip;
        if (interpreted) {
            s->total_cycles += static_cast<uint64_t>(skip);
            d->interp_cycles += static_cast<uint64_t>(skip);
        }
        d->idle_skipped[s->cpu & 1] += static_cast<uint64_t>(skip);
    }
    idle_keep(w, s, d);
    w.round = round;
}

void api_idle(sh2_state *s, uint32_t head) {
    rt_idle(s, head, false);
}

void api_trap(sh2_state *s, int32_t vector, uint32_t addr) {
    sh2_exception(s, vector, addr);
}

int api_verify(sh2_state *s, const vell_code *code, uint32_t *word) {
    uint32_t hash = RT_FNV_BASIS;
    for (uint32_t off = 0; off < code->len; off += 2)
        hash = rt_fnv_word(hash, sh2_rd16(s, code->start + off));
    if (hash == code->hash) {
        *word = static_cast<uint32_t>(g_epoch);
        return 1;
    }
    *word = static_cast<uint32_t>(g_epoch) | 0x80000000u;
    if (auto *d = static_cast<rt_dispatch *>(s->rt)) d->verify_failures++;
    return 0;
}

int rt_hot_top(const rt_dispatch *d, uint32_t *addrs, uint32_t *counts, int n) {
    bool taken[RT_HOT_SLOTS] = {};
    int written = 0;
    while (written < n) {
        int best = -1;
        for (int i = 0; i < RT_HOT_SLOTS; i++)
            if (!taken[i] && d->hot_count[i] != 0 &&
                (best < 0 || d->hot_count[i] > d->hot_count[best]))
                best = i;
        if (best < 0) break;
        taken[best] = true;
        addrs[written] = d->hot_pc[best];
        counts[written] = d->hot_count[best];
        written++;
    }
    return written;
}

void rt_hot_reset(rt_dispatch *d) {
    memset(d->hot_pc, 0, sizeof d->hot_pc);
    memset(d->hot_count, 0, sizeof d->hot_count);
}
