// Code discovery over a code image.
//
// The driver explores functions in list order (including those added while
// exploring), then scans the image for pointers to code, explores what that added,
// and repeats until a pointer pass adds nothing. Every decision reads the image's
// words and marks directly; there is no second representation of the code.
#include "recomp/analysis.h"

#include "app/log.h"
#include "recomp/boot.h"
#include "recomp/sh2_insn.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

const char *const SITE_NAMES[SITE_COUNT] = {
    "indirect-call",        "indirect-jump",       "external-call",  "invalid-opcode",
    "branch-in-delay-slot", "code-runs-into-data", "runs-off-image", "trapa",
    "noreturn-call",        "bios-call",
};

const char *const SOURCE_NAMES[SRC_COUNT] = {
    "entry", "bsr", "jsr-const", "jmp-const", "pointer", "table", "hint",
};

// The only address that is never a function: the IP's own entry is data to the
// game (the AIP follows at BOOT_AIP_BASE and later).
constexpr uint32_t NEVER_A_FUNCTION = BOOT_IP_CODE;

// BIOS vector area: a call through a register loaded from here is a BIOS service.
constexpr uint32_t BIOS_VECTORS_FIRST = 0x06000200;
constexpr uint32_t BIOS_VECTORS_LAST = 0x060007FF;

// What an instruction does to the register state, read from its operand template
// alone (the rule the tracker follows, also where it is coarser than the CPU).
enum : uint8_t {
    FX_WRITES_N = 1,    // last operand is "r%n": Rn becomes unknown
    FX_WRITES_R0 = 2,   // template ends with ",r0"
    FX_MODIFIES_N = 4,  // "@r%n+" or "@-r%n": Rn is stepped
    FX_MODIFIES_M = 8,  // "@r%m+": Rm is stepped
    FX_PUSH_N = 16,     // "@-r%n"
    FX_MEM_FORM = 32,   // "@r%m+", "@(" or ",@r%n": a memory operand a prologue may use
    FX_STORES_M = 64,   // mov.l "r%m,@...": stores Rm as a long
    FX_STORES_R0 = 128, // mov.l "r0,@...": stores R0 as a long
};

constexpr bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
constexpr bool has(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

struct effect_table {
    uint8_t fx[SH2_OP_COUNT];
};

constexpr effect_table build_effects() {
    effect_table t{};
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        std::string_view ops = OPS[row].operands;
        uint8_t f = 0;
        // The last operand is the register Rn itself (a store ending "@r%n" is not).
        if (ops == "r%n" || ends_with(ops, ",r%n")) f |= FX_WRITES_N;
        if (ends_with(ops, ",r0")) f |= FX_WRITES_R0;
        if (has(ops, "@r%n+") || has(ops, "@-r%n")) f |= FX_MODIFIES_N;
        if (has(ops, "@r%m+")) f |= FX_MODIFIES_M;
        if (has(ops, "@-r%n")) f |= FX_PUSH_N;
        if (has(ops, "@r%m+") || has(ops, "@(") || has(ops, ",@r%n")) f |= FX_MEM_FORM;
        if (OPS[row].name == std::string_view("mov.l")) {
            if (ops.substr(0, 5) == "r%m,@") f |= FX_STORES_M;
            if (ops.substr(0, 4) == "r0,@") f |= FX_STORES_R0;
        }
        t.fx[row] = f;
    }
    return t;
}

constexpr effect_table EFFECTS = build_effects();

static_assert(EFFECTS.fx[SH2_ROW_MULL] & FX_WRITES_N, "mul.l goes by its template");
static_assert(!(EFFECTS.fx[SH2_ROW_MOVL_S] & (FX_WRITES_N | FX_MODIFIES_N)),
              "a plain store leaves every register");
static_assert((EFFECTS.fx[SH2_ROW_MOVL_S0] & FX_STORES_M) &&
                  (EFFECTS.fx[SH2_ROW_MOVL_SG] & FX_STORES_R0) &&
                  !(EFFECTS.fx[SH2_ROW_MOVL_L] & (FX_STORES_M | FX_STORES_R0)),
              "long stores name their source register");

// Constant registers along one path.
struct path_state {
    uint32_t pc;
    uint32_t reg[16];
    uint16_t known;           // bit n: reg[n] is a constant
    uint32_t loaded_from[16]; // for mov.l @Rm,Rn with Rm known: that address
    uint16_t loaded;          // bit n: loaded_from[n] is valid
};

template <typename T> bool list_push(an_list<T> &l, const T &v, int32_t first_cap) {
    if (l.count == l.cap) {
        int32_t cap = l.cap ? l.cap * 2 : first_cap;
        auto *p = static_cast<T *>(realloc(l.items, sizeof(T) * size_t(cap)));
        if (!p) return false;
        l.items = p;
        l.cap = cap;
    }
    l.items[l.count++] = v;
    return true;
}

template <typename T> void list_free(an_list<T> &l) {
    free(l.items);
    l.items = nullptr;
    l.count = l.cap = 0;
}

void add_site(analysis *a, uint32_t kind, uint32_t at, uint32_t to) {
    list_push(a->sites, an_site{at, to, kind}, 256);
}

uint32_t hash_addr(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x;
}

// Places function index `idx` in the set, which has room.
void set_place(analysis *a, int32_t idx) {
    const uint32_t mask = a->func_set_cap - 1;
    uint32_t h = hash_addr(a->funcs[idx].addr) & mask;
    while (a->func_set[h]) h = (h + 1) & mask;
    a->func_set[h] = uint32_t(idx) + 1;
}

// Puts function index `idx` into the set, kept at most half full so that lookups
// stay short; false when it cannot grow.
bool set_insert(analysis *a, int32_t idx) {
    if (uint64_t(a->funcs.count) * 2 > a->func_set_cap) {
        const uint32_t old_cap = a->func_set_cap;
        uint32_t *old = a->func_set;
        const uint32_t cap = old_cap ? old_cap * 2 : 1024;
        auto *p = static_cast<uint32_t *>(calloc(cap, sizeof(uint32_t)));
        if (!p) return false;
        a->func_set = p;
        a->func_set_cap = cap;
        for (uint32_t i = 0; i < old_cap; i++)
            if (old[i]) set_place(a, int32_t(old[i] - 1));
        free(old);
    }
    set_place(a, idx);
    return true;
}

// Fetches one instruction at A for a path that came from F, recording the site
// when it cannot be used.
bool fetch(analysis *a, uint32_t addr, uint32_t from, sh2_insn *in) {
    uint16_t w;
    if ((addr & 1) || !img_read16(a->image, addr, &w)) {
        add_site(a, SITE_RUNS_OFF_IMAGE, from, addr);
        return false;
    }
    uint8_t k = img_kind(a->image, addr);
    if (k == MARK_DATA) {
        add_site(a, SITE_CODE_RUNS_INTO_DATA, addr, addr);
        return false;
    }
    if (!sh2_decode(w, addr, in)) {
        add_site(a, SITE_INVALID_OPCODE, addr, w);
        return false;
    }
    if (k == MARK_NONE) {
        img_mark(a->image, addr, 1, MARK_INSN);
        img_mark(a->image, addr + 1, 1, MARK_INSN2);
        a->insn_count++;
    }
    return true;
}

void mark_literal(analysis *a, const sh2_insn &in) {
    if (in.flags & OPF_PC_LOAD) img_mark(a->image, in.target, in.size, MARK_DATA);
}

// A known value stored as a long may be a function pointer (a callback, a slave
// entry): kept for the pointer pass, which decides.
void note_store(analysis *a, const sh2_insn &in, const path_state &s) {
    const uint8_t fx = EFFECTS.fx[in.op];
    const uint32_t r = (fx & FX_STORES_R0) ? 0 : in.m;
    if (!(fx & (FX_STORES_M | FX_STORES_R0)) || !(s.known & (1u << r))) return;
    const uint32_t v = s.reg[r];
    if (!(v & 1) && img_find(a->image, v, 1)) list_push(a->stored, v, 64);
}

// Register state after one non-branch instruction (or a branch's delay slot).
void update_state(const analysis *a, const sh2_insn &in, path_state &s) {
    const uint16_t before = s.known;
    const uint32_t n = in.n, m = in.m;
    const uint16_t bn = uint16_t(1u << n), bm = uint16_t(1u << m);
    const bool m_known = before & bm;
    const uint32_t m_value = s.reg[m];
    if (in.flags & OPF_PC_LOAD) {
        bool ok;
        uint32_t v = 0;
        if (in.size == 2) {
            uint16_t w;
            ok = img_read16(a->image, in.target, &w);
            v = uint32_t(int32_t(int16_t(w)));
        } else {
            ok = img_read32(a->image, in.target, &v);
        }
        if (ok) {
            s.reg[n] = v;
            s.known |= bn;
        } else {
            s.known &= uint16_t(~bn);
        }
    } else if (in.flags & OPF_MOVA) {
        s.reg[0] = in.target;
        s.known |= 1;
    } else if (in.op == SH2_ROW_MOVI) {
        s.reg[n] = uint32_t(in.imm);
        s.known |= bn;
    } else if (in.op == SH2_ROW_MOV) {
        s.reg[n] = s.reg[m];
        s.known = uint16_t(m_known ? s.known | bn : s.known & ~bn);
    } else if (in.op == SH2_ROW_ADDI) {
        s.reg[n] += uint32_t(in.imm);
    } else {
        const uint8_t fx = EFFECTS.fx[in.op];
        if (fx & (FX_WRITES_N | FX_MODIFIES_N)) s.known &= uint16_t(~bn);
        if (fx & FX_WRITES_R0) s.known &= uint16_t(~1u);
        if (fx & FX_MODIFIES_M) s.known &= uint16_t(~bm);
    }
    s.loaded &= uint16_t(~(before ^ s.known));
    if (in.op == SH2_ROW_MOVL_L) {
        s.loaded &= uint16_t(~bn);
        if (m_known) {
            s.loaded_from[n] = m_value;
            s.loaded |= bn;
        }
    } else if (!(in.flags & OPF_BRANCH) && (EFFECTS.fx[in.op] & FX_WRITES_N)) {
        s.loaded &= uint16_t(~bn);
    }
}

// ---- switch tables ----

// An opcode seen as its row and register fields, so that the recognisers below
// name the instructions they look for instead of spelling out bit patterns.
struct shape {
    uint16_t op; // row in OPS, or SH2_OP_NONE
    uint32_t n, m;
    uint32_t imm8; // low 8 bits
};

shape shape_of(uint16_t w) {
    return {sh2_op_of(w), (w >> 8) & 0xFu, (w >> 4) & 0xFu, w & 0xFFu};
}

bool is_op(uint16_t w, sh2_row row) {
    return sh2_op_of(w) == row;
}

// op Rk,Rk (both register fields k).
bool is_op_kk(uint16_t w, sh2_row row, uint32_t k) {
    const shape x = shape_of(w);
    return x.op == row && x.n == k && x.m == k;
}

bool is_mova(uint16_t w) {
    return is_op(w, SH2_ROW_MOVA);
}

uint32_t mova_target(uint32_t at, uint16_t w) {
    return (at & ~3u) + 4 + 4 * (w & 0xFFu);
}

// The number of cases proven by a range check in front of the jump at J, or 0.
int32_t switch_bound(const analysis *a, uint32_t j) {
    for (uint32_t back = 2; back <= 40; back += 2) {
        uint16_t w;
        if (!img_read16(a->image, j - back, &w)) return 0;
        const shape x = shape_of(w);
        if (x.op == SH2_ROW_ANDI) { // and #imm,r0
            const uint32_t imm = x.imm8;
            if ((imm & (imm + 1)) == 0) return int32_t(imm + 1);
            continue;
        }
        if (x.op == SH2_ROW_CMP_HS || x.op == SH2_ROW_CMP_HI) { // cmp/hs or cmp/hi Rm,Rn
            const bool hi = x.op == SH2_ROW_CMP_HI;
            const uint32_t at = j - back;
            for (uint32_t b2 = 2; b2 <= 24; b2 += 2) {
                uint16_t v;
                if (!img_read16(a->image, at - b2, &v)) return 0;
                const shape y = shape_of(v);
                if (y.op == SH2_ROW_MOVI && y.n == x.m) { // mov #imm,Rm
                    int32_t imm = int8_t(y.imm8);
                    int32_t bound = hi ? imm + 1 : imm;
                    return bound >= 1 && bound <= 1024 ? bound : 0;
                }
            }
            return 0;
        }
    }
    return 0;
}

// Takes the entries of a table as far as they look like one. Returns the count
// (0 when the recogniser does not apply); when positive, marks the table, pushes
// every target as a path of the current function and records the table.
template <typename Push>
int32_t take_table(analysis *a, uint32_t j, uint32_t base, uint32_t type, int32_t bound,
                   Push push) {
    const int32_t limit = bound > 0 ? bound : (type == AN_TABLE_ADDRESS ? 512 : 256);
    const an_table probe{j, base, type, 0};
    uint32_t lowest_above_j = 0xFFFFFFFFu;
    int32_t taken = 0;
    for (int32_t i = 0; i < limit; i++) {
        uint32_t entry = 0, entry_size = 0;
        switch (type) {
        case AN_TABLE_BYTES: entry = base + uint32_t(i), entry_size = 1; break;
        case AN_TABLE_WORDS:
        case AN_TABLE_BRAF: entry = base + 2 * uint32_t(i), entry_size = 2; break;
        case AN_TABLE_ADDRESS: entry = base + 4 * uint32_t(i), entry_size = 4; break;
        default: break;
        }
        if (entry_size) {
            if (!img_find(a->image, entry, entry_size)) break;
            if (bound <= 0 && !(type == AN_TABLE_ADDRESS && i == 0) &&
                img_kind(a->image, entry) == MARK_INSN)
                break;
        }
        if ((type == AN_TABLE_BYTES || type == AN_TABLE_WORDS) && entry >= lowest_above_j) break;
        const uint32_t t = an_jtable_target(a, &probe, i);
        uint16_t w;
        if ((t & 1) || !img_read16(a->image, t, &w) || sh2_op_of(w) == SH2_OP_NONE ||
            img_kind(a->image, t) == MARK_DATA)
            break;
        if ((type == AN_TABLE_STUBS4 || type == AN_TABLE_STUBS2) && bound <= 0 && i >= 1 &&
            (an_is_func(a, t) || img_kind(a->image, t) == MARK_INSN))
            break;
        if (type == AN_TABLE_BRAF && bound <= 0 && t >= j + 1 && t <= entry) break;
        if ((type == AN_TABLE_BYTES || type == AN_TABLE_WORDS) && t > j && t < lowest_above_j)
            lowest_above_j = t;
        taken++;
    }
    if (taken == 0) return 0;
    switch (type) {
    case AN_TABLE_BYTES: img_mark(a->image, base, uint32_t(taken), MARK_DATA); break;
    case AN_TABLE_WORDS:
    case AN_TABLE_BRAF: img_mark(a->image, base, 2 * uint32_t(taken), MARK_DATA); break;
    case AN_TABLE_ADDRESS: img_mark(a->image, base, 4 * uint32_t(taken), MARK_DATA); break;
    default: break;
    }
    const an_table t{j, base, type, taken};
    for (int32_t i = 0; i < taken; i++) push(an_jtable_target(a, &t, i));
    list_push(a->tables, t, 64);
    return taken;
}

// Table of addresses (type 4) for jmp @Rn at J.
template <typename Push> bool try_address_table(analysis *a, uint32_t j, uint32_t n, Push push) {
    uint32_t load_at = 0, m = 0;
    bool found = false;
    for (uint32_t back = 2; back <= 6 && !found; back += 2) {
        uint16_t w;
        if (!img_read16(a->image, j - back, &w)) return false;
        const shape x = shape_of(w);
        if (x.op == SH2_ROW_MOVL_L0 && x.n == n) { // mov.l @(r0,Rm),Rn
            load_at = j - back;
            m = x.m;
            found = true;
        }
    }
    if (!found) return false;
    uint32_t base = 0;
    found = false;
    for (uint32_t back = 2; back <= 8 && !found; back += 2) {
        uint16_t w;
        if (!img_read16(a->image, load_at - back, &w)) return false;
        const shape x = shape_of(w);
        if (x.op == SH2_ROW_MOVL_PC && x.n == m) { // mov.l @(disp,pc),Rm
            uint32_t lit;
            if (!img_read32(a->image, mova_target(load_at - back, w), &lit)) return false;
            base = img_phys(lit);
            found = true;
        }
    }
    if (!found) return false;
    // The compare works on R0, which holds the index times 4.
    int32_t bound = 0;
    for (uint32_t back = 2; back <= 32; back += 2) {
        uint16_t w;
        const uint32_t at = load_at - back;
        if (!img_read16(a->image, at, &w)) break;
        const shape x = shape_of(w);
        if ((x.op == SH2_ROW_CMP_HS || x.op == SH2_ROW_CMP_HI) && x.m == 0) { // cmp/hs|hi r0,Rn
            const bool hi = x.op == SH2_ROW_CMP_HI;
            for (uint32_t b2 = 2; b2 <= 16; b2 += 2) {
                uint16_t v;
                if (!img_read16(a->image, at - b2, &v)) break;
                const shape y = shape_of(v);
                if (y.op == SH2_ROW_MOVI && y.n == x.n) { // mov #imm,Rn
                    int32_t imm = int8_t(y.imm8);
                    int32_t b = hi ? (imm + 3) / 4 : imm / 4 + 1;
                    bound = b > 0 ? b : 0;
                    break;
                }
            }
            break;
        }
    }
    return take_table(a, j, base, AN_TABLE_ADDRESS, bound, push) > 0;
}

// jmp @R0 after mova / index load / add: types 0 to 3.
template <typename Push> bool try_jmp_r0(analysis *a, uint32_t j, Push push) {
    uint16_t w2, w4, w6;
    if (!img_read16(a->image, j - 2, &w2) || !img_read16(a->image, j - 4, &w4) ||
        !img_read16(a->image, j - 6, &w6))
        return false;
    const shape add = shape_of(w2);
    if (add.op != SH2_ROW_ADD || add.n != 0) return false; // add Rk,r0
    const uint32_t k = add.m;
    uint32_t base;
    if (is_mova(w6)) {
        base = mova_target(j - 6, w6);
    } else {
        uint16_t w8;
        if (!is_op_kk(w6, SH2_ROW_ADD, k) || !img_read16(a->image, j - 8, &w8) || !is_mova(w8))
            return false;
        base = mova_target(j - 8, w8);
    }
    const shape idx = shape_of(w4);
    uint32_t type;
    if (is_op_kk(w4, SH2_ROW_MOVB_L0, k))
        type = AN_TABLE_BYTES; // mov.b @(r0,Rk),Rk
    else if (is_op_kk(w4, SH2_ROW_MOVW_L0, k))
        type = AN_TABLE_WORDS; // mov.w @(r0,Rk),Rk
    else if (idx.op == SH2_ROW_SHLL2 && idx.n == k)
        type = AN_TABLE_STUBS4; // shll2 Rk
    else if (idx.op == SH2_ROW_SHLL && idx.n == k)
        type = AN_TABLE_STUBS2; // shll Rk
    else
        return false;
    const int32_t bound = switch_bound(a, j);
    const int32_t cases = take_table(a, j, base, type, bound, push);
    if (cases == 0) return false;
    if (log_trace_on(SUB_HOOKS))
        log_msg(LOG_TRACE, SUB_HOOKS, "switch at %08X: table %08X, %d entries%s", j, base, cases,
                bound > 0 ? "" : " (no bound found)");
    return true;
}

// braf over a table of 16-bit offsets from the braf's own PC + 4: type 5. Two
// shapes load the offset:
//   mova B,r0; mov.w @(r0,Rm),r0; braf r0           (the one the game's compiler uses)
//   mova B,r0; [add Rm,Rm;] mov.w @(r0,Rm),Rn; braf Rn  (GCC's casesi)
template <typename Push> bool try_braf(analysis *a, uint32_t j, uint32_t n, Push push) {
    uint16_t w2, w4, w6;
    if (!img_read16(a->image, j - 2, &w2) || !img_read16(a->image, j - 4, &w4)) return false;
    const shape load = shape_of(w2);
    if (load.op != SH2_ROW_MOVW_L0 || load.n != n) return false; // mov.w @(r0,Rm),Rn
    uint32_t base;
    if (is_mova(w4)) {
        base = mova_target(j - 4, w4);
    } else {
        const uint32_t m = load.m;
        if (n == 0 || !is_op_kk(w4, SH2_ROW_ADD, m) || !img_read16(a->image, j - 6, &w6) ||
            !is_mova(w6))
            return false;
        base = mova_target(j - 6, w6);
    }
    return take_table(a, j, base, AN_TABLE_BRAF, switch_bound(a, j), push) > 0;
}

// ---- exploring one function ----

struct work_list {
    path_state *items = nullptr;
    int32_t count = 0, cap = 0;
    ~work_list() { free(items); }
    bool reserve_first() {
        items = static_cast<path_state *>(malloc(sizeof(path_state) * 64));
        cap = items ? 64 : 0;
        return items != nullptr;
    }
    void push(const path_state &s) {
        if (count == cap) {
            auto *p =
                static_cast<path_state *>(realloc(items, sizeof(path_state) * size_t(cap) * 2));
            if (!p) return; // the target is dropped
            items = p;
            cap *= 2;
        }
        items[count++] = s;
    }
};

// Fetches the instruction at p (reached from `from`) into function fi: counts it,
// extends the function's end and marks its literal. False where fetch fails.
bool take_insn(analysis *a, int32_t fi, uint32_t p, uint32_t from, sh2_insn *in) {
    if (!fetch(a, p, from, in)) return false;
    an_func &f = a->funcs[fi];
    f.insns++;
    if (p + 2 > f.end) f.end = p + 2;
    mark_literal(a, *in);
    return true;
}

// The branch's target, taken before the delay slot changes the registers; known
// says whether the tracker can tell it.
uint32_t branch_target(const sh2_insn &in, const path_state &s, uint32_t p, bool *known) {
    if (in.flags & OPF_REG_TARGET) {
        *known = s.known & (1u << in.n);
        uint32_t t = s.reg[in.n];
        if (in.op == SH2_ROW_BRAF || in.op == SH2_ROW_BSRF) t += p + 4;
        return t;
    }
    *known = !(in.flags & (OPF_RETURN | OPF_TRAP));
    return in.target;
}

// A known call or tail-call target becomes a function of the given source, unless
// it lies outside the image.
void call_target(analysis *a, uint32_t p, uint32_t t, uint32_t source) {
    if ((t & 1) || !img_find(a->image, t, 1))
        add_site(a, SITE_EXTERNAL_CALL, p, t);
    else
        an_add_entry(a, t, source);
}

// A call at p: its target becomes a function, or the site is recorded as a BIOS
// call (through a register loaded from the BIOS vectors) or an indirect call.
// Afterwards R0-R7 are unknown, as calls do not keep them.
void explore_call(analysis *a, const sh2_insn &in, uint32_t p, bool t_known, uint32_t t,
                  path_state &s) {
    if (t_known) {
        call_target(a, p, t, in.op == SH2_ROW_BSR ? SRC_BSR : SRC_JSR_CONST);
    } else {
        const uint32_t from = s.loaded_from[in.n];
        const uint32_t phys = img_phys(from);
        if ((s.loaded & (1u << in.n)) && phys >= BIOS_VECTORS_FIRST && phys <= BIOS_VECTORS_LAST)
            add_site(a, SITE_BIOS_CALL, p, from);
        else
            add_site(a, SITE_INDIRECT_CALL, p, 0);
    }
    s.known &= 0xFF00;
    s.loaded &= 0xFF00;
}

// jmp, or braf to an unknown target, at p: a tail call when the target is known,
// else a switch whose cases become paths of this function, else an indirect jump.
void explore_jump(analysis *a, const sh2_insn &in, uint32_t p, bool t_known, uint32_t t,
                  const path_state &s, work_list &work) {
    if (t_known) { // only jmp gets here with a known target
        call_target(a, p, t, SRC_JMP_CONST);
        return;
    }
    auto push = [&](uint32_t target) {
        path_state c = s;
        c.pc = target;
        work.push(c);
    };
    bool resolved;
    if (in.op == SH2_ROW_JMP) {
        resolved = in.n == 0 && try_jmp_r0(a, p, push);
        if (!resolved) resolved = try_address_table(a, p, in.n, push);
    } else {
        resolved = try_braf(a, p, in.n, push);
    }
    if (!resolved) add_site(a, SITE_INDIRECT_JUMP, p, 0);
}

// Follows every path of function fi from its entry until it meets code already
// explored, a return, an unresolved jump or something that is not code; the
// register tracker rides along each path.
void explore_function(analysis *a, int32_t fi) {
    work_list work;
    if (!work.reserve_first()) return;
    const uint32_t entry = a->funcs[fi].addr;
    path_state start{};
    start.pc = entry;
    work.push(start);

    while (work.count > 0) {
        path_state s = work.items[--work.count];
        uint32_t last_call = 0;
        for (;;) {
            const uint32_t p = s.pc;
            const uint8_t k = img_kind(a->image, p);
            if (k == MARK_INSN && !(p == entry && a->funcs[fi].insns == 0)) break;
            if (k == MARK_DATA && last_call) {
                add_site(a, SITE_NORETURN_CALL, last_call, p);
                break;
            }
            last_call = 0;
            sh2_insn in;
            if (!take_insn(a, fi, p, p, &in)) break;
            if (!(in.flags & OPF_BRANCH)) {
                note_store(a, in, s);
                update_state(a, in, s);
                s.pc = p + 2;
                continue;
            }

            bool t_known;
            const uint32_t t = branch_target(in, s, p, &t_known);
            if (in.flags & OPF_DELAYED) {
                sh2_insn slot;
                if (!take_insn(a, fi, p + 2, p, &slot)) break;
                if (slot.flags & OPF_SLOT_ILLEGAL)
                    add_site(a, SITE_BRANCH_IN_DELAY_SLOT, p + 2, slot.raw);
                note_store(a, slot, s);
                update_state(a, slot, s);
            }

            if (in.flags & OPF_TRAP) {
                add_site(a, SITE_TRAPA, p, uint32_t(in.imm));
                s.pc = p + 2;
                continue;
            }
            if (in.flags & OPF_RETURN) break;
            if (in.flags & OPF_CALL) {
                explore_call(a, in, p, t_known, t, s);
                last_call = p;
                s.pc = p + 4;
                continue;
            }
            if (in.op == SH2_ROW_JMP || (in.op == SH2_ROW_BRAF && !t_known)) {
                explore_jump(a, in, p, t_known, t, s, work);
                break;
            }

            // bra, braf, bt, bf, bt/s, bf/s with a known target.
            if (img_find(a->image, t, 1)) {
                path_state c = s;
                c.pc = t;
                work.push(c);
            } else {
                add_site(a, SITE_RUNS_OFF_IMAGE, p, t);
            }
            if (in.flags & OPF_NO_FALLTHROUGH) break;
            s.pc = p + ((in.flags & OPF_DELAYED) ? 4 : 2);
        }
    }
}

// ---- pointer pass ----

// Compilers align functions to 16 or 32 bytes.
constexpr int MOST_PADDING_WORDS = 16;

// Whether a code address held as data plausibly starts a function: it pushes, or
// it follows a literal pool or an unconditional transfer.
bool looks_like_function_start(const analysis *a, uint32_t w_addr) {
    const img *im = a->image;
    uint16_t w;
    if (!img_read16(im, w_addr, &w)) return false;
    const shape x = shape_of(w);
    if ((x.op == SH2_ROW_MOVL_M || x.op == SH2_ROW_STSL_PR) && x.n == 15)
        return true; // mov.l Rm,@-r15 / sts.l pr,@-r15
    // Alignment padding (zero words nothing reads) may sit between the two.
    for (int i = 0; i < MOST_PADDING_WORDS; i++) {
        uint16_t pad;
        if (img_kind(im, w_addr - 2) != MARK_NONE || !img_read16(im, w_addr - 2, &pad) || pad)
            break;
        w_addr -= 2;
    }
    if (img_kind(im, w_addr - 4) == MARK_DATA && img_kind(im, w_addr - 1) == MARK_DATA)
        return true; // follows a literal pool
    if (img_kind(im, w_addr - 4) == MARK_INSN && img_kind(im, w_addr - 2) == MARK_INSN) {
        uint16_t prev;
        if (!img_read16(im, w_addr - 4, &prev)) return false;
        // follows an unconditional transfer (rts, rte, jmp, bra, braf) and its delay slot
        const uint16_t op = sh2_op_of(prev);
        return op != SH2_OP_NONE && (OPS[op].flags & OPF_NO_FALLTHROUGH);
    }
    return false;
}

// Whether the words at start read as a function body: they decode, are not marked
// data, touch r15 in the first four only as a prologue does, and (when must_end) come
// to an unconditional transfer within `most` instructions.
bool validate_function(const analysis *a, uint32_t start, int most = 24, bool must_end = false) {
    const img *im = a->image;
    for (int i = 0; i < most; i++) {
        const uint32_t at = start + 2 * uint32_t(i);
        uint16_t w;
        sh2_insn in;
        if (!img_read16(im, at, &w) || !sh2_decode(w, at, &in) || img_kind(im, at) == MARK_DATA)
            return false;
        if (i < 4 && !(in.flags & OPF_BRANCH) && in.n == 15) {
            // A prologue touches the stack pointer only to push, adjust or address.
            const uint8_t fx = EFFECTS.fx[in.op];
            const bool ok = (fx & (FX_PUSH_N | FX_MEM_FORM)) || in.op == SH2_ROW_ADD ||
                            in.op == SH2_ROW_ADDI || in.op == SH2_ROW_MOV || in.op == SH2_ROW_MOVI;
            if (!ok) return false;
        }
        if ((in.flags & OPF_NO_FALLTHROUGH) && !(in.flags & OPF_COND)) {
            if (!(in.flags & OPF_DELAYED)) return true;
            uint16_t sw;
            sh2_insn slot;
            return img_read16(im, at + 2, &sw) && sh2_decode(sw, at + 2, &slot) &&
                   !(slot.flags & OPF_SLOT_ILLEGAL);
        }
    }
    return !must_end;
}

// A value code stores needs less from its surroundings than a word found in data,
// but its body must end as a function's does within this many instructions.
constexpr int STORED_BODY_MOST = 64;

// Adds w as a function when it is unexplored code that looks like a function.
bool try_pointer(analysis *a, uint32_t w, uint32_t source, bool stored = false) {
    if (an_is_func(a, w)) return false;
    const bool ok = looks_like_function_start(a, w)
                        ? validate_function(a, w)
                        : stored && validate_function(a, w, STORED_BODY_MOST, true);
    if (!ok) return false;
    const int32_t before = a->funcs.count;
    an_add_entry(a, w, source);
    return a->funcs.count > before;
}

int32_t pointer_pass(analysis *a) {
    int32_t added = 0;
    a->unexplored_ptrs = 0;
    img *im = a->image;
    for (int32_t i = 0; i < a->stored.count; i++) {
        const uint32_t w = a->stored[i];
        if (img_kind(im, w) == MARK_NONE) added += try_pointer(a, w, SRC_POINTER, true);
    }
    a->stored.count = 0;
    for (int r = 0; r < im->count; r++) {
        const img_region &reg = im->regions[r];
        for (uint32_t off = 0; reg.size >= 4 && off <= reg.size - 4; off += 4) {
            const uint8_t m0 = reg.marks[off], m3 = reg.marks[off + 3];
            const bool literal = m0 == MARK_DATA && m3 == MARK_DATA;
            if (!literal && !(m0 == MARK_NONE && m3 == MARK_NONE)) continue;
            const uint8_t *d = reg.data + off;
            const uint32_t w =
                uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
            if ((w & 1) || !img_find(im, w, 1) || img_kind(im, w) != MARK_NONE) continue;
            if (literal) a->unexplored_ptrs++;
            added += try_pointer(a, w, literal ? SRC_POINTER : SRC_TABLE);
        }
    }
    return added;
}

} // namespace

void an_init(analysis *a, img *image) {
    memset(a, 0, sizeof *a);
    a->image = image;
}

void an_free(analysis *a) {
    list_free(a->funcs);
    list_free(a->sites);
    list_free(a->tables);
    list_free(a->stored);
    free(a->func_set);
    memset(a, 0, sizeof *a);
}

int32_t an_find_func(const analysis *a, uint32_t address) {
    if (!a->func_set_cap) return -1;
    address = img_phys(address);
    const uint32_t mask = a->func_set_cap - 1;
    for (uint32_t h = hash_addr(address) & mask; a->func_set[h]; h = (h + 1) & mask) {
        const int32_t idx = int32_t(a->func_set[h] - 1);
        if (a->funcs[idx].addr == address) return idx;
    }
    return -1;
}

bool an_is_func(const analysis *a, uint32_t address) {
    return an_find_func(a, address) >= 0;
}

void an_add_entry(analysis *a, uint32_t address, uint32_t source) {
    address = img_phys(address);
    if (address == NEVER_A_FUNCTION || an_is_func(a, address)) return;
    if (!list_push(a->funcs, an_func{address, address, 0, source}, 256)) return;
    if (!set_insert(a, a->funcs.count - 1)) a->funcs.count--; // cannot be found again: drop
}

void an_run(analysis *a) {
    int32_t next = 0;
    for (;;) {
        for (; next < a->funcs.count; next++) explore_function(a, next);
        if (pointer_pass(a) == 0) break;
    }
    log_msg(LOG_INFO, SUB_DISC, "analysis: %d functions, %d instructions, %d sites", a->funcs.count,
            a->insn_count, a->sites.count);
}

const char *an_site_name(uint32_t kind) {
    return kind < SITE_COUNT ? SITE_NAMES[kind] : "?";
}

const char *an_source_name(uint32_t source) {
    return source < SRC_COUNT ? SOURCE_NAMES[source] : "?";
}

uint32_t an_jtable_target(const analysis *a, const an_table *t, int32_t i) {
    const img *im = a->image;
    const uint32_t b = t->base, ui = uint32_t(i);
    switch (t->type) {
    case AN_TABLE_BYTES: {
        uint8_t v;
        return img_read8(im, b + ui, &v) ? b + uint32_t(int32_t(int8_t(v))) : 0;
    }
    case AN_TABLE_WORDS: {
        uint16_t v;
        return img_read16(im, b + 2 * ui, &v) ? b + uint32_t(int32_t(int16_t(v))) : 0;
    }
    case AN_TABLE_STUBS4: return b + 4 * ui;
    case AN_TABLE_STUBS2: return b + 2 * ui;
    case AN_TABLE_ADDRESS: {
        uint32_t v;
        return img_read32(im, b + 4 * ui, &v) ? img_phys(v) : 0;
    }
    case AN_TABLE_BRAF: {
        uint16_t v;
        return img_read16(im, b + 2 * ui, &v) ? t->at + 4 + uint32_t(int32_t(int16_t(v))) : 0;
    }
    default: return 0;
    }
}
