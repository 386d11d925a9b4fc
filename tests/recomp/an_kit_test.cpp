// Code discovery on compiled C: the discovery test program (switches lowered to
// jump tables, calls through pointers and tables of them, tail calls, functions
// reached only through data) and the SH-2 kit's C programs. Independent oracles:
// the symbol table (every function found), the assembler's own listing of each
// program (no literal marked as code, no instruction marked as data), and
// sh-elf-objdump (the listing's instructions are objdump's).
#include "an_fixture.h"

#include "recomp/report.h"
#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct program {
    std::string dir, name;
};

// What the assembler made of each byte of the program's own .text.
enum : uint8_t { AS_INSN = 1, AS_INSN2 = 2, AS_DATA = 3 };

struct as_view {
    uint32_t text_base = 0, text_size = 0;
    std::map<uint32_t, uint8_t> bytes; // address -> AS_*; alignment padding is absent
    std::string why;                   // empty when it was read
};

// One line of an assembler listing: "  LINE OFFS HEXBYTES<tab>source", where lines
// that emit nothing have no offset and bytes.
struct listing_row {
    uint32_t offset = 0, bytes = 0;
    std::string src; // without leading blanks
};

bool parse_listing_row(const std::string &line, listing_row *r) {
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || !isdigit(static_cast<unsigned char>(line[i]))) return false;
    while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) i++;
    if (i + 6 < line.size() && line[i] == ' ' && line[i + 5] == ' ' &&
        isxdigit(static_cast<unsigned char>(line[i + 1]))) {
        r->offset = uint32_t(strtoul(line.substr(i + 1, 4).c_str(), nullptr, 16));
        size_t h = i + 6;
        while (h < line.size() && isxdigit(static_cast<unsigned char>(line[h]))) h++;
        r->bytes = uint32_t(h - (i + 6)) / 2;
        i = h;
    }
    const size_t src = line.find_first_not_of(" \t", i);
    r->src = src == std::string::npos ? "" : line.substr(src);
    return true;
}

// The object "03_NAME.o" of the program's C file: its .text address from the
// link map, and the listing of its assembly from sh-elf-as.
as_view assembler_view(const program &p) {
    as_view v;
    const std::string work = p.dir + "/" + p.name + ".work";
    const std::string stem = "03_" + p.name;
    std::istringstream map(testkit::read_file(work + "/link.map"));
    std::string line;
    while (std::getline(map, line)) {
        unsigned long base, size;
        char obj[1024];
        if (sscanf(line.c_str(), " .text 0x%lx 0x%lx %1023s", &base, &size, obj) == 3 &&
            std::string(obj).find("/" + stem + ".o") != std::string::npos) {
            v.text_base = uint32_t(base);
            v.text_size = uint32_t(size);
        }
    }
    if (!v.text_size) {
        v.why = "no .text of " + stem + " in the link map";
        return v;
    }
    testkit::temp_dir t;
    int status = 0;
    std::string out = testkit::shell("sh-elf-as --isa=sh2 -big -I '" + std::string(AN_KIT_DIR) +
                                         "/include' -al='" + t / "l.txt" + "' -o '" + t / "x.o" +
                                         "' '" + work + "/" + stem + ".s' 2>&1",
                                     &status);
    if (status != 0) {
        v.why = "sh-elf-as: " + out;
        return v;
    }
    std::istringstream listing(testkit::read_file(t / "l.txt"));
    bool in_text = true;
    while (std::getline(listing, line)) {
        listing_row r;
        if (!parse_listing_row(line, &r)) continue;
        // A section change (the line may carry the padding that ends the previous one).
        if (r.src.rfind(".text", 0) == 0 || r.src.rfind(".data", 0) == 0 ||
            r.src.rfind(".bss", 0) == 0 || r.src.rfind(".section", 0) == 0) {
            const bool named_text =
                r.src.rfind(".section", 0) == 0 &&
                r.src.find_first_not_of(" \t", 8) != std::string::npos &&
                r.src.compare(r.src.find_first_not_of(" \t", 8), 5, ".text") == 0;
            in_text = r.src.rfind(".text", 0) == 0 || named_text;
            continue;
        }
        if (!in_text || r.bytes == 0) continue;
        if (r.src.rfind(".align", 0) == 0) continue; // padding: neither
        const bool data = r.src[0] == '.';
        for (uint32_t i = 0; i < r.bytes; i++)
            v.bytes[v.text_base + r.offset + i] =
                data ? AS_DATA : (i % 2 == 0 ? AS_INSN : AS_INSN2);
    }
    return v;
}

// Functions of the program's own .text, from the symbol table.
std::map<uint32_t, std::string> elf_functions(const program &p, const as_view &v) {
    std::map<uint32_t, std::string> f;
    std::istringstream nm(testkit::shell("sh-elf-nm '" + p.dir + "/" + p.name + ".elf'"));
    std::string line;
    while (std::getline(nm, line)) {
        unsigned long a;
        char type;
        char name[256];
        if (sscanf(line.c_str(), "%lx %c %255s", &a, &type, name) != 3) continue;
        if ((type == 't' || type == 'T') && a >= v.text_base && a < v.text_base + v.text_size &&
            name[0] != '.')
            f[uint32_t(a)] = name;
    }
    return f;
}

// One syntax for both disassemblers: lower case, no blanks, every number in
// decimal; our "@(0x...)" PC-relative operand is objdump's bare address.
std::string normalise(std::string s) {
    const size_t at = s.find("@(0x");
    if (at != std::string::npos) {
        const size_t close = s.find(')', at);
        s = s.substr(0, at) + s.substr(at + 2, close - at - 2) + s.substr(close + 1);
    }
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const bool prev_alnum = i > 0 && isalnum(static_cast<unsigned char>(s[i - 1]));
        if (!prev_alnum && (isdigit(static_cast<unsigned char>(c)) ||
                            (c == '-' && i + 1 < s.size() && isdigit((unsigned char)s[i + 1])))) {
            char *end = nullptr;
            const long long n = strtoll(s.c_str() + i, &end, 0);
            out += std::to_string(n);
            i = size_t(end - s.c_str());
            continue;
        }
        if (c != ' ' && c != '\t') out += char(tolower(c));
        i++;
    }
    return out;
}

// objdump's text per address (binary input: targets print as 0x numbers).
std::map<uint32_t, std::pair<uint16_t, std::string>> objdump_view(const program &p, uint32_t base) {
    std::map<uint32_t, std::pair<uint16_t, std::string>> v;
    char cmd[2048];
    snprintf(cmd, sizeof cmd,
             "sh-elf-objdump -D -b binary -m sh2 -EB --adjust-vma=0x%08X '%s/%s.bin'", base,
             p.dir.c_str(), p.name.c_str());
    std::istringstream in(testkit::shell(cmd));
    std::string line;
    while (std::getline(in, line)) {
        unsigned addr, b0, b1;
        int pos = 0;
        if (sscanf(line.c_str(), " %x: %2x %2x%n", &addr, &b0, &b1, &pos) != 3) continue;
        std::string text = line.substr(size_t(pos));
        text.erase(0, text.find_first_not_of(" \t"));
        const size_t bang = text.find("\t!");
        if (bang != std::string::npos) text.resize(bang);
        const size_t tab = text.find('\t');
        std::string mnem = text.substr(0, tab);
        const std::string ops = tab == std::string::npos ? "" : text.substr(tab + 1);
        while (!mnem.empty() && mnem.back() == ' ') mnem.pop_back();
        if (mnem == "bt.s") mnem = "bt/s";
        if (mnem == "bf.s") mnem = "bf/s";
        v[addr] = {uint16_t(b0 << 8 | b1), mnem + " " + normalise(ops)};
    }
    return v;
}

struct kit_case {
    const char *dir;
    const char *name;
};

class an_kit : public ::testing::TestWithParam<kit_case> {};

TEST_P(an_kit, finds_every_function_and_tells_code_from_literals_as_the_assembler_does) {
    const program p{GetParam().dir, GetParam().name};
    sh2kit_image kit;
    char err[256];
    ASSERT_TRUE(sh2kit_load_from(p.dir.c_str(), p.name.c_str(), &kit, err, sizeof err)) << err;
    an_fixture f;
    ASSERT_TRUE(img_add(&f.image, "0", kit.base, kit.bytes.data(), uint32_t(kit.bytes.size())));
    f.run(kit.base);

    const as_view as = assembler_view(p);
    ASSERT_TRUE(as.why.empty()) << as.why;
    ASSERT_GT(as.bytes.size(), 100u);

    // Every function of the program is found.
    for (auto &[addr, name] : elf_functions(p, as))
        EXPECT_NE(f.func(addr), nullptr) << name << " at " << std::hex << addr;

    // No literal marked as code, no instruction marked as data.
    int insn_bytes = 0;
    for (uint32_t a = as.text_base; a < as.text_base + as.text_size; a++) {
        const uint8_t mark = img_kind(&f.image, a);
        auto it = as.bytes.find(a);
        const uint8_t truth = it == as.bytes.end() ? 0 : it->second;
        if (mark == MARK_INSN) {
            insn_bytes++;
            EXPECT_EQ(truth, AS_INSN) << "marked code at " << std::hex << a;
        }
        if (mark == MARK_DATA) {
            EXPECT_EQ(truth, AS_DATA) << "marked data at " << std::hex << a;
        }
    }
    EXPECT_GT(insn_bytes, 0);

    // The listing's instructions are objdump's.
    const auto od = objdump_view(p, kit.base);
    const std::string listing = capture([&](FILE *out) { an_write_listing(&f.a, out); });
    std::istringstream lines(listing);
    std::string line;
    int compared = 0;
    while (std::getline(lines, line)) {
        unsigned addr, word;
        char text[128];
        if (sscanf(line.c_str(), "  %8X  %4X  %127[^\n]", &addr, &word, text) != 3) continue;
        auto it = od.find(addr);
        ASSERT_NE(it, od.end()) << line;
        EXPECT_EQ(it->second.first, word) << line;
        std::string ours = text;
        const size_t sp = ours.find(' ');
        std::string norm = ours + " ";
        if (sp != std::string::npos)
            norm = ours.substr(0, sp) + " " + normalise(ours.substr(sp + 1));
        EXPECT_EQ(norm, it->second.second) << line;
        compared++;
    }
    EXPECT_EQ(compared, f.a.insn_count) << "one line per marked instruction";
}

INSTANTIATE_TEST_SUITE_P(
    programs, an_kit,
    ::testing::Values(kit_case{AN_PROGRAMS_DIR, "calls"}, kit_case{AN_SH2KIT_DIR, "switch"},
                      kit_case{AN_SH2KIT_DIR, "recursion"}, kit_case{AN_SH2KIT_DIR, "sort"},
                      kit_case{AN_SH2KIT_DIR, "crc32"}, kit_case{AN_SH2KIT_DIR, "memforms"},
                      kit_case{AN_SH2KIT_DIR, "shifts"}, kit_case{AN_SH2KIT_DIR, "divide"}),
    [](const ::testing::TestParamInfo<kit_case> &i) { return std::string(i.param.name); });

// The discovery program's particular cases, by the source of each function.
TEST(an_kit_calls, each_way_of_reaching_a_function_has_its_source) {
    const program p{AN_PROGRAMS_DIR, "calls"};
    sh2kit_image kit;
    char err[256];
    ASSERT_TRUE(sh2kit_load_from(p.dir.c_str(), p.name.c_str(), &kit, err, sizeof err)) << err;
    an_fixture f;
    ASSERT_TRUE(img_add(&f.image, "0", kit.base, kit.bytes.data(), uint32_t(kit.bytes.size())));
    f.run(kit.base);
    auto source_of = [&](const char *name) -> int {
        uint32_t a;
        if (!sh2kit_find(kit, name, &a)) return -2;
        const an_func *fn = f.func(a);
        return fn ? int(fn->source) : -1;
    };
    EXPECT_EQ(source_of("kit_main"), SRC_JSR_CONST) << "called by the entry stub";
    EXPECT_EQ(source_of("leaf_b"), SRC_JMP_CONST) << "the tail call in tail()";
    EXPECT_EQ(source_of("op_hidden"), SRC_TABLE) << "only the data word g_hidden holds it";
    EXPECT_EQ(source_of("op_add"), SRC_TABLE) << "only the table OPS_TABLE holds it";
    EXPECT_EQ(source_of("op_stored"), SRC_POINTER) << "stored from a literal";
    int braf_tables = 0;
    for (int32_t i = 0; i < f.a.tables.count; i++) braf_tables += f.a.tables[i].type == 5;
    EXPECT_GE(braf_tables, 1) << "the switch with 16-bit offsets";
}

} // namespace
