// Idle loops: a short loop that only reads and computes, so that a round which
// finds the processor's registers as they were will find them so for ever, until
// something outside the processor changes what it reads.
#pragma once
#include <cstdint>

// Longest loop body considered, in instructions (delay slot included).
constexpr int IDLE_LOOP_MOST = 16;

using idle_read16 = bool (*)(void *ctx, uint32_t address, uint16_t *word);

// Length in bytes of the loop that starts at head, or 0 when it is not one: the
// instructions from head up to a branch back to head (bra, bt, bf or their delayed
// forms) and its delay slot store nothing, call nothing, leave SR's mask alone, do
// not sleep or trap, and leave the loop only by conditional branches forward.
uint32_t idle_loop_bytes(idle_read16 read, void *ctx, uint32_t head);
