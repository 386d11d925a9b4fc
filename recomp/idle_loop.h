// Idle loops: a short loop that only reads and computes, so that a round which
// finds the processor's registers as they were will find them so for ever, until
// something outside the processor changes what it reads.
#pragma once
#include <cstdint>

// Longest loop body considered, in instructions (delay slot included); also the
// longest function such a loop may call.
constexpr int IDLE_LOOP_MOST = 16;

using idle_read16 = bool (*)(void *ctx, uint32_t address, uint16_t *word);

// What the recogniser found at a loop head.
struct idle_loop {
    uint32_t bytes;      // loop length, 0 when it is not an idle loop
    uint32_t callee;     // the one function it calls, when the code names it (0: none)
    bool calls_register; // it calls through a register loaded from memory: whoever
                         // skips rounds must check each round's callee with idle_leaf
};

// The loop that starts at head: the instructions from head up to a branch back to
// head (bra, bt, bf or their delayed forms) and its delay slot store nothing, leave
// SR's mask alone, do not sleep or trap, leave the loop only by conditional branches
// forward, and call at most one function, which must be an idle leaf. Games wait
// for the next frame in such a loop around an empty callback.
idle_loop idle_loop_find(idle_read16 read, void *ctx, uint32_t head);

// Whether the function at a only reads and computes, straight to its rts: calling it
// from an idle loop changes nothing but PR, which the call sets the same each round.
bool idle_leaf(idle_read16 read, void *ctx, uint32_t a);
