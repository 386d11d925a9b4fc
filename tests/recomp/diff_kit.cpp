/*
 * Wraps the steps the recompiler tests share: assembling SH-2 source with the cross binutils into
 * flat bytes and optional label addresses, building a kit program through its Python driver and
 * reading back its .bin and .sym files, a cpu with 1 MB of RAM whose other accesses are only
 * counted, and the recompile pipeline. The pipeline runs in a fixed order: a recompiled's
 * constructor initialises the image and dispatch, then recompile adds the bytes, analyses them
 * from the given entries and generates the module into the dispatch. The destructor frees the
 * dispatch, analysis and image in reverse order.
 */
#include "diff_kit.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "testkit.h"
#include "tools/sh2kit/recompile.h"
#include "tools/sh2kit/sh2kit.h"

namespace diffkit {

std::string slurp(const std::string &path) {
    return testkit::read_file(path);
}

std::string assemble(const std::string &source, uint32_t base, std::string *err,
                     symbol_map *symbols) {
    testkit::temp_dir t;
    testkit::write_file(t / "a.s", source);
    char addr[16];
    // For example, base 0x06004000 becomes "0x06004000", ten characters plus NUL, so every label
    // links at its final address.
    snprintf(addr, sizeof addr, "0x%08X", base);
    int status = -1;
    // The tools are chained with && so the first failure stops the chain, and stderr is merged so
    // *err gets their diagnostics. objcopy keeps only .text, so byte 0 of the result sits at base.
    std::string out =
        testkit::shell("cd " + t.path +
                           " && sh-elf-as --isa=sh2 -big -o a.o a.s 2>&1"
                           " && sh-elf-ld -EB -Ttext=" +
                           std::string(addr) +
                           " -e 0 -o a.elf a.o 2>&1 && sh-elf-objcopy -O binary -j .text a.elf "
                           "a.bin 2>&1",
                       &status);
    if (status != 0) {
        if (err) *err = out;
        return "";
    }
    if (symbols) {
        std::istringstream nm(testkit::shell("sh-elf-nm " + (t / "a.elf")));
        std::string line;
        while (std::getline(nm, line)) {
            unsigned a = 0;
            char kind = 0;
            char n[256];
            // Lines with fewer than three fields fail the match and are skipped. A repeated name
            // keeps its last address, and names are cut at 255 characters.
            if (sscanf(line.c_str(), "%x %c %255s", &a, &kind, n) == 3) (*symbols)[n] = a;
        }
    }
    return testkit::read_file(t / "a.bin");
}

// This is a linear scan where the first match wins. It returns 0 when the name is absent, so a
// symbol at address 0 looks missing.
uint32_t kit_program::symbol(const std::string &name) const {
    for (const auto &s : symbols)
        if (s.second == name) return s.first;
    return 0;
}

bool kit_build(const std::string &name, const std::vector<std::string> &sources,
               const std::string &dir, kit_program *out, std::string *err) {
    std::string cmd = "python3 " + std::string(VELL_SOURCE_DIR) +
                      "/tools/sh2kit/sh2kit.py build --name " + name + " --out " + dir;
    // Source paths are appended unquoted, separated by single spaces.
    for (const auto &s : sources) cmd += " " + s;
    int status = -1;
    std::string text = testkit::shell(cmd + " 2>&1", &status);
    if (status != 0) {
        if (err) *err = text;
        return false;
    }
    out->bin = testkit::read_file(dir + "/" + name + ".bin");
    std::istringstream sym(testkit::read_file(dir + "/" + name + ".sym"));
    std::string line;
    while (std::getline(sym, line)) {
        unsigned a = 0;
        char n[256];
        // Each .sym line is "hex-address name". Entries are appended to out->symbols without
        // clearing it first.
        if (sscanf(line.c_str(), "%x %255s", &a, n) == 2) out->symbols.emplace_back(a, n);
    }
    // A zero exit status alone is not success: an empty or missing .bin also returns false.
    return !out->bin.empty();
}

static uint8_t slow_rd8(sh2_state *s, uint32_t) {
    // The comma operator bumps the owning cpu's counter and then yields 0. Slow reads always read
    // as zero, and slow writes are dropped.
    return ++static_cast<cpu *>(s->machine)->slow_accesses, 0;
}
static uint16_t slow_rd16(sh2_state *s, uint32_t) {
    return ++static_cast<cpu *>(s->machine)->slow_accesses, 0;
}
static uint32_t slow_rd32(sh2_state *s, uint32_t) {
    return ++static_cast<cpu *>(s->machine)->slow_accesses, 0;
}
static void slow_wr8(sh2_state *s, uint32_t, uint8_t) {
    ++static_cast<cpu *>(s->machine)->slow_accesses;
}
static void slow_wr16(sh2_state *s, uint32_t, uint16_t) {
    ++static_cast<cpu *>(s->machine)->slow_accesses;
}
static void slow_wr32(sh2_state *s, uint32_t, uint32_t) {
    ++static_cast<cpu *>(s->machine)->slow_accesses;
}

cpu::cpu() : ram(1u << 20, 0) {
    // The cpu passes itself as the machine pointer, which the slow handlers cast back to count
    // accesses.
    sh2kit_attach(&s, nullptr, ram.data(),
                  {slow_rd8, slow_rd16, slow_rd32, slow_wr8, slow_wr16, slow_wr32}, this);
}

void cpu::load(uint32_t addr, const std::string &bytes) {
    // The mask folds any mirror onto the 1 MB buffer, so 0x06004000 lands at offset 0x4000. The
    // caller must keep offset plus size within 1 MB.
    memcpy(ram.data() + (addr & 0xFFFFF), bytes.data(), bytes.size());
}

uint32_t cpu::rd32(uint32_t addr) const {
    // The mask 0xFFFFC also clears the low two bits, which aligns the address down. Bytes 12 34 56
    // 78 read as 0x12345678 (big-endian).
    const uint8_t *p = ram.data() + (addr & 0xFFFFC);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void cpu::wr32(uint32_t addr, uint32_t v) {
    uint8_t *p = ram.data() + (addr & 0xFFFFC);
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

recompiled::recompiled() {
    img_init(&image);
    rt_dispatch_init(&d);
}

recompiled::~recompiled() {
    rt_dispatch_free(&d);
    an_free(&an);
    img_free(&image);
}

bool recompile(const std::string &bytes, uint32_t base, const std::vector<uint32_t> &entries,
               const std::string &folder, const std::string &name, recompiled *r, std::string *msg,
               int per_file) {
    if (!img_add(&r->image, name.c_str(), base, bytes.data(),
                 static_cast<uint32_t>(bytes.size()))) {
        *msg = "img_add failed";
        return false;
    }
    an_init(&r->an, &r->image);
    // Only entries[0] is marked as the program entry; every later address is a hint.
    for (size_t i = 0; i < entries.size(); i++)
        an_add_entry(&r->an, entries[i], i == 0 ? SRC_ENTRY : SRC_HINT);
    an_run(&r->an);
    r->folder = folder;
    // The log path is folder/name.log, which callers read after compiling.
    r->log = folder + "/" + name + ".log";
    sh2kit_recompile_options opt;
    opt.per_file = per_file;
    return sh2kit_recompile(&r->an, folder, name, &r->d, &r->stats, msg, opt);
}

} // namespace diffkit
