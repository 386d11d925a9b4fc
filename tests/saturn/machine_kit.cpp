/*
 * Builds each SH-2 test program by running the kit's Python build and parsing its symbol file into
 * a name-to-address map, caching the result for the process. A machine object owns one emulated
 * machine. start copies the binary into high work RAM and sets the master's registers. results
 * reads consecutive words at the program's "results" symbol through the master's bus.
 */
#include "machine_kit.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "testkit.h"

namespace mkit {

uint32_t program::symbol(const std::string &name) const {
    auto it = symbols.find(name);
    return it == symbols.end() ? 0 : it->second;
}

const program &build(const std::string &name, const std::vector<std::string> &extra,
                     const std::string &folder) {
    static testkit::temp_dir dir;
    static std::map<std::string, program> cache;
    // The cache key is folder and name only, so a later call with different extra sources gets the
    // first build back.
    auto it = cache.find(folder + "/" + name);
    if (it != cache.end()) return it->second;
    const std::string src = std::string(VELL_SOURCE_DIR) + "/tests/saturn/" + folder + "/";
    std::string cmd = "python3 " + std::string(VELL_SOURCE_DIR) +
                      "/tools/sh2kit/sh2kit.py build --name " + name + " --out " + dir.path + " " +
                      src + name + ".c";
    for (const auto &e : extra) cmd += " " + src + e;
    int status = -1;
    std::string out = testkit::shell(cmd + " 2>&1", &status);
    program p;
    // A failed build is still cached, with an empty binary, so later calls fail again without
    // rebuilding.
    if (status == 0) {
        p.bin = testkit::read_file(dir / (name + ".bin"));
        std::istringstream sym(testkit::read_file(dir / (name + ".sym")));
        std::string line;
        while (std::getline(sym, line)) {
            unsigned a = 0;
            char n[256];
            // Each line is a hex address, then a name of up to 255 characters; lines that don't
            // match are skipped.
            if (sscanf(line.c_str(), "%x %255s", &a, n) == 2) p.symbols[n] = a;
        }
    }
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(p.bin.empty()) << name;
    return cache.emplace(folder + "/" + name, std::move(p)).first->second;
}

machine::machine() : m(saturn_create()) {
    if (!m) ADD_FAILURE() << "saturn_create failed";
}

machine::~machine() {
    saturn_destroy(m);
}

void start(saturn *m, const program &p) {
    // Base 0x06004000 gives offset 0x4000, so at most 0xFC000 bytes fit before the end of the 1
    // MiB RAM.
    ASSERT_LE(p.bin.size(), 0x100000u - (p.base & 0xFFFFF));
    memcpy(m->wram_high + (p.base & 0xFFFFF), p.bin.data(), p.bin.size());
    sh2_state *s = &m->master;
    bios_install(s);
    sh2_reset_state(s);
    s->vbr = 0x06000000;
    s->sr = 0xF0;
    s->pc = p.base;
    s->pr = 0x00010000;
    s->r[15] = 0x06002000;
}

void run_frames(saturn *m, int n) {
    for (int i = 0; i < n; i++) saturn_run_frame(m);
}

uint32_t rd32(saturn *m, uint32_t addr) {
    return sh2_rd32(&m->master, addr);
}

void wr32(saturn *m, uint32_t addr, uint32_t v) {
    sh2_wr32(&m->master, addr, v);
}

std::vector<uint32_t> results(saturn *m, const program &p, int n) {
    std::vector<uint32_t> out;
    uint32_t a = p.symbol("results");
    for (int i = 0; i < n; i++) out.push_back(rd32(m, a + 4 * i));
    return out;
}

} // namespace mkit
