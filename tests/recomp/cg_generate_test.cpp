// Code generator: the exact text of the files for small hand-written functions, the
// file split, the entry table and the code records, and a clean compile of the
// output under the bundled compiler.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "diff_kit.h"
#include "recomp/sh2_insn.h"
#include "recomp/tcc_build.h"
#include "testkit.h"

using diffkit::assemble;
using diffkit::slurp;
using diffkit::symbol_map;

namespace {

// All fixtures assemble here. The expected function names, such as f_06004000, and the table rows
// derive from it.
constexpr uint32_t BASE = 0x06004000;

// One module generated from assembly, with the named labels as functions (the first
// is the entry; discovery adds what it finds).
struct generated {
    testkit::temp_dir dir;
    symbol_map sym;
    img image{};
    analysis an{};
    cg_stats stats{};
    // Stays false if assembly fails (err then holds the assembler's message) or if cg_generate
    // fails.
    bool ok = false;
    std::string err;

    // The steps run in order: assemble, place the bytes as region "m", register the first label as
    // SRC_ENTRY and the rest as hints, run the analysis, and only then generate into dir/out.
    generated(const std::string &src, const std::vector<std::string> &funcs, int per_file = 0,
              const char *disc = "") {
        img_init(&image);
        std::string bytes = assemble(src, BASE, &err, &sym);
        if (bytes.empty()) return;
        img_add(&image, "m", BASE, bytes.data(), static_cast<uint32_t>(bytes.size()));
        an_init(&an, &image);
        for (size_t i = 0; i < funcs.size(); i++)
            an_add_entry(&an, sym.at(funcs[i]), i == 0 ? SRC_ENTRY : SRC_HINT);
        an_run(&an);
        // A per_file of 0 lets the generator choose. The 401-function test shows that choice
        // splits files at 400 functions.
        cg_options opt{"m", disc, per_file};
        ok = cg_generate(&an, &opt, (dir / "out").c_str(), &stats);
    }
    ~generated() {
        an_free(&an);
        img_free(&image);
    }
    std::string file(const std::string &name) const { return slurp(dir / "out" + "/" + name); }
    std::string code() const { return file("gen_m_000.c"); }
    uint32_t at(const std::string &label) const { return sym.at(label); }
};

// Formats a value as the generated table writes it, for example 0x06004000u. h8 gives the bare
// eight digits used in function names such as f_06004000.
std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08Xu", v);
    return b;
}
std::string h8(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The bundled compiler run in folder with no C library and every warning an error,
// followed by the caller's arguments.
std::string strict_tcc(const std::string &folder, const std::string &args) {
    // The compile runs inside folder, with -nostdinc and -nostdlib, so only the bundled tcc
    // headers are seen. -Werror turns any warning into a failure.
    const std::string b = VELL_BUILD_DIR;
    return "cd " + folder + " && " + b + "/vell-tcc -B" + b + "/tcc -nostdinc -nostdlib -Wall " +
           "-Werror -I" + b + "/tcc/include -I" + b + "/tcc/vell " + args;
}

// The whole text against its reference file in tests/recomp/golden/.
#define EXPECT_GOLDEN(file, text)                                                                  \
    do {                                                                                           \
        std::string why_;                                                                          \
        EXPECT_TRUE(testkit::golden_matches("tests/recomp/golden/" file, (text), &why_)) << why_;  \
    } while (0)

// On failure, prints both the missing part and the whole text, since the generated files are long.
#define EXPECT_HAS(text, part)                                                                     \
    EXPECT_NE((text).find(part), std::string::npos) << "missing:\n" << (part) << "\nin:\n" << (text)

} // namespace

// The only function branches back to its own entry. The add and the bra count as 2 instructions
// because the nop slot travels with its branch.
TEST(cg_generate, bra_to_its_own_entry_tests_the_budget_and_loops) {
    generated g("f:\n add #1,r0\n bra f\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("bra_to_its_own_entry_tests_the_budget_and_loops.c.golden", g.code());
    EXPECT_EQ(g.stats.functions, 1);
    EXPECT_EQ(g.stats.instructions, 2); // the slot goes with its branch
    EXPECT_EQ(g.stats.resume_points, 1);
}

TEST(cg_generate, straight_line_run_is_charged_once_at_its_head_and_split_at_labels) {
    // The label l splits the code into two runs: add (1), then add, dt and the bf (3).
    generated g("f:\n add #1,r0\nl:\n add #2,r0\n dt r1\n bf l\n rts\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("straight_line_run_is_charged_once_at_its_head_and_split_at_labels.c.golden", g.code());
}

TEST(cg_generate, function_keeps_the_registers_it_names_in_locals) {
    // mac.l names r4 and r5 and uses MACH/MACL; sts names r1; R0 and SR always.
    generated g("f:\n mac.l @r4+,@r5+\n sts macl,r1\n rts\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("function_keeps_the_registers_it_names_in_locals_mac.c.golden", g.code());
    // The immediate of mov #imm,Rn is not a register.
    generated h("f:\n mov #-1,r2\n rts\n nop\n", {"f"});
    ASSERT_TRUE(h.ok) << h.err;
    EXPECT_GOLDEN("function_keeps_the_registers_it_names_in_locals_imm.c.golden", h.code());
}

// Every operation with varied register fields, and every control transfer, in one
// module: a register an operation uses but the function did not declare would fail
// this compile.
TEST(cg_generate, every_instruction_compiles_with_its_registers_declared) {
    std::string bytes;
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        // Only the bits outside an op's mask are filled, so every word still decodes as that op.
        // For example, with a mask of 0xF00F, the fill 0x0F50 adds all of 0x0F50, which sets two
        // 4-bit fields to F and 5.
        for (uint16_t fill : {0x0000, 0x0F50, 0x0AF0, 0x0FFF}) {
            uint16_t w = static_cast<uint16_t>(OPS[row].match | (fill & ~OPS[row].mask));
            // Delayed ops get a nop as their slot, because a branch in a slot is handed to the
            // interpreter and would not test this op's code.
            if (OPS[row].flags & OPF_DELAYED) {
                bytes += static_cast<char>(w >> 8);
                bytes += static_cast<char>(w);
                w = 0x0009; // nop in the slot
            }
            bytes += static_cast<char>(w >> 8);
            bytes += static_cast<char>(w);
        }
    }
    // Ends the stream with rts; nop.
    bytes.append("\x00\x0B\x00\x09", 4); // rts; nop
    img image;
    img_init(&image);
    img_add(&image, "m", BASE, bytes.data(), static_cast<uint32_t>(bytes.size()));
    analysis an;
    an_init(&an, &image);
    // Entries are added every 64 bytes, so analysis starts throughout the stream and not only from
    // its first word.
    for (uint32_t a = 0; a < bytes.size(); a += 64)
        an_add_entry(&an, BASE + a, a ? SRC_HINT : SRC_ENTRY);
    an_run(&an);
    testkit::temp_dir t;
    cg_options opt{"m", nullptr, 0};
    cg_stats st;
    ASSERT_TRUE(cg_generate(&an, &opt, t.path.c_str(), &st));
    int status = -1;
    // Success needs both a zero status and no output at all. -Werror turns an undeclared register
    // into a failure.
    std::string msgs = testkit::shell(strict_tcc(t.path, "-c gen_m_000.c -o m.o 2>&1"), &status);
    EXPECT_EQ(status, 0) << msgs;
    EXPECT_EQ(msgs, "");
    EXPECT_GT(st.instructions, SH2_OP_COUNT);
    an_free(&an);
    img_free(&image);
}

TEST(cg_generate, header_table_and_file_list_are_exact) {
    generated g("f:\n rts\n nop\n", {"f"}, 0, "0123abcd");
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("header_table_and_file_list_are_exact.h.golden", g.file("gen_m.h"));
    EXPECT_EQ(g.file("gen_m.files"), "gen_m_000.c\ngen_m_table.c\n");
    // FNV-1a over the 4 code bytes 00 0B 00 09, computed byte by byte.
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : {0x00, 0x0B, 0x00, 0x09}) h = (h ^ b) * 0x01000193u;
    EXPECT_GOLDEN("header_table_and_file_list_are_exact_table.c.golden", g.file("gen_m_table.c"));
    EXPECT_GOLDEN("header_table_and_file_list_are_exact.c.golden", g.code());
    // Counts the C files listed in gen_m.files: here the code file and the table. gen_m.h is not
    // counted.
    EXPECT_EQ(g.stats.files, 2);
}

// The table row holds the function's start, its length of 8 bytes (four 2-byte instructions,
// including the mov.l in the rts slot), and the hash. cg_code_hash must agree with a hand-computed
// hash of the same bytes.
TEST(cg_generate, code_hash_is_fnv1a_over_the_function_bytes) {
    const std::string src = "f:\n mov #3,r1\n add r1,r0\n rts\n mov.l r0,@r4\n";
    generated g(src, {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    std::string bytes = assemble(src, BASE, nullptr);
    uint32_t h = 0x811C9DC5u;
    // FNV-1a, 32-bit: start from the offset basis, then for each byte xor it in and multiply by
    // the FNV prime.
    for (int i = 0; i < 8; i++) h = (h ^ static_cast<uint8_t>(bytes[i])) * 0x01000193u;
    EXPECT_HAS(g.file("gen_m_table.c"), "    {0x06004000u, 8u, " + hex(h) + "},\n");
    EXPECT_EQ(cg_code_hash(&g.image, BASE, 8), h);
}

TEST(cg_generate, bt_to_another_functions_entry_is_a_tail_call) {
    generated g("f1:\n cmp/eq r0,r1\n bt f2\n rts\n nop\nf2:\n rts\n nop\n", {"f1", "f2"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("bt_to_another_functions_entry_is_a_tail_call.c.golden", g.code());
}

TEST(cg_generate, bf_into_the_function_uses_a_label_and_falls_through) {
    generated g("f:\n dt r1\n bf f\n rts\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("bf_into_the_function_uses_a_label_and_falls_through.c.golden", g.code());
}

// The target of jsr @r3 comes from a literal holding f2, so the generator can name the callee. It
// counts one guarded call and no dynamic ones.
TEST(cg_generate, jsr_through_a_literal_of_a_function_is_guarded) {
    const std::string src =
        "f1:\n sts.l pr,@-r15\n mov.l .Lf2,r3\n jsr @r3\n nop\n lds.l @r15+,pr\n"
        " rts\n nop\n .align 2\n.Lf2: .long f2\nf2:\n rts\n nop\n";
    generated g(src, {"f1", "f2"});
    ASSERT_TRUE(g.ok) << g.err;
    // sts.l, mov.l, the jsr and its slot, charged together before the call.
    EXPECT_GOLDEN("jsr_through_a_literal_of_a_function_is_guarded.c.golden", g.code());
    EXPECT_EQ(g.stats.guarded_calls, 1);
    EXPECT_EQ(g.stats.dynamic_calls, 0);
}

// Copying the literal through r1 into r3 hides the target. The jsr becomes a dynamic call, with
// nothing guarded.
TEST(cg_generate, jsr_after_a_register_copy_has_no_guess) {
    const std::string src =
        "f1:\n sts.l pr,@-r15\n mov.l .Lf2,r1\n mov r1,r3\n jsr @r3\n nop\n"
        " lds.l @r15+,pr\n rts\n nop\n .align 2\n.Lf2: .long f2\nf2:\n rts\n nop\n";
    generated g(src, {"f1", "f2"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("jsr_after_a_register_copy_has_no_guess.c.golden", g.code());
    EXPECT_EQ(g.stats.guarded_calls, 0);
    EXPECT_EQ(g.stats.dynamic_calls, 1);
}

// The bsr is written as a raw word. Its target lies outside the image, so it cannot be a direct
// call.
TEST(cg_generate, bsr_outside_the_image_calls_through_the_dispatch) {
    generated g("f:\n sts.l pr,@-r15\n .word 0xB100\n nop\n lds.l @r15+,pr\n rts\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("bsr_outside_the_image_calls_through_the_dispatch.c.golden", g.code());
    EXPECT_EQ(g.stats.dynamic_calls, 1);
    EXPECT_EQ(g.stats.direct_calls, 0);
}

TEST(cg_generate, bsr_to_a_function_is_a_direct_call) {
    generated g("f:\n sts.l pr,@-r15\n bsr g\n nop\n lds.l @r15+,pr\n rts\n nop\ng:\n rts\n nop\n",
                {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("bsr_to_a_function_is_a_direct_call.c.golden", g.code());
    EXPECT_EQ(g.stats.direct_calls, 1);
}

// The mov.l in the rts slot is PC-relative. It must find .Lv from the slot's own address, not from
// the rts.
TEST(cg_generate, pc_relative_load_in_a_slot_uses_the_slots_own_address) {
    generated g("f:\n rts\n mov.l .Lv,r0\n .align 2\n.Lv: .long 0x12345678\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("pc_relative_load_in_a_slot_uses_the_slots_own_address.c.golden", g.code());
}

TEST(cg_generate, trapa_rte_sleep_and_sr_loads_return_to_the_run_loop) {
    generated g("f:\n trapa #33\n sleep\n ldc r1,sr\n ldc.l @r15+,sr\n rte\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    const std::string c = g.code();
    EXPECT_GOLDEN("trapa_rte_sleep_and_sr_loads_return_to_the_run_loop.c.golden", c);
    // trapa, sleep, ldc, ldc.l and rte sit 2 bytes apart from 0x06004000 to 0x06004008. Each must
    // have a case in the switch to resume at.
    for (const char *r :
         {"0x06004000u", "0x06004002u", "0x06004004u", "0x06004006u", "0x06004008u"})
        EXPECT_HAS(c, std::string("    case ") + r);
}

// A bra sitting in another bra's slot is not translated. It is counted as one fallback.
TEST(cg_generate, slot_that_is_a_branch_is_left_to_the_interpreter) {
    generated g("f:\n bra f\n bra f\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("slot_that_is_a_branch_is_left_to_the_interpreter.c.golden", g.code());
    EXPECT_EQ(g.stats.fallbacks, 1);
}

TEST(cg_generate, rte_with_a_slot_it_cannot_write_pops_nothing) {
    // The interpreter runs the whole rte again, so nothing may be popped before it.
    generated g("f:\n rte\n bra f\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("rte_with_a_slot_it_cannot_write_pops_nothing.c.golden", g.code());
    // No memory read anywhere in the function shows that the rte popped nothing from the stack.
    EXPECT_EQ(g.code().find("sh2_rd32"), std::string::npos);
}

// With the default split, 401 functions give 400 in gen_m_000.c and 1 in gen_m_001.c, plus the
// table file, so stats.files is 3.
TEST(cg_generate, four_hundred_and_one_functions_make_two_files) {
    std::string src;
    std::vector<std::string> names;
    for (int i = 0; i < 401; i++) {
        names.push_back(std::string("f").append(std::to_string(i)));
        src += names.back() + ":\n rts\n nop\n";
    }
    generated g(src, names);
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_EQ(g.file("gen_m.files"), "gen_m_000.c\ngen_m_001.c\ngen_m_table.c\n");
    auto count = [](const std::string &t) {
        int n = 0;
        // Counts function definitions by the "void f_" that starts a line.
        for (size_t p = 0; (p = t.find("\nvoid f_", p)) != std::string::npos; p++) n++;
        return n;
    };
    EXPECT_EQ(count(g.file("gen_m_000.c")), 400);
    EXPECT_EQ(count(g.file("gen_m_001.c")), 1);
    // The check argument is the function's index: the first function of the second file is number
    // 400. vell_ok has one more slot than there are functions, so 401 functions give 402 and none
    // gives 1.
    EXPECT_HAS(g.file("gen_m_001.c"), "VELL_CHECK(400);");
    EXPECT_EQ(g.stats.files, 3);
    EXPECT_EQ(g.stats.functions, 401);
    EXPECT_HAS(g.file("gen_m_table.c"), "uint32_t vell_ok[402];\n");
}

TEST(cg_generate, shared_resume_address_points_at_the_function_that_starts_there) {
    // f1 calls g and then runs into f2, whose entry is also f1's return address.
    generated g(
        "f1:\n sts.l pr,@-r15\n bsr g\n nop\nf2:\n lds.l @r15+,pr\n rts\n nop\ng:\n rts\n nop\n",
        {"f1", "f2", "g"});
    ASSERT_TRUE(g.ok) << g.err;
    std::string f2 = h8(g.at("f2"));
    const std::string t = g.file("gen_m_table.c");
    EXPECT_HAS(t, "    {0x" + f2 + "u, f_" + f2 + "},\n");
    // f1 must not be the function registered for f2's address, even though its return lands there.
    EXPECT_EQ(t.find("{0x" + f2 + "u, f_06004000}"), std::string::npos);
    size_t first = t.find("    {0x" + f2 + "u, f_");
    // Only one row exists for f2's address.
    EXPECT_EQ(t.find("    {0x" + f2 + "u, f_", first + 1), std::string::npos);
}

TEST(cg_generate, function_without_code_gets_an_empty_switch) {
    img image;
    img_init(&image);
    const uint8_t rts_nop[] = {0x00, 0x0B, 0x00, 0x09};
    img_add(&image, "m", BASE, rts_nop, sizeof rts_nop);
    analysis an;
    an_init(&an, &image);
    an_add_entry(&an, BASE, SRC_ENTRY);
    // This entry has no bytes under it. It still becomes a function, keeping only r0 and sr, with
    // a switch that holds nothing but the default.
    an_add_entry(&an, 0x06100000, SRC_HINT); // outside the image
    testkit::temp_dir t;
    cg_options opt{"m", nullptr, 0};
    cg_stats st;
    ASSERT_TRUE(cg_generate(&an, &opt, t.path.c_str(), &st));
    EXPECT_HAS(slurp(t / "gen_m_000.c"),
               "\nvoid f_06100000(sh2_state *s)\n{\n    uint32_t r0, sr;\n"
               "    VELL_CHECK(1);\n    VELL_LOAD();\n"
               "    switch (s->pc) {\n    default: goto out;\n    }\n"
               "out:\n    VELL_SAVE();\n}\n");
    // A size of 0 leaves the hash at the FNV-1a offset basis, which is the hash of no bytes.
    EXPECT_HAS(slurp(t / "gen_m_table.c"), "    {0x06100000u, 0u, 0x811C9DC5u},\n    {0, 0, 0}\n");
    // The null disc option is written as an empty string.
    EXPECT_HAS(slurp(t / "gen_m_table.c"), "\"m\", \"\",\n");
    an_free(&an);
    img_free(&image);
}

TEST(cg_generate, module_without_functions_is_only_its_table) {
    img image;
    img_init(&image);
    analysis an;
    an_init(&an, &image);
    testkit::temp_dir t;
    cg_options opt{"m", nullptr, 0};
    cg_stats st;
    ASSERT_TRUE(cg_generate(&an, &opt, t.path.c_str(), &st));
    EXPECT_EQ(slurp(t / "gen_m.files"), "gen_m_table.c\n");
    EXPECT_HAS(slurp(t / "gen_m_table.c"),
               "static const vell_entry ENTRIES[] = {\n};\nuint32_t vell_ok[1];\n");
    EXPECT_EQ(st.files, 1);
    std::string table = t / "gen_m_table.c";
    const char *argv[] = {table.c_str()};
    char msg[512];
    // Even a table with no entries must build into a loadable module.
    EXPECT_TRUE(tcc_build_module(argv, 1, (t / "m.so").c_str(), t.path.c_str(),
                                 (t / "m.log").c_str(), msg, sizeof msg))
        << msg;
    an_free(&an);
    img_free(&image);
}

TEST(cg_generate, slot_that_is_also_a_label_is_not_run_twice_on_fall_through) {
    // s is both the slot of bf/s and the target of bt. Falling through from the slot into s must
    // not repeat the add.
    generated g("f:\n tst r4,r4\n bt s\nl:\n dt r1\n bf/s l\ns:\n add #1,r2\n rts\n nop\n", {"f"});
    ASSERT_TRUE(g.ok) << g.err;
    EXPECT_GOLDEN("slot_that_is_also_a_label_is_not_run_twice_on_fall_through.c.golden", g.code());
}

TEST(cg_generate, unwritable_folder_fails) {
    img image;
    img_init(&image);
    analysis an;
    an_init(&an, &image);
    testkit::temp_dir t;
    testkit::write_file(t / "file", "x");
    cg_options opt{"m", nullptr, 0};
    cg_stats st;
    // A folder cannot be created under a regular file, so generation must fail.
    EXPECT_FALSE(cg_generate(&an, &opt, (t / "file/sub").c_str(), &st));
    an_free(&an);
    img_free(&image);
}

// A full disk: each output file in turn is a link to /dev/full, where every write
// fails. Generation must fail and name the file, not leave a module that only
// fails to compile later.
TEST(cg_generate, a_file_that_cannot_be_written_fails_and_names_it) {
    std::string err;
    symbol_map sym;
    const std::string bytes = assemble("f:\n rts\n nop\n", BASE, &err, &sym);
    ASSERT_FALSE(bytes.empty()) << err;
    // Each file gets a fresh folder and analysis, so that only the one named file fails.
    for (const char *name : {"gen_m.h", "gen_m_000.c", "gen_m.files", "gen_m_table.c"}) {
        SCOPED_TRACE(name);
        img image;
        img_init(&image);
        img_add(&image, "m", BASE, bytes.data(), static_cast<uint32_t>(bytes.size()));
        analysis an;
        an_init(&an, &image);
        an_add_entry(&an, BASE, SRC_ENTRY);
        an_run(&an);
        testkit::temp_dir t;
        // Every write to /dev/full fails with ENOSPC. The failure shows up on the write itself,
        // not on opening the file.
        ASSERT_EQ(0, symlink("/dev/full", (t / name).c_str()));
        cg_options opt{"m", nullptr, 0};
        cg_stats st;
        char msg[256] = "";
        EXPECT_FALSE(cg_generate(&an, &opt, t.path.c_str(), &st, msg, sizeof msg));
        // The message names the path that could not be written, including its folder.
        EXPECT_EQ("can't write " + (t / name), std::string(msg));
        an_free(&an);
        img_free(&image);
    }
}

TEST(cg_generate, output_compiles_under_the_bundled_compiler_without_warnings) {
    const std::string src =
        "f1:\n sts.l pr,@-r15\n mov.l .Lf2,r3\n jsr @r3\n nop\n mov #4,r1\n"
        ".Lloop:\n dt r1\n bf/s .Lloop\n add #1,r0\n tst r0,r0\n bt .Lskip\n mov.l @r4+,r2\n"
        ".Lskip:\n mac.l @r4+,@r5+\n lds.l @r15+,pr\n rts\n nop\n .align 2\n.Lf2: .long f2\n"
        "f2:\n mov.l .Lf1,r0\n jmp @r0\n nop\n trapa #3\n rte\n nop\n .align 2\n.Lf1: .long f1\n";
    generated g(src, {"f1", "f2"});
    ASSERT_TRUE(g.ok) << g.err;
    const std::string out = g.dir / "out";
    // Each file is compiled alone first, so a warning is tied to the file that caused it. Then
    // both are linked into a module, whose log must be empty.
    for (const char *f : {"gen_m_000.c", "gen_m_table.c"}) {
        int status = -1;
        std::string msgs =
            testkit::shell(strict_tcc(out, std::string("-c ") + f + " -o /dev/null 2>&1"), &status);
        EXPECT_EQ(status, 0) << f << "\n" << msgs;
        EXPECT_EQ(msgs, "") << f;
    }
    const char *files[] = {"gen_m_000.c", "gen_m_table.c"};
    std::vector<std::string> paths;
    for (const char *f : files) paths.push_back(out + "/" + f);
    const char *argv[] = {paths[0].c_str(), paths[1].c_str()};
    char msg[512];
    ASSERT_TRUE(tcc_build_module(argv, 2, (out + "/m.so").c_str(), out.c_str(),
                                 (out + "/m.log").c_str(), msg, sizeof msg))
        << msg << slurp(out + "/m.log");
    EXPECT_EQ(slurp(out + "/m.log"), "");
}

// Whatever the bytes, the generated C must compile cleanly: every goto has its label,
// every label is written once, every case is in the function.
TEST(cg_generate, random_code_always_compiles_without_warnings) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::string bytes(8192, '\0');
        // The multiplier is odd, so any nonzero seed gives a nonzero state. xorshift never leaves
        // zero once it is there.
        uint32_t x = seed * 2654435761u;
        for (auto &b : bytes) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // Each byte is the top 8 bits of the 32-bit state after one xorshift step (shifts 13,
            // 17, 5).
            b = static_cast<char>(x >> 24);
        }
        img image;
        img_init(&image);
        img_add(&image, "m", BASE, bytes.data(), static_cast<uint32_t>(bytes.size()));
        analysis an;
        an_init(&an, &image);
        // An entry every 256 bytes, together with 16 functions per file, spreads the random code
        // over many files.
        for (uint32_t a = 0; a < 8192; a += 256)
            an_add_entry(&an, BASE + a, a ? SRC_HINT : SRC_ENTRY);
        an_run(&an);
        testkit::temp_dir t;
        cg_options opt{"m", nullptr, 16};
        cg_stats st;
        ASSERT_TRUE(cg_generate(&an, &opt, t.path.c_str(), &st));
        std::string cmd = strict_tcc(t.path, "-shared -o m.so");
        std::string list = slurp(t / "gen_m.files");
        // Adds every file named in gen_m.files to one shared-library build.
        for (size_t p = 0, e; (e = list.find('\n', p)) != std::string::npos; p = e + 1)
            cmd.append(" ").append(list, p, e - p);
        int status = -1;
        std::string msgs = testkit::shell(cmd + " 2>&1", &status);
        EXPECT_EQ(status, 0) << "seed " << seed << "\n" << msgs;
        EXPECT_EQ(msgs, "") << "seed " << seed;
        // More than 100 instructions shows the random bytes really produced code.
        EXPECT_GT(st.instructions, 100) << "seed " << seed;
        an_free(&an);
        img_free(&image);
    }
}

// The branch that closes an idle loop tells the run loop a round has ended (saving
// the registers first); a delay loop, which reads nothing, does not.
TEST(cg_generate, idle_loop_branch_calls_the_run_time_idle_entry) {
    // Both idle cases read memory and loop on a test of the value read. The dt loop reads nothing.
    // The last case loops unconditionally and also stores what it reads.
    struct {
        const char *src;
        bool idle;
    } cases[] = {
        {"f:\n mov.l @r1,r0\n tst r0,r0\n bt f\n rts\n nop\n", true},
        {"f:\n mov.w @r1,r0\n tst #8,r0\n bf/s f\n nop\n rts\n nop\n", true},
        {"f:\n dt r1\n bf f\n rts\n nop\n", false},
        {"f:\n mov.l @r1,r0\n mov.l r0,@r2\n bra f\n nop\n", false},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.src);
        generated g(k.src, {"f"});
        ASSERT_TRUE(g.ok) << g.err;
        const std::string code = g.code();
        const size_t call = code.find("VELL_SAVE(); vell_rt_api->idle(s, 0x");
        EXPECT_EQ(call != std::string::npos, k.idle) << code;
        if (call != std::string::npos) {
            // The idle call must come before the cycle-budget test that follows it.
            EXPECT_LT(call, code.find("if (s->cycles <= 0)", call)) << "before the budget test";
        }
    }
}
