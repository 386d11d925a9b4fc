// The SH-2 interpreter: operation table, exception and interrupt entry, stepping.
//
// The processor record, its memory helpers and the operations themselves live in
// sh2_ops.h, which recompiled modules include as well.
#pragma once
#include "recomp/sh2_insn.h"
#include "sh2/sh2_ops.h"

// The signature shared by all operations (see sh2_ops.h for the operand convention).
using sh2_op_fn = void (*)(sh2_state *s, unsigned n, unsigned m, int32_t imm, uint32_t ea);

// One entry per row of OPS, in row order: the row's operation, or null for the 13
// control transfers, which sh2_step carries out itself.
extern const sh2_op_fn EXEC[SH2_OP_COUNT];

// Exception vectors the interpreter raises itself.
enum : int {
    SH2_VEC_ILLEGAL = 4,      // general illegal instruction
    SH2_VEC_SLOT_ILLEGAL = 6, // illegal instruction in a delay slot
};

// Stacks SR, then the given address, and jumps through VBR + 4 * vector. SR itself
// is left as it is. Wakes a sleeping processor.
void sh2_exception(sh2_state *s, int vector, uint32_t address);

// Takes an interrupt of the level (1-15) when it is above the mask in SR: stacks SR
// and PC, jumps through the vector and raises the mask to the level. False, with
// nothing changed, when the mask holds it off.
bool sh2_interrupt(sh2_state *s, int level, int vector);

// Runs one instruction (a delayed branch together with its slot) and returns the
// cycles it costs (1 to 8). Does not touch cycles or total_cycles.
int sh2_step(sh2_state *s);

// Runs steps until the budget in cycles is spent or the processor sleeps, charging
// each step to cycles and total_cycles.
void sh2_run(sh2_state *s);
