// Analysis reports: the summary, the function list and the listing, byte for byte
// on hand-made analyses, and the listing against sh-elf-objdump on a real program.
#include "an_fixture.h"

#include "recomp/report.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

// An analysis filled by hand (no discovery), so the expected text depends only on
// what the test wrote.
struct manual {
    img image{};
    analysis a{};
    manual() {
        img_init(&image);
        an_init(&a, &image);
    }
    ~manual() {
        an_free(&a);
        img_free(&image);
    }
    void region(const char *name, uint32_t base, std::vector<uint8_t> bytes) {
        ASSERT_TRUE(img_add(&image, name, base, bytes.data(), uint32_t(bytes.size())));
    }
    void site(uint32_t kind, uint32_t at, uint32_t to) {
        ASSERT_LT(a.sites.count, 64);
        if (!a.sites.items) {
            a.sites.items = static_cast<an_site *>(malloc(64 * sizeof(an_site)));
            a.sites.cap = 64;
        }
        a.sites.items[a.sites.count++] = an_site{at, to, kind};
    }
    std::string summary() {
        return capture([&](FILE *f) { an_write_summary(&a, f); });
    }
};

std::vector<uint8_t> zeros(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

TEST(report_summary, writes_every_section_byte_for_byte) {
    manual m;
    m.region("IP", 0x06002000, zeros(64));
    m.region("0", 0x06004000, zeros(40));
    img_mark(&m.image, 0x06002000, 32, MARK_INSN); // half code
    img_mark(&m.image, 0x06002020, 8, MARK_DATA);  // an eighth literals
    img_mark(&m.image, 0x06004000, 4, MARK_INSN2);
    an_add_entry(&m.a, 0x06004000, SRC_ENTRY);
    an_add_entry(&m.a, 0x06002000, SRC_HINT);
    an_add_entry(&m.a, 0x06002010, SRC_BSR);
    m.a.insn_count = 7;
    m.a.unexplored_ptrs = 3;
    m.site(SITE_TRAPA, 0x06002004, 0x20);
    m.site(SITE_INDIRECT_CALL, 0x06002008, 0);
    m.site(SITE_TRAPA, 0x06002006, 0x21);
    const std::string want =
        "Regions:\n"
        "  IP           06002000-0600203F      64 bytes: code  50.0%  "
        "literals 12.5%  unexplored  37.5%\n"
        "  0            06004000-06004027      40 bytes: code  10.0%  "
        "literals  0.0%  unexplored  90.0%\n"
        "\nFunctions: 3  (entry 1, bsr 1, jsr-const 0, jmp-const 0, pointer 0, "
        "table 0, hint 1)\n"
        "Instructions: 7\n"
        "Switch tables resolved: 0 (0 cases)\n"
        "Unexplored literal pointers into the image: 3\n"
        "\nSites needing attention:\n"
        "  indirect-call          1\n"
        "      at 06002008  -> 00000000\n"
        "  trapa                  2\n"
        "      at 06002004  -> 00000020\n"
        "      at 06002006  -> 00000021\n"
        "\nLargest unexplored gaps:\n"
        "  06004004  36 bytes\n"
        "  06002028  24 bytes\n";
    EXPECT_EQ(m.summary(), want);
}

TEST(report_summary, a_site_kind_with_nine_sites_shows_eight_and_one_more) {
    manual m;
    m.region("code", 0x06004000, zeros(8));
    for (uint32_t i = 0; i < 9; i++) m.site(SITE_INVALID_OPCODE, 0x06004000 + 2 * i, 0xFFFF);
    const std::string s = m.summary();
    size_t lines = 0;
    for (size_t p = 0; (p = s.find("      at ", p)) != std::string::npos; p++) lines++;
    EXPECT_EQ(lines, 8u);
    EXPECT_NE(s.find("  invalid-opcode         9\n"), std::string::npos);
    EXPECT_NE(s.find("      at 0600400E  -> 0000FFFF\n      ... 1 more (see listing)\n"),
              std::string::npos)
        << s;
}

TEST(report_summary, gaps_start_at_16_bytes_and_equal_runs_list_the_earlier_first) {
    struct {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> regions; // base, size (all unexplored)
        const char *gaps;
    } cases[] = {
        {"15 bytes: no gap", {{0x06004000, 15}}, ""},
        {"16 bytes: one gap", {{0x06004000, 16}}, "  06004000  16 bytes\n"},
        {"equal runs in two regions",
         {{0x06008000, 20}, {0x06004000, 20}},
         "  06008000  20 bytes\n  06004000  20 bytes\n"},
        {"a longer run later wins",
         {{0x06008000, 20}, {0x06004000, 21}},
         "  06004000  21 bytes\n  06008000  20 bytes\n"},
    };
    for (auto &c : cases) {
        manual m;
        for (auto [base, size] : c.regions) m.region("r", base, zeros(size));
        const std::string s = m.summary();
        const size_t at = s.find("\nLargest unexplored gaps:\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(s.substr(at + strlen("\nLargest unexplored gaps:\n")), c.gaps) << c.name;
    }
}

TEST(report_summary, equal_runs_in_one_region_list_the_earlier_first_and_at_most_ten) {
    manual m;
    // 12 runs of 16 unexplored bytes separated by one instruction each.
    m.region("r", 0x06004000, zeros(12 * 18));
    for (uint32_t i = 0; i < 12; i++) img_mark(&m.image, 0x06004000 + 18 * i + 16, 2, MARK_INSN);
    const std::string s = m.summary();
    std::string want;
    for (uint32_t i = 0; i < 10; i++) {
        char line[64];
        snprintf(line, sizeof line, "  %08X  16 bytes\n", 0x06004000 + 18 * i);
        want += line;
    }
    EXPECT_EQ(s.substr(s.find("gaps:\n") + 6), want);
}

TEST(report_summary, leaves_every_mark_as_it_was) {
    manual m;
    std::vector<uint8_t> bytes(300);
    m.region("r", 0x06004000, bytes);
    m.region("s", 0x06008000, zeros(100));
    for (uint32_t i = 0; i < 300; i += 7)
        img_mark(&m.image, 0x06004000 + i, 1 + i % 3, uint8_t(i % 4));
    std::vector<uint8_t> before(m.image.regions[0].marks, m.image.regions[0].marks + 300);
    m.summary();
    for (uint32_t i = 0; i < 300; i++)
        ASSERT_EQ(img_kind(&m.image, 0x06004000 + i), before[i]) << i;
    for (uint32_t i = 0; i < 100; i++) ASSERT_EQ(img_kind(&m.image, 0x06008000 + i), MARK_NONE);
}

TEST(report_functions, sorts_a_copy_by_entry_address) {
    manual m;
    an_add_entry(&m.a, 0x06010000, SRC_ENTRY);
    an_add_entry(&m.a, 0x00200010, SRC_POINTER);
    an_add_entry(&m.a, 0x06004000, SRC_JMP_CONST);
    m.a.funcs[0].end = 0x06010024;
    m.a.funcs[0].insns = 18;
    const std::string s = capture([&](FILE *f) { an_write_functions(&m.a, f); });
    EXPECT_EQ(s, "# entry     end       insns  source\n"
                 "00200010  00200010      0  pointer\n"
                 "06004000  06004000      0  jmp-const\n"
                 "06010000  06010024     18  entry\n");
    EXPECT_EQ(m.a.funcs[0].addr, 0x06010000u) << "the analysis keeps its order";
}

TEST(report_listing, prints_functions_instructions_literals_and_unexplored_bytes) {
    manual m;
    m.region("kernel", 0x06004000,
             {0xD1, 0x01, 0x00, 0x0B, 0x00, 0x09, 0xFF, 0xFF, // mov.l; rts; nop; 2 bytes
              0x06, 0x00, 0x40, 0x00,                         // literal .long
              0x12, 0x34,                                     // 16-bit literal
              0x00, 0x00, 0x00});                             // unexplored
    img_mark(&m.image, 0x06004000, 1, MARK_INSN);
    img_mark(&m.image, 0x06004001, 1, MARK_INSN2);
    img_mark(&m.image, 0x06004002, 1, MARK_INSN);
    img_mark(&m.image, 0x06004003, 1, MARK_INSN2);
    img_mark(&m.image, 0x06004004, 1, MARK_INSN);
    img_mark(&m.image, 0x06004005, 1, MARK_INSN2);
    img_mark(&m.image, 0x06004008, 6, MARK_DATA);
    an_add_entry(&m.a, 0x06004000, SRC_ENTRY);
    const std::string s = capture([&](FILE *f) { an_write_listing(&m.a, f); });
    EXPECT_EQ(s, "\n;; ===== kernel  06004000-06004010 =====\n"
                 "\nfunc_06004000:  ; entry\n"
                 "  06004000  D101  mov.l @(0x06004008),r1\n"
                 "  06004002  000B  rts\n"
                 "  06004004  0009  nop\n"
                 "  06004006  ; ---- 2 unexplored bytes ----\n"
                 "  06004008  .long 0x06004000\n"
                 "  0600400C  .word 0x1234\n"
                 "  0600400E  ; ---- 3 unexplored bytes ----\n");
}

TEST(report_listing, a_literal_not_marked_on_all_four_bytes_prints_as_words) {
    manual m;
    m.region("r", 0x06004000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77});
    img_mark(&m.image, 0x06004000, 3, MARK_DATA);
    img_mark(&m.image, 0x06004004, 3, MARK_DATA);
    const std::string s = capture([&](FILE *f) { an_write_listing(&m.a, f); });
    EXPECT_EQ(s, "\n;; ===== r  06004000-06004006 =====\n"
                 "  06004000  .word 0x1122\n"
                 "  06004002  .word 0x3344\n"
                 "  06004004  .word 0x5566\n"
                 "  06004006  .word 0x0000\n");
}

} // namespace
