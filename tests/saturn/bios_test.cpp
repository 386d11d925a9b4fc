// BIOS emulation: traps reached by a processor of a real machine, with the results
// read back from its registers and memory.
#include "saturn/bios.h"

#include "app/log.h"
#include "disc/disc.h"
#include "disc/iso.h"
#include "disckit.h"
#include "saturn/backup.h"
#include "saturn/saturn.h"
#include "saturn/scu.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The tests put VBR here. The exception vectors sit at its start, and the function-table slots are
// offsets from it.
constexpr uint32_t VBR = 0x06000000;
constexpr uint32_t RETURN_TO = 0x06040000; // PR of every call: where the service returns
constexpr uint32_t STACK = 0x06080000;
constexpr uint32_t SCRATCH = 0x06050000; // guest memory the tests hand to services

// BIOS function-table slots.
enum : uint32_t {
    // Each value is a byte offset from VBR whose word holds the service's entry address. bios()
    // jumps through that word.
    SETUINT = 0x300,
    GETUINT = 0x304,
    SETSINT = 0x310,
    GETSINT = 0x314,
    CHGSYSCK = 0x320,
    TASSEM = 0x330,
    CLRSEM = 0x334,
    SETSCUIM = 0x340,
    CHGSCUIM = 0x344,
    BUP_INIT = 0x358,
};

// Lets unique_ptr free the machine with saturn_destroy instead of delete.
struct machine_deleter {
    void operator()(saturn *m) const { saturn_destroy(m); }
};

// Each test gets a fresh machine with the BIOS installed on the master. VBR and R15 are set so
// exception frames and calls land where the tests expect.
struct Bios : ::testing::Test {
    std::unique_ptr<saturn, machine_deleter> owner{saturn_create()};
    saturn *m = owner.get();
    sh2_state *s = &m->master;

    void SetUp() override {
        ASSERT_NE(nullptr, m);
        bios_install(s);
        s->vbr = VBR;
        s->r[15] = STACK;
    }
    uint32_t rd32(uint32_t a) { return sh2_rd32(s, a); }
    void wr32(uint32_t a, uint32_t v) { sh2_wr32(s, a, v); }
    uint8_t rd8(uint32_t a) { return sh2_rd8(s, a); }
    // Writes byte by byte through the processor's bus, so any mapped address and any alignment
    // works.
    void wr_bytes(uint32_t a, const void *p, size_t n) {
        for (size_t i = 0; i < n; i++) sh2_wr8(s, a + (uint32_t)i, ((const uint8_t *)p)[i]);
    }
    // Copies the terminating zero too, so a service reading a name sees where it ends.
    void wr_text(uint32_t a, const char *t) { wr_bytes(a, t, strlen(t) + 1); }

    // Calls the word at `word` as a subroutine, the way a game jumps through a table.
    uint32_t call_through(sh2_state *cpu, uint32_t word, uint32_t r4 = 0, uint32_t r5 = 0,
                          uint32_t r6 = 0, uint32_t r7 = 0) {
        // R4 to R7 carry the arguments. R0 starts at a marker, so an expected 0 result is only met
        // if the service wrote R0.
        cpu->r[4] = r4, cpu->r[5] = r5, cpu->r[6] = r6, cpu->r[7] = r7;
        cpu->r[0] = 0xDEADBEEF;
        cpu->pr = RETURN_TO;
        // PC becomes the address stored in the table word (the trap), not the address of the word
        // itself.
        cpu->pc = sh2_rd32(cpu, word);
        // A nonzero hook result means the address was handled. PC equal to PR afterwards means the
        // service returned like an rts.
        EXPECT_NE(0, hle_hook(cpu)) << std::hex << cpu->pc;
        EXPECT_EQ(RETURN_TO, cpu->pc);
        return cpu->r[0];
    }
    uint32_t bios(uint32_t slot, uint32_t r4 = 0, uint32_t r5 = 0, uint32_t r6 = 0,
                  uint32_t r7 = 0) {
        return call_through(s, VBR + slot, r4, r5, r6, r7);
    }
    // Pushes the frame an interrupt or exception leaves on the stack.
    void push_exception_frame(uint32_t pc, uint32_t sr) {
        // SR goes in first at the higher address and PC last, so PC sits at R15 and SR at R15+4.
        // Popping both brings R15 back to STACK.
        s->r[15] -= 4;
        wr32(s->r[15], sr);
        s->r[15] -= 4;
        wr32(s->r[15], pc);
    }
};

TEST_F(Bios, InstallWritesVectorsFunctionTableAndScuMask) {
    // Each of the 0x80 vectors points at 0x00030000 + 4*v, so the trap address alone tells which
    // vector was taken. For example, vector 0x45 traps at 0x00030114.
    for (uint32_t v = 0; v < 0x80; v++) ASSERT_EQ(0x00030000 + 4 * v, rd32(VBR + 4 * v)) << v;
    // Slots 0x200 to 0x3FC point at 0x00010000 plus their own offset. Two words are data instead:
    // 0x324 holds the clock mode and 0x348 holds the SCU mask copy.
    for (uint32_t a = 0x200; a < 0x400; a += 4) {
        if (a == 0x324 || a == 0x348) continue;
        ASSERT_EQ(0x00010000 + a, rd32(VBR + a)) << std::hex << a;
    }
    EXPECT_EQ(0u, rd32(0x06000324));
    EXPECT_EQ(0x0000BFFFu, rd32(0x06000348));
    EXPECT_EQ(0xBFFFu, m->scu.ims);
}

TEST_F(Bios, SetSintInstallsTheGameHandlerAndReturnsZero) {
    EXPECT_EQ(0u, bios(SETSINT, 0x40, 0x06004000));
    // Vector 0x40's word is at 4*0x40 = 0x100 past VBR.
    EXPECT_EQ(0x06004000u, rd32(0x06000100));
    EXPECT_EQ(0x06004000u, bios(GETSINT, 0x40));
    // 0x100 is beyond the vector numbers, so GETSINT answers 0 rather than reading a word.
    EXPECT_EQ(0u, bios(GETSINT, 0x100));
    // Removing it restores the trap, or the user handler's trap when there is one.
    bios(SETSINT, 0x40, 0);
    EXPECT_EQ(0x00030100u, rd32(0x06000100));
    bios(SETUINT, 0x40, 0x06004100);
    bios(SETSINT, 0x40, 0x06004000);
    bios(SETSINT, 0x40, 0);
    // While a user handler is set, the vector points at the user-interrupt trap, 0x00020000 +
    // 0x100, instead of the plain trap.
    EXPECT_EQ(0x00020100u, rd32(0x06000100));
    // Call counts are indexed by slot/4.
    EXPECT_EQ(1, m->bios.bios_call_counts[SETSINT / 4] >= 3);
}

TEST_F(Bios, SetUintPointsTheVectorAtTheUserInterruptTrap) {
    bios(SETUINT, 0x42, 0x06005000);
    // Vector 0x42's word is at VBR+0x108, and it now holds the user trap for that offset.
    EXPECT_EQ(0x00020108u, rd32(VBR + 0x108));
    EXPECT_EQ(0x06005000u, bios(GETUINT, 0x42));
    EXPECT_EQ(0u, bios(GETUINT, 0x80));
    bios(SETUINT, 0x42, 0);
    EXPECT_EQ(0x00030108u, rd32(VBR + 0x108));
    bios(SETUINT, 0x90, 0x06005000); // beyond the table: nothing
    // 4*0x90 = 0x240 falls inside the function table. The slot's own trap address still being
    // there shows the vector was ignored.
    EXPECT_EQ(0x00010240u, rd32(VBR + 0x240));
}

TEST_F(Bios, SemaphoresAreTestAndSet) {
    EXPECT_EQ(1u, bios(TASSEM, 3));
    EXPECT_EQ(0u, bios(TASSEM, 3));
    EXPECT_EQ(0u, bios(TASSEM, 0x103)); // the low 8 bits pick the semaphore: 3 again
    bios(CLRSEM, 3);
    EXPECT_EQ(1u, bios(TASSEM, 3));
}

TEST_F(Bios, ScuMaskCallsKeepTheCopyInMemory) {
    // The and-mask ~1 with or-mask 0 clears bit 0 of 0xBFFF, giving 0xBFFE, in both the register
    // and the copy.
    bios(CHGSCUIM, 0xFFFFFFFE, 0);
    EXPECT_EQ(0xBFFEu, m->scu.ims);
    EXPECT_EQ(0xBFFEu, rd32(0x06000348));
    bios(CHGSCUIM, 0xFFFFFFFF, 0xFFFF);
    // Or-ing 0xFFFF still yields 0xBFFF, so bit 14 is not set by the or-mask.
    EXPECT_EQ(0xBFFFu, m->scu.ims);
    // SETSCUIM replaces the mask outright instead of combining it.
    bios(SETSCUIM, 0x00000005);
    EXPECT_EQ(0x0005u, m->scu.ims);
    EXPECT_EQ(0x0005u, rd32(0x06000348));
}

TEST_F(Bios, ClockChangeStoresTheModeAndSetsTheLineBudget) {
    bios(CHGSYSCK, 1);
    EXPECT_EQ(1u, rd32(0x06000324));
    // Mode 1 gives 1820 cycles per line. Mode 0 gives back 1706, the value boot uses for NTSC.
    EXPECT_EQ(1820, m->cycles_per_line);
    bios(CHGSYSCK, 0);
    EXPECT_EQ(0u, rd32(0x06000324));
    EXPECT_EQ(1706, m->cycles_per_line);
}

TEST_F(Bios, UnknownCallsReturnZeroAndAreCounted) {
    EXPECT_EQ(0u, bios(0x250, 1, 2, 3, 4));
    // Slot 0x250 is counted at index 0x94 even though it has no service.
    EXPECT_EQ(1, m->bios.bios_call_counts[0x250 / 4]);
    // Beyond the function table: answered, not counted.
    s->pr = RETURN_TO, s->pc = 0x00010500, s->r[0] = 7;
    EXPECT_NE(0, hle_hook(s));
    EXPECT_EQ(0u, s->r[0]);
    EXPECT_EQ(RETURN_TO, s->pc);
    // Anywhere else in the ROM.
    s->pr = RETURN_TO, s->pc = 0x20001234, s->r[0] = 7;
    EXPECT_NE(0, hle_hook(s));
    EXPECT_EQ(0u, s->r[0]);
    EXPECT_EQ(RETURN_TO, s->pc);
    // Only the call at 0x20001234 counts as a ROM call. The one at 0x00010500 does not.
    EXPECT_EQ(1, m->bios.rom_call_count);
}

TEST_F(Bios, EveryServiceCostsTwentyCycles) {
    // cycles is the remaining budget and total_cycles the running total. A service takes 20 from
    // the first and adds 20 to the second.
    s->cycles = 100;
    uint64_t total = s->total_cycles;
    bios(GETUINT, 1);
    EXPECT_EQ(80, s->cycles);
    EXPECT_EQ(total + 20, s->total_cycles);
}

TEST_F(Bios, GameReturningToTheBiosStopsTheMaster) {
    // 0x00010000 is the PR that boot leaves for the game, so reaching it means the game's entry
    // code returned.
    s->pc = 0x00010000;
    EXPECT_NE(0, hle_hook(s));
    EXPECT_NE(0, s->sleeping);
}

TEST_F(Bios, IdleSlaveIsParkedWhereItStands) {
    sh2_state *sl = &m->slave;
    sl->pc = 0x000103F0;
    EXPECT_NE(0, hle_hook(sl));
    EXPECT_NE(0, sl->sleeping);
    // The slave is put to sleep without moving PC.
    EXPECT_EQ(0x000103F0u, sl->pc);
}

TEST_F(Bios, ExceptionWithoutHandlerStopsTheProcessor) {
    push_exception_frame(0x06004010, 0xF0);
    // Vector 4's word still holds its trap, 0x00030000 + 4*4.
    s->pc = rd32(VBR + 4 * 4); // illegal instruction
    EXPECT_EQ(0x00030010u, s->pc);
    EXPECT_NE(0, hle_hook(s));
    EXPECT_NE(0, s->sleeping);
    // Miss counts are indexed by vector number.
    EXPECT_EQ(1, m->bios.vector_miss_counts[4]);
}

TEST_F(Bios, InterruptWithoutHandlerIsDismissed) {
    push_exception_frame(0x06004010, 0x301); // M, Q and T set
    s->sr = 0xF0;
    s->pc = 0x00030000 + 4 * 0x45;
    // Dismissing pops the frame: PC and SR come from it, and R15 returns to STACK.
    EXPECT_NE(0, hle_hook(s));
    EXPECT_EQ(0, s->sleeping);
    EXPECT_EQ(0x06004010u, s->pc);
    EXPECT_EQ(0x301u, s->sr);
    EXPECT_EQ(STACK, s->r[15]);
    EXPECT_EQ(1, m->bios.vector_miss_counts[0x45]);
}

// A user handler entered by an SCU interrupt runs as a subroutine; on its return the
// interrupted code gets back R0-R7, MACH, MACL, PR and SR.
TEST_F(Bios, UserHandlerOfHblankRunsAndTheInterruptedCodeResumes) {
    // Interrupted code: a loop at 0x06004000. Handler at 0x06005000: stores its PR at
    // @r10, clobbers R0-R7, MACH, MACL and T, and returns.
    const uint16_t loop[] = {0xAFFE, 0x0009}; // bra $; nop
    const uint16_t handler[] = {0x092A, 0x2A92, 0xE0FF, 0xE1FF, 0xE2FF, 0xE3FF, 0xE4FF,
                                0xE5FF, 0xE6FF, 0xE7FF, 0x0028, 0x0018, 0x000B, 0x0009};
    auto put = [&](uint32_t a, const uint16_t *w, size_t n) {
        for (size_t i = 0; i < n; i++) sh2_wr16(s, a + 2 * (uint32_t)i, w[i]);
    };
    put(0x06004000, loop, 2);
    put(0x06005000, handler, std::size(handler));
    bios(SETUINT, 0x42, 0x06005000);
    // Clearing only the HBLANK-IN bit unmasks that interrupt alone.
    bios(CHGSCUIM, ~(1u << SCU_HBLANK_IN), 0);

    for (int i = 0; i < 8; i++) s->r[i] = 0x1000 + i;
    s->r[10] = SCRATCH;
    s->mach = 0x1111, s->macl = 0x2222, s->pr = 0x06007770;
    // Interrupt mask 0 lets the SCU interrupt be accepted.
    s->sr = 0x000; // mask 0, T clear
    s->pc = 0x06004000;
    scu_raise(m, SCU_HBLANK_IN);
    // Delivery goes through the vector word that SETUINT rewrote, so PC reaches the user trap
    // 0x00020108 rather than the handler.
    scu_deliver(m);
    ASSERT_EQ(0x00020108u, s->pc);
    s->cycles = 200;
    // The 200-cycle budget lets the trap enter the handler, the handler return, and the loop
    // resume.
    rt_run(s);

    // The handler saw PR = 0x00021108, the return trap for offset 0x108. Returning there is what
    // restores the saved registers.
    EXPECT_EQ(0x00021108u, rd32(SCRATCH)) << "PR while the handler ran";
    for (int i = 0; i < 8; i++) EXPECT_EQ(0x1000u + i, s->r[i]) << "R" << i;
    EXPECT_EQ(0x1111u, s->mach);
    EXPECT_EQ(0x2222u, s->macl);
    EXPECT_EQ(0x06007770u, s->pr);
    EXPECT_EQ(0x000u, s->sr);
    // The loop is two instructions, so the run may stop on either one.
    EXPECT_TRUE(s->pc == 0x06004000 || s->pc == 0x06004002) << std::hex << s->pc;
    // Depth back at 0 shows the one level that was entered has been unwound.
    EXPECT_EQ(0, m->bios.uint_depth[0]);
}

TEST_F(Bios, UserInterruptsNestSixteenDeepAndNoFurther) {
    bios(SETUINT, 0x42, 0x06005000);
    for (int level = 0; level < 17; level++) {
        // Each level pushes its own return PC and an SR mask of 0x10*(level % 16), and sets
        // distinct R0 to R7 and PR, so unwinding can be checked level by level.
        push_exception_frame(0x06004000 + 2 * level, 0x10 * (level % 16));
        for (int i = 0; i < 8; i++) s->r[i] = 0x100 * level + i;
        s->pr = 0x06006000 + level;
        s->pc = 0x00020108;
        ASSERT_NE(0, hle_hook(s));
        if (level < 16) {
            EXPECT_EQ(0x06005000u, s->pc);
            EXPECT_EQ(level + 1, m->bios.uint_depth[0]);
        }
    }
    // The 17th was dismissed: back to its interrupted code, depth unchanged.
    EXPECT_EQ(0x06004000u + 2 * 16, s->pc);
    EXPECT_EQ(16, m->bios.uint_depth[0]);
    // Unwinding restores each level's registers in turn.
    for (int level = 15; level >= 0; level--) {
        // Each return through 0x00021108 pops the most recent level, last in first out. PC, SR, PR
        // and R0 to R7 (sampled through R3) come back as they were at that entry.
        s->pc = 0x00021108;
        ASSERT_NE(0, hle_hook(s));
        EXPECT_EQ(0x06004000u + 2 * level, s->pc);
        EXPECT_EQ(0x10u * level, s->sr);
        EXPECT_EQ(0x100u * level + 3, s->r[3]);
        EXPECT_EQ(0x06006000u + level, s->pr);
    }
    // All sixteen frames popped leave R15 at STACK.
    EXPECT_EQ(STACK, s->r[15]);
    // One return too many stops the processor.
    s->pc = 0x00021108;
    EXPECT_NE(0, hle_hook(s));
    EXPECT_NE(0, s->sleeping);
}

// ---- Backup library ----------------------------------------------------------------

struct BiosBackup : Bios {
    // Guest buffers for the library table, configuration, directory record, save data, read
    // buffer, directory list and output. They are spaced so that none overlaps at the sizes these
    // tests use.
    static constexpr uint32_t TABLE = 0x06010000, CONFIG = 0x06010100;
    static constexpr uint32_t DIR = 0x06011000, DATA = 0x06012000, BUF = 0x06014000;
    static constexpr uint32_t LIST = 0x06016000, OUT = 0x06017000;

    void SetUp() override {
        Bios::SetUp();
        // The configuration is preset to all ones, so the zeros expected later show that init
        // wrote them.
        wr32(CONFIG, 0xFFFFFFFF);
        // The table address goes in R4 and the configuration in R6, the same shape the device
        // program uses.
        bios(BUP_INIT, TABLE, 0, CONFIG);
    }
    uint32_t bup(int f, uint32_t r4 = 0, uint32_t r5 = 0, uint32_t r6 = 0, uint32_t r7 = 0) {
        // Entry f's address word is at TABLE + 4*f.
        return call_through(s, TABLE + 4 * f, r4, r5, r6, r7);
    }
    // A directory record as the game writes it.
    void put_dir(const char *name, const char *comment, uint8_t lang, uint32_t date,
                 uint32_t size) {
        // The 0x20-byte record is cleared first so short names and comments are zero padded. Name
        // is at 0, comment at 0x0C, language at 0x17, date at 0x18 and size at 0x1C.
        for (uint32_t i = 0; i < 0x20; i++) sh2_wr8(s, DIR + i, 0);
        wr_bytes(DIR, name, strlen(name));
        wr_bytes(DIR + 0x0C, comment, strlen(comment));
        sh2_wr8(s, DIR + 0x17, lang);
        wr32(DIR + 0x18, date);
        wr32(DIR + 0x1C, size);
    }
    uint32_t save(const char *name, uint32_t size, uint8_t fill, bool no_overwrite = false) {
        // Byte i is fill+i, so fill 7 gives 7, 8, 9 and so on, and reads are checked against it
        // byte by byte.
        for (uint32_t i = 0; i < size; i++) sh2_wr8(s, DATA + i, (uint8_t)(fill + i));
        put_dir(name, "COMMENT", 1, 1440, size);
        return bup(4, 0, DIR, DATA, no_overwrite ? 1 : 0);
    }
};

TEST_F(BiosBackup, InitWritesTheLibraryTableAndTheConfiguration) {
    // Library entry f traps at 0x00010800 + 4*f.
    for (uint32_t f = 0; f < 16; f++) EXPECT_EQ(0x00010800 + 4 * f, rd32(TABLE + 4 * f));
    EXPECT_EQ(TABLE, rd32(0x06000354));
    const uint16_t want[6] = {1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(want[i], sh2_rd16(s, CONFIG + 2 * i)) << i;
}

TEST_F(BiosBackup, StatusReportsSizesAndFreeBlocks) {
    EXPECT_EQ(0u, bup(3, 0, 100, OUT));
    // The device has 0x8000 bytes in 510 blocks of 0x40, so 510*64 bytes are free. The last word
    // is 510/3 = 170, the number of 100-byte saves that fit when each takes three blocks.
    const uint32_t want[6] = {0x8000, 0x1FE, 0x40, 510 * 64, 510, 510 / 3};
    for (int i = 0; i < 6; i++) EXPECT_EQ(want[i], rd32(OUT + 4 * i)) << i;
    bup(3, 0, 0, OUT);
    // A requested size of 0 gives 0 in the last word.
    EXPECT_EQ(0u, rd32(OUT + 20));
}

TEST_F(BiosBackup, WriteReadVerifyAndDeleteASave) {
    EXPECT_EQ(0u, save("KRAV_DATA01", 300, 7));
    EXPECT_TRUE(m->backup_dirty);
    // Writing an existing name with no_overwrite returns 6. The read below still finds the fill-7
    // bytes, so the save was left unchanged.
    EXPECT_EQ(6u, save("KRAV_DATA01", 10, 9, true));
    wr_text(OUT, "KRAV_DATA01");
    EXPECT_EQ(0u, bup(5, 0, OUT, BUF));
    for (uint32_t i = 0; i < 300; i++) ASSERT_EQ((uint8_t)(7 + i), rd8(BUF + i)) << i;
    EXPECT_EQ(0u, bup(8, 0, OUT, BUF));
    sh2_wr8(s, BUF + 299, 0);
    EXPECT_EQ(7u, bup(8, 0, OUT, BUF));
    // The flag is cleared so that the delete has to set it again.
    m->backup_dirty = false;
    EXPECT_EQ(0u, bup(6, 0, OUT));
    EXPECT_TRUE(m->backup_dirty);
    EXPECT_EQ(5u, bup(5, 0, OUT, BUF));
    // Reading or deleting a save that is gone both return 5.
    EXPECT_EQ(5u, bup(6, 0, OUT));
    // After the delete, all 510 blocks are free again.
    EXPECT_EQ(510, bup_free_blocks(m->backup_ram));
}

TEST_F(BiosBackup, OversizedWriteAndOtherDevicesAreRefused) {
    put_dir("BIG", "", 0, 0, 0x8001);
    // A size of 0x8001 is one byte more than the 0x8000 the status reports, so the write returns
    // 4.
    EXPECT_EQ(4u, bup(4, 0, DIR, DATA, 0));
    // Entries 1 to 8 all answer 1 for device 1.
    for (int f = 1; f <= 8; f++) EXPECT_EQ(1u, bup(f, 1, DIR, DATA, 0)) << f;
    EXPECT_EQ(0u, bup(11, 0));
    EXPECT_EQ(0u, bup(0, 0));
}

TEST_F(BiosBackup, DirectoryWritesAtMostTheTableSize) {
    save("KRAV_A", 10, 1);
    save("KRAV_B", 100, 2);
    save("KRAV_C", 1000, 3);
    save("OTHER", 10, 4);
    wr_text(OUT, "KRAV");
    for (uint32_t i = 0; i < 4 * 36; i++) sh2_wr8(s, LIST + i, 0xEE);
    // Four saves exist, three match "KRAV", and there is room for 2. The call returns -3 and fills
    // only the first two 36-byte entries.
    EXPECT_EQ((uint32_t)-3, bup(7, 0, OUT, 2, LIST));
    char name[12];
    for (int i = 0; i < 12; i++) name[i] = (char)rd8(LIST + i);
    EXPECT_EQ(0, memcmp(name, "KRAV_A\0\0\0\0\0\0", 12));
    char comment[11];
    for (int i = 0; i < 11; i++) comment[i] = (char)rd8(LIST + 12 + i);
    EXPECT_EQ(0, memcmp(comment, "COMMENT\0\0\0\0", 11));
    EXPECT_EQ(1, rd8(LIST + 23));
    EXPECT_EQ(1440u, rd32(LIST + 24));
    EXPECT_EQ(10u, rd32(LIST + 28));
    // The halfword at +32 is the block count: 1 for the 10-byte save and 3 for the 100-byte one.
    EXPECT_EQ(1, sh2_rd16(s, LIST + 32));
    EXPECT_EQ(100u, rd32(LIST + 36 + 28));
    EXPECT_EQ(3, sh2_rd16(s, LIST + 36 + 32));
    // Byte 72 is where a third entry would begin.
    EXPECT_EQ(0xEEu, rd8(LIST + 72)) << "a third entry was written";
    EXPECT_EQ(3u, bup(7, 0, OUT, 0, LIST));
    // R5 = 0 passes no prefix, so all four saves count.
    EXPECT_EQ(4u, bup(7, 0, 0, 10, LIST)); // null prefix: every save
}

TEST_F(BiosBackup, DatesDecodeToSixBytesAndEncodeBack) {
    // Date 0 decodes to year 0, month 1, day 1, 00:00, weekday 2. Byte 0 counts years, with 17
    // meaning 1997 below.
    EXPECT_EQ(0u, bup(9, 0, OUT));
    const uint8_t want[6] = {0, 1, 1, 0, 0, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(want[i], rd8(OUT + i)) << i;
    const uint8_t date[6] = {17, 3, 4, 5, 6, 0}; // 1997-03-04 05:06
    wr_bytes(OUT, date, 6);
    EXPECT_EQ(bup_date_encode(1997, 3, 4, 5, 6), bup(10, OUT));
    // Decoding into OUT+8 keeps the input bytes at OUT for the comparison.
    bup(9, bup_date_encode(1997, 3, 4, 5, 6), OUT + 8);
    for (int i = 0; i < 5; i++) EXPECT_EQ(date[i], rd8(OUT + 8 + i)) << i;
    EXPECT_EQ(2, rd8(OUT + 13)); // a Tuesday
}

// ---- Boot program path -------------------------------------------------------------

struct BiosBoot : Bios {
    testkit::temp_dir dir;
    std::unique_ptr<disc> d{new disc()};
    iso table{};
    bool opened = false;

    // Writes each file under root, builds a disc image, opens it and its ISO table, and points the
    // machine at that table.
    void make(const std::vector<std::pair<std::string, std::string>> &files) {
        for (auto &f : files) {
            std::string p = dir / ("root/" + f.first);
            testkit::make_dirs(p.substr(0, p.rfind('/')));
            ASSERT_TRUE(testkit::write_file(p, f.second));
        }
        disckit::spec sp;
        sp.root = dir / "root";
        disckit::result r;
        std::string err;
        ASSERT_TRUE(disckit::make_disc(sp, dir / "disc", &r, &err)) << err;
        char msg[256];
        // An ASSERT here only leaves make(), so `opened` stays false and TearDown skips the
        // closes.
        ASSERT_TRUE(disc_open(d.get(), r.cue.c_str(), msg, sizeof msg)) << msg;
        ASSERT_TRUE(iso_open(&table, d.get(), 0, msg, sizeof msg)) << msg;
        opened = true;
        m->iso = &table;
    }
    void TearDown() override {
        if (opened) {
            // Closes in the reverse order of opening.
            iso_close(&table);
            disc_close(d.get());
        }
    }
    // Writes a header at 0x06002000: a 16-byte signature, area letters at +0x40 padded with spaces
    // to 16, the load address at +0xF0 and the size at +0xF4.
    void put_ip(uint32_t load, uint32_t size, const char *areas) {
        wr_bytes(0x06002000, "SEGA SEGASATURN ", 16);
        for (int i = 0; i < 16; i++) sh2_wr8(s, 0x06002040 + i, ' ');
        wr_bytes(0x06002040, areas, strlen(areas));
        wr32(0x060020F0, load);
        wr32(0x060020F4, size);
    }
};

TEST_F(BiosBoot, LoadsTheFirstRootFileAndEntersTheApplicationCode) {
    make({{"0.BIN", "first file bytes"}, {"1.BIN", "second"}});
    put_ip(0x06004000, 0, "JTUE");
    s->pc = 0x06002100;
    ASSERT_NE(0, hle_hook(s));
    // The entry point moves 0x20 per area letter. "JTUE" has four, giving 0x06002E00 + 0x80.
    EXPECT_EQ(0x06002E00u + 32 * 4, s->pc);
    // A header size of 0 loads the whole first file.
    for (int i = 0; i < 16; i++) EXPECT_EQ((uint8_t) "first file bytes"[i], rd8(0x06004000 + i));
}

TEST_F(BiosBoot, HeaderSizeCutsTheFileAndTheBootFlagPicksAnother) {
    make({{"A.BIN", "aaaaaaaa"}, {"B.BIN", "bbbbbbbb"}, {"DIR/X.BIN", "xxxxxxxx"}});
    // A size of 3 limits the copy to 3 bytes, which bytes 2 and 3 below check.
    put_ip(0x06004000, 3, "U");
    // The root's recorded entries: ".", "..", then A.BIN, B.BIN, DIR in name order.
    const iso_file *b = iso_find(&table, "/B.BIN");
    ASSERT_NE(nullptr, b);
    sh2_wr8(s, 0x06000CCC, 1);
    // The flag byte at 0x06000CCC asks for the file whose id is at 0x06000CCE. The id is the
    // entry's dir_index plus 2.
    sh2_wr16(s, 0x06000CCE, (uint16_t)(b->dir_index + 2));
    s->pc = 0x26002100; // cache-through view of the same address
    ASSERT_NE(0, hle_hook(s));
    // One area letter gives 0x06002E00 + 0x20.
    EXPECT_EQ(0x06002E20u, s->pc);
    EXPECT_EQ('b', rd8(0x06004000));
    EXPECT_EQ('b', rd8(0x06004002));
    EXPECT_EQ(0, rd8(0x06004003));
    // An id naming a folder loads the first file inside it.
    const iso_file *folder = iso_find(&table, "/DIR");
    ASSERT_NE(nullptr, folder);
    sh2_wr16(s, 0x06000CCE, (uint16_t)(folder->dir_index + 2));
    s->pc = 0x06002100;
    ASSERT_NE(0, hle_hook(s));
    EXPECT_EQ('x', rd8(0x06004000));
    // Ids below 2 name nothing.
    sh2_wr16(s, 0x06000CCE, 1);
    s->pc = 0x06002100;
    // A 0 from hle_hook means the boot was not handled.
    EXPECT_EQ(0, hle_hook(s));
}

TEST_F(BiosBoot, NotHandledWithoutHeaderOrDiscOrOnTheSlave) {
    put_ip(0x06004000, 0, "J");
    s->pc = 0x06002100;
    EXPECT_EQ(0, hle_hook(s)) << "no file table";
    make({{"0.BIN", "zz"}});
    sh2_state *sl = &m->slave;
    sl->pc = 0x06002100;
    EXPECT_EQ(0, hle_hook(sl));
    // Breaking the signature's first byte is enough to refuse the header.
    sh2_wr8(s, 0x06002000, 'X');
    s->pc = 0x06002100;
    EXPECT_EQ(0, hle_hook(s));
}

} // namespace

// ---- What the emulation writes to the log ------------------------------------------

namespace {

struct BiosLog : Bios {
    testkit::temp_dir logs;
    void SetUp() override {
        Bios::SetUp();
        // The log goes into this test's directory as vell.log, which text() reads back.
        ASSERT_TRUE(log_open(logs.path.c_str()));
        // Debug level is needed for the TASSEM and CLRSEM lines. Echo is off so nothing goes to
        // the console.
        log_set_level(LOG_DEBUG);
        log_set_echo(false);
    }
    void TearDown() override {
        log_close();
        // Puts the level back so later tests start at info.
        log_set_level(LOG_INFO);
    }
    std::string text() { return testkit::read_file(logs / "vell.log"); }
    int count(const std::string &needle) {
        std::string t = text();
        int n = 0;
        // Searching again from at+1 counts every occurrence, overlapping ones included.
        for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) n++;
        return n;
    }
};

TEST_F(BiosLog, ServicesNameThemselvesAndUnknownThingsAreLoggedOnce) {
    s->pc = 0;
    bios(SETSINT, 0x40, 0x06004000);
    bios(TASSEM, 3);
    bios(CLRSEM, 3);
    // Repeating the unknown call and the ROM call checks that each warning appears only once.
    bios(0x250, 1, 2, 3, 4);
    bios(0x250, 1, 2, 3, 4);
    s->pr = RETURN_TO, s->pc = 0x00001234;
    hle_hook(s);
    s->pr = RETURN_TO, s->pc = 0x00001234;
    hle_hook(s);
    push_exception_frame(0x06004010, 0xF0);
    s->pc = 0x00030010;
    hle_hook(s);
    // The exception put the master to sleep. It is woken so the game-return path can run.
    s->sleeping = 0;
    s->pc = 0x00010000;
    hle_hook(s);
    log_close();
    struct {
        const char *line;
        int times;
    } cases[] = {
        {"[info ] bios     SETSINT(00000040, 06004000) first called from 06040000", 1},
        {"[info ] bios     SETSINT vector 40 handler 06004000 (master, pc 00010310)", 1},
        {"[debug] bios     TASSEM(3) -> 1 by master from 06040000", 1},
        {"[debug] bios     CLRSEM(3) by master from 06040000", 1},
        {"[warn ] bios     unknown BIOS call 06000250 (r4=00000001 r5=00000002 r6=00000003 "
         "r7=00000004) from 06040000",
         1},
        {"[warn ] bios     call into BIOS ROM at 00001234 from 06040000: returning 0", 1},
        {"[warn ] bios     exception vector 0x04 with no handler (master)", 1},
        {"[error] bios     CPU exception 4, stopping the master (return pc 06004010)", 1},
        {"[warn ] bios     game returned to the BIOS", 1},
    };
    // Each line must appear exactly `times` times. On a mismatch the whole log is printed.
    for (auto &c : cases) EXPECT_EQ(c.times, count(c.line)) << c.line << "\n" << text();
}

} // namespace
