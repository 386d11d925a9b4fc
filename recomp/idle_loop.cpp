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

} // namespace

// Whether it reads memory other than its own literals: what a wait waits on.
bool reads_memory(const sh2_insn &in) {
    return std::string_view(OPS[in.op].operands).find('@') != std::string_view::npos &&
           !(in.flags & (OPF_MOVA | OPF_PC_LOAD));
}

uint32_t idle_loop_bytes(idle_read16 read, void *ctx, uint32_t head) {
    uint32_t a = head;
    // A loop that reads nothing waits only for an interrupt, and then it must
    // be nothing but its branch; one that computes without reading is a delay.
    bool reads = false, computes = false;
    auto verdict = [&](uint32_t end) { return reads || !computes ? end - head : 0; };
    for (int i = 0; i < IDLE_LOOP_MOST; i++, a += 2) {
        sh2_insn in;
        if (!decode_at(read, ctx, a, &in)) return 0;
        if (!(in.flags & OPF_BRANCH)) {
            if (!quiet(in)) return 0;
            reads |= reads_memory(in);
            computes |= in.op != SH2_ROW_NOP;
            continue;
        }
        // Only PC-relative branches: back to the head, or forward out of the loop.
        if (in.flags & (OPF_CALL | OPF_RETURN | OPF_REG_TARGET | OPF_TRAP)) return 0;
        const bool back = in.target == head;
        if (!back && (!(in.flags & OPF_COND) || in.target <= a)) return 0;
        if (in.flags & OPF_DELAYED) {
            sh2_insn slot;
            if (!decode_at(read, ctx, a + 2, &slot) || (slot.flags & OPF_BRANCH) || !quiet(slot))
                return 0;
            reads |= reads_memory(slot);
            computes |= slot.op != SH2_ROW_NOP;
            if (back) return verdict(a + 4);
            a += 2, i++;
        } else if (back) {
            return verdict(a + 2);
        }
    }
    return 0;
}
