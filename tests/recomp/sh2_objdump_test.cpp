// All 65,536 opcode words against GNU objdump's SH-2 disassembler: the same words
// must be defined, and each must print the same mnemonic and operands once the two
// syntaxes are brought to one form.
#include "recomp/sh2_insn.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where the words are placed, so that branch and literal targets are real work-RAM
// addresses rather than small numbers.
constexpr uint32_t BASE = 0x06000000;

// One syntax for both listings: lower case, every number (decimal, hex, negative)
// rewritten in decimal, no spaces. Digits that belong to a name (r10, shll16) stay.
std::string normalise_operands(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const char c = s[i];
        const bool prev_alnum = i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1]));
        const bool starts_number =
            !prev_alnum &&
            (std::isdigit(static_cast<unsigned char>(c)) ||
             (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1]))));
        if (starts_number) {
            const char *begin = s.c_str() + i;
            char *end = nullptr;
            const long long v = std::strtoll(begin, &end, 0);
            out += std::to_string(v);
            i += static_cast<size_t>(end - begin);
            continue;
        }
        if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(c));
        i++;
    }
    return out;
}

// Our text: "mnemonic operands". PC-relative operands are printed "@(target)";
// objdump prints the bare target.
std::string normalise_ours(const std::string &text) {
    const size_t sp = text.find(' ');
    std::string mnem = text.substr(0, sp);
    std::string ops = sp == std::string::npos ? "" : text.substr(sp + 1);
    const size_t at = ops.find("@(0x");
    if (at != std::string::npos) {
        const size_t close = ops.find(')', at);
        ops = ops.substr(0, at) + ops.substr(at + 2, close - at - 2) + ops.substr(close + 1);
    }
    return mnem + " " + normalise_operands(ops);
}

// objdump's text: "mnemonic\toperands[\t! comment]"; the delayed conditional
// branches are spelled bt.s / bf.s.
std::string normalise_objdump(std::string text) {
    const size_t bang = text.find("\t!");
    if (bang != std::string::npos) text.resize(bang);
    const size_t tab = text.find('\t');
    std::string mnem = text.substr(0, tab);
    std::string ops = tab == std::string::npos ? "" : text.substr(tab + 1);
    while (!mnem.empty() && mnem.back() == ' ') mnem.pop_back();
    if (mnem == "bt.s") mnem = "bt/s";
    if (mnem == "bf.s") mnem = "bf/s";
    return mnem + " " + normalise_operands(ops);
}

// Runs objdump on every word and returns its text per opcode ("" when a word is
// missing from the listing).
bool objdump_all_words(std::vector<std::string> &texts, std::string &why) {
    testkit::temp_dir dir;
    std::string words(0x20000, '\0');
    for (uint32_t v = 0; v < 0x10000; v++) {
        words[2 * v] = static_cast<char>(v >> 8);
        words[2 * v + 1] = static_cast<char>(v & 0xFF);
    }
    const std::string bin = dir / "words.bin", lst = dir / "words.lst";
    if (!testkit::write_file(bin, words)) {
        why = "cannot write " + bin;
        return false;
    }
    int status = 0;
    char vma[32];
    snprintf(vma, sizeof vma, "0x%08X", BASE);
    testkit::shell("sh-elf-objdump -b binary -m sh2 -EB -D -z --adjust-vma=" + std::string(vma) +
                       " '" + bin + "' > '" + lst + "' 2>&1",
                   &status);
    const std::string listing = testkit::read_file(lst);
    if (status != 0) {
        why = "sh-elf-objdump failed: " + listing.substr(0, 300);
        return false;
    }
    texts.assign(0x10000, "");
    std::istringstream in(listing);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        // "<spaces><hex addr>:\t<b0> <b1> <pad>\t<text>"
        const size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        char *end = nullptr;
        const unsigned long addr = std::strtoul(line.c_str(), &end, 16);
        if (end != line.c_str() + colon) continue;
        if (addr < BASE || addr >= BASE + 0x20000 || (addr & 1)) continue;
        const size_t text_at = line.find('\t', colon + 2);
        if (text_at == std::string::npos) continue;
        texts[(addr - BASE) / 2] = line.substr(text_at + 1);
        seen++;
    }
    if (seen != 0x10000) {
        why = "objdump listed " + std::to_string(seen) + " of 65536 words";
        return false;
    }
    return true;
}

TEST(Sh2IsaObjdump, EveryOpcodeWordDisassemblesAsGnuObjdumpDoes) {
    std::vector<std::string> theirs;
    std::string why;
    ASSERT_TRUE(objdump_all_words(theirs, why)) << why;

    int defined_ours = 0, defined_theirs = 0, mismatches = 0;
    std::string report;
    for (uint32_t v = 0; v < 0x10000; v++) {
        const uint32_t addr = BASE + 2 * v;
        sh2_insn in;
        const bool ours_ok = sh2_decode(static_cast<uint16_t>(v), addr, &in);
        char buf[96];
        sh2_disasm(&in, buf, sizeof buf);
        const bool theirs_ok = theirs[v].rfind(".word", 0) != 0;
        defined_ours += ours_ok;
        defined_theirs += theirs_ok;

        std::string a, b;
        if (ours_ok != theirs_ok) {
            a = buf;
            b = theirs[v];
        } else if (ours_ok) {
            a = normalise_ours(buf);
            b = normalise_objdump(theirs[v]);
        } else {
            // Both undefined: our ".word 0x%04X" must name the same value.
            a = normalise_operands(buf);
            b = normalise_operands(theirs[v]);
        }
        if (a != b) {
            if (++mismatches <= 25) {
                char head[16];
                snprintf(head, sizeof head, "%04X: ", v);
                report += head + std::string(buf) + "  |  " + theirs[v] + "\n";
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << "first differences (ours | objdump):\n" << report;
    EXPECT_EQ(defined_ours, defined_theirs);
    EXPECT_EQ(defined_ours, 53752);
}

TEST(Sh2IsaObjdump, NormalisingKeepsRegisterDigitsAndRewritesNumbers) {
    EXPECT_EQ(normalise_ours("mov.l @(0x06000010),r10"), "mov.l 100663312,r10");
    EXPECT_EQ(normalise_objdump("mov.l\t0x6000010,r10\t! 1234"), "mov.l 100663312,r10");
    EXPECT_EQ(normalise_ours("and #0x20,r0"), normalise_objdump("and\t#32,r0"));
    EXPECT_EQ(normalise_ours("bt/s 0x06000004"), normalise_objdump("bt.s\t0x6000004"));
    EXPECT_EQ(normalise_ours("add #-4,r15"), normalise_objdump("add\t#-4,r15"));
    EXPECT_NE(normalise_ours("add #-4,r15"), normalise_objdump("add\t#4,r15"));
    EXPECT_NE(normalise_ours("mov r1,r10"), normalise_objdump("mov\tr10,r1"));
    EXPECT_EQ(normalise_objdump("clrt\t"), "clrt ");
    EXPECT_EQ(normalise_ours("clrt"), "clrt ");
}

} // namespace
