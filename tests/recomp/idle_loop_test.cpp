// The idle-loop recogniser: which short loops only read and compute, assembled by
// the real assembler.
#include <gtest/gtest.h>

#include "an_fixture.h"
#include "recomp/idle_loop.h"

namespace {

// This is the word reader idle_loop_find calls. It returns a big-endian halfword, or false if
// either byte falls outside the program. With base 0x06004000 and 6 bytes, 0x06004004 reads, but
// 0x06004005 fails because 0x06004007 exceeds the end 0x06004006.
bool read_prog(void *ctx, uint32_t a, uint16_t *w) {
    const sh_prog &p = *static_cast<const sh_prog *>(ctx);
    if (a < p.base || a + 2 > p.base + p.bytes.size()) return false;
    *w = uint16_t(p.bytes[a - p.base] << 8 | p.bytes[a - p.base + 1]);
    return true;
}

} // namespace

TEST(idle_loop, verdicts_on_small_loops) {
    struct {
        const char *name;
        const char *body; // starts at `head`
        // Delay slots count toward the length. In "forward exit, then back", mov, tst, bf, bra and
        // nop give 10 bytes, and the rts after out: is outside the loop.
        uint32_t bytes;   // expected loop length, 0 = not an idle loop
    } cases[] = {
        {"poll a word", "mov.l @r1,r0\n tst r0,r0\n bt head", 6},
        {"poll with a delayed branch", "mov.w @r1,r0\n tst #8,r0\n bf/s head\n add #0,r3", 8},
        {"a delay: counts without reading", "dt r1\n bf head", 0},
        {"a delay in a delayed branch", "bra head\n add #1,r0", 0},
        {"branch to itself", "bra head\n nop", 4},
        {"forward exit, then back",
         "mov.l @r1,r0\n tst r0,r0\n bf out\n bra head\n nop\nout: rts\n nop", 10},
        {"reads through gbr and a literal",
         "mov.b @(19,gbr),r0\n mov.l lit,r2\n cmp/pz r0\n bt head\n"
         " .align 2\nlit: .long 0",
         8},
        {"reads only its literal", "mov.l lit,r0\n tst r0,r0\n bt head\n .align 2\nlit: .long 0", 0},
        {"a store", "mov.l r0,@r1\n bra head\n nop", 0},
        {"a store in the delay slot", "mov.l @r1,r0\n tst r0,r0\n bt/s head\n mov.l r0,@r2", 0},
        {"a push", "mov.l r1,@-r15\n bra head\n nop", 0},
        {"tas.b writes", "tas.b @r1\n bf head", 0},
        {"loads SR", "ldc r0,sr\n bra head\n nop", 0},
        {"sleeps", "sleep\n bra head\n nop", 0},
        {"branches back elsewhere", "nop\nmid: mov.l @r1,r0\n tst r0,r0\n bt mid\n bra head\n nop",
         0},
        {"a branch forward inside the body",
         "mov.l @r1,r0\n bt skip\n add #1,r0\nskip: bra head\n nop", 10},
        {"longer than the limit",
         "nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
         " nop\n bra head\n nop",
         0},
        {"runs off the end", "mov.l @r1,r0\n tst r0,r0", 0},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Each body follows an aligned head label, so head is the loop start that backward
        // branches target.
        const sh_prog p =
            sh_assemble(std::string("        .align 2\nhead:   ") + k.body + "\n", 0x06004000);
        ASSERT_TRUE(p.ok) << p.log;
        // The const_cast only fits the void* context parameter; read_prog reads through it without
        // writing. Only the length is compared here.
        EXPECT_EQ(idle_loop_find(read_prog, const_cast<sh_prog *>(&p), p.sym("head")).bytes, k.bytes);
    }
}

// A wait around one call: the callee is named by the code (bsr, or jsr right after a
// literal load) and must be an idle leaf, or comes from memory and is left to the
// runtime to check each round.
TEST(idle_loop, loops_around_one_call) {
    struct {
        const char *name;
        const char *body; // starts at `head`; `leaf` is the callee where there is one
        uint32_t bytes;
        // named means callee must equal leaf's address; otherwise callee must be 0. calls_register
        // marks a callee taken from memory.
        bool named, calls_register;
    } cases[] = {
        {"a callback pointer read from memory, then a poll",
         "mov.l @(60,gbr),r0\n jsr @r0\n nop\n mov.b @(19,gbr),r0\n cmp/pz r0\n bt head", 12,
         false, true},
        {"bsr to an empty function",
         "bsr leaf\n nop\n mov.l @r1,r0\n tst r0,r0\n bt head\nleaf: rts\n nop", 10, true, false},
        {"jsr to a literal that reads",
         "mov.l lit,r3\n jsr @r3\n nop\n mov.l @r1,r0\n tst r0,r0\n bt head\n"
         "leaf: mov.l @r4,r5\n rts\n nop\n .align 2\nlit: .long leaf",
         12, true, false},
        {"bsr to a function that stores in its delay slot",
         "bsr leaf\n nop\n mov.l @r1,r0\n tst r0,r0\n bt head\nleaf: rts\n mov.l r0,@r2", 0, true,
         false},
        {"bsr to a function that calls on",
         "bsr leaf\n nop\n mov.l @r1,r0\n tst r0,r0\n bt head\nleaf: bsr leaf\n nop\n rts\n nop", 0,
         true, false},
        {"two calls",
         "bsr leaf\n nop\n bsr leaf\n nop\n mov.l @r1,r0\n tst r0,r0\n bt head\nleaf: rts\n nop", 0,
         true, false},
        {"a call whose delay slot stores",
         "mov.l @r1,r0\n jsr @r0\n mov.l r0,@r2\n bra head\n nop", 0, false, false},
        {"a relative call through a register", "mov.l @r1,r0\n bsrf r0\n nop\n bra head\n nop", 0,
         false, false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        const sh_prog p =
            sh_assemble(std::string("        .align 2\nhead:   ") + k.body + "\n", 0x06004000);
        ASSERT_TRUE(p.ok) << p.log;
        const idle_loop f = idle_loop_find(read_prog, const_cast<sh_prog *>(&p), p.sym("head"));
        EXPECT_EQ(f.bytes, k.bytes);
        // For rejected loops the callee fields are not checked.
        if (!k.bytes) continue;
        EXPECT_EQ(f.callee, k.named ? p.sym("leaf") : 0u);
        EXPECT_EQ(f.calls_register, k.calls_register);
    }
}

// A leaf may read and compute but may not store, push, branch, return by rte or run past the
// length limit.
TEST(idle_loop, leaves) {
    struct {
        const char *name;
        const char *body;
        bool leaf;
    } cases[] = {
        {"empty", "rts\n nop", true},
        {"reads and computes", "mov.l @r4,r0\n add #1,r0\n rts\n shll r0", true},
        {"stores", "mov.l r0,@r4\n rts\n nop", false},
        {"pushes", "sts.l pr,@-r15\n rts\n nop", false},
        {"stores in its delay slot", "rts\n mov.l r0,@r4", false},
        {"branches", "bt 1f\n nop\n1: rts\n nop", false},
        {"returns from an exception", "rte\n nop", false},
        {"longer than the limit",
         "nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n"
         " nop\n rts\n nop",
         false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        const sh_prog p = sh_assemble(std::string("        .align 2\nhead:   ") + k.body + "\n", 0x06004000);
        ASSERT_TRUE(p.ok) << p.log;
        // idle_leaf is given the function's own start, head, not a loop.
        EXPECT_EQ(idle_leaf(read_prog, const_cast<sh_prog *>(&p), p.sym("head")), k.leaf);
    }
}
