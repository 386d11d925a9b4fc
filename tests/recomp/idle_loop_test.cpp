// The idle-loop recogniser: which short loops only read and compute, assembled by
// the real assembler.
#include <gtest/gtest.h>

#include "an_fixture.h"
#include "recomp/idle_loop.h"

namespace {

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
        {"a call", "mov.l @r1,r0\n jsr @r0\n nop\n bra head\n nop", 0},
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
        const sh_prog p =
            sh_assemble(std::string("        .align 2\nhead:   ") + k.body + "\n", 0x06004000);
        ASSERT_TRUE(p.ok) << p.log;
        EXPECT_EQ(idle_loop_bytes(read_prog, const_cast<sh_prog *>(&p), p.sym("head")), k.bytes);
    }
}
