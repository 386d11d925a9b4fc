// The 68000 interpreter against the single-instruction cases in ../shared/m68000-tests:
// registers, SR, PC and memory after one instruction, for every instruction file.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sound/m68k.h"
#include "testkit.h"

namespace {

// The suite is found relative to the source tree. If the directory is missing the test is skipped,
// not failed.
const std::string SUITE_DIR = std::string(VELL_SOURCE_DIR) + "/../shared/m68000-tests";

// 16 MB flat memory; only the bytes a case lists are ever non-zero.
struct flat_mem {
    // 16 MB covers a 24-bit address space, which is why every access masks with 0xFFFFFF.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24);
};
uint8_t mrd8(void *ctx, uint32_t a) { return static_cast<flat_mem *>(ctx)->bytes[a & 0xFFFFFF]; }
uint16_t mrd16(void *ctx, uint32_t a) {
    auto &b = static_cast<flat_mem *>(ctx)->bytes;
    // Word accesses clear bit 0, so a word read at 0x1235 reads bytes 0x1234 and 0x1235.
    return static_cast<uint16_t>(b[a & 0xFFFFFE] << 8 | b[(a & 0xFFFFFE) + 1]);
}
void mwr8(void *ctx, uint32_t a, uint8_t v) { static_cast<flat_mem *>(ctx)->bytes[a & 0xFFFFFF] = v; }
void mwr16(void *ctx, uint32_t a, uint16_t v) {
    auto &b = static_cast<flat_mem *>(ctx)->bytes;
    b[a & 0xFFFFFE] = static_cast<uint8_t>(v >> 8);
    b[(a & 0xFFFFFE) + 1] = static_cast<uint8_t>(v);
}

// One side of a case. a holds only A0 to A6, because A7 is one of usp or ssp depending on S. pf0
// and pf1 are the two prefetched words. mem lists address and byte pairs.
struct state {
    uint32_t d[8], a[7], usp, ssp, sr, pc, pf0, pf1;
    std::vector<std::pair<uint32_t, uint8_t>> mem;
};

// Expects eight data registers, seven address registers, usp, ssp, sr, pc, pf0 and pf1 in hex.
// Then comes a decimal count followed by that many addr:byte pairs in hex. Returns false when
// words run out or a colon is missing. std::stoul throws on text that is not a number.
bool parse_state(const std::string &text, state *s) {
    std::istringstream in(text);
    auto hex = [&in](uint32_t *v) {
        std::string w;
        if (!(in >> w)) return false;
        *v = static_cast<uint32_t>(std::stoul(w, nullptr, 16));
        return true;
    };
    for (auto &r : s->d) if (!hex(&r)) return false;
    for (auto &r : s->a) if (!hex(&r)) return false;
    uint32_t n = 0;
    if (!hex(&s->usp) || !hex(&s->ssp) || !hex(&s->sr) || !hex(&s->pc) || !hex(&s->pf0) ||
        !hex(&s->pf1))
        return false;
    std::string w;
    if (!(in >> w)) return false;
    n = static_cast<uint32_t>(std::stoul(w, nullptr, 10));
    for (uint32_t i = 0; i < n; i++) {
        if (!(in >> w)) return false;
        size_t colon = w.find(':');
        if (colon == std::string::npos) return false;
        s->mem.push_back({static_cast<uint32_t>(std::stoul(w.substr(0, colon), nullptr, 16)),
                          static_cast<uint8_t>(std::stoul(w.substr(colon + 1), nullptr, 16))});
    }
    return true;
}

// Runs one case; returns an empty string when it passes, else what differed. With
// `direct`, the processor reaches the memory through its RAM pointer, as the
// machine's sound CPU does, rather than through the functions.
std::string run_case(flat_mem &mem, const state &in, const state &out, bool direct) {
    for (auto [a, v] : in.mem) mem.bytes[a & 0xFFFFFF] = v;
    // The suite's PC is four past the instruction, after the two prefetched words. With pc 0x1004,
    // the code is written at 0x1000 and 0x1002.
    uint32_t start = in.pc - 4;
    // These are written after in.mem, so they override any listed byte at the same addresses.
    mwr16(&mem, start, static_cast<uint16_t>(in.pf0));
    mwr16(&mem, start + 2, static_cast<uint16_t>(in.pf1));
    m68k_cpu c{};
    c.context = &mem;
    c.read8 = mrd8;
    c.read16 = mrd16;
    c.write8 = mwr8;
    c.write16 = mwr16;
    // The RAM pointer spans all 16 MB, so every access can take the direct path.
    if (direct) {
        c.ram = mem.bytes.data();
        c.ram_limit = 1u << 24;
        c.ram_mask = 0xFFFFFF;
    }
    for (int i = 0; i < 8; i++) c.d[i] = in.d[i];
    for (int i = 0; i < 7; i++) c.a[i] = in.a[i];
    c.sr = static_cast<uint16_t>(in.sr);
    // a[7] holds the stack pointer for the current mode and other_sp holds the other one.
    bool super = in.sr & M68K_SR_S;
    c.a[7] = super ? in.ssp : in.usp;
    c.other_sp = super ? in.usp : in.ssp;
    c.pc = start;
    // A budget of one cycle is used up by the first instruction.
    m68k_run(&c, 1);
    std::ostringstream why;
    for (int i = 0; i < 8; i++)
        if (c.d[i] != out.d[i]) why << "d" << i << "=" << std::hex << c.d[i] << " ";
    for (int i = 0; i < 7; i++)
        if (c.a[i] != out.a[i]) why << "a" << i << "=" << std::hex << c.a[i] << " ";
    bool osuper = c.sr & M68K_SR_S;
    // Split again by the final S bit, since an exception may have entered supervisor mode.
    uint32_t usp = osuper ? c.other_sp : c.a[7], ssp = osuper ? c.a[7] : c.other_sp;
    if (usp != out.usp) why << "usp=" << std::hex << usp << " ";
    if (ssp != out.ssp) why << "ssp=" << std::hex << ssp << " ";
    if (c.sr != out.sr) why << "sr=" << std::hex << c.sr << " want " << out.sr << " ";
    // After STOP the processor fetches nothing more, so the suite's PC is the
    // address of the next instruction itself.
    if (c.pc != (c.stopped ? out.pc : out.pc - 4)) why << "pc=" << std::hex << c.pc << " ";
    // Memory is checked only at the addresses the expected state lists.
    for (auto [a, v] : out.mem)
        if (mem.bytes[a & 0xFFFFFF] != v) why << "[" << std::hex << a << "]=" << +mem.bytes[a & 0xFFFFFF] << " ";
    // Leave memory clean for the next case.
    for (auto [a, v] : in.mem) mem.bytes[a & 0xFFFFFF] = 0;
    // Zeroing only the touched addresses and the two code words resets the shared 16 MB without
    // clearing all of it for each case.
    for (auto [a, v] : out.mem) mem.bytes[a & 0xFFFFFF] = 0;
    mwr16(&mem, start, 0);
    mwr16(&mem, start + 2, 0);
    return why.str();
}

std::vector<std::string> suite_files() {
    std::vector<std::string> names;
    DIR *dir = opendir(SUITE_DIR.c_str());
    if (!dir) return names;
    while (dirent *e = readdir(dir)) {
        std::string n = e->d_name;
        // The length check skips a name that is only ".txt". Sorting keeps the file order stable.
        if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class M68kSuite : public ::testing::TestWithParam<bool> {};

TEST_P(M68kSuite, EveryInstructionFile) {
    const bool direct = GetParam();
    std::vector<std::string> files = suite_files();
    if (files.empty()) GTEST_SKIP() << "no suite at " << SUITE_DIR;
    flat_mem mem;
    int total_fail = 0;
    for (const std::string &f : files) {
        std::ifstream in(SUITE_DIR + "/" + f);
        std::string line;
        int pass = 0, run = 0;
        std::string first_fail;
        while (std::getline(in, line)) {
            // Cases marked ae=1 are not run.
            if (line.find("ae=1") != std::string::npos) continue;
            // Each line reads name|initial|final|. Lines without three bars are skipped.
            size_t p1 = line.find('|'), p2 = line.find('|', p1 + 1), p3 = line.find('|', p2 + 1);
            if (p3 == std::string::npos) continue;
            state a{}, b{};
            // A malformed line ends the whole test, not just that file.
            ASSERT_TRUE(parse_state(line.substr(p1 + 1, p2 - p1 - 1), &a)) << line;
            ASSERT_TRUE(parse_state(line.substr(p2 + 1, p3 - p2 - 1), &b)) << line;
            run++;
            std::string why = run_case(mem, a, b, direct);
            // Only the first failing case per file is kept, for the summary line.
            if (why.empty())
                pass++;
            else if (first_fail.empty())
                first_fail = line.substr(0, p1) + ": " + why;
        }
        // Prints one line per file with passes over cases run. Failures are summed so that a
        // single expectation covers every file.
        std::printf("%-16s %3d/%3d%s%s\n", f.c_str(), pass, run, first_fail.empty() ? "" : "  first: ",
                    first_fail.c_str());
        total_fail += run - pass;
    }
    EXPECT_EQ(total_fail, 0);
}

// Runs the suite twice, once through the memory functions and once through the RAM pointer. The
// lambda's strings become the test names.
INSTANTIATE_TEST_SUITE_P(memory, M68kSuite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "through_the_ram_pointer" : "through_the_functions";
                         });

} // namespace
