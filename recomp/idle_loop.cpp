#include "recomp/idle_loop.h"

#include <string_view>

#include "recomp/sh2_insn.h"

namespace {

// Whether a non-branch instruction may sit in an idle loop: it writes no memory
// (a template with a memory destination, or tas.b's read-modify-write), does not
// load SR (which could open the interrupt mask) and does not sleep.
bool quiet(const sh2_insn &in) {
    const sh2_op_row &row = OPS[in.op];
    const std::string_view ops = row.operands, name = row.name;
    if (ops.find(",@") != std::string_view::npos || name == "tas.b" || name == "sleep")
        return false;
    return ops.substr(ops.size() >= 3 ? ops.size() - 3 : 0) != ",sr";
}

bool decode_at(idle_read16 read, void *ctx, uint32_t a, sh2_insn *in) {
    uint16_t w;
    return read(ctx, a, &w) && sh2_decode(w, a, in);
}

bool read32(idle_read16 read, void *ctx, uint32_t a, uint32_t *v) {
    uint16_t hi, lo;
    if (!read(ctx, a, &hi) || !read(ctx, a + 2, &lo)) return false;
    *v = uint32_t(hi) << 16 | lo;
    return true;
}

// Whether it reads memory other than its own literals: what a wait waits on.
bool reads_memory(const sh2_insn &in) {
    return std::string_view(OPS[in.op].operands).find('@') != std::string_view::npos &&
           !(in.flags & (OPF_MOVA | OPF_PC_LOAD));
}

// The scan of a loop body: what it has seen so far.
struct scan {
    idle_read16 read;
    void *ctx;
    uint32_t head;
    bool reads = false, computes = false;
    int literal_reg = -1; // the instruction before was a literal load into this Rn
    uint32_t literal = 0;
    idle_loop found{};

    void take(const sh2_insn &in) {
        reads |= reads_memory(in);
        computes |= in.op != SH2_ROW_NOP;
        literal_reg = -1;
        if (in.op == SH2_ROW_MOVL_PC && read32(read, ctx, in.target, &literal)) literal_reg = in.n;
    }
    // A loop that reads nothing waits only for an interrupt, and then it must be
    // nothing but its branch; one that computes without reading is a delay.
    idle_loop verdict(uint32_t end) {
        if (!reads && computes) return {};
        found.bytes = end - head;
        return found;
    }
    // The one call a loop may hold: to a function the code names, which must be an
    // idle leaf, or through a register, checked each round by the caller.
    bool call(const sh2_insn &in) {
        if (found.callee || found.calls_register || (in.flags & OPF_TRAP)) return false;
        uint32_t target = in.target;
        if (in.flags & OPF_REG_TARGET) {
            if (in.op != SH2_ROW_JSR) return false; // bsrf's target is relative: rare here
            target = literal_reg == in.n ? literal : 0;
        }
        if (!target) {
            found.calls_register = true;
            return true;
        }
        found.callee = target;
        return idle_leaf(read, ctx, target);
    }
};

} // namespace

idle_loop idle_loop_find(idle_read16 read, void *ctx, uint32_t head) {
    scan sc{read, ctx, head};
    uint32_t a = head;
    for (int i = 0; i < IDLE_LOOP_MOST; i++, a += 2) {
        sh2_insn in;
        if (!decode_at(read, ctx, a, &in)) return {};
        if (!(in.flags & OPF_BRANCH)) {
            if (!quiet(in)) return {};
            sc.take(in);
            continue;
        }
        const bool is_call = in.flags & OPF_CALL;
        if (is_call && !sc.call(in)) return {};
        // Otherwise only PC-relative branches: back to the head, or forward out of the loop.
        if (!is_call && (in.flags & (OPF_RETURN | OPF_REG_TARGET | OPF_TRAP))) return {};
        const bool back = !is_call && in.target == head;
        if (!is_call && !back && (!(in.flags & OPF_COND) || in.target <= a)) return {};
        if (in.flags & OPF_DELAYED) {
            sh2_insn slot;
            if (!decode_at(read, ctx, a + 2, &slot) || (slot.flags & OPF_BRANCH) || !quiet(slot))
                return {};
            sc.take(slot);
            if (back) return sc.verdict(a + 4);
            a += 2, i++;
        } else if (back) {
            return sc.verdict(a + 2);
        }
    }
    return {};
}

bool idle_leaf(idle_read16 read, void *ctx, uint32_t a) {
    for (int i = 0; i < IDLE_LOOP_MOST; i++, a += 2) {
        sh2_insn in;
        if (!decode_at(read, ctx, a, &in)) return false;
        if (!(in.flags & OPF_BRANCH)) {
            if (!quiet(in)) return false;
            continue;
        }
        sh2_insn slot;
        return in.op == SH2_ROW_RTS && decode_at(read, ctx, a + 2, &slot) &&
               !(slot.flags & OPF_BRANCH) && quiet(slot);
    }
    return false;
}
