// Code discovery on small hand-written programs: calls, jumps, register tracking,
// the kinds of site, the pointer pass, and images that are not code at all.
#include "an_fixture.h"

#include "recomp/sh2_insn.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Default load address; it is also where the 1st read file sits in the command tests.
constexpr uint32_t BASE = 0x06004000;

// Assembles, loads at BASE and runs discovery from the symbol "entry".
struct prog_case {
    // Assembled bytes and symbol table; declared before f, which loads them in the constructor
    // body.
    sh_prog p;
    an_fixture f;
    // Assembly or load failures are recorded with EXPECT, so a bad case is reported and the test
    // continues to its own checks.
    explicit prog_case(const std::string &text, uint32_t base = BASE) : p(sh_assemble(text, base)) {
        EXPECT_TRUE(p.ok) << p.log;
        EXPECT_TRUE(f.load(p));
    }
    // Symbol lookup, so c("lit") reads as the address of the label lit.
    uint32_t operator()(const char *name) const { return p.sym(name); }
    void run() { f.run(p.sym("entry")); }
};

// The bsr target is the pool word that mov.l already read as a literal: a function is still made
// there, its byte stays marked as data, and the clash is recorded as a site at lit pointing at
// lit.
TEST(an_discovery, bsr_to_data_makes_a_function_that_runs_into_data_at_its_entry) {
    prog_case c(R"(
        .align 2
entry:  mov.l   lit,r1
        bsr     lit
        nop
        rts
        nop
        .align 2
lit:    .long   0x12345678
)");
    c.run();
    const an_func *f = c.f.func(c("lit"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_BSR);
    EXPECT_TRUE(c.f.has_site(SITE_CODE_RUNS_INTO_DATA, c("lit"), c("lit")));
    EXPECT_EQ(img_kind(&c.f.image, c("lit")), MARK_DATA);
}

TEST(an_discovery, jsr_through_a_literal_adds_jsr_const_and_only_r0_to_r7_die) {
    // r8 and r2 both hold the address of `callee`; after the first call only r8 does.
    prog_case c(R"(
        .align 2
entry:  mov.l   ptr,r8
        mov.l   ptr,r2
        jsr     @r8
        nop
        jsr     @r2
        nop
        jsr     @r8
        nop
        rts
        nop
        .align 2
ptr:    .long   callee
callee: rts
        nop
)");
    c.run();
    const an_func *f = c.f.func(c("callee"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_JSR_CONST);
    // Offsets: two mov.l at +0 and +2, first jsr at +4, its slot at +6, second jsr at +8.
    const uint32_t second_jsr = c("entry") + 8;
    EXPECT_TRUE(c.f.has_site(SITE_INDIRECT_CALL, second_jsr, 0)) << "r2 does not survive a call";
    // r0 to r7 are forgotten after a call but r8 is kept, so the third jsr still resolves and only
    // the second is indirect.
    EXPECT_EQ(c.f.sites_of(SITE_INDIRECT_CALL), 1) << "r8 does";
}

TEST(an_discovery, a_jsr_constant_in_another_region_is_a_function_there) {
    sh_prog p = sh_assemble(R"(
        .align 2
entry:  mov.l   ptr,r1
        jsr     @r1
        nop
        rts
        nop
        .align 2
ptr:    .long   0x26010000
)",
                            BASE);
    ASSERT_TRUE(p.ok) << p.log;
    an_fixture f;
    ASSERT_TRUE(f.load(p));
    // Big-endian words 0x000B (rts) and 0x0009 (nop): a two-instruction function ending at
    // 0x06010004.
    const uint8_t callee[] = {0x00, 0x0B, 0x00, 0x09}; // rts; nop
    ASSERT_TRUE(img_add(&f.image, "other", 0x06010000, callee, sizeof callee));
    f.run(p.sym("entry"));
    const an_func *fn = f.func(0x06010000);
    ASSERT_NE(fn, nullptr) << "the cache-through address is reduced";
    EXPECT_EQ(fn->source, SRC_JSR_CONST);
    EXPECT_EQ(fn->addr, 0x06010000u);
    EXPECT_EQ(fn->insns, 2);
    EXPECT_EQ(fn->end, 0x06010004u);
}

struct vector_case {
    uint32_t vector;
    uint32_t kind;
};

// Words loaded from 0x06000200 to 0x060007FC, or their 0x26... mirror, count as BIOS calls with
// the vector as target; 0x060001FC just below and 0x06000800 just above give plain indirect calls
// with target 0.
TEST(an_discovery, a_call_through_a_word_loaded_from_the_bios_vectors_is_a_bios_call) {
    const vector_case cases[] = {
        {0x06000320, SITE_BIOS_CALL},     {0x06000200, SITE_BIOS_CALL},
        {0x060007FC, SITE_BIOS_CALL},     {0x26000300, SITE_BIOS_CALL},
        {0x06000800, SITE_INDIRECT_CALL}, {0x060001FC, SITE_INDIRECT_CALL},
    };
    for (const vector_case &v : cases) {
        char text[512];
        snprintf(text, sizeof text, R"(
        .align 2
entry:  mov.l   vec,r1
        mov.l   @r1,r0
        jsr     @r0
        nop
        rts
        nop
        .align 2
vec:    .long   0x%08X
)",
                 v.vector);
        prog_case c(text);
        c.run();
        // mov.l at +0, mov.l @r1,r0 at +2, so the jsr sits at +4.
        const uint32_t jsr = c("entry") + 4;
        const uint32_t to = v.kind == SITE_BIOS_CALL ? v.vector : 0;
        EXPECT_TRUE(c.f.has_site(v.kind, jsr, to)) << std::hex << v.vector;
        // Exactly one call site of either kind per program: the classification is exclusive.
        EXPECT_EQ(c.f.sites_of(SITE_BIOS_CALL) + c.f.sites_of(SITE_INDIRECT_CALL), 1);
    }
}

// r0's BIOS origin is lost by add #4, and r2 comes from @r3, whose address is unknown; both jsr
// become plain indirect calls.
TEST(an_discovery, a_load_from_an_unknown_address_or_a_changed_register_is_no_bios_call) {
    // r0 is loaded from 0x06000320 but then changed; the call is plain indirect.
    prog_case c(R"(
        .align 2
entry:  mov.l   vec,r1
        mov.l   @r1,r0
        add     #4,r0
        mov.l   @r3,r2
        jsr     @r0
        nop
        jsr     @r2
        nop
        rts
        nop
        .align 2
vec:    .long   0x06000320
)");
    c.run();
    EXPECT_EQ(c.f.sites_of(SITE_BIOS_CALL), 0);
    EXPECT_EQ(c.f.sites_of(SITE_INDIRECT_CALL), 2);
}

TEST(an_discovery, a_branch_in_a_delay_slot_is_a_site_and_exploration_goes_on) {
    // The raw word is a bra in bt/s's delay slot: bra jumps to its own address plus 4 plus twice
    // the displacement, and with the slot at entry+2 that gives (far - entry - 6) / 2.
    prog_case c(R"(
        .align 2
entry:  bt/s    taken
        .word   0xA000 + ((far - entry - 6) / 2)
        nop
        rts
        nop
taken:  rts
        nop
far:    rts
        nop
)");
    c.run();
    const uint32_t slot = c("entry") + 2;
    uint16_t w;
    ASSERT_TRUE(img_read16(&c.f.image, slot, &w));
    // The site's second value is the raw instruction word of the slot.
    EXPECT_TRUE(c.f.has_site(SITE_BRANCH_IN_DELAY_SLOT, slot, w));
    EXPECT_EQ(img_kind(&c.f.image, c("entry") + 4), MARK_INSN) << "falls through after the slot";
    EXPECT_EQ(img_kind(&c.f.image, c("taken")), MARK_INSN) << "the bt/s target";
    EXPECT_EQ(img_kind(&c.f.image, c("far")), MARK_NONE) << "the slot's own target is not followed";
}

// The jsr's slot is followed directly by the literal pool, so the call is taken as never returning
// and the path stops at the pool's address instead of reading it as code.
TEST(an_discovery, a_call_followed_by_a_literal_pool_does_not_return) {
    prog_case c(R"(
        .align 2
entry:  mov.l   fn,r1
        nop
        jsr     @r1
        nop
        .align 2
fn:     .long   callee
callee: rts
        nop
)");
    c.run();
    EXPECT_TRUE(c.f.has_site(SITE_NORETURN_CALL, c("entry") + 4, c("fn")));
    EXPECT_EQ(c.f.sites_of(SITE_CODE_RUNS_INTO_DATA), 0) << "the path ends at the pool";
    const an_func *e = c.f.func(c("entry"));
    ASSERT_NE(e, nullptr);
    // mov.l, nop, jsr and the slot nop: 4 instructions, ending at entry+8 where the pool starts.
    EXPECT_EQ(e->insns, 4);
    EXPECT_EQ(e->end, c("entry") + 8);
}

// The second add keeps SRC_BSR, and 0x26004000 reduces to the same address; end equal to the
// address and 0 instructions show the function is not explored before a run.
TEST(an_discovery, the_first_source_of_an_entry_is_kept) {
    an_fixture f;
    an_add_entry(&f.a, 0x06004000, SRC_BSR);
    an_add_entry(&f.a, 0x06004000, SRC_HINT);
    an_add_entry(&f.a, 0x26004000, SRC_POINTER);
    ASSERT_EQ(f.a.funcs.count, 1);
    EXPECT_EQ(f.a.funcs[0].source, SRC_BSR);
    EXPECT_EQ(f.a.funcs[0].end, 0x06004000u);
    EXPECT_EQ(f.a.funcs[0].insns, 0);
}

// Assembled at 0x06002010 with .space padding to entry+0xF0, so ip_entry lands on 0x06002100; no
// route, including a SRC_ENTRY added after the run, makes a function there.
TEST(an_discovery, 0x06002100_is_never_a_function) {
    // Reached by bsr, by jsr and jmp through constants, by a pointer in a pool and
    // by a word in unexplored bytes, and given as entry and hint.
    prog_case c(R"(
        .align 2
entry:  bsr     ip_entry
        nop
        mov.l   p1,r1
        jsr     @r1
        nop
        mov.l   p1,r2
        jmp     @r2
        nop
        .align 2
p1:     .long   0x26002100
        .long   0x06002100
        .space  0xF0 - (. - entry)
ip_entry:
        mov.l   r14,@-r15
        rts
        mov.l   @r15+,r14
)",
                0x06002010);
    an_add_entry(&c.f.a, 0x06002100, SRC_HINT);
    c.run();
    ASSERT_EQ(c("ip_entry"), 0x06002100u);
    EXPECT_EQ(an_find_func(&c.f.a, 0x06002100), -1);
    EXPECT_EQ(c.f.a.funcs.count, 1) << "only the entry";
    an_add_entry(&c.f.a, 0x06002100, SRC_ENTRY);
    EXPECT_EQ(an_find_func(&c.f.a, 0x06002100), -1);
}

// mov.l at +0, jmp at +2, its slot at +4: the nop at +6 stays unmarked because jmp does not fall
// through.
TEST(an_discovery, jmp_through_a_constant_is_a_tail_call) {
    prog_case c(R"(
        .align 2
entry:  mov.l   tgt,r3
        jmp     @r3
        nop
        nop
        .align 2
tgt:    .long   next
next:   rts
        nop
)");
    c.run();
    const an_func *f = c.f.func(c("next"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_JMP_CONST);
    EXPECT_EQ(img_kind(&c.f.image, c("entry") + 6), MARK_NONE) << "nothing after the slot";
}

// 0x00201000 lies outside the image and entry+5 is odd; the jsr at +2, the jsr at +8 and the jmp
// at +14 all become external-call sites and no new function is made.
TEST(an_discovery, targets_outside_the_image_or_odd_are_external_calls) {
    prog_case c(R"(
        .align 2
entry:  mov.l   t1,r1
        jsr     @r1
        nop
        mov.l   t2,r2
        jsr     @r2
        nop
        mov.l   t1,r3
        jmp     @r3
        nop
        .align 2
t1:     .long   0x00201000
t2:     .long   entry + 5
)");
    c.run();
    EXPECT_TRUE(c.f.has_site(SITE_EXTERNAL_CALL, c("entry") + 2, 0x00201000));
    EXPECT_TRUE(c.f.has_site(SITE_EXTERNAL_CALL, c("entry") + 8, c("entry") + 5));
    EXPECT_TRUE(c.f.has_site(SITE_EXTERNAL_CALL, c("entry") + 14, 0x00201000));
    EXPECT_EQ(c.f.a.funcs.count, 1);
}

// trapa at +0, bf at +2, jmp @r5 at +4; skip is +8 and braf r6 sits at +10. The 0x0000 word is
// reached by falling through the nop after bf bad, 0xFFFF by the branch.
TEST(an_discovery, unknown_targets_trapa_bad_opcodes_and_the_image_end_are_sites) {
    prog_case c(R"(
        .align 2
entry:  trapa   #0x21
        bf      skip
        jmp     @r5
        nop
skip:   bt      there
        braf    r6
        nop
there:  cmp/eq  #1,r0
        bf      bad
        nop
        .word   0x0000
bad:    .word   0xFFFF
)");
    c.run();
    const uint32_t e = c("entry");
    EXPECT_TRUE(c.f.has_site(SITE_TRAPA, e, 0x21));
    EXPECT_TRUE(c.f.has_site(SITE_INDIRECT_JUMP, e + 4, 0));
    EXPECT_TRUE(c.f.has_site(SITE_INDIRECT_JUMP, e + 10, 0));
    EXPECT_TRUE(c.f.has_site(SITE_INVALID_OPCODE, c("bad"), 0xFFFF));
    EXPECT_TRUE(c.f.has_site(SITE_INVALID_OPCODE, c("bad") - 2, 0x0000));
}

// The bra at +4 targets entry+0x1000, past the image; the bt path reaches the last nop and falls
// off the end, a site whose address and target are both the image end.
TEST(an_discovery, branches_and_fall_through_that_leave_the_image_run_off_it) {
    prog_case c(R"(
        .align 2
entry:  cmp/eq  #1,r0
        bt      1f
        bra     entry + 0x1000
        nop
1:      nop
)");
    c.run();
    const uint32_t e = c("entry");
    const uint32_t end = c.p.base + uint32_t(c.p.bytes.size());
    EXPECT_TRUE(c.f.has_site(SITE_RUNS_OFF_IMAGE, e + 4, e + 0x1000));
    EXPECT_TRUE(c.f.has_site(SITE_RUNS_OFF_IMAGE, end, end)) << "falls off the end";
}

// an_run is called directly so caller can be a hint beside entry; inner is already marked by
// entry's fall-through when caller's bsr reaches it, so its new function holds one instruction,
// and entry keeps nop, add, rts and nop.
TEST(an_discovery, a_function_may_start_inside_code_another_function_marked) {
    // `inner` is reached by fall-through from entry before anyone calls it.
    prog_case c(R"(
        .align 2
entry:  nop
inner:  add     #1,r4
        rts
        nop
        .align 2
caller: bsr     inner
        nop
        rts
        nop
)");
    an_add_entry(&c.f.a, c("entry"), SRC_ENTRY);
    an_add_entry(&c.f.a, c("caller"), SRC_HINT);
    an_run(&c.f.a);
    const an_func *f = c.f.func(c("inner"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_BSR);
    EXPECT_EQ(f->insns, 1) << "its first instruction again, then marked code ends the path";
    EXPECT_EQ(f->end, c("inner") + 2);
    EXPECT_EQ(c.f.func(c("entry"))->insns, 4);
}

// mov.w sign-extends its 16-bit word, so fd must lie below 0x8000; the base 0x00000400 keeps it
// there. mova needs a 4-byte-aligned target, hence the .align 2 before fc.
TEST(an_discovery, register_constants_follow_mov_add_and_mova) {
    // Each call target is built a different way; all of them resolve.
    prog_case c(R"(
        .align 2
entry:  mov.l   pa,r1
        mov     r1,r9
        jsr     @r9
        nop
        mov.l   pb,r10
        add     #-4,r10
        jsr     @r10
        nop
        mova    fc,r0
        jsr     @r0
        nop
        mov.w   wd,r11
        jsr     @r11
        nop
        rts
        nop
wd:     .word   fd
        .align 2
pa:     .long   fa
pb:     .long   fb + 4
fa:     rts
        nop
fb:     rts
        nop
        .align 2
fc:     rts
        nop
fd:     rts
        nop
)",
                0x00000400);
    c.run();
    for (const char *name : {"fa", "fb", "fc", "fd"}) {
        const an_func *f = c.f.func(c(name));
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(f->source, SRC_JSR_CONST) << name;
    }
    EXPECT_EQ(c.f.sites_of(SITE_INDIRECT_CALL), 0);
}

// Post-increment and pre-decrement through r1 change r1; compares, stores through r1 and loads
// into other registers leave it.
TEST(an_discovery, registers_written_by_other_instructions_become_unknown) {
    struct {
        const char *insn; // changes r1 (or leaves it) before jsr @r1
        bool resolved;
    } cases[] = {
        {"mov.l r2,@r1", true},      {"mov.l r1,@-r15", true}, {"mul.l r2,r1", false},
        {"mov.l @r1+,r2", false},    {"mov.l r2,@-r1", false}, {"movt r1", false},
        {"mov.l @(4,r2),r1", false}, {"add r2,r1", false},     {"cmp/eq r1,r2", true},
        {"mov.b @(1,r1),r0", true},
    };
    for (auto &k : cases) {
        char text[512];
        snprintf(text, sizeof text, R"(
        .align 2
entry:  mov.l   p,r1
        %s
        jsr     @r1
        nop
        rts
        nop
        .align 2
p:      .long   fn
fn:     rts
        nop
)",
                 k.insn);
        prog_case c(text);
        c.run();
        const an_func *f = c.f.func(c("fn"));
        // Even an unresolved jsr leaves fn reachable through the pool word p.
        ASSERT_NE(f, nullptr) << "found by the pointer pass at least";
        EXPECT_EQ(f->source == SRC_JSR_CONST, k.resolved) << k.insn;
    }
}

// The stored pool word is the only route to handler; after it becomes a function no pointer
// remains unexplored.
TEST(an_discovery, a_function_reached_only_through_a_literal_pointer_is_found) {
    // `handler` is only stored, never called; the pool word points at it.
    prog_case c(R"(
        .align 2
entry:  mov.l   hp,r1
        mov.l   r1,@r4
        rts
        nop
        .align 2
hp:     .long   handler
handler:
        sts.l   pr,@-r15
        mov     #1,r0
        add     r0,r0
        add     r0,r0
        lds.l   @r15+,pr
        rts
        nop
)");
    c.run();
    const an_func *f = c.f.func(c("handler"));
    ASSERT_NE(f, nullptr) << c.f.dump();
    EXPECT_EQ(f->source, SRC_POINTER);
    EXPECT_EQ(c.f.a.unexplored_ptrs, 0) << "the last pass finds it explored";
}

// Only the table word at tab points into the image; 0x12345678 points nowhere in it.
TEST(an_discovery, a_word_in_unexplored_bytes_pointing_at_a_function_is_a_table_pointer) {
    // A table of handlers that nothing in the explored code reads.
    prog_case c(R"(
        .align 2
entry:  rts
        nop
        .align 2
tab:    .long   h1
        .long   0x12345678
h1:     mov.l   r14,@-r15
        mov     r15,r14
        mov     r14,r15
        rts
        mov.l   @r15+,r14
)");
    c.run();
    const an_func *f = c.f.func(c("h1"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_TABLE);
}

// Two of the three targets lie in unexplored bytes; q1 is a pool word already marked as a literal,
// so it is not counted as unexplored.
TEST(an_discovery, pointers_to_things_that_do_not_look_like_functions_are_left_alone) {
    // Each pool word points into the middle of code-like bytes that follow nothing
    // special, at a routine that abuses r15, or at data. The code only reads through
    // them (a stored value is stronger evidence: see the next test).
    prog_case c(R"(
        .align 2
entry:  mov.l   q1,r1
        mov.l   q2,r2
        mov.l   q3,r3
        mov.l   @r1,r5
        mov.l   @r2,r5
        mov.l   @r3,r5
        rts
        nop
        .align 2
q1:     .long   mid
q2:     .long   badsp
q3:     .long   q1
        nop
        .word   0x0000
mid:    add     #1,r0
        rts
        nop
        .word   0x0000
badsp:  mov.l   r1,@-r15
        mov.l   @r2,r15
        rts
        nop
)");
    c.run();
    EXPECT_EQ(c.f.func(c("mid")), nullptr);
    EXPECT_EQ(c.f.func(c("badsp")), nullptr);
    EXPECT_EQ(c.f.func(c("q1")), nullptr);
    EXPECT_EQ(c.f.a.funcs.count, 1);
    EXPECT_EQ(c.f.a.unexplored_ptrs, 2) << "mid and badsp; q1 is not unexplored";
}

// Code addresses that code stores (a slave entry written to the BIOS, a callback
// kept in a work area) become functions when their bytes end as a function does;
// zero padding between a literal pool and a function still counts as following it.
TEST(an_discovery, stored_code_addresses_and_padded_starts) {
    struct {
        const char *name;
        const char *text; // `target` is what should or should not become a function
        bool found;
    } cases[] = {
        {"mova result stored after a tail jump", R"(
entry:  mov.l   slot,r1
        mova    target,r0
        mov.l   r0,@r1
        mov.l   fn,r2
        jmp     @r2
        nop
        .align 2
slot:   .long   0x06000250
fn:     .long   0x06001000
target: mov     #-16,r0
        ldc     r0,sr
loop:   bra     loop
        nop
)",
         true},
        {"mova result stored through gbr after data", R"(
entry:  mova    target,r0
        rts
        mov.l   r0,@(8,gbr)
        .align 2
        .long   0x12345678, 0x0609FFFF
target: rts
        nop
)",
         true},
        {"literal stored, body after unmarked data ends in a loop", R"(
entry:  mov.l   p,r3
        mov.l   r3,@r1
        rts
        nop
        .align 2
p:      .long   target
        .word   0xFAAF, 0x0000, 0xF994, 0x6000, 0xF000, 0xFFFF
target: mov.l   @r4,r0
        tst     r0,r0
        bt      target
        mov.l   @r4+,r1
        jsr     @r1
        nop
        bra     target
        nop
)",
         true},
        {"literal stored, pointing at text", R"(
entry:  mov.l   p,r3
        mov.l   r3,@r1
        rts
        nop
        .align 2
p:      .long   target
        .word   0xFAAF
target: .ascii  "Press START to play the game, or wait here for the demo to play a while"
        .ascii  "and more text that goes on for a long time without ending like code"
)",
         false},
        {"literal only read, pointing after zero padding after a pool", R"(
entry:  mov.l   p,r3
        mov.l   @r3,r0
        rts
        nop
        .align 2
p:      .long   target
        .long   0, 0, 0
target: mov.l   @r4,r0
        rts
        add     #1,r0
)",
         true},
    };
    // SCOPED_TRACE labels every failure with the case name; each text gets a leading .align 2 so
    // entry and its pool are aligned.
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        prog_case c(std::string("        .align 2\n") + k.text);
        c.run();
        const an_func *f = c.f.func(c("target"));
        EXPECT_EQ(f != nullptr, k.found) << c.f.dump();
        if (f) {
            EXPECT_EQ(f->source, SRC_POINTER);
        }
    }
}

TEST(an_discovery, a_pointer_right_after_an_unconditional_transfer_is_a_function) {
    prog_case c(R"(
        .align 2
entry:  mov.l   q,r1
        mov.l   r1,@r4
        bra     done
        nop
after:  add     #1,r0
        rts
        nop
done:   rts
        nop
        .align 2
q:      .long   after
)");
    c.run();
    const an_func *f = c.f.func(c("after"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->source, SRC_POINTER);
}

// Images of random bytes: discovery ends, finds sites, and every marked
// instruction decodes.
TEST(an_discovery, random_bytes_terminate_with_sites) {
    // A fixed seed makes every round's bytes and hints repeat from run to run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; round++) {
        // 977 is odd, so odd rounds give images of odd length, ending in a lone byte.
        std::vector<uint8_t> bytes(4096 + 977 * round);
        for (auto &b : bytes) b = uint8_t(rng());
        an_fixture f;
        ASSERT_TRUE(img_add(&f.image, "noise", 0x06004000, bytes.data(), uint32_t(bytes.size())));
        // Eight hints at random offsets, odd ones included, on top of the entry at the image
        // start.
        for (int h = 0; h < 8; h++)
            an_add_entry(&f.a, 0x06004000 + (rng() % bytes.size()), SRC_HINT);
        f.run(0x06004000);
        EXPECT_GT(f.a.sites.count, 0);
        int insns = 0;
        for (uint32_t off = 0; off < bytes.size(); off++) {
            uint8_t m = img_kind(&f.image, 0x06004000 + off);
            if (m == MARK_INSN) {
                insns++;
                uint16_t w;
                ASSERT_TRUE(img_read16(&f.image, 0x06004000 + off, &w));
                ASSERT_NE(sh2_op_of(w), SH2_OP_NONE);
                // Every instruction mark must sit on an even offset and decode to a known opcode.
                ASSERT_EQ(off & 1, 0u);
            }
        }
        EXPECT_LE(insns, f.a.insn_count) << "literals may overwrite instruction marks";
    }
}

} // namespace
