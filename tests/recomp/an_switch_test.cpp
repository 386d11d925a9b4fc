// Switch tables: one hand-written fixture per table type, with and without a
// range check in front of the jump, each giving the table's base, type and count.
#include "an_fixture.h"

#include <gtest/gtest.h>

namespace {

// Every fixture here is assembled at this address. The expectations read addresses back through
// p.sym, so none of them depends on its value.
constexpr uint32_t BASE = 0x06010000;

// One row of the parameterised test. type and cases are compared with the single an_table the
// analysis records, and name is streamed on failure and becomes the test's name.
struct switch_case {
    const char *name;
    uint32_t type;
    // Number of entries the analysis must settle on. This is not the size of the assembled table,
    // which can be longer than the bound allows.
    int32_t cases;
    const char *text; // the jump is at "jump", the table at "tab"
};

// Shared tail: case bodies that return, and a default.
#define BODIES                                                                                     \
    "c0:     rts\n        mov #0,r0\n"                                                             \
    "c1:     rts\n        mov #1,r0\n"                                                             \
    "c2:     rts\n        mov #2,r0\n"                                                             \
    "c3:     rts\n        mov #3,r0\n"                                                             \
    "c4:     rts\n        mov #4,r0\n"                                                             \
    "c5:     rts\n        mov #5,r0\n"                                                             \
    "def:    rts\n        mov #-1,r0\n"

// Worked bounds. In the first row, cmp/hi with 5 sends r4 > 5 to def, so indices 0..5 give 6
// cases, although tab holds 8 bytes. and #3 keeps 0..3, giving 4 cases. cmp/hs with 5 sends r4 >=
// 5 away, giving 5. In type 4, cmp/hs r0,r1 with 12 keeps 4*i <= 12, so i is 0..3. cmp/hi with 15
// keeps 4*i < 15, again 0..3. Type 5 with cmp/hs 3 keeps 0..2.
const switch_case CASES[] = {
    {"type 0, bytes, bound by cmp/hi", 0, 6, R"(
        .align 2
entry:  mov     #5,r1
        cmp/hi  r1,r4
        bt      def
        mova    tab,r0
        mov.b   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .byte   c0-tab, c1-tab, c2-tab, c3-tab, c4-tab, c5-tab, 0, 0
)" BODIES},
    {"type 0, bytes, no bound: stops at the lowest case", 0, 4, R"(
        .align 2
entry:  mova    tab,r0
        mov.b   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .byte   c0-tab, c1-tab, c2-tab, c3-tab
)" BODIES},
    {"type 0, bound by and #3 limits a longer table", 0, 4, R"(
        .align 2
entry:  mov     r4,r0
        and     #3,r0
        mov     r0,r4
        mova    tab,r0
        mov.b   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .byte   c0-tab, c1-tab, c2-tab, c3-tab, c4-tab, c5-tab, 0, 0
)" BODIES},
    {"type 1, words, bound by cmp/hs", 1, 5, R"(
        .align 2
entry:  mov     #5,r2
        cmp/hs  r2,r4
        bt      def
        mova    tab,r0
        add     r4,r4
        mov.w   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .word   c0-tab, c1-tab, c2-tab, c3-tab, c4-tab, c5-tab
)" BODIES},
    {"type 1, words, no bound", 1, 6, R"(
        .align 2
entry:  mova    tab,r0
        add     r4,r4
        mov.w   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .word   c0-tab, c1-tab, c2-tab, c3-tab, c4-tab, c5-tab
)" BODIES},
    {"type 2, branch stubs of 4 bytes, bound by cmp/hi", 2, 3, R"(
        .align 2
entry:  mov     #2,r1
        cmp/hi  r1,r4
        bt      def
        mova    tab,r0
        shll2   r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    bra     c0
        nop
        bra     c1
        nop
        bra     c2
        nop
        bra     c3
        nop
)" BODIES},
    {"type 2, branch stubs of 4 bytes, no bound: stops at a literal", 2, 3, R"(
        .align 2
entry:  mov.l   lit,r5
        mova    tab,r0
        shll2   r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    bra     c0
        nop
        bra     c1
        nop
        bra     c2
        nop
lit:    .long   0x12345678
)" BODIES},
    {"type 3, branch stubs of 2 bytes, bound by and #1", 3, 2, R"(
        .align 2
entry:  mov     r4,r0
        and     #1,r0
        mov     r0,r4
        mova    tab,r0
        shll    r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    bra     c0
        bra     c1
        nop
        nop
)" BODIES},
    {"type 3, branch stubs of 2 bytes, no bound: runs on to a literal", 3, 4, R"(
        .align 2
entry:  mov.l   lit,r5
        mova    tab,r0
        shll    r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    bra     c0
        bra     c1
        nop
        nop
lit:    .long   0x12345678
)" BODIES},
    {"type 4, table of addresses, bound by cmp/hs r0", 4, 4, R"(
        .align 2
entry:  mov     r4,r0
        shll2   r0
        mov     #12,r1
        cmp/hs  r0,r1
        bf      def
        mov.l   tabp,r2
        mov.l   @(r0,r2),r3
jump:   jmp     @r3
        nop
        .align 2
tabp:   .long   tab
tab:    .long   c0, c1, c2, c3, c4, c5
)" BODIES},
    {"type 4, table of addresses, bound by cmp/hi r0", 4, 4, R"(
        .align 2
entry:  mov     r4,r0
        shll2   r0
        mov     #15,r1
        cmp/hi  r0,r1
        bf      def
        mov.l   tabp,r2
        mov.l   @(r0,r2),r3
jump:   jmp     @r3
        nop
        .align 2
tabp:   .long   tab
tab:    .long   c0, c1, c2, c3, c4, c5
)" BODIES},
    {"type 4, table of addresses, no bound: stops at the first word that is no code address", 4, 3,
     R"(
        .align 2
entry:  mov     r4,r0
        shll2   r0
        mov.l   tabp,r2
        mov.l   @(r0,r2),r0
jump:   jmp     @r0
        nop
        .align 2
tabp:   .long   tab + 0x20000000
tab:    .long   c0, c1, c2
)" BODIES},
    {"type 5, braf over words, bound by cmp/hs", 5, 3, R"(
        .align 2
entry:  mov     #3,r1
        cmp/hs  r1,r4
        bt      def
        add     r4,r4
        mova    tab,r0
        mov.w   @(r0,r4),r0
jump:   braf    r0
        nop
base:
        .align 2
tab:    .word   c0-base, c1-base, c2-base, c3-base
)" BODIES},
    {"type 5, braf Rn after add Rm,Rm as GCC emits it, bound by cmp/hi", 5, 4, R"(
        .align 2
entry:  mov     #3,r0
        cmp/hi  r0,r4
        bt      def
        mova    tab,r0
        add     r4,r4
        mov.w   @(r0,r4),r4
jump:   braf    r4
        nop
base:
        .align 2
tab:    .word   c0-base, c1-base, c2-base, c3-base, c4-base
)" BODIES},
    {"type 5, braf over words, no bound: stops at the first odd target", 5, 4, R"(
        .align 2
entry:  add     r4,r4
        mova    tab,r0
        mov.w   @(r0,r4),r0
jump:   braf    r0
        nop
base:
        .align 2
tab:    .word   c0-base, c1-base, c2-base, c3-base
)" BODIES},
};

// Empty fixture class that exists only to carry switch_case rows into TEST_P.
class an_switch : public ::testing::TestWithParam<switch_case> {};

// Analysis runs from entry over the assembled fixture. It must find exactly one table, placed at
// the jump instruction and based at tab, with the row's type and case count.
TEST_P(an_switch, gives_the_table_base_type_and_case_count) {
    const switch_case &k = GetParam();
    sh_prog p = sh_assemble(k.text, BASE);
    // Checked before loading, so an assembler error shows its log instead of failing later for no
    // visible reason.
    ASSERT_TRUE(p.ok) << p.log;
    an_fixture f;
    ASSERT_TRUE(f.load(p));
    f.run(p.sym("entry"));
    ASSERT_EQ(f.a.tables.count, 1) << k.name;
    const an_table &t = f.a.tables[0];
    EXPECT_EQ(t.at, p.sym("jump"));
    EXPECT_EQ(t.base, p.sym("tab"));
    EXPECT_EQ(t.type, k.type);
    EXPECT_EQ(t.cases, k.cases);
    // Once a jump is recognised as a table, it must not also be left behind as an unresolved
    // indirect jump.
    EXPECT_EQ(f.sites_of(SITE_INDIRECT_JUMP), 0);
    // Every target is a case body (or a stub leading to one), now explored.
    for (int32_t i = 0; i < t.cases; i++) {
        // The address control reaches for case i, as the analysis computes it from the table
        // entry.
        uint32_t target = an_jtable_target(&f.a, &t, i);
        char want[16];
        snprintf(want, sizeof want, "c%d", i);
        const bool stubs = t.type == AN_TABLE_STUBS4 || t.type == AN_TABLE_STUBS2;
        // Stub tables jump into the table itself, 4 or 2 bytes per entry. For example, type 3 case
        // 1 lands at tab+2, the "bra c1". Every other type lands directly on the case body c<i>.
        const uint32_t expected = t.type == AN_TABLE_STUBS4   ? p.sym("tab") + 4 * uint32_t(i)
                                  : t.type == AN_TABLE_STUBS2 ? p.sym("tab") + 2 * uint32_t(i)
                                                              : p.sym(want);
        EXPECT_EQ(target, expected) << i;
        EXPECT_EQ(img_kind(&f.image, target), MARK_INSN) << i;
        // A stub target is checked above. The body behind each stub is reached only through its
        // bra, so only c0 and c1 are checked, after the loop.
        if (!stubs) {
            EXPECT_EQ(img_kind(&f.image, p.sym(want)), MARK_INSN) << i << f.dump();
        }
    }
    // Checked for every row, stub types included, which shows the analysis also followed the
    // branches inside stubs.
    EXPECT_EQ(img_kind(&f.image, p.sym("c0")), MARK_INSN) << f.dump();
    EXPECT_EQ(img_kind(&f.image, p.sym("c1")), MARK_INSN) << f.dump();
    // The table's own bytes are data for the byte, word and address types.
    const uint32_t entry_size[] = {1, 2, 0, 0, 4, 2};
    for (uint32_t b = 0; b < entry_size[t.type] * uint32_t(t.cases); b++)
        EXPECT_EQ(img_kind(&f.image, t.base + b), MARK_DATA) << b;
}

// Turns each row's name into a test name by replacing every character that is not alphanumeric
// with '_'. GoogleTest accepts only letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(types, an_switch, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<switch_case> &info) {
                             std::string s;
                             for (const char *c = info.param.name; *c; c++)
                                 s += isalnum((unsigned char)*c) ? *c : '_';
                             return s;
                         });

// The table has no bound and would read on past its three entries, but the image ends there. Only
// entries inside the image are counted.
TEST(an_switch_bad, a_byte_table_that_runs_off_the_image_takes_what_is_inside) {
    sh_prog p = sh_assemble(R"(
        .align 2
c0:     rts
        nop
entry:  mova    tab,r0
        mov.b   @(r0,r4),r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .byte   c0-tab, c0-tab, c0-tab
)",
                            BASE);
    ASSERT_TRUE(p.ok) << p.log;
    an_fixture f;
    // Cut the image right after the third entry.
    const uint32_t keep = p.sym("tab") + 3 - BASE;
    ASSERT_TRUE(img_add(&f.image, "code", BASE, p.bytes.data(), keep));
    f.run(p.sym("entry"));
    ASSERT_EQ(f.a.tables.count, 1);
    EXPECT_EQ(f.a.tables[0].cases, 3);
}

// Shapes close to a switch that must not be taken for one: no table, and the jump
// at "jump" recorded as an indirect jump.
struct not_a_switch {
    const char *name;
    const char *text;
};

// Each text lacks something a table needs. The first points at a table address outside the image,
// the second has an index that is doubled in a different order before braf r0, and the third
// inverts the index with not instead of scaling it.
const not_a_switch NOT_SWITCHES[] = {
    {"a table of addresses outside the image", R"(
        .align 2
entry:  mov.l   tabp,r2
        mov.l   @(r0,r2),r3
jump:   jmp     @r3
        nop
        .align 2
tabp:   .long   0x00280000
)"},
    {"braf r0 after an add of the index", R"(
        .align 2
entry:  mova    tab,r0
        add     r4,r4
        mov.w   @(r0,r4),r0
jump:   braf    r0
        nop
base:
        .align 2
tab:    .word   c0-base
c0:     rts
        nop
)"},
    {"a jmp @r0 without the pattern", R"(
        .align 2
entry:  mova    tab,r0
        not     r4,r4
        add     r4,r0
jump:   jmp     @r0
        nop
        .align 2
tab:    .long   0
)"},
};

// Each row gets a fresh fixture, and SCOPED_TRACE names the row in any failure. The jump must
// survive as an indirect-jump site at its own address.
TEST(an_switch_bad, shapes_that_are_not_switches_are_indirect_jumps) {
    for (const not_a_switch &k : NOT_SWITCHES) {
        SCOPED_TRACE(k.name);
        sh_prog p = sh_assemble(k.text, BASE);
        ASSERT_TRUE(p.ok) << p.log;
        an_fixture f;
        ASSERT_TRUE(f.load(p));
        f.run(p.sym("entry"));
        EXPECT_EQ(f.a.tables.count, 0);
        EXPECT_TRUE(f.has_site(SITE_INDIRECT_JUMP, p.sym("jump"), 0));
    }
}

} // namespace
