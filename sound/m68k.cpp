// MC68000 interpreter. Decoding is one 64K table built from the rows of
// m68k_insn.inc; each row names an operation op_<x> that reads the rest of the
// opcode itself.
#include "sound/m68k.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace {

using cpu = m68k_cpu;

// ---- memory and cycles -----------------------------------------------------

constexpr uint32_t ADDR_MASK = 0xFFFFFF;
constexpr uint32_t WORD_MASK = 0xFFFFFE;
constexpr int32_t WORD_CYCLES = 4;
constexpr int32_t EXTRA_PREDEC = 2;
constexpr int32_t EXTRA_INDEX = 2;
constexpr int32_t MUL_CYCLES = 54;
constexpr int32_t DIVU_CYCLES = 130;
constexpr int32_t DIVS_CYCLES = 150;
constexpr int32_t RESET_CYCLES = 128;
constexpr int32_t EXCEPTION_CYCLES = 18;

// The big-endian word at a (even, below ram_limit) in directly reached RAM.
uint16_t ram_word(const cpu &c, uint32_t a) {
    const uint8_t *p = c.ram + (a & c.ram_mask);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint8_t rd8(cpu &c, uint32_t a) {
    c.budget -= WORD_CYCLES;
    a &= ADDR_MASK;
    if (a < c.ram_limit) return c.ram[a & c.ram_mask];
    return c.read8(c.context, a);
}
uint16_t rd16(cpu &c, uint32_t a) {
    c.budget -= WORD_CYCLES;
    a &= WORD_MASK;
    if (a < c.ram_limit) return ram_word(c, a);
    return c.read16(c.context, a);
}
uint32_t rd32(cpu &c, uint32_t a) {
    uint32_t hi = rd16(c, a);
    return hi << 16 | rd16(c, a + 2);
}
void wr8(cpu &c, uint32_t a, uint8_t v) {
    c.budget -= WORD_CYCLES;
    c.writes++;
    a &= ADDR_MASK;
    if (a < c.ram_limit)
        c.ram[a & c.ram_mask] = v;
    else
        c.write8(c.context, a, v);
}
void wr16(cpu &c, uint32_t a, uint16_t v) {
    c.budget -= WORD_CYCLES;
    c.writes++;
    a &= WORD_MASK;
    if (a < c.ram_limit) {
        uint8_t *p = c.ram + (a & c.ram_mask);
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
    } else {
        c.write16(c.context, a, v);
    }
}
void wr32(cpu &c, uint32_t a, uint32_t v) {
    wr16(c, a, static_cast<uint16_t>(v >> 16));
    wr16(c, a + 2, static_cast<uint16_t>(v));
}
uint32_t rd(cpu &c, uint32_t a, int sz) {
    return sz == 1 ? rd8(c, a) : sz == 2 ? rd16(c, a) : rd32(c, a);
}
void wr(cpu &c, uint32_t a, int sz, uint32_t v) {
    if (sz == 1)
        wr8(c, a, static_cast<uint8_t>(v));
    else if (sz == 2)
        wr16(c, a, static_cast<uint16_t>(v));
    else
        wr32(c, a, v);
}
uint16_t fetch16(cpu &c) {
    uint16_t v = rd16(c, c.pc);
    c.pc += 2;
    return v;
}
uint32_t fetch32(cpu &c) {
    uint32_t hi = fetch16(c);
    return hi << 16 | fetch16(c);
}
// fetch16 when the PC is in directly reached RAM, as it nearly always is; false,
// with nothing done, otherwise. Handlers whose fast path uses only this make no
// call there, so the compiler saves no registers for it.
bool fetch16_direct(cpu &c, uint16_t *v) {
    const uint32_t a = c.pc & WORD_MASK;
    if (a >= c.ram_limit) return false;
    *v = ram_word(c, a);
    c.budget -= WORD_CYCLES;
    c.pc += 2;
    return true;
}
bool fetch32_direct(cpu &c, uint32_t *v) {
    if ((c.pc & WORD_MASK) + 2 >= c.ram_limit) return false;
    uint16_t hi = 0, lo = 0;
    fetch16_direct(c, &hi);
    fetch16_direct(c, &lo);
    *v = static_cast<uint32_t>(hi) << 16 | lo;
    return true;
}
// rd(c, a, sz) when every word lies in directly reached RAM; false, with nothing
// done, otherwise.
template <int sz>
bool rd_direct(cpu &c, uint32_t a, uint32_t *v) {
    a &= sz == 1 ? ADDR_MASK : WORD_MASK;
    if (a + (sz == 4 ? 2 : 0) >= c.ram_limit) return false;
    if constexpr (sz == 1)
        *v = c.ram[a & c.ram_mask];
    else if constexpr (sz == 2)
        *v = ram_word(c, a);
    else
        *v = static_cast<uint32_t>(ram_word(c, a)) << 16 | ram_word(c, a + 2);
    c.budget -= sz == 4 ? 2 * WORD_CYCLES : WORD_CYCLES;
    return true;
}
void push16(cpu &c, uint16_t v) {
    c.a[7] -= 2;
    wr16(c, c.a[7], v);
}
void push32(cpu &c, uint32_t v) {
    c.a[7] -= 4;
    wr32(c, c.a[7], v);
}
uint16_t pop16(cpu &c) {
    uint16_t v = rd16(c, c.a[7]);
    c.a[7] += 2;
    return v;
}
uint32_t pop32(cpu &c) {
    uint32_t v = rd32(c, c.a[7]);
    c.a[7] += 4;
    return v;
}

// ---- sizes and flags ---------------------------------------------------------

constexpr uint32_t size_mask(int sz) {
    return sz == 1 ? 0xFFu : sz == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}
constexpr uint32_t size_msb(int sz) {
    return sz == 1 ? 0x80u : sz == 2 ? 0x8000u : 0x80000000u;
}
constexpr uint32_t sext(uint32_t v, int sz) {
    return sz == 1 ? static_cast<uint32_t>(static_cast<int8_t>(v))
           : sz == 2 ? static_cast<uint32_t>(static_cast<int16_t>(v))
                     : v;
}
// Size field in bits 7-6: 00 byte, 01 word, 10 long.
constexpr int size_of(uint16_t op) {
    return 1 << ((op >> 6) & 3);
}

bool flag(const cpu &c, uint16_t f) {
    return (c.sr & f) != 0;
}
void set_flag(cpu &c, uint16_t f, bool on) {
    c.sr = static_cast<uint16_t>(on ? c.sr | f : c.sr & ~f);
}
// N and Z from the result, V and C cleared (moves and logic).
void set_logic_flags(cpu &c, uint32_t r, int sz) {
    r &= size_mask(sz);
    c.sr &= static_cast<uint16_t>(~(M68K_SR_N | M68K_SR_Z | M68K_SR_V | M68K_SR_C));
    if (r & size_msb(sz)) c.sr |= M68K_SR_N;
    if (r == 0) c.sr |= M68K_SR_Z;
}

void swap_stacks(cpu &c) {
    uint32_t t = c.a[7];
    c.a[7] = c.other_sp;
    c.other_sp = t;
}

// ---- exceptions ----------------------------------------------------------------

void exception(cpu &c, uint32_t vector, uint32_t stacked_pc) {
    uint16_t old = c.sr;
    if (!(old & M68K_SR_S)) swap_stacks(c);
    c.sr = static_cast<uint16_t>((old | M68K_SR_S) & ~M68K_SR_T);
    push32(c, stacked_pc);
    push16(c, old);
    c.pc = rd32(c, vector * 4);
    c.budget -= EXCEPTION_CYCLES;
}

// Opcodes that are not instructions stack their own address (PC is past the opcode).
void illegal(cpu &c, uint32_t vector) {
    c.illegal_count++;
    exception(c, vector, c.pc - 2);
}

// A privileged instruction in user mode: vector 8, stacked PC at the opcode.
bool privileged(cpu &c) {
    if (c.sr & M68K_SR_S) return true;
    exception(c, M68K_VEC_PRIVILEGE, c.pc - 2);
    return false;
}

// ---- effective addresses --------------------------------------------------------

enum loc_kind : uint8_t { LOC_D, LOC_A, LOC_MEM, LOC_IMM };
struct loc {
    loc_kind kind;
    uint32_t v; // register number, address or immediate value
};

// Brief extension word: D/A, register, W/L, 8-bit displacement.
uint32_t indexed(cpu &c, uint32_t base) {
    uint16_t ext = fetch16(c);
    c.budget -= EXTRA_INDEX;
    int r = (ext >> 12) & 7;
    uint32_t x = (ext & 0x8000) ? c.a[r] : c.d[r];
    if (!(ext & 0x0800)) x = sext(x, 2);
    return base + x + sext(ext & 0xFF, 1);
}

// Stack pointer moves by two for bytes so it stays even.
uint32_t step_of(int reg, int sz) {
    return (sz == 1 && reg == 7) ? 2 : static_cast<uint32_t>(sz);
}

loc ea(cpu &c, int mode, int reg, int sz) {
    switch (mode) {
    case 0: return {LOC_D, static_cast<uint32_t>(reg)};
    case 1: return {LOC_A, static_cast<uint32_t>(reg)};
    case 2: return {LOC_MEM, c.a[reg]};
    case 3: {
        uint32_t a = c.a[reg];
        c.a[reg] += step_of(reg, sz);
        return {LOC_MEM, a};
    }
    case 4:
        c.budget -= EXTRA_PREDEC;
        c.a[reg] -= step_of(reg, sz);
        return {LOC_MEM, c.a[reg]};
    case 5: {
        uint32_t base = c.a[reg];
        return {LOC_MEM, base + sext(fetch16(c), 2)};
    }
    case 6: return {LOC_MEM, indexed(c, c.a[reg])};
    default: break;
    }
    switch (reg) {
    case 0: return {LOC_MEM, sext(fetch16(c), 2)};
    case 1: return {LOC_MEM, fetch32(c)};
    case 2: {
        uint32_t base = c.pc;
        return {LOC_MEM, base + sext(fetch16(c), 2)};
    }
    case 3: return {LOC_MEM, indexed(c, c.pc)};
    default:
        if (sz == 4) return {LOC_IMM, fetch32(c)};
        return {LOC_IMM, fetch16(c) & size_mask(sz)};
    }
}

loc ea_of(cpu &c, uint16_t op, int sz) {
    return ea(c, (op >> 3) & 7, op & 7, sz);
}

uint32_t rd_loc(cpu &c, const loc &l, int sz) {
    switch (l.kind) {
    case LOC_D: return c.d[l.v] & size_mask(sz);
    case LOC_A: return c.a[l.v] & size_mask(sz);
    case LOC_MEM: return rd(c, l.v, sz);
    default: return l.v & size_mask(sz);
    }
}

void wr_loc(cpu &c, const loc &l, int sz, uint32_t v) {
    switch (l.kind) {
    case LOC_D: c.d[l.v] = (c.d[l.v] & ~size_mask(sz)) | (v & size_mask(sz)); break;
    case LOC_A: c.a[l.v] = sext(v, sz); break;
    case LOC_MEM: wr(c, l.v, sz, v); break;
    default: break;
    }
}

uint32_t read_ea(cpu &c, uint16_t op, int sz) {
    loc l = ea_of(c, op, sz);
    return rd_loc(c, l, sz);
}

// The handlers below with a size parameter are chosen by size when the opcode is
// decoded; a data register in bits 5-0 skips the general addressing.
bool ea_is_dn(uint16_t op) {
    return (op & 0x38) == 0;
}
// The address of a memory operand in bits 5-0 for the modes drivers use most:
// (An) and (An)+ as they walk their tables, d16(An), and absolute addresses as
// they poll a command word. Extension words are fetched with fetch16_direct, so
// no call is made; false, with nothing done, for other modes or a PC outside RAM.
template <int SZ>
bool source_address(cpu &c, uint16_t op, uint32_t *addr) {
    const int reg = op & 7;
    uint16_t ext;
    switch ((op >> 3) & 7) {
    case 2: *addr = c.a[reg]; return true;
    case 3:
        *addr = c.a[reg];
        c.a[reg] += step_of(reg, SZ);
        return true;
    case 5:
        if (!fetch16_direct(c, &ext)) return false;
        *addr = c.a[reg] + sext(ext, 2);
        return true;
    case 7:
        if (reg == 0 && fetch16_direct(c, &ext)) {
            *addr = sext(ext, 2);
            return true;
        }
        return reg == 1 && fetch32_direct(c, addr);
    default: return false;
    }
}
template <int SZ>
uint32_t read_ea_sized(cpu &c, uint16_t op) {
    if (ea_is_dn(op)) return c.d[op & 7] & size_mask(SZ);
    uint32_t a;
    if (source_address<SZ>(c, op, &a)) return rd(c, a, SZ);
    return read_ea(c, op, SZ);
}
// The low SZ bytes of a data register replaced by v.
template <int SZ>
void set_dn(cpu &c, int n, uint32_t v) {
    c.d[n] = (c.d[n] & ~size_mask(SZ)) | (v & size_mask(SZ));
}

// ---- arithmetic ----------------------------------------------------------------

// The flags of an addition or subtraction: C (and X unless a compare) from the
// carry or borrow; extended forms (ADDX, SUBX, NEGX) only clear Z, never set it.
void arith_flags(cpu &c, uint32_t r, uint32_t msb, bool carry, bool overflow, bool set_x, bool extended) {
    const uint16_t cx = set_x ? M68K_SR_C | M68K_SR_X : M68K_SR_C;
    uint16_t clear = cx | M68K_SR_V | M68K_SR_N;
    uint16_t set = (carry ? cx : 0) | (overflow ? M68K_SR_V : 0) | ((r & msb) ? M68K_SR_N : 0);
    if (!extended || r) clear |= M68K_SR_Z;
    if (!extended && r == 0) set |= M68K_SR_Z;
    c.sr = static_cast<uint16_t>((c.sr & ~clear) | set);
}

// d + s + x with every flag; ADDX keeps Z when the result is zero.
template <int sz>
uint32_t add_sized(cpu &c, uint32_t s, uint32_t d, bool x, bool extended) {
    uint32_t m = size_mask(sz), msb = size_msb(sz);
    s &= m;
    d &= m;
    uint64_t wide = static_cast<uint64_t>(s) + d + (x ? 1 : 0);
    uint32_t r = static_cast<uint32_t>(wide) & m;
    bool carry = (wide >> (sz * 8)) & 1;
    arith_flags(c, r, msb, carry, ((s ^ r) & (d ^ r) & msb) != 0, true, extended);
    return r;
}
uint32_t do_add(cpu &c, uint32_t s, uint32_t d, int sz, bool x, bool extended) {
    return sz == 1 ? add_sized<1>(c, s, d, x, extended)
           : sz == 2 ? add_sized<2>(c, s, d, x, extended)
                     : add_sized<4>(c, s, d, x, extended);
}

// d - s - x; CMP leaves X alone, SUBX/NEGX keep Z when the result is zero.
template <int sz>
uint32_t sub_sized(cpu &c, uint32_t s, uint32_t d, bool x, bool extended, bool compare) {
    uint32_t m = size_mask(sz), msb = size_msb(sz);
    s &= m;
    d &= m;
    uint32_t r = (d - s - (x ? 1 : 0)) & m;
    bool borrow = (((s & ~d) | (r & ~d) | (s & r)) & msb) != 0;
    arith_flags(c, r, msb, borrow, ((s ^ d) & (r ^ d) & msb) != 0, !compare, extended);
    return r;
}
uint32_t do_sub(cpu &c, uint32_t s, uint32_t d, int sz, bool x, bool extended, bool compare) {
    return sz == 1 ? sub_sized<1>(c, s, d, x, extended, compare)
           : sz == 2 ? sub_sized<2>(c, s, d, x, extended, compare)
                     : sub_sized<4>(c, s, d, x, extended, compare);
}

// Packed-BCD byte arithmetic with the decimal corrections the 68000 applies,
// including its V flag and the results of invalid digits.
uint32_t bcd_add(cpu &c, uint32_t s, uint32_t d) {
    uint32_t x = flag(c, M68K_SR_X) ? 1 : 0;
    uint32_t ss = (s & 0xFF) + (d & 0xFF) + x;
    uint32_t bc = ((s & d) | (~ss & s) | (~ss & d)) & 0x88;
    uint32_t dc = (((ss + 0x66) ^ ss) & 0x110) >> 1;
    uint32_t corf = (bc | dc) - ((bc | dc) >> 2);
    uint32_t r = ss + corf;
    bool carry = ((bc | (ss & ~r)) >> 7) & 1;
    set_flag(c, M68K_SR_C, carry);
    set_flag(c, M68K_SR_X, carry);
    set_flag(c, M68K_SR_V, ((~ss & r) >> 7) & 1);
    set_flag(c, M68K_SR_N, (r & 0x80) != 0);
    if (r & 0xFF) c.sr &= static_cast<uint16_t>(~M68K_SR_Z);
    return r & 0xFF;
}

uint32_t bcd_sub(cpu &c, uint32_t s, uint32_t d) {
    uint32_t x = flag(c, M68K_SR_X) ? 1 : 0;
    s &= 0xFF;
    d &= 0xFF;
    uint32_t dd = d - s - x;
    uint32_t bc = ((~d & s) | (dd & ~d) | (dd & s)) & 0x88;
    uint32_t corf = bc - (bc >> 2);
    uint32_t r = dd - corf;
    bool carry = ((bc | (~dd & r)) >> 7) & 1;
    set_flag(c, M68K_SR_C, carry);
    set_flag(c, M68K_SR_X, carry);
    set_flag(c, M68K_SR_V, ((dd & ~r) >> 7) & 1);
    set_flag(c, M68K_SR_N, (r & 0x80) != 0);
    if (r & 0xFF) c.sr &= static_cast<uint16_t>(~M68K_SR_Z);
    return r & 0xFF;
}

// The 16 condition tests. COND_TRUTH holds each one's truth for the 16 values of
// the NZVC flags, a bit per value: a lookup instead of a jump through a 16-way
// switch on every Bcc and DBcc.
constexpr bool cond_of(int cc, bool N, bool Z, bool V, bool C) {
    switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !C && !Z;
    case 3: return C || Z;
    case 4: return !C;
    case 5: return C;
    case 6: return !Z;
    case 7: return Z;
    case 8: return !V;
    case 9: return V;
    case 10: return !N;
    case 11: return N;
    case 12: return N == V;
    case 13: return N != V;
    case 14: return !Z && N == V;
    default: return Z || N != V;
    }
}
constexpr std::array<uint16_t, 16> COND_TRUTH = [] {
    std::array<uint16_t, 16> t{};
    for (int cc = 0; cc < 16; cc++)
        for (int f = 0; f < 16; f++)
            if (cond_of(cc, f & M68K_SR_N, f & M68K_SR_Z, f & M68K_SR_V, f & M68K_SR_C))
                t[size_t(cc)] = static_cast<uint16_t>(t[size_t(cc)] | 1u << f);
    return t;
}();

bool cond(const cpu &c, int cc) {
    return (COND_TRUTH[size_t(cc & 15)] >> (c.sr & 15)) & 1;
}

// ---- wait loops ------------------------------------------------------------------

// Register by register: in a loop that is not waiting, one of the first differs.
bool idle_same(const m68k_idle_watch &w, const cpu &c) {
    if (w.writes != c.writes || w.sr != c.sr || w.other_sp != c.other_sp) return false;
    for (int i = 0; i < 8; i++)
        if (w.d[i] != c.d[i] || w.a[i] != c.a[i]) return false;
    return true;
}

void idle_keep(m68k_idle_watch &w, const cpu &c) {
    std::memcpy(w.d, c.d, sizeof w.d);
    std::memcpy(w.a, c.a, sizeof w.a);
    w.sr = c.sr;
    w.other_sp = c.other_sp;
    w.writes = c.writes;
    w.budget = c.budget;
}

// A backward branch was taken to c.pc. A round from the head back to it that ends
// with the registers (the other stack pointer too) and memory as it began will
// repeat, taking as long, until the run ends: what it reads cannot change, as
// nothing else moves during a run, and an interrupt that could end the wait would
// have been taken already. The whole rounds that fit in the budget are charged at
// once; the last ones run so that the overshoot is what it would have been.
void loop_edge(cpu &c) {
    m68k_idle_watch &w = c.idle;
    if (c.no_idle_skip) return;
    if (w.head != c.pc) {
        w.head = c.pc;
        idle_keep(w, c);
        return;
    }
    const int32_t round = w.budget - c.budget;
    if (round > 0 && c.budget > round && idle_same(w, c)) {
        const int32_t skip = (c.budget - 1) / round * round;
        c.budget -= skip;
        c.idle_skipped += static_cast<uint64_t>(skip);
    }
    idle_keep(w, c);
}

// ---- operations ------------------------------------------------------------------
// Each takes the opcode; its row in the table has already checked the modes.

// ori/andi/eori #imm,ccr and #imm,sr
uint16_t logic_apply(int kind, uint16_t a, uint16_t b) {
    return kind == 0 ? (a | b) : kind == 1 ? (a & b) : (a ^ b);
}
void ccr_imm(cpu &c, int kind) {
    uint16_t imm = fetch16(c) & 0x1F;
    uint16_t ccr = logic_apply(kind, c.sr & 0x1F, imm) & 0x1F;
    c.sr = static_cast<uint16_t>((c.sr & 0xFF00) | ccr);
}
void sr_imm(cpu &c, int kind) {
    if (!privileged(c)) return;
    uint16_t imm = fetch16(c);
    m68k_set_sr(&c, logic_apply(kind, c.sr, imm));
}
void op_ORI_CCR(cpu &c, uint16_t) { ccr_imm(c, 0); }
void op_ANDI_CCR(cpu &c, uint16_t) { ccr_imm(c, 1); }
void op_EORI_CCR(cpu &c, uint16_t) { ccr_imm(c, 2); }
void op_ORI_SR(cpu &c, uint16_t) { sr_imm(c, 0); }
void op_ANDI_SR(cpu &c, uint16_t) { sr_imm(c, 1); }
void op_EORI_SR(cpu &c, uint16_t) { sr_imm(c, 2); }

// ori/andi/eori #imm,<ea>
void op_IMM_LOGIC(cpu &c, uint16_t op) {
    int sz = size_of(op);
    uint32_t imm = sz == 4 ? fetch32(c) : fetch16(c) & size_mask(sz);
    loc l = ea_of(c, op, sz);
    uint32_t d = rd_loc(c, l, sz);
    int kind = ((op >> 9) & 7) == 0 ? 0 : ((op >> 9) & 7) == 1 ? 1 : 2;
    uint32_t r = kind == 0 ? (d | imm) : kind == 1 ? (d & imm) : (d ^ imm);
    set_logic_flags(c, r, sz);
    wr_loc(c, l, sz, r);
}

// subi/addi/cmpi #imm,<ea>
void op_IMM_ARITH(cpu &c, uint16_t op) {
    int sz = size_of(op);
    uint32_t imm = sz == 4 ? fetch32(c) : fetch16(c) & size_mask(sz);
    loc l = ea_of(c, op, sz);
    uint32_t d = rd_loc(c, l, sz);
    switch ((op >> 9) & 7) {
    case 2: wr_loc(c, l, sz, do_sub(c, imm, d, sz, false, false, false)); break;
    case 3: wr_loc(c, l, sz, do_add(c, imm, d, sz, false, false)); break;
    default: do_sub(c, imm, d, sz, false, false, true); break;
    }
}

// btst/bchg/bclr/bset on a register (long, bit mod 32) or memory (byte, bit mod 8).
void bit_op(cpu &c, uint16_t op, uint32_t bit) {
    int sz = ((op >> 3) & 7) == 0 ? 4 : 1;
    bit &= sz == 4 ? 31 : 7;
    loc l = ea_of(c, op, sz);
    uint32_t v = rd_loc(c, l, sz);
    set_flag(c, M68K_SR_Z, !((v >> bit) & 1));
    switch ((op >> 6) & 3) {
    case 1: wr_loc(c, l, sz, v ^ (1u << bit)); break;
    case 2: wr_loc(c, l, sz, v & ~(1u << bit)); break;
    case 3: wr_loc(c, l, sz, v | (1u << bit)); break;
    default: break;
    }
}
void op_BIT_IMM(cpu &c, uint16_t op) { bit_op(c, op, fetch16(c) & 0xFF); }
void op_BIT_REG(cpu &c, uint16_t op) { bit_op(c, op, c.d[(op >> 9) & 7]); }

// movep Dx,d16(Ay) / d16(Ay),Dx: bytes at every other address, high byte first.
void op_MOVEP(cpu &c, uint16_t op) {
    int x = (op >> 9) & 7, y = op & 7;
    uint32_t a = c.a[y] + sext(fetch16(c), 2);
    int bytes = (op & 0x40) ? 4 : 2;
    if (op & 0x80) {
        for (int i = 0; i < bytes; i++)
            wr8(c, a + 2u * i, static_cast<uint8_t>(c.d[x] >> (8 * (bytes - 1 - i))));
    } else {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v = v << 8 | rd8(c, a + 2u * i);
        c.d[x] = bytes == 4 ? v : (c.d[x] & 0xFFFF0000u) | v;
    }
}

// move.b/.w/.l <ea>,<ea>
int move_size(uint16_t op) {
    int s = (op >> 12) & 3;
    return s == 1 ? 1 : s == 3 ? 2 : 4;
}
template <int sz>
[[gnu::noinline]] void move_general(cpu &c, uint16_t op) {
    uint32_t v = read_ea_sized<sz>(c, op);
    if ((op & 0x01C0) == 0) { // to Dn
        set_logic_flags(c, v, sz);
        set_dn<sz>(c, (op >> 9) & 7, v);
        return;
    }
    loc dst = ea(c, (op >> 6) & 7, (op >> 9) & 7, sz);
    set_logic_flags(c, v, sz);
    wr_loc(c, dst, sz, v);
}
template <int sz>
void move_to_dn(cpu &c, uint16_t op, uint32_t v) {
    set_logic_flags(c, v, sz);
    set_dn<sz>(c, (op >> 9) & 7, v);
}
// A move to Dn whose source address is worked out, from memory the functions reach.
template <int sz>
[[gnu::noinline]] void move_to_dn_from(cpu &c, uint16_t op, uint32_t addr) {
    move_to_dn<sz>(c, op, rd(c, addr, sz));
}
// Moves into a data register from a register or a source_address mode, with
// every word in directly reached RAM, make no call; the rest take the general path.
template <int sz>
void move_sized(cpu &c, uint16_t op) {
    if ((op & 0x01C0) != 0) return move_general<sz>(c, op);
    if (ea_is_dn(op)) return move_to_dn<sz>(c, op, c.d[op & 7]);
    uint32_t addr;
    if (!source_address<sz>(c, op, &addr)) return move_general<sz>(c, op);
    uint32_t v;
    if (!rd_direct<sz>(c, addr, &v)) return move_to_dn_from<sz>(c, op, addr);
    move_to_dn<sz>(c, op, v);
}
void op_MOVE(cpu &c, uint16_t op) {
    const int sz = move_size(op);
    sz == 1 ? move_sized<1>(c, op) : sz == 2 ? move_sized<2>(c, op) : move_sized<4>(c, op);
}
// movea.w/.l <ea>,An
void op_MOVEA(cpu &c, uint16_t op) {
    int sz = move_size(op);
    c.a[(op >> 9) & 7] = sext(read_ea(c, op, sz), sz);
}

// move sr,<ea> (not privileged on the 68000)
void op_MOVE_FROM_SR(cpu &c, uint16_t op) {
    loc l = ea_of(c, op, 2);
    wr_loc(c, l, 2, c.sr);
}
// move <ea>,ccr
void op_MOVE_TO_CCR(cpu &c, uint16_t op) {
    uint32_t v = read_ea(c, op, 2);
    c.sr = static_cast<uint16_t>((c.sr & 0xFF00) | (v & 0x1F));
}
// move <ea>,sr
void op_MOVE_TO_SR(cpu &c, uint16_t op) {
    if (!privileged(c)) return;
    m68k_set_sr(&c, static_cast<uint16_t>(read_ea(c, op, 2)));
}

// negx/neg/not/clr <ea>
void op_NEGX(cpu &c, uint16_t op) {
    int sz = size_of(op);
    loc l = ea_of(c, op, sz);
    uint32_t d = rd_loc(c, l, sz);
    wr_loc(c, l, sz, do_sub(c, d, 0, sz, flag(c, M68K_SR_X), true, false));
}
void op_NEG(cpu &c, uint16_t op) {
    int sz = size_of(op);
    loc l = ea_of(c, op, sz);
    uint32_t d = rd_loc(c, l, sz);
    wr_loc(c, l, sz, do_sub(c, d, 0, sz, false, false, false));
}
void op_NOT(cpu &c, uint16_t op) {
    int sz = size_of(op);
    loc l = ea_of(c, op, sz);
    uint32_t r = ~rd_loc(c, l, sz);
    set_logic_flags(c, r, sz);
    wr_loc(c, l, sz, r);
}
void op_CLR(cpu &c, uint16_t op) {
    int sz = size_of(op);
    loc l = ea_of(c, op, sz);
    set_logic_flags(c, 0, sz);
    wr_loc(c, l, sz, 0);
}
// tst <ea>
template <int sz>
void tst_sized(cpu &c, uint16_t op) {
    set_logic_flags(c, read_ea_sized<sz>(c, op), sz);
}
void op_TST(cpu &c, uint16_t op) {
    const int sz = size_of(op);
    sz == 1 ? tst_sized<1>(c, op) : sz == 2 ? tst_sized<2>(c, op) : tst_sized<4>(c, op);
}
// tas <ea>
void op_TAS(cpu &c, uint16_t op) {
    loc l = ea_of(c, op, 1);
    uint32_t v = rd_loc(c, l, 1);
    set_logic_flags(c, v, 1);
    wr_loc(c, l, 1, v | 0x80);
}
// nbcd <ea>
void op_NBCD(cpu &c, uint16_t op) {
    loc l = ea_of(c, op, 1);
    uint32_t v = rd_loc(c, l, 1);
    wr_loc(c, l, 1, bcd_sub(c, v, 0));
}
// ext.w / ext.l Dn
void op_EXT(cpu &c, uint16_t op) {
    uint32_t &d = c.d[op & 7];
    if (op & 0x40) {
        d = sext(d, 2);
        set_logic_flags(c, d, 4);
    } else {
        d = (d & 0xFFFF0000u) | (sext(d, 1) & 0xFFFF);
        set_logic_flags(c, d, 2);
    }
}
// swap Dn
void op_SWAP(cpu &c, uint16_t op) {
    uint32_t &d = c.d[op & 7];
    d = d << 16 | d >> 16;
    set_logic_flags(c, d, 4);
}
// pea <ea> / lea <ea>,An
void op_PEA(cpu &c, uint16_t op) {
    uint32_t a = ea_of(c, op, 4).v;
    push32(c, a);
}
[[gnu::noinline]] void lea_general(cpu &c, uint16_t op) {
    c.a[(op >> 9) & 7] = ea_of(c, op, 4).v;
}
void op_LEA(cpu &c, uint16_t op) {
    uint16_t ext;
    // d16(An), the usual way to step through a table
    if (((op >> 3) & 7) != 5 || !fetch16_direct(c, &ext)) return lea_general(c, op);
    c.a[(op >> 9) & 7] = c.a[op & 7] + sext(ext, 2);
}
// illegal, line A, line F
void op_ILLEGAL(cpu &c, uint16_t) { illegal(c, M68K_VEC_ILLEGAL); }
void op_LINE_A(cpu &c, uint16_t) { illegal(c, M68K_VEC_LINE_A); }
void op_LINE_F(cpu &c, uint16_t) { illegal(c, M68K_VEC_LINE_F); }
// trap #n
void op_TRAP(cpu &c, uint16_t op) { exception(c, M68K_VEC_TRAP + (op & 15), c.pc); }
// trapv
void op_TRAPV(cpu &c, uint16_t) {
    if (flag(c, M68K_SR_V)) exception(c, M68K_VEC_TRAPV, c.pc);
}
// link An,#d16
void op_LINK(cpu &c, uint16_t op) {
    int r = op & 7;
    uint32_t disp = sext(fetch16(c), 2);
    push32(c, c.a[r]);
    c.a[r] = c.a[7];
    c.a[7] += disp;
}
// unlk An
void op_UNLK(cpu &c, uint16_t op) {
    int r = op & 7;
    c.a[7] = c.a[r];
    uint32_t v = pop32(c);
    c.a[r] = v;
}
// move An,usp / move usp,An
void op_MOVE_USP(cpu &c, uint16_t op) {
    if (!privileged(c)) return;
    if (op & 8)
        c.a[op & 7] = c.other_sp;
    else
        c.other_sp = c.a[op & 7];
}
// reset: the bus reset line goes nowhere here.
void op_RESET(cpu &c, uint16_t) {
    if (!privileged(c)) return;
    c.budget -= RESET_CYCLES;
}
void op_NOP(cpu &, uint16_t) {}
// stop #imm
void op_STOP(cpu &c, uint16_t) {
    if (!privileged(c)) return;
    uint16_t imm = fetch16(c);
    m68k_set_sr(&c, imm);
    c.stopped = true;
}
// rte
void op_RTE(cpu &c, uint16_t) {
    if (!privileged(c)) return;
    uint16_t sr = pop16(c);
    c.pc = pop32(c);
    m68k_set_sr(&c, sr);
}
// rts / rtr
void op_RTS(cpu &c, uint16_t) { c.pc = pop32(c); }
void op_RTR(cpu &c, uint16_t) {
    uint16_t ccr = pop16(c);
    c.sr = static_cast<uint16_t>((c.sr & 0xFF00) | (ccr & 0x1F));
    c.pc = pop32(c);
}
// jsr <ea> / jmp <ea>
void op_JSR(cpu &c, uint16_t op) {
    uint32_t target = ea_of(c, op, 4).v;
    push32(c, c.pc);
    c.pc = target;
}
void op_JMP(cpu &c, uint16_t op) { c.pc = ea_of(c, op, 4).v; }

// movem <list>,<ea> / movem <ea>,<list>
void movem(cpu &c, uint16_t op) {
    uint16_t list = fetch16(c);
    int sz = (op & 0x40) ? 4 : 2;
    int mode = (op >> 3) & 7, reg = op & 7;
    auto reg_ref = [&c](int i) -> uint32_t & { return i < 8 ? c.d[i] : c.a[i - 8]; };
    if (op & 0x0400) { // memory to registers
        uint32_t a = mode == 3 ? c.a[reg] : ea(c, mode, reg, sz).v;
        for (int i = 0; i < 16; i++) {
            if (!(list & (1u << i))) continue;
            reg_ref(i) = sext(rd(c, a, sz), sz);
            a += static_cast<uint32_t>(sz);
        }
        if (mode == 3) c.a[reg] = a;
    } else if (mode == 4) { // registers to memory, descending; the list is reversed
        c.budget -= EXTRA_PREDEC;
        uint32_t a = c.a[reg];
        for (int i = 0; i < 16; i++) {
            if (!(list & (1u << i))) continue;
            a -= static_cast<uint32_t>(sz);
            wr(c, a, sz, reg_ref(15 - i));
        }
        c.a[reg] = a;
    } else {
        uint32_t a = ea(c, mode, reg, sz).v;
        for (int i = 0; i < 16; i++) {
            if (!(list & (1u << i))) continue;
            wr(c, a, sz, reg_ref(i));
            a += static_cast<uint32_t>(sz);
        }
    }
}
void op_MOVEM(cpu &c, uint16_t op) { movem(c, op); }

// chk <ea>,Dn
void op_CHK(cpu &c, uint16_t op) {
    int32_t bound = static_cast<int16_t>(read_ea(c, op, 2));
    int32_t v = static_cast<int16_t>(c.d[(op >> 9) & 7]);
    c.sr &= static_cast<uint16_t>(~(M68K_SR_N | M68K_SR_Z | M68K_SR_V | M68K_SR_C));
    set_flag(c, M68K_SR_Z, v == 0);
    if (v < 0) {
        c.sr |= M68K_SR_N;
        exception(c, M68K_VEC_CHK, c.pc);
    } else if (v > bound) {
        exception(c, M68K_VEC_CHK, c.pc);
    }
}

// dbcc Dn,label, once its displacement word is read
void dbcc_with(cpu &c, uint16_t op, uint32_t base, uint16_t ext) {
    if (cond(c, (op >> 8) & 15)) return;
    uint32_t &d = c.d[op & 7];
    uint16_t n = static_cast<uint16_t>(d - 1);
    d = (d & 0xFFFF0000u) | n;
    if (n != 0xFFFF) c.pc = base + sext(ext, 2);
}
[[gnu::noinline]] void dbcc_general(cpu &c, uint16_t op) {
    const uint32_t base = c.pc;
    dbcc_with(c, op, base, fetch16(c));
}
void op_DBCC(cpu &c, uint16_t op) {
    const uint32_t base = c.pc;
    uint16_t ext;
    if (!fetch16_direct(c, &ext)) return dbcc_general(c, op);
    dbcc_with(c, op, base, ext);
}
// scc <ea>
void op_SCC(cpu &c, uint16_t op) {
    loc l = ea_of(c, op, 1);
    wr_loc(c, l, 1, cond(c, (op >> 8) & 15) ? 0xFF : 0);
}
// addq/subq #q,<ea>: on an address register, the whole register and no flags
template <int sz>
void quick_sized(cpu &c, uint16_t op) {
    uint32_t q = (op >> 9) & 7;
    if (q == 0) q = 8;
    bool sub = (op & 0x0100) != 0;
    if (((op >> 3) & 7) == 1) {
        c.a[op & 7] += sub ? 0u - q : q;
        return;
    }
    auto apply = [&](uint32_t d) {
        return sub ? sub_sized<sz>(c, q, d, false, false, false) : add_sized<sz>(c, q, d, false, false);
    };
    if (ea_is_dn(op)) {
        set_dn<sz>(c, op & 7, apply(c.d[op & 7]));
        return;
    }
    loc l = ea_of(c, op, sz);
    uint32_t d = rd_loc(c, l, sz);
    wr_loc(c, l, sz, apply(d));
}
void op_QUICK(cpu &c, uint16_t op) {
    const int sz = size_of(op);
    sz == 1 ? quick_sized<1>(c, op) : sz == 2 ? quick_sized<2>(c, op) : quick_sized<4>(c, op);
}
// bra/bsr/bcc label: an 8-bit displacement of 0 means a 16-bit one follows
[[gnu::noinline]] void branch_general(cpu &c, uint16_t op) {
    uint32_t base = c.pc;
    uint32_t disp = sext(op & 0xFF, 1);
    if ((op & 0xFF) == 0) disp = sext(fetch16(c), 2);
    int cc = (op >> 8) & 15;
    if (cc == 1) { // bsr
        push32(c, c.pc);
        c.pc = base + disp;
    } else if (cond(c, cc)) {
        c.pc = base + disp;
        if (static_cast<int32_t>(disp) < 0) loop_edge(c);
    }
}
void op_BRANCH(cpu &c, uint16_t op) {
    const int cc = (op >> 8) & 15;
    const uint32_t base = c.pc;
    uint32_t disp = sext(op & 0xFF, 1);
    uint16_t ext = 0;
    if (cc == 1 || ((op & 0xFF) == 0 && !fetch16_direct(c, &ext))) return branch_general(c, op);
    if ((op & 0xFF) == 0) disp = sext(ext, 2);
    if (!cond(c, cc)) return;
    c.pc = base + disp;
    if (static_cast<int32_t>(disp) < 0) return loop_edge(c);
}
// moveq #imm,Dn
void op_MOVEQ(cpu &c, uint16_t op) {
    uint32_t v = sext(op & 0xFF, 1);
    c.d[(op >> 9) & 7] = v;
    set_logic_flags(c, v, 4);
}

// divu/divs <ea>,Dn
void group_div(cpu &c, uint16_t op) {
    bool is_signed = (op & 0x0100) != 0;
    uint32_t s = read_ea(c, op, 2);
    uint32_t &d = c.d[(op >> 9) & 7];
    c.budget -= is_signed ? DIVS_CYCLES : DIVU_CYCLES;
    if (s == 0) {
        c.sr &= static_cast<uint16_t>(~(M68K_SR_N | M68K_SR_Z | M68K_SR_V | M68K_SR_C));
        exception(c, M68K_VEC_ZERO_DIVIDE, c.pc);
        return;
    }
    c.sr &= static_cast<uint16_t>(~M68K_SR_C);
    if (!is_signed) {
        uint32_t q = d / s, r = d % s;
        if (q > 0xFFFF) {
            c.sr |= M68K_SR_V | M68K_SR_N;
            c.sr &= static_cast<uint16_t>(~M68K_SR_Z);
            return;
        }
        d = r << 16 | q;
        c.sr &= static_cast<uint16_t>(~M68K_SR_V);
        set_flag(c, M68K_SR_N, (q & 0x8000) != 0);
        set_flag(c, M68K_SR_Z, q == 0);
        return;
    }
    int64_t num = static_cast<int32_t>(d);
    int64_t den = static_cast<int16_t>(s);
    int64_t q = num / den, r = num % den;
    if (q < -32768 || q > 32767) {
        c.sr |= M68K_SR_V | M68K_SR_N;
        c.sr &= static_cast<uint16_t>(~M68K_SR_Z);
        return;
    }
    d = (static_cast<uint32_t>(r) & 0xFFFF) << 16 | (static_cast<uint32_t>(q) & 0xFFFF);
    c.sr &= static_cast<uint16_t>(~M68K_SR_V);
    set_flag(c, M68K_SR_N, q < 0);
    set_flag(c, M68K_SR_Z, q == 0);
}
void op_DIV(cpu &c, uint16_t op) { group_div(c, op); }

// mulu/muls <ea>,Dn
void op_MUL(cpu &c, uint16_t op) {
    uint32_t s = read_ea_sized<2>(c, op);
    uint32_t &d = c.d[(op >> 9) & 7];
    c.budget -= MUL_CYCLES;
    if (op & 0x0100)
        d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)) *
                                  static_cast<int16_t>(d));
    else
        d = (s & 0xFFFF) * (d & 0xFFFF);
    set_logic_flags(c, d, 4);
}

// abcd/sbcd Dy,Dx / -(Ay),-(Ax)
void op_BCD(cpu &c, uint16_t op) {
    bool add = (op & 0xF000) == 0xC000;
    int x = (op >> 9) & 7, y = op & 7;
    if (op & 8) {
        loc src = ea(c, 4, y, 1);
        uint32_t s = rd_loc(c, src, 1);
        loc dst = ea(c, 4, x, 1);
        uint32_t d = rd_loc(c, dst, 1);
        wr_loc(c, dst, 1, add ? bcd_add(c, s, d) : bcd_sub(c, s, d));
    } else {
        uint32_t r = add ? bcd_add(c, c.d[y], c.d[x]) : bcd_sub(c, c.d[y], c.d[x]);
        c.d[x] = (c.d[x] & 0xFFFFFF00u) | r;
    }
}

// exg Dx,Dy / Ax,Ay / Dx,Ay
void op_EXG(cpu &c, uint16_t op) {
    int x = (op >> 9) & 7, y = op & 7;
    uint32_t *rx, *ry;
    switch ((op >> 3) & 0x1F) {
    case 0x08: rx = &c.d[x]; ry = &c.d[y]; break;
    case 0x09: rx = &c.a[x]; ry = &c.a[y]; break;
    default: rx = &c.d[x]; ry = &c.a[y]; break;
    }
    uint32_t t = *rx;
    *rx = *ry;
    *ry = t;
}

// or/and <ea>,Dn and Dn,<ea>; eor Dn,<ea>
template <int sz>
void logic_sized(cpu &c, uint16_t op) {
    int n = (op >> 9) & 7;
    int top = op >> 12;
    auto apply = [top](uint32_t a, uint32_t b) {
        return top == 0x8 ? (a | b) : top == 0xC ? (a & b) : (a ^ b);
    };
    if (op & 0x0100) {
        loc l = ea_of(c, op, sz);
        uint32_t r = apply(rd_loc(c, l, sz), c.d[n]);
        set_logic_flags(c, r, sz);
        wr_loc(c, l, sz, r);
    } else {
        uint32_t r = apply(read_ea_sized<sz>(c, op), c.d[n]);
        set_logic_flags(c, r, sz);
        c.d[n] = (c.d[n] & ~size_mask(sz)) | (r & size_mask(sz));
    }
}
void op_LOGIC(cpu &c, uint16_t op) {
    const int sz = size_of(op);
    sz == 1 ? logic_sized<1>(c, op) : sz == 2 ? logic_sized<2>(c, op) : logic_sized<4>(c, op);
}

// add/sub/cmp <ea>,Dn and add/sub Dn,<ea>
template <int sz>
void arith_sized(cpu &c, uint16_t op) {
    int n = (op >> 9) & 7;
    int top = op >> 12;
    if (top == 0xB) {
        uint32_t s = read_ea_sized<sz>(c, op);
        sub_sized<sz>(c, s, c.d[n], false, false, true);
        return;
    }
    bool add = top == 0xD;
    if (op & 0x0100) {
        loc l = ea_of(c, op, sz);
        uint32_t d = rd_loc(c, l, sz);
        wr_loc(c, l, sz, add ? add_sized<sz>(c, c.d[n], d, false, false)
                              : sub_sized<sz>(c, c.d[n], d, false, false, false));
    } else {
        uint32_t s = read_ea_sized<sz>(c, op);
        uint32_t r = add ? add_sized<sz>(c, s, c.d[n], false, false)
                         : sub_sized<sz>(c, s, c.d[n], false, false, false);
        c.d[n] = (c.d[n] & ~size_mask(sz)) | r;
    }
}
void op_ARITH(cpu &c, uint16_t op) {
    const int sz = size_of(op);
    sz == 1 ? arith_sized<1>(c, op) : sz == 2 ? arith_sized<2>(c, op) : arith_sized<4>(c, op);
}

// adda/suba/cmpa <ea>,An: the source sign-extended to 32 bits
void op_ARITH_A(cpu &c, uint16_t op) {
    int sz = (op & 0x0100) ? 4 : 2;
    uint32_t s = sext(read_ea(c, op, sz), sz);
    uint32_t &a = c.a[(op >> 9) & 7];
    switch (op >> 12) {
    case 0xD: a += s; break;
    case 0x9: a -= s; break;
    default: do_sub(c, s, a, 4, false, false, true); break;
    }
}

// addx/subx Dy,Dx / -(Ay),-(Ax)
void op_ARITH_X(cpu &c, uint16_t op) {
    int sz = size_of(op);
    int x = (op >> 9) & 7, y = op & 7;
    bool add = (op >> 12) == 0xD;
    bool xf = flag(c, M68K_SR_X);
    if (op & 8) {
        loc src = ea(c, 4, y, sz);
        uint32_t s = rd_loc(c, src, sz);
        loc dst = ea(c, 4, x, sz);
        uint32_t d = rd_loc(c, dst, sz);
        wr_loc(c, dst, sz, add ? do_add(c, s, d, sz, xf, true) : do_sub(c, s, d, sz, xf, true, false));
    } else {
        uint32_t r = add ? do_add(c, c.d[y], c.d[x], sz, xf, true)
                         : do_sub(c, c.d[y], c.d[x], sz, xf, true, false);
        c.d[x] = (c.d[x] & ~size_mask(sz)) | r;
    }
}

// cmpm (Ay)+,(Ax)+
void op_CMPM(cpu &c, uint16_t op) {
    int sz = size_of(op);
    uint32_t s = rd_loc(c, ea(c, 3, op & 7, sz), sz);
    uint32_t d = rd_loc(c, ea(c, 3, (op >> 9) & 7, sz), sz);
    do_sub(c, s, d, sz, false, false, true);
}

// N and Z from the result, C from carry, V from overflow: what every shift sets.
void shift_flags(cpu &c, uint32_t r, uint32_t msb, bool carry, bool overflow) {
    set_flag(c, M68K_SR_C, carry);
    set_flag(c, M68K_SR_V, overflow);
    set_flag(c, M68K_SR_N, (r & msb) != 0);
    set_flag(c, M68K_SR_Z, r == 0);
}

// Rotates through X (ROXL/ROXR), bit by bit: X is a 9th, 17th or 33rd bit.
uint32_t rotate_x(cpu &c, bool left, uint32_t v, int count, int sz) {
    const uint32_t m = size_mask(sz), msb = size_msb(sz);
    bool x = flag(c, M68K_SR_X);
    for (int i = 0; i < count; i++) {
        const bool out = left ? (v & msb) != 0 : (v & 1) != 0;
        v = left ? ((v << 1) | (x ? 1u : 0u)) & m : (v >> 1) | (x ? msb : 0u);
        x = out;
    }
    set_flag(c, M68K_SR_X, x);
    shift_flags(c, v, msb, x, false);
    return v;
}

// One shift or rotate of v by count (0-63); sets every flag it defines.
// Kind: 0 arithmetic, 1 logical, 2 rotate through X, 3 rotate. Shifts past the
// width leave 0 (or the sign); ASL sets V when any bit shifted through the top
// differed from it.
uint32_t shift(cpu &c, int kind, bool left, uint32_t v, int count, int sz) {
    const uint32_t m = size_mask(sz), msb = size_msb(sz);
    const int bits = sz * 8;
    v &= m;
    if (count == 0) {
        shift_flags(c, v, msb, kind == 2 && flag(c, M68K_SR_X), false);
        return v;
    }
    if (kind == 2) return rotate_x(c, left, v, count, sz);
    if (kind == 3) {
        const int k = count % bits;
        const uint32_t r = k == 0  ? v
                           : left ? ((v << k) | (v >> (bits - k))) & m
                                  : ((v >> k) | (v << (bits - k))) & m;
        shift_flags(c, r, msb, left ? (r & 1) != 0 : (r & msb) != 0, false);
        return r;
    }
    bool carry, overflow = false;
    uint32_t r;
    if (left) {
        carry = count <= bits && ((static_cast<uint64_t>(v) << count) >> bits) & 1;
        r = count < bits ? static_cast<uint32_t>(static_cast<uint64_t>(v) << count) & m : 0;
        if (kind == 0 && count >= bits) {
            overflow = v != 0;
        } else if (kind == 0) {
            // The top count + 1 bits must be all zeros or all ones.
            const uint32_t top = static_cast<uint32_t>(static_cast<uint64_t>(v) >> (bits - 1 - count));
            overflow = top != 0 && top != static_cast<uint32_t>((uint64_t{1} << (count + 1)) - 1);
        }
    } else if (kind == 1) {
        carry = count <= bits && (static_cast<uint64_t>(v) >> (count - 1)) & 1;
        r = count < bits ? static_cast<uint32_t>(static_cast<uint64_t>(v) >> count) : 0;
    } else {
        const int64_t sv = static_cast<int64_t>(static_cast<int32_t>(v << (32 - bits))) >> (32 - bits);
        const int n = std::min(count, bits);
        carry = (sv >> (n - 1)) & 1;
        r = static_cast<uint32_t>(sv >> n) & m;
    }
    set_flag(c, M68K_SR_X, carry);
    shift_flags(c, r, msb, carry, overflow);
    return r;
}
void op_SHIFT_REG(cpu &c, uint16_t op) {
    int sz = size_of(op);
    int r = (op >> 9) & 7;
    int count = (op & 0x20) ? static_cast<int>(c.d[r] & 63) : (r == 0 ? 8 : r);
    uint32_t &d = c.d[op & 7];
    uint32_t v = shift(c, (op >> 3) & 3, (op & 0x100) != 0, d, count, sz);
    d = (d & ~size_mask(sz)) | v;
}
void op_SHIFT_MEM(cpu &c, uint16_t op) {
    loc l = ea_of(c, op, 2);
    uint32_t v = rd_loc(c, l, 2);
    wr_loc(c, l, 2, shift(c, (op >> 9) & 3, (op & 0x100) != 0, v, 1, 2));
}

// ---- the table -----------------------------------------------------------------

using op_fn = void (*)(cpu &, uint16_t);

struct row {
    const char *name;
    uint16_t mask, match, ea, ea2;
    int sized;
    op_fn fn;
};

constexpr row ROWS[] = {
#define M68K_OP(x, name, mask, match, ea, ea2, sized) \
    {name, mask, match, static_cast<uint16_t>(ea), static_cast<uint16_t>(ea2), sized, op_##x},
#include "sound/m68k_insn.inc"
#undef M68K_OP
};
constexpr size_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];
constexpr uint8_t NO_ROW = 0xFF;
static_assert(ROW_COUNT < NO_ROW, "row numbers are bytes");

// Class bit of a mode/register pair, 0 for the unused mode 7 registers.
uint16_t ea_class(int mode, int reg) {
    if (mode < 7) return static_cast<uint16_t>(1u << mode);
    return reg <= 4 ? static_cast<uint16_t>(M68K_EA_ABSW << reg) : 0;
}

bool row_takes(const row &r, uint16_t op) {
    if ((op & r.mask) != r.match) return false;
    if (r.sized && ((op >> 6) & 3) == 3) return false;
    if (r.sized == 3 && ((op >> 6) & 3) == 0 && ((op >> 3) & 7) == 1) return false;
    if (r.ea && !(ea_class((op >> 3) & 7, op & 7) & r.ea)) return false;
    if (r.ea2 && !(ea_class((op >> 6) & 7, (op >> 9) & 7) & r.ea2)) return false;
    return true;
}

// Operations with one handler per operand size, chosen when an opcode is decoded.
struct sized_op {
    op_fn generic;
    op_fn by_size[3]; // byte, word, long
    bool move;        // the size is in bits 13-12 (1 byte, 3 word, 2 long), not 7-6
};
constexpr sized_op SIZED_OPS[] = {
    {op_MOVE, {move_sized<1>, move_sized<2>, move_sized<4>}, true},
    {op_QUICK, {quick_sized<1>, quick_sized<2>, quick_sized<4>}, false},
    {op_ARITH, {arith_sized<1>, arith_sized<2>, arith_sized<4>}, false},
    {op_LOGIC, {logic_sized<1>, logic_sized<2>, logic_sized<4>}, false},
    {op_TST, {tst_sized<1>, tst_sized<2>, tst_sized<4>}, false},
};
constexpr size_t SIZED_COUNT = sizeof SIZED_OPS / sizeof SIZED_OPS[0];

// The handler of each opcode, taken from fns: every row's operation, then the
// sized handlers, then the one for opcodes no row takes.
struct decode_table {
    std::array<uint8_t, 65536> row;
    std::array<op_fn, 65536> handler; // one load from opcode to code
    std::array<op_fn, ROW_COUNT + 3 * SIZED_COUNT + 1> fns;

    static int size_index(uint16_t op, bool move) {
        if (move) return ((op >> 12) & 3) == 1 ? 0 : ((op >> 12) & 3) == 3 ? 1 : 2;
        return (op >> 6) & 3;
    }
    uint16_t handler_of(uint16_t op, uint8_t r) const {
        if (r == NO_ROW) return static_cast<uint16_t>(fns.size() - 1);
        for (size_t k = 0; k < SIZED_COUNT; k++)
            if (SIZED_OPS[k].generic == ROWS[r].fn)
                return static_cast<uint16_t>(ROW_COUNT + 3 * k + size_index(op, SIZED_OPS[k].move));
        return r;
    }
    decode_table() {
        for (size_t i = 0; i < ROW_COUNT; i++) fns[i] = ROWS[i].fn;
        for (size_t k = 0; k < SIZED_COUNT; k++)
            for (size_t z = 0; z < 3; z++) fns[ROW_COUNT + 3 * k + z] = SIZED_OPS[k].by_size[z];
        fns.back() = op_ILLEGAL;
        for (uint32_t op = 0; op < 65536; op++) {
            row[op] = NO_ROW;
            for (size_t i = 0; i < ROW_COUNT; i++) {
                if (row_takes(ROWS[i], static_cast<uint16_t>(op))) {
                    row[op] = static_cast<uint8_t>(i);
                    break;
                }
            }
            handler[op] = fns[handler_of(static_cast<uint16_t>(op), row[op])];
        }
    }
};

const decode_table &decoder() {
    static const decode_table t;
    return t;
}

void step(cpu &c, const decode_table &t) {
    int mask_level = (c.sr >> 8) & 7;
    if (c.irq >= 1 && (c.irq > mask_level || c.irq == 7)) {
        int level = c.irq;
        c.stopped = false;
        exception(c, M68K_VEC_AUTOVECTOR + static_cast<uint32_t>(level), c.pc);
        c.sr = static_cast<uint16_t>((c.sr & ~M68K_SR_IMASK) | (level << 8));
        if (level == 7) c.irq = 0;
    }
    if (c.stopped) {
        c.budget = 0;
        return;
    }
    const uint16_t op = fetch16(c);
    t.handler[op](c, op);
}

} // namespace

void m68k_build_tables() {
    decoder();
}

void m68k_reset(m68k_cpu *c) {
    m68k_cpu keep = *c;
    *c = m68k_cpu{};
    c->context = keep.context;
    c->read8 = keep.read8;
    c->read16 = keep.read16;
    c->write8 = keep.write8;
    c->write16 = keep.write16;
    c->ram = keep.ram;
    c->ram_limit = keep.ram_limit;
    c->ram_mask = keep.ram_mask;
    c->no_idle_skip = keep.no_idle_skip;
    c->sr = M68K_SR_RESET;
    c->a[7] = rd32(*c, 0);
    c->pc = rd32(*c, 4);
    c->budget = 0;
}

void m68k_set_irq(m68k_cpu *c, int level) {
    c->irq = level & 7;
}

void m68k_set_sr(m68k_cpu *c, uint16_t value) {
    uint16_t v = value & M68K_SR_BITS;
    if ((v ^ c->sr) & M68K_SR_S) swap_stacks(*c);
    c->sr = v;
}

int32_t m68k_run(m68k_cpu *c, int32_t cycles) {
    c->budget += cycles;
    if (c->budget <= 0) return 0;
    const decode_table &t = decoder();
    int32_t start = c->budget;
    c->idle.head = 0; // what the loop reads may have changed since the last run
    // A stopped processor spends the rest of the budget waiting in step().
    while (c->budget > 0) step(*c, t);
    int32_t executed = start - c->budget;
    c->total_cycles += static_cast<uint64_t>(executed);
    return executed;
}

const char *m68k_insn_name(uint16_t opcode) {
    uint8_t r = decoder().row[opcode];
    return r == NO_ROW ? "illegal" : ROWS[r].name;
}
