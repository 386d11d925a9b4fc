// sh2_ops.h as recompiled modules see it: compiled by TinyCC with no C library, and
// its operations compiled that way behave exactly as the interpreter's.
#include "sh2_testcpu.h"

#include "testkit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <dlfcn.h>
#include <random>

using namespace sh2test;

namespace {

std::string tcc_program() {
    const std::string bundled = std::string(VELL_BUILD_DIR) + "/vell-tcc";
    return testkit::exists(bundled) ? bundled : "tcc";
}

const std::string HEADER_DIR = std::string(VELL_SOURCE_DIR) + "/sh2";

// C that uses the header the way generated code does: one call per instruction with
// decoded constants, sh2_rd32 and SR_MASK for RTE, plus an entry that runs any
// operation by row for the comparison below.
std::string module_source() {
    std::string c = "#include \"sh2_ops.h\"\n"
                    "void rte_like(sh2_state *s)\n{\n"
                    "    uint32_t t = sh2_rd32(s, s->r[15]); s->r[15] += 4;\n"
                    "    s->sr = sh2_rd32(s, s->r[15]) & SR_MASK; s->r[15] += 4;\n"
                    "    s->cycles -= 4; s->pc = t;\n}\n"
                    "void every_op(sh2_state *s)\n{\n";
    char line[160];
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        if (!SH2_OP_XNAME[row]) continue;
        std::snprintf(line, sizeof line,
                      "    s->cycles -= 1; sh2_x_%s(s, %uu, %uu, %d, 0x%08Xu);\n",
                      SH2_OP_XNAME[row], unsigned(row % 16), unsigned(row * 7 % 16), row - 70,
                      0x06010000u + 4u * unsigned(row));
        c += line;
    }
    c += "}\nvoid run_op(int row, sh2_state *s, unsigned n, unsigned m, int32_t imm, uint32_t ea)\n"
         "{\n    switch (row) {\n";
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        if (!SH2_OP_XNAME[row]) continue;
        std::snprintf(line, sizeof line, "    case %d: sh2_x_%s(s, n, m, imm, ea); break;\n", row,
                      SH2_OP_XNAME[row]);
        c += line;
    }
    c += "    }\n}\n";
    return c;
}

// Compiles the module source with TinyCC exactly as the module build does (no
// standard headers, no C library); the compiler's output, empty when all is well.
std::string build_module(const testkit::temp_dir &dir, int *status) {
    testkit::write_file(dir / "ops.c", module_source());
    const std::string cmd = std::string("'") + tcc_program() + "' -nostdinc -nostdlib -shared -Wall -I '" +
                            HEADER_DIR + "' -o '" + (dir / "ops.so") + "' '" + (dir / "ops.c") +
                            "' 2>&1";
    return testkit::shell(cmd, status);
}

using run_op_fn = void (*)(int, sh2_state *, unsigned, unsigned, int32_t, uint32_t);

} // namespace

TEST(Sh2OpsHeader, CompilesWithTinyCcWithoutAnyLibraryAndWithoutWarnings) {
    testkit::temp_dir dir;
    int status = -1;
    const std::string out = build_module(dir, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(testkit::exists(dir / "ops.so"));
}

TEST(Sh2OpsHeader, IsStrictC99ForOtherCompilers) {
    testkit::temp_dir dir;
    testkit::write_file(dir / "ops.c", module_source());
    int status = -1;
    const std::string out =
        testkit::shell("cc -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I '" +
                           HEADER_DIR + "' '" + (dir / "ops.c") + "' 2>&1",
                       &status);
    EXPECT_EQ(status, 0) << out;
}

// Every operation compiled by TinyCC from the header against the interpreter's EXEC,
// from the same random states with random operands in each form's range.
TEST(Sh2OpsHeader, TinyCcOperationsBehaveAsTheInterpreter) {
    testkit::temp_dir dir;
    int status = -1;
    const std::string out = build_module(dir, &status);
    ASSERT_EQ(status, 0) << out;
    void *lib = dlopen((dir / "ops.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto run_op = reinterpret_cast<run_op_fn>(dlsym(lib, "run_op"));
    ASSERT_NE(run_op, nullptr);

    test_cpu a, b;
    a.bus_noise = b.bus_noise = true;
    std::mt19937 rng(20261213);
    auto pick = [&](uint32_t lo, uint32_t span) { return lo + uint32_t(rng() % span); };
    auto reg_value = [&]() -> uint32_t {
        switch (rng() % 6) {
        case 0: return pick(0x06010000, 0x1000);       // work RAM, any alignment
        case 1: return pick(0x26010000, 0x1000) & ~3u; // cache-through view
        case 2: return pick(DEVICE, 0x100);            // the bus
        case 3: return pick(0x060FFFF0, 0x10);         // the end of the page
        case 4: return rng() % 4 ? uint32_t(rng() % 32) - 16 : 0x80000000u;
        default: return uint32_t(rng());
        }
    };
    int runs = 0;
    for (int row = 0; row < SH2_OP_COUNT; row++) {
        if (!EXEC[row]) continue;
        for (int k = 0; k < 40; k++) {
            const unsigned n = rng() % 16, m = rng() % 16;
            int32_t imm = 0;
            uint32_t ea = 0;
            const int scale = OPS[row].scale ? OPS[row].scale : 1;
            switch (OPS[row].form) {
            case SH2_FORM_DISP4: imm = scale * int32_t(rng() % 16); break;
            case SH2_FORM_DISP8: imm = scale * int32_t(rng() % 256); break;
            case SH2_FORM_SIMM8: imm = int32_t(rng() % 256) - 128; break;
            case SH2_FORM_UIMM8: imm = int32_t(rng() % 256); break;
            case SH2_FORM_PCW: ea = pick(0x06010000, 0x800) & ~1u; break;
            case SH2_FORM_PCL: ea = pick(0x06010000, 0x800) & ~3u; break;
            default: break;
            }
            for (int r = 0; r < 16; r++) a.s.r[r] = reg_value();
            a.s.sr = uint32_t(rng()) & SR_MASK;
            a.s.gbr = reg_value();
            a.s.vbr = uint32_t(rng());
            a.s.mach = rng() % 2 ? uint32_t(rng()) : 0x00007FFF;
            a.s.macl = uint32_t(rng());
            a.s.pr = uint32_t(rng());
            a.s.pc = CODE;
            std::memcpy(&b.s, &a.s, offsetof(sh2_state, total_cycles));
            a.s.sleeping = b.s.sleeping = 0;
            a.bus_log.clear();
            b.bus_log.clear();

            EXEC[row](&a.s, n, m, imm, ea);
            run_op(row, &b.s, n, m, imm, ea);

            const std::string what = std::string(SH2_OP_XNAME[row]) + " n=" + std::to_string(n) +
                                     " m=" + std::to_string(m) + " imm=" + std::to_string(imm);
            ASSERT_EQ(0, std::memcmp(&a.s, &b.s, offsetof(sh2_state, total_cycles))) << what;
            ASSERT_EQ(a.s.sleeping, b.s.sleeping) << what;
            ASSERT_EQ(a.bus_log, b.bus_log) << what;
            ASSERT_EQ(a.bus_mem, b.bus_mem) << what;
            ASSERT_TRUE(a.high == b.high) << what;
            runs++;
        }
    }
    EXPECT_EQ(runs, 129 * 40);
    // The library stays loaded: nothing of it may be called after dlclose anyway.
}
