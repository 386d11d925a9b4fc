// SH-2 interpreter. Every operation is the macro of sh2_ops.h that generated code
// expands too; this file only fetches, decodes, dispatches and handles the control
// transfers, delay slots and exceptions.
#include "sh2/sh2.h"

#include <array>

namespace {

constexpr const auto &LUT = SH2_DECODE_LUT;

// Operands of a row's form, folded at compile time per row: imm is the immediate
// or the scaled displacement; ea the literal address of the PC-relative forms.
template <int form, int scale> constexpr int32_t imm_of(uint32_t w) {
    if constexpr (form == SH2_FORM_DISP4)
        return scale * static_cast<int32_t>(w & 0xF);
    else if constexpr (form == SH2_FORM_DISP8)
        return scale * static_cast<int32_t>(w & 0xFF);
    else if constexpr (form == SH2_FORM_SIMM8)
        return static_cast<int32_t>(SH2_SX8(w));
    else if constexpr (form == SH2_FORM_UIMM8)
        return static_cast<int32_t>(w & 0xFF);
    else
        return 0;
}

template <int form> constexpr uint32_t ea_of(uint32_t w, uint32_t a) {
    if constexpr (form == SH2_FORM_PCW)
        return a + 4 + 2 * (w & 0xFF);
    else if constexpr (form == SH2_FORM_PCL)
        return (a & ~3u) + 4 + 4 * (w & 0xFF);
    else
        return 0;
}

constexpr uint32_t branch8(uint32_t w, uint32_t a) {
    return a + 4 + 2 * SH2_SX8(w);
}
constexpr uint32_t branch12(uint32_t w, uint32_t a) {
    return a + 4 + 2 * ((((w & 0xFFF) ^ 0x800u) - 0x800u));
}

// Cycles of a control transfer, from its row: taken or not, with its delay slot.
constexpr int taken_cycles(int row) {
    return OPS[row].cycles + ((OPS[row].flags & OPF_DELAYED) ? SH2_SLOT_CYCLES : 0);
}
constexpr int not_taken_cycles(int row) {
    return OPS[row].cycles_nt + ((OPS[row].flags & OPF_DELAYED) ? SH2_SLOT_CYCLES : 0);
}

inline uint16_t fetch(sh2_state *s, uint32_t a) {
    uint16_t w;
    SH2_LD16(s, a, w);
    return w;
}

// The operations as functions, for EXEC.
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    void exec_##x(sh2_state *s, unsigned n, unsigned m, int32_t imm, uint32_t ea) {                \
        (void)s, (void)n, (void)m, (void)imm, (void)ea;                                            \
        sh2_x_##x(s, n, m, imm, ea);                                                               \
    }
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT

// Runs the operation of a non-branch row for opcode w at address a.
void run_slot_op(sh2_state *s, int row, uint32_t w, uint32_t a) {
    const unsigned n = (w >> 8) & 0xF, m = (w >> 4) & 0xF;
    (void)n, (void)m, (void)a;
    switch (row) {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    case SH2_ROW_##x:                                                                              \
        sh2_x_##x(s, n, m, (imm_of<form, scale>(w)), (ea_of<form>(w, a)));                         \
        break;
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
    default: break;
    }
}

void raise_illegal(sh2_state *s, int vector, uint32_t seen_at, uint32_t stacked) {
    if (s->on_exception) s->on_exception(s, vector, seen_at);
    sh2_exception(s, vector, stacked);
}

// The delay slot of the branch at b. False when the slot raised an exception (which
// has then set PC): undefined (vector 4, the slot's address stacked) or a control
// transfer (vector 6, the branch's address stacked).
bool run_slot(sh2_state *s, uint32_t b) {
    const uint32_t a = b + 2;
    const uint32_t w = fetch(s, a);
    const int e = LUT[w];
    if (e == 0) {
        raise_illegal(s, SH2_VEC_ILLEGAL, a, a);
        return false;
    }
    if (OPS[e - 1].flags & OPF_SLOT_ILLEGAL) {
        raise_illegal(s, SH2_VEC_SLOT_ILLEGAL, a, b);
        return false;
    }
    run_slot_op(s, e - 1, w, a);
    return true;
}

// Control transfers and undefined opcodes (e is 1 + the row, 0 when undefined). The
// delayed branches charge their row's cycles plus the slot's, whatever the slot
// holds and whether or not it fails, exactly as generated code charges them, so that
// interpreted and recompiled runs count the same cycles. Always inlined with a
// constant e, so each caller keeps only the case it names.
[[gnu::always_inline]] inline int control_transfer(sh2_state *s, int e, uint32_t w, uint32_t a) {
    const unsigned n = (w >> 8) & 0xF;
    switch (e) {
    case SH2_ROW_RTE + 1: { // rte: SR is restored before the slot runs
        uint32_t sp = s->r[15], t, sr;
        SH2_LD32(s, sp, t);
        sp += 4;
        s->r[15] = sp;
        SH2_LD32(s, sp, sr);
        s->r[15] = sp + 4;
        s->sr = sr & SR_MASK;
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_RTE);
    }
    case SH2_ROW_RTS + 1: {
        const uint32_t t = s->pr;
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_RTS);
    }
    case SH2_ROW_JMP + 1: {
        const uint32_t t = s->r[n];
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_JMP);
    }
    case SH2_ROW_JSR + 1: {
        const uint32_t t = s->r[n];
        s->pr = a + 4;
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_JSR);
    }
    case SH2_ROW_BRAF + 1: {
        const uint32_t t = a + 4 + s->r[n];
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_BRAF);
    }
    case SH2_ROW_BSRF + 1: {
        const uint32_t t = a + 4 + s->r[n];
        s->pr = a + 4;
        if (run_slot(s, a)) s->pc = t;
        return taken_cycles(SH2_ROW_BSRF);
    }
    case SH2_ROW_BRA + 1:
        if (run_slot(s, a)) s->pc = branch12(w, a);
        return taken_cycles(SH2_ROW_BRA);
    case SH2_ROW_BSR + 1:
        s->pr = a + 4;
        if (run_slot(s, a)) s->pc = branch12(w, a);
        return taken_cycles(SH2_ROW_BSR);
    case SH2_ROW_BT + 1:
        if (s->sr & SR_T) {
            s->pc = branch8(w, a);
            return taken_cycles(SH2_ROW_BT);
        }
        s->pc = a + 2;
        return not_taken_cycles(SH2_ROW_BT);
    case SH2_ROW_BF + 1:
        if (!(s->sr & SR_T)) {
            s->pc = branch8(w, a);
            return taken_cycles(SH2_ROW_BF);
        }
        s->pc = a + 2;
        return not_taken_cycles(SH2_ROW_BF);
    case SH2_ROW_BT_S + 1:
    case SH2_ROW_BF_S + 1: {
        const int row = e - 1;
        const bool taken = (s->sr & SR_T) == (row == SH2_ROW_BT_S ? 1u : 0u);
        if (run_slot(s, a)) s->pc = taken ? branch8(w, a) : a + 4;
        return taken ? taken_cycles(row) : not_taken_cycles(row);
    }
    case SH2_ROW_TRAPA + 1:
        sh2_exception(s, static_cast<int>(w & 0xFF), a + 2);
        return taken_cycles(SH2_ROW_TRAPA);

    default: // undefined opcode
        raise_illegal(s, SH2_VEC_ILLEGAL, a, a);
        return 1;
    }
}

// One step.
[[gnu::always_inline]] inline int step(sh2_state *s) {
    const uint32_t a = s->pc;
    const uint32_t w = fetch(s, a);
    const unsigned n = (w >> 8) & 0xF, m = (w >> 4) & 0xF;
    switch (LUT[w]) {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    case SH2_ROW_##x + 1:                                                                          \
        sh2_x_##x(s, n, m, (imm_of<form, scale>(w)), (ea_of<form>(w, a)));                         \
        s->pc = a + 2;                                                                             \
        return cycles;
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    case SH2_ROW_##x + 1:                                                                          \
        return control_transfer(s, SH2_ROW_##x + 1, w, a);
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
    default: return control_transfer(s, 0, w, a);
    }
}

} // namespace

const sh2_op_fn EXEC[SH2_OP_COUNT] = {
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) exec_##x,
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) nullptr,
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
};

void sh2_exception(sh2_state *s, int vector, uint32_t address) {
    uint32_t sp = s->r[15] - 4;
    s->r[15] = sp;
    SH2_ST32(s, sp, s->sr);
    sp -= 4;
    s->r[15] = sp;
    SH2_ST32(s, sp, address);
    s->pc = sh2_rd32(s, s->vbr + static_cast<uint32_t>(vector) * 4);
    s->sleeping = 0;
}

bool sh2_interrupt(sh2_state *s, int level, int vector) {
    if (static_cast<int>((s->sr >> 4) & 0xF) >= level) return false;
    sh2_exception(s, vector, s->pc);
    s->sr = (s->sr & ~SR_I) | ((static_cast<uint32_t>(level) & 0xF) << 4);
    return true;
}

int sh2_step(sh2_state *s) {
    return step(s);
}

#if defined(__GNUC__)
// The run loop threads its dispatch: every handler ends with its own fetch and
// indirect jump, so the branch predictor learns each instruction's successor
// instead of sharing one jump for all (this is what makes the interpreter reach
// its speed target). The handlers are the same operations and control transfers as
// in the step above.
void sh2_run(sh2_state *s) {
    static const void *const HANDLERS[SH2_OP_COUNT + 1] = {
        &&undefined,
#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) &&op_##x,
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt) &&ct_##x,
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
    };
    uint32_t a, w;
    unsigned n, m;
    int c;
    if (s->cycles <= 0 || s->sleeping) return;

#define SH2_DISPATCH()                                                                             \
    do {                                                                                           \
        a = s->pc;                                                                                 \
        w = fetch(s, a);                                                                           \
        n = (w >> 8) & 0xF;                                                                        \
        m = (w >> 4) & 0xF;                                                                        \
        goto *HANDLERS[LUT[w]];                                                                    \
    } while (0)
#define SH2_NEXT()                                                                                 \
    do {                                                                                           \
        s->cycles -= c;                                                                            \
        s->total_cycles += static_cast<uint64_t>(c);                                               \
        if (s->cycles <= 0 || s->sleeping) return;                                                 \
        SH2_DISPATCH();                                                                            \
    } while (0)

    SH2_DISPATCH();

#define SH2_OP(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    op_##x : sh2_x_##x(s, n, m, (imm_of<form, scale>(w)), (ea_of<form>(w, a)));                    \
    s->pc = a + 2;                                                                                 \
    c = cycles;                                                                                    \
    SH2_NEXT();
#define SH2_CT(x, name, ops, mask, match, form, scale, flags, cycles, cycles_nt)                   \
    ct_##x : c = control_transfer(s, SH2_ROW_##x + 1, w, a);                                       \
    SH2_NEXT();
#include "recomp/sh2_insn.inc"
#undef SH2_OP
#undef SH2_CT
undefined:
    c = control_transfer(s, 0, w, a);
    SH2_NEXT();
#undef SH2_NEXT
#undef SH2_DISPATCH
}
#else
void sh2_run(sh2_state *s) {
    if (s->cycles <= 0) return;
    while (!s->sleeping) {
        const int c = step(s);
        s->cycles -= c;
        s->total_cycles += static_cast<uint64_t>(c);
        if (s->cycles <= 0) break;
    }
}
#endif
