// The SH-2 program kit: its images load, start at their base with the entry stub,
// and compute what their C says. The last is checked without this project's own
// interpreter: the Linux flavour of each program runs on QEMU's user-mode SH-4
// (the SH-2's instructions are a subset) and must leave the same result area as
// the same C compiled for the host.
#include "recomp/sh2_insn.h"
#include "testkit.h"
#include "tools/sh2kit/programs/addrmodes_expect.h"
#include "tools/sh2kit/programs/alu_expect.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The build's load address (SH2KIT_BASE), and the stack at the end of its 1 MB.
constexpr uint32_t KIT_BASE = SH2KIT_BASE_ADDR;
// Rounds the base down to its 1 MB block and adds 1 MB, so the stack starts at the block's end: a
// base of 0x06004000 gives block 0x06000000 and stack 0x06100000.
constexpr uint32_t KIT_STACK = (KIT_BASE & ~0xFFFFFu) + 0x100000;

// A failed load only records a non-fatal failure carrying the loader's message and still returns
// whatever img holds, so callers follow with size or symbol assertions before using it.
sh2kit_image load(const char *name) {
    sh2kit_image img;
    char err[256] = "";
    EXPECT_TRUE(sh2kit_load(name, &img, err, sizeof err)) << err;
    return img;
}

// Reads the big-endian halfword at an absolute address by its offset from the image base: bytes
// 0x12, 0x34 give 0x1234. The address must lie inside the image, at least one byte before its end.
uint16_t word_at(const sh2kit_image &img, uint32_t addr) {
    const size_t at = addr - img.base;
    return static_cast<uint16_t>((img.bytes[at] << 8) | img.bytes[at + 1]);
}

// The result area of a program run under the user-mode emulator, or empty.
std::vector<uint32_t> run_linux_flavour(const std::string &name, std::string &why) {
    // Runs the program's Linux build under the SH-4 user-mode emulator with a 60-second limit and
    // turns its standard output into hex text with od. -An drops the offset column, and -v keeps
    // od from folding repeated lines, which a mostly zero result area would otherwise produce.
    int status = 0;
    const std::string elf = std::string(sh2kit_dir()) + "/" + name + ".linux.elf";
    const std::string out =
        testkit::shell("timeout 60 qemu-sh4eb '" + elf + "' | od -An -v -tx1", &status);
    std::vector<uint8_t> bytes;
    // od separates each two-digit byte with spaces, so any hex digit starts a pair that is taken
    // whole, and every other character is skipped.
    for (size_t i = 0; i < out.size();) {
        if (isxdigit(static_cast<unsigned char>(out[i])) && i + 1 < out.size()) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
            i += 2;
        } else {
            i++;
        }
    }
    // Anything but a zero status and exactly four bytes per result word sets `why` and returns an
    // empty vector, which every caller treats as a fatal failure.
    if (status != 0 || bytes.size() != 4 * SH2KIT_RESULT_WORDS) {
        why = "qemu-sh4eb (package qemu-user) on " + elf + " gave " + std::to_string(bytes.size()) +
              " bytes, status " + std::to_string(status);
        return {};
    }
    std::vector<uint32_t> words(SH2KIT_RESULT_WORDS);
    // Puts the words back together big-endian, as the SH program wrote them: bytes 00 00 12 34
    // give 0x00001234.
    for (int i = 0; i < SH2KIT_RESULT_WORDS; i++) {
        words[i] = (uint32_t(bytes[4 * i]) << 24) | (uint32_t(bytes[4 * i + 1]) << 16) |
                   (uint32_t(bytes[4 * i + 2]) << 8) | bytes[4 * i + 3];
    }
    return words;
}

TEST(Sh2KitImages, EveryProgramStartsAtItsBaseWithTheEntryStub) {
    ASSERT_GE(SH2KIT_PROGRAM_COUNT, 10);
    for (int i = 0; i < SH2KIT_PROGRAM_COUNT; i++) {
        const char *name = SH2KIT_PROGRAMS[i];
        SCOPED_TRACE(name);
        const sh2kit_image img = load(name);
        ASSERT_GE(img.bytes.size(), 64u);
        EXPECT_EQ(img.base, KIT_BASE);
        EXPECT_EQ(img.stack_top, KIT_STACK);
        uint32_t results = 0, main = 0, end = 0;
        ASSERT_TRUE(sh2kit_find(img, "results", &results));
        ASSERT_TRUE(sh2kit_find(img, "kit_main", &main));
        ASSERT_TRUE(sh2kit_find(img, "__image_end", &end));
        // The image holds exactly the bytes up to __image_end, with nothing after that symbol.
        EXPECT_EQ(end - img.base, img.bytes.size());
        EXPECT_EQ(results % 4, 0u);
        EXPECT_LE(results + 4 * SH2KIT_RESULT_WORDS, end);
        // The results area starts zeroed in the image, so any non-zero word found there later was
        // written by running the program.
        for (int k = 0; k < 4 * SH2KIT_RESULT_WORDS; k++)
            ASSERT_EQ(img.bytes[results - img.base + k], 0) << "results start at zero";

        // The stub: mov.l @(disp,pc),r15 first, and a sleep right after its call.
        sh2_insn in;
        // The first instruction at the base must be a PC-relative mov.l into r15, which loads the
        // stack pointer.
        ASSERT_TRUE(sh2_decode(word_at(img, img.base), img.base, &in));
        EXPECT_EQ(in.op, SH2_ROW_MOVL_PC);
        EXPECT_EQ(in.n, 15);
        uint32_t exit_at = 0;
        ASSERT_TRUE(sh2kit_find(img, "kit_exit", &exit_at));
        ASSERT_TRUE(sh2_decode(word_at(img, exit_at), exit_at, &in));
        EXPECT_EQ(in.op, SH2_ROW_SLEEP);
    }
}

// Each program that has a host build must return an entry of the same name, and the count of such
// programs must equal the table's size. crc32 has a host build and the assembly-only addrmodes has
// none.
TEST(Sh2KitImages, HostBuildsExistForEveryCProgram) {
    int with_host = 0;
    for (int i = 0; i < SH2KIT_PROGRAM_COUNT; i++) {
        const sh2kit_host_program *h = sh2kit_host(SH2KIT_PROGRAMS[i]);
        if (!h) continue;
        with_host++;
        EXPECT_STREQ(h->name, SH2KIT_PROGRAMS[i]);
    }
    EXPECT_EQ(with_host, SH2KIT_HOST_PROGRAM_COUNT);
    EXPECT_NE(sh2kit_host("crc32"), nullptr);
    EXPECT_EQ(sh2kit_host("addrmodes"), nullptr) << "assembly has no host build";
}

// The buffer stands for the 1 MB work-RAM block that holds the base. The image must appear at its
// offset within the block, and sh2kit_be32 must read the block big-endian through that same block
// origin.
TEST(Sh2KitImages, ProgramsPlaceIntoAWorkRamBlock) {
    const sh2kit_image img = load("crc32");
    std::vector<uint8_t> ram(0x100000);
    const uint32_t block = KIT_BASE & ~0xFFFFFu;
    ASSERT_TRUE(sh2kit_place(img, ram.data(), block, ram.size()));
    EXPECT_EQ(memcmp(ram.data() + (KIT_BASE - block), img.bytes.data(), img.bytes.size()), 0);
    EXPECT_EQ(sh2kit_be32(ram.data(), block, KIT_BASE), (uint32_t(img.bytes[0]) << 24) |
                                                            (img.bytes[1] << 16) |
                                                            (img.bytes[2] << 8) | img.bytes[3]);
    // Two refusals follow: a block that starts above the image's base, and a buffer that ends 16
    // bytes past the base, shorter than any image, since images are at least 64 bytes.
    EXPECT_FALSE(sh2kit_place(img, ram.data(), KIT_BASE + 2, ram.size()))
        << "the image starts below the block";
    EXPECT_FALSE(sh2kit_place(img, ram.data(), block, KIT_BASE - block + 16))
        << "past the block's end";
}

// A missing image names the .bin file it looked for. An unparseable symbol line is reported with
// its line number, a symbol file without __stack_top is refused, and a valid pair of files loads.
TEST(Sh2KitImages, MissingOrMalformedFilesAreRefusedWithTheirName) {
    testkit::temp_dir dir;
    sh2kit_image img;
    char err[256] = "";
    EXPECT_FALSE(sh2kit_load_from(dir.path.c_str(), "nothing", &img, err, sizeof err));
    EXPECT_NE(std::string(err).find("nothing.bin"), std::string::npos) << err;

    ASSERT_TRUE(testkit::write_file(dir / "p.bin", std::string(16, '\0')));
    ASSERT_TRUE(testkit::write_file(dir / "p.sym", "06004000 _start\nzz\n"));
    EXPECT_FALSE(sh2kit_load_from(dir.path.c_str(), "p", &img, err, sizeof err));
    EXPECT_NE(std::string(err).find("line 2"), std::string::npos) << err;

    ASSERT_TRUE(testkit::write_file(dir / "p.sym", "06004000 _start\n"));
    EXPECT_FALSE(sh2kit_load_from(dir.path.c_str(), "p", &img, err, sizeof err));
    EXPECT_NE(std::string(err).find("__stack_top"), std::string::npos) << err;

    ASSERT_TRUE(testkit::write_file(dir / "p.sym", "06100000 __stack_top\n06004000 _start\n"));
    EXPECT_TRUE(sh2kit_load_from(dir.path.c_str(), "p", &img, err, sizeof err)) << err;
    EXPECT_EQ(img.base, 0x06004000u);
    EXPECT_EQ(img.stack_top, 0x06100000u);
    // _start comes second in the file but sorts first because it has the lower address.
    EXPECT_EQ(img.symbols.front().name, "_start") << "sorted by address";
}

// The host build fills a zeroed buffer and the emulated SH build fills its result area, and the
// two must match word for word. Mismatches are counted, but only the first 8 are reported, which
// keeps the output short.
TEST(Sh2KitEmulated, EveryCProgramComputesWhatItsHostBuildComputes) {
    for (int i = 0; i < SH2KIT_HOST_PROGRAM_COUNT; i++) {
        const sh2kit_host_program &p = SH2KIT_HOST_PROGRAMS[i];
        SCOPED_TRACE(p.name);
        std::vector<uint32_t> host(SH2KIT_RESULT_WORDS, 0);
        p.run(host.data());
        std::string why;
        const std::vector<uint32_t> sh = run_linux_flavour(p.name, why);
        ASSERT_FALSE(sh.empty()) << why;
        int differ = 0;
        for (int k = 0; k < SH2KIT_RESULT_WORDS; k++) {
            if (sh[k] != host[k] && ++differ <= 8)
                ADD_FAILURE() << "results[" << k << "]: SH " << std::hex << sh[k] << ", host "
                              << host[k];
        }
    }
}

TEST(Sh2KitEmulated, AddressingFormsProgramLeavesTheHandWorkedWords) {
    std::string why;
    const std::vector<uint32_t> sh = run_linux_flavour("addrmodes", why);
    ASSERT_FALSE(sh.empty()) << why;
    const size_t n = sizeof ADDRMODES_EXPECT / sizeof ADDRMODES_EXPECT[0];
    for (size_t k = 0; k < SH2KIT_RESULT_WORDS; k++) {
        // Word 27 is MOV.L R3,@-R3: the SH-2 stores the decremented R3, the SH-4
        // emulator the value before, so it reads 4 more there.
        const uint32_t want = k < n ? ADDRMODES_EXPECT[k] + (k == 27 ? 4 : 0) : 0;
        EXPECT_EQ(sh[k], want) << "results[" << k << "]";
    }
}

// The Python model must print each recorded ALU_EXPECT word as 8 upper-case hex digits, one per
// line, so that the model and the header that holds the recorded values agree.
TEST(Sh2KitModel, FlagArithmeticModelPrintsTheRecordedHashes) {
    int status = 0;
    const std::string out =
        testkit::shell("python3 '" VELL_SOURCE_DIR "/tools/sh2kit/programs/alu_model.py'", &status);
    ASSERT_EQ(status, 0) << out;
    std::string want;
    for (uint32_t w : ALU_EXPECT) {
        char line[16];
        snprintf(line, sizeof line, "%08X\n", w);
        want += line;
    }
    EXPECT_EQ(out, want);
}

TEST(Sh2KitEmulated, FlagArithmeticProgramLeavesTheRecordedHashes) {
    std::string why;
    const std::vector<uint32_t> sh = run_linux_flavour("alu", why);
    ASSERT_FALSE(sh.empty()) << why;
    const size_t n = sizeof ALU_EXPECT / sizeof ALU_EXPECT[0];
    for (size_t k = 0; k < SH2KIT_RESULT_WORDS; k++) {
        bool emulator_wrong = false;
        // Indices listed in ALU_QEMU_WRONG are the ones where the emulator's result is known to
        // differ. Those are checked to still differ, so that the test fails if the emulator starts
        // to match.
        for (int w : ALU_QEMU_WRONG) emulator_wrong |= size_t(w) == k;
        if (emulator_wrong) {
            EXPECT_NE(sh[k], ALU_EXPECT[k]) << "results[" << k << "]: the emulator was mended; "
                                            << "take it off ALU_QEMU_WRONG";
            continue;
        }
        EXPECT_EQ(sh[k], k < n ? ALU_EXPECT[k] : 0) << "results[" << k << "]";
    }
}

// Compiler output with SH-4 dynamic shifts: a constant count, a count known on
// a loop's both entries, a run-time count in the delay slot of RTS, and one
// before a JMP.
const char *const SHIFTY_ASM = R"(	.text
	.global	f
	.type	f, @function
f:
	mov	#-3,r1
	shld	r1,r4
	mov	r5,r0
	rts
	shad	r6,r0
	.size	f, .-f
	.global	g
	.type	g, @function
g:
	mov	#7,r1
.L1:
	shld	r1,r4
	dt	r5
	bf	.L1
	jmp	@r2
	shld	r3,r6
	.size	g, .-g
)";

// Rewrites SHIFTY_ASM with the kit's script, discarding its stderr. The output must contain no
// SH-4 dynamic shifts. Each replaced shift leaves a marker comment: a constant for the counts
// known in advance, an out-of-line call for the run-time count. RTS's slot must end up as a nop,
// and the result must assemble for big-endian SH-2.
TEST(Sh2KitRewrite, DynamicShiftsBecomeSh2CodeThatAssembles) {
    testkit::temp_dir dir;
    ASSERT_TRUE(testkit::write_file(dir / "in.s", SHIFTY_ASM));
    int status = 0;
    const std::string kit = VELL_SOURCE_DIR "/tools/sh2kit/sh2kit.py";
    testkit::shell("python3 '" + kit + "' rewrite '" + (dir / "in.s") + "' > '" + (dir / "out.s") +
                       "' 2>/dev/null",
                   &status);
    ASSERT_EQ(status, 0);
    const std::string out = testkit::read_file(dir / "out.s");
    EXPECT_EQ(out.find("\tshld\t"), std::string::npos) << out;
    EXPECT_EQ(out.find("\tshad\t"), std::string::npos) << out;
    EXPECT_NE(out.find("! shld #-3,r4"), std::string::npos) << "constant from the same block";
    EXPECT_NE(out.find("! shld #7,r4"), std::string::npos) << "constant on both loop entries";
    EXPECT_NE(out.find("! shad r6,r0, out of line"), std::string::npos);
    EXPECT_NE(out.find("\trts\n\tnop\n"), std::string::npos) << "the slot's shift moved out";
    const std::string as = testkit::shell("sh-elf-as --isa=sh2 -big -o '" + (dir / "out.o") +
                                              "' '" + (dir / "out.s") + "' 2>&1",
                                          &status);
    EXPECT_EQ(status, 0) << as;
}

TEST(Sh2KitRewrite, ShiftOfTheRegisterAJumpReadsInItsSlotIsRefused) {
    testkit::temp_dir dir;
    std::string src = SHIFTY_ASM;
    // Changes the shifted register to r2, the one `jmp @r2` reads, inside that jump's delay slot.
    // The 10 characters replaced are exactly "shld\tr3,r6".
    src.replace(src.find("shld\tr3,r6"), 10, "shld\tr3,r2");
    ASSERT_TRUE(testkit::write_file(dir / "in.s", src));
    int status = 0;
    // The redirection order sends stderr to the captured output and then discards stdout, so `err`
    // holds only the script's diagnostics.
    const std::string err =
        testkit::shell("python3 '" VELL_SOURCE_DIR "/tools/sh2kit/sh2kit.py' rewrite '" +
                           (dir / "in.s") + "' 2>&1 >/dev/null",
                       &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(err.find("delay slot of 'jmp\t@r2'"), std::string::npos) << err;
}

} // namespace
