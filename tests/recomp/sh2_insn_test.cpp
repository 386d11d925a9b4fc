// Instruction table, decoder and disassembler: hand-checked cases and table rules.
#include "recomp/sh2_insn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Decodes the word at the given address and prints it into a 96-byte buffer. The decode result is
// ignored, so undefined words still come back as their ".word" text.
std::string dis(uint16_t opcode, uint32_t address = 0x06004000) {
    sh2_insn in;
    sh2_decode(opcode, address, &in);
    char buf[96];
    sh2_disasm(&in, buf, sizeof buf);
    return buf;
}

// One expected listing line: the opcode, the address it is decoded at (this matters only for
// PC-relative and branch forms), and the exact text.
struct text_case {
    uint16_t opcode;
    uint32_t address;
    const char *text;
};

// One or more per operand shape, with the numbers worked out by hand.
const text_case TEXT_CASES[] = {
    {0x0008, 0, "clrt"},
    {0x002B, 0, "rte"},
    {0x0029, 0, "movt r0"},
    {0x0F02, 0, "stc sr,r15"},
    {0x4C2A, 0, "lds r12,pr"},
    {0x4F22, 0, "sts.l pr,@-r15"},
    {0x4F26, 0, "lds.l @r15+,pr"},
    {0x4A1B, 0, "tas.b @r10"},
    {0x412B, 0, "jmp @r1"},
    {0x0123, 0, "braf r1"},
    {0x0A34, 0, "mov.b r3,@(r0,r10)"},
    {0x0A3E, 0, "mov.l @(r0,r3),r10"},
    {0x012F, 0, "mac.l @r2+,@r1+"},
    {0x2F36, 0, "mov.l r3,@-r15"},
    {0x63F6, 0, "mov.l @r15+,r3"},
    {0x3127, 0, "cmp/gt r2,r1"},
    {0x6A3E, 0, "exts.b r3,r10"},
    {0x1F3A, 0, "mov.l r3,@(40,r15)"},
    {0x52FF, 0, "mov.l @(60,r15),r2"},
    {0x7FFC, 0, "add #-4,r15"},
    {0x7F04, 0, "add #4,r15"},
    {0xE3FC, 0, "mov #-4,r3"},
    {0xE37F, 0, "mov #127,r3"},
    {0x8035, 0, "mov.b r0,@(5,r3)"},
    {0x8135, 0, "mov.w r0,@(10,r3)"},
    {0x84F1, 0, "mov.b @(1,r15),r0"},
    {0x85F1, 0, "mov.w @(2,r15),r0"},
    {0x8880, 0, "cmp/eq #-128,r0"},
    {0xC0FF, 0, "mov.b r0,@(255,gbr)"},
    {0xC1FF, 0, "mov.w r0,@(510,gbr)"},
    {0xC2FF, 0, "mov.l r0,@(1020,gbr)"},
    {0xC6FF, 0, "mov.l @(1020,gbr),r0"},
    {0xC3FF, 0, "trapa #0xFF"},
    {0xC320, 0, "trapa #0x20"},
    {0xC920, 0, "and #0x20,r0"},
    {0xCF80, 0, "or.b #0x80,@(r0,gbr)"},
    // PC-relative: 8-bit offsets, word loads unrounded, long loads and mova rounded.
    {0x9105, 0x06004002, "mov.w @(0x06004010),r1"},
    {0xD105, 0x06004002, "mov.l @(0x06004018),r1"},
    {0xD105, 0x06004000, "mov.l @(0x06004018),r1"},
    {0xC7FF, 0x06004002, "mova @(0x06004400),r0"},
    // Branches: conditional 8-bit and unconditional 12-bit, both directions.
    {0x8901, 0x06004000, "bt 0x06004006"},
    {0x8BFE, 0x06004000, "bf 0x06004000"},
    {0x8D80, 0x06004000, "bt/s 0x06003F04"},
    {0x8F7F, 0x06004000, "bf/s 0x06004102"},
    {0xA800, 0x06004000, "bra 0x06003004"},
    {0xA7FF, 0x06004000, "bra 0x06005002"},
    {0xBFFE, 0x06004000, "bsr 0x06004000"},
    {0xA000, 0xFFFFFFFE, "bra 0x00000002"},
    // Undefined opcodes.
    {0x0000, 0, ".word 0x0000"},
    {0xFFFF, 0, ".word 0xFFFF"},
    {0x00FB, 0, ".word 0x00FB"},
    {0x4F0C, 0, ".word 0x4F0C"},
    {0xF000, 0, ".word 0xF000"},
};

// std::hex stays in effect on the stream, so both the opcode and the address in a failure message
// print in hex.
TEST(Sh2IsaDisasm, PrintsEachOperandShapeAsWorkedOutByHand) {
    for (const text_case &c : TEXT_CASES) {
        EXPECT_EQ(dis(c.opcode, c.address), c.text)
            << "opcode " << std::hex << c.opcode << " at " << c.address;
    }
}

TEST(Sh2IsaDecode, UndefinedOpcodeFillsRawRegistersAndWordName) {
    sh2_insn in;
    // Filling every byte with 0x5A first means that any field the decoder left unwritten would
    // show the 0x5A pattern instead of the expected zero.
    memset(&in, 0x5A, sizeof in);
    EXPECT_FALSE(sh2_decode(0xF3A7, 0x06000000, &in));
    EXPECT_EQ(in.raw, 0xF3A7);
    EXPECT_EQ(in.op, SH2_OP_NONE);
    // 0xF3A7 still gets its register fields split out: bits 11-8 give n = 3 and bits 7-4 give m =
    // 0xA, even though the word matches no row.
    EXPECT_EQ(in.n, 3);
    EXPECT_EQ(in.m, 0xA);
    EXPECT_EQ(in.imm, 0);
    EXPECT_EQ(in.disp, 0);
    EXPECT_EQ(in.target, 0u);
    EXPECT_EQ(in.size, 0);
    EXPECT_EQ(in.flags, 0);
    EXPECT_STREQ(in.name, ".word");
}

// The long literal's base is the address rounded down to a multiple of 4, plus 4: (0x06000002 &
// ~3) + 4 = 0x06000004. The word literal uses the unrounded address plus 4: 0x06000002 + 4 =
// 0x06000006. Both have a displacement of 0.
TEST(Sh2IsaDecode, MovlLiteralAtAddressEndingInTwoRoundsDownButMovwDoesNot) {
    sh2_insn l, w;
    ASSERT_TRUE(sh2_decode(0xD000, 0x06000002, &l));
    ASSERT_TRUE(sh2_decode(0x9000, 0x06000002, &w));
    EXPECT_EQ(l.target, 0x06000004u);
    EXPECT_EQ(w.target, 0x06000006u);
    EXPECT_EQ(l.flags, OPF_PC_LOAD);
    EXPECT_EQ(l.size, 4);
    EXPECT_EQ(w.size, 2);
    EXPECT_EQ(l.disp, 0); // the literal's place is the target, not a displacement
}

// The 12-bit field 0x800 sign-extends to -2048 and is then doubled to -4096. That is added to the
// address plus 4, so the branch lands 4092 bytes back. 0x0443 is the same flag word the table test
// expects for every bra row.
TEST(Sh2IsaDecode, BraWithDisplacement0x800GoesBack4092Bytes) {
    sh2_insn in;
    ASSERT_TRUE(sh2_decode(0xA800, 0x06010000, &in));
    EXPECT_EQ(in.target, 0x06010000u + 4 - 4096);
    EXPECT_EQ(in.flags, 0x0443);
}

// In the byte store through r0, the base register sits in bits 7-4: 0x80A7 gives m = 10, and n
// stays 0. In the long store, 0x1A3F gives n = 10 and m = 3, and its 4-bit displacement 15 is
// scaled by 4 to 60.
TEST(Sh2IsaDecode, MovbR0ToDispRmTakesItsRegisterFromBits7To4) {
    sh2_insn in;
    ASSERT_TRUE(sh2_decode(0x80A7, 0, &in)); // mov.b r0,@(7,r10)
    EXPECT_EQ(in.op, SH2_ROW_MOVB_S4);
    EXPECT_EQ(in.m, 10);
    EXPECT_EQ(in.n, 0);
    EXPECT_EQ(in.disp, 7);
    ASSERT_TRUE(sh2_decode(0x1A3F, 0, &in)); // mov.l r3,@(60,r10)
    EXPECT_EQ(in.op, SH2_ROW_MOVL_S4);
    EXPECT_EQ(in.n, 10);
    EXPECT_EQ(in.m, 3);
    EXPECT_EQ(in.disp, 60);
}

// The same low byte 0x80 decodes three ways: mov sign-extends it to -128, while the logical
// immediate and trapa zero-extend it to 128.
TEST(Sh2IsaDecode, ImmediatesAreSignOrZeroExtendedByForm) {
    sh2_insn in;
    ASSERT_TRUE(sh2_decode(0xE180, 0, &in)); // mov #-128,r1
    EXPECT_EQ(in.imm, -128);
    ASSERT_TRUE(sh2_decode(0xCB80, 0, &in)); // or #0x80,r0
    EXPECT_EQ(in.imm, 128);
    ASSERT_TRUE(sh2_decode(0xC380, 0, &in)); // trapa #0x80
    EXPECT_EQ(in.imm, 128);
    EXPECT_EQ(in.flags, 0x0601);
}

TEST(Sh2IsaDisasm, CutsToTheBufferAndAlwaysTerminates) {
    sh2_insn in;
    sh2_decode(0x0A3E, 0, &in); // mov.l @(r0,r3),r10
    const std::string full = "mov.l @(r0,r3),r10";
    // Each size from 1 through two past the full length must yield the first size-1 characters
    // plus a terminator. The byte at index size, just past the buffer, must keep its '#'.
    for (size_t size = 1; size <= full.size() + 2; size++) {
        char buf[64];
        memset(buf, '#', sizeof buf);
        sh2_disasm(&in, buf, size);
        EXPECT_EQ(std::string(buf), full.substr(0, size - 1)) << "size " << size;
        EXPECT_EQ(buf[size], '#') << "wrote past the buffer of " << size;
    }
    // With a size of 0, not even a terminator may be written.
    char untouched = '#';
    sh2_disasm(&in, &untouched, 0);
    EXPECT_EQ(untouched, '#');
}

TEST(Sh2IsaDisasm, UndefinedOpcodeIsCutLikeAnyOtherText) {
    sh2_insn in;
    sh2_decode(0xFFFF, 0, &in);
    // Six bytes hold ".word" and its terminator, so ".word 0xFFFF" is cut off at the space.
    char buf[6];
    sh2_disasm(&in, buf, sizeof buf);
    EXPECT_STREQ(buf, ".word");
}

TEST(Sh2IsaTable, HasTheAccessorsOfEachRow) {
    // The accessor functions must return exactly the OPS table's 142 rows, field for field. A few
    // rows are then pinned by name.
    ASSERT_EQ(sh2_op_count(), 142);
    for (int i = 0; i < sh2_op_count(); i++) {
        EXPECT_EQ(sh2_op_mask(i), OPS[i].mask);
        EXPECT_EQ(sh2_op_match(i), OPS[i].match);
        EXPECT_STREQ(sh2_op_name(i), OPS[i].name);
        EXPECT_STREQ(sh2_op_operands(i), OPS[i].operands);
    }
    EXPECT_STREQ(sh2_op_name(0), "clrt");
    EXPECT_STREQ(sh2_op_name(141), "or.b");
    EXPECT_STREQ(sh2_op_operands(117), "r0,@(%d,r%m)");
}

TEST(Sh2IsaTable, ExactlyTheThirteenControlTransfersLackAnOperation) {
    // The indices must stay in ascending order, because k advances through them in step with i.
    // The final check k == 13 then proves that every listed row was reached.
    const int control[] = {4, 5, 15, 16, 35, 36, 113, 114, 122, 123, 124, 125, 129};
    int k = 0;
    for (int i = 0; i < SH2_OP_COUNT; i++) {
        const bool is_control = k < 13 && control[k] == i;
        if (is_control) k++;
        // A row has a null SH2_OP_XNAME entry exactly when it carries both OPF_BRANCH and
        // OPF_SLOT_ILLEGAL. These three properties must coincide on every row.
        EXPECT_EQ(SH2_OP_XNAME[i] == nullptr, is_control) << "row " << i;
        EXPECT_EQ((OPS[i].flags & OPF_BRANCH) != 0, is_control) << "row " << i;
        EXPECT_EQ((OPS[i].flags & OPF_SLOT_ILLEGAL) != 0, is_control) << "row " << i;
    }
    EXPECT_EQ(k, 13);
    EXPECT_STREQ(SH2_OP_XNAME[62], "MACL");
    EXPECT_STREQ(SH2_OP_XNAME[92], "MACW");
    EXPECT_STREQ(SH2_OP_XNAME[133], "MOVA");
}

TEST(Sh2IsaTable, FlagWordsAreThoseOfTheirInstructionKind) {
    struct kind {
        const char *name;
        uint16_t flags;
    };
    const kind kinds[] = {{"rte", 0x0453},   {"rts", 0x0453}, {"braf", 0x0463}, {"jmp", 0x0463},
                          {"bsrf", 0x042B},  {"jsr", 0x042B}, {"bra", 0x0443},  {"bsr", 0x040B},
                          {"bt", 0x0405},    {"bf", 0x0405},  {"bt/s", 0x0407}, {"bf/s", 0x0407},
                          {"trapa", 0x0601}, {"mova", 0x0100}};
    for (int i = 0; i < SH2_OP_COUNT; i++) {
        // Rows whose name is not in the kinds list must have a flag word of 0. The two PC-relative
        // load rows are set after the name loop, so OPF_PC_LOAD overrides any name match.
        uint16_t want = 0;
        for (const kind &k : kinds)
            if (strcmp(OPS[i].name, k.name) == 0) want = k.flags;
        if (i == SH2_ROW_MOVW_PC || i == SH2_ROW_MOVL_PC) want = OPF_PC_LOAD;
        EXPECT_EQ(OPS[i].flags, want) << "row " << i << " " << OPS[i].name;
    }
}

TEST(Sh2IsaTable, EveryOpcodeMatchesAtMostOneRowAndTheLookupAgrees) {
    int defined = 0;
    // The counter is 32 bits wide so that it can reach 0x10000; a 16-bit counter would wrap around
    // and never end the loop.
    for (uint32_t v = 0; v < 0x10000; v++) {
        int first = -1, matches = 0;
        for (int i = 0; i < SH2_OP_COUNT; i++) {
            if ((v & OPS[i].mask) == OPS[i].match) {
                if (first < 0) first = i;
                matches++;
            }
        }
        // More than one matching row would make the row order decide the result, so an overlap
        // stops the test at once. Otherwise, the single match (or none) is what both sh2_op_of and
        // sh2_decode must report.
        ASSERT_LE(matches, 1) << "opcode " << v;
        defined += matches;
        EXPECT_EQ(sh2_op_of(static_cast<uint16_t>(v)), first < 0 ? SH2_OP_NONE : first);
        sh2_insn in;
        EXPECT_EQ(sh2_decode(static_cast<uint16_t>(v), 0, &in), first >= 0);
        EXPECT_EQ(in.op, first < 0 ? SH2_OP_NONE : first);
    }
    EXPECT_EQ(defined, 53752);
}

TEST(Sh2IsaTable, MemoryFormsCarryTheirAccessSize) {
    for (int i = 0; i < SH2_OP_COUNT; i++) {
        const sh2_op_row &r = OPS[i];
        // Only displacement and PC-relative forms scale their offset; every other form must have a
        // scale of 0.
        const bool scaled = r.form == SH2_FORM_DISP4 || r.form == SH2_FORM_DISP8 ||
                            r.form == SH2_FORM_PCW || r.form == SH2_FORM_PCL;
        if (!scaled) {
            EXPECT_EQ(r.scale, 0) << "row " << i;
            continue;
        }
        const char *name = r.name;
        // mova has no size suffix but scales by 4. Among the other rows, ".b" means 1, ".w" means
        // 2, and every remaining name is taken as 4.
        const int want = strcmp(name, "mova") == 0       ? 4
                         : strstr(name, ".b") != nullptr ? 1
                         : strstr(name, ".w") != nullptr ? 2
                                                         : 4;
        EXPECT_EQ(r.scale, want) << "row " << i << " " << name;
    }
}

} // namespace
