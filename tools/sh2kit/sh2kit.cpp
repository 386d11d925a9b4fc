// Loader of the SH-2 kit's built programs.
#include "tools/sh2kit/sh2kit.h"

#include "app/fs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reads the whole file in 4096-byte chunks, appending each to out; false when the file cannot be
// opened or a read error occurs, and out is cleared only once the open succeeds.
bool read_all(const std::string &path, std::vector<uint8_t> &out) {
    fs_file f(fs_open(path.c_str(), "rb"));
    if (!f.f) return false;
    out.clear();
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f.f)) > 0) out.insert(out.end(), buf, buf + n);
    // A short or empty read ends the loop both at end of file and on error, so ferror tells the
    // two apart.
    return !ferror(f.f);
}

} // namespace

const char *sh2kit_dir() {
    return SH2KIT_DIR;
}

bool sh2kit_load(const char *name, sh2kit_image *out, char *err, size_t err_size) {
    return sh2kit_load_from(sh2kit_dir(), name, out, err, err_size);
}

bool sh2kit_load_from(const char *dir, const char *name, sh2kit_image *out, char *err,
                      size_t err_size) {
    *out = sh2kit_image{};
    out->name = name;
    const std::string stem = std::string(dir) + "/" + name;
    if (!read_all(stem + ".bin", out->bytes)) {
        snprintf(err, err_size, "cannot read %s.bin", stem.c_str());
        return false;
    }
    std::vector<uint8_t> text;
    if (!read_all(stem + ".sym", text)) {
        snprintf(err, err_size, "cannot read %s.sym", stem.c_str());
        return false;
    }
    // The terminator lets the text be walked as a C string; parsing stops at the first NUL byte.
    text.push_back('\0');
    bool have_start = false, have_stack = false;
    const char *p = reinterpret_cast<const char *>(text.data());
    int line = 0;
    while (*p) {
        line++;
        const char *eol = strchr(p, '\n');
        const std::string row(p, eol ? static_cast<size_t>(eol - p) : strlen(p));
        // A last row without a newline is taken up to the end of the text.
        p = eol ? eol + 1 : p + row.size();
        // Blank rows, such as the one after a trailing newline, are skipped but still counted in
        // line numbers.
        if (row.empty()) continue;
        char *end = nullptr;
        const unsigned long addr = strtoul(row.c_str(), &end, 16);
        // A row must be exactly eight hex digits, a space and a name of at least one character:
        // "06004000 _start" gives address 0x06004000 and name "_start".
        if (end != row.c_str() + 8 || row.size() < 10 || row[8] != ' ') {
            snprintf(err, err_size, "%s.sym line %d: not \"address name\"", stem.c_str(), line);
            return false;
        }
        sh2kit_symbol s{static_cast<uint32_t>(addr), row.substr(9)};
        // If a name repeats, its last row sets base or stack_top.
        if (s.name == "_start") have_start = true, out->base = s.addr;
        if (s.name == "__stack_top") have_stack = true, out->stack_top = s.addr;
        out->symbols.push_back(std::move(s));
    }
    if (!have_start || !have_stack) {
        snprintf(err, err_size, "%s.sym lacks _start or __stack_top", stem.c_str());
        return false;
    }
    // The stable sort keeps file order among symbols at the same address.
    std::stable_sort(
        out->symbols.begin(), out->symbols.end(),
        [](const sh2kit_symbol &a, const sh2kit_symbol &b) { return a.addr < b.addr; });
    return true;
}

// Linear scan in address order, so a repeated name yields its lowest address.
bool sh2kit_find(const sh2kit_image &img, const char *symbol, uint32_t *addr) {
    for (const sh2kit_symbol &s : img.symbols) {
        if (s.name == symbol) {
            *addr = s.addr;
            return true;
        }
    }
    return false;
}

bool sh2kit_place(const sh2kit_image &img, uint8_t *mem, uint32_t mem_base, size_t mem_size) {
    if (img.base < mem_base) return false;
    const size_t at = img.base - mem_base;
    // Written as bytes.size() > mem_size - at so the sum cannot overflow: with mem_base
    // 0x06000000, base 0x06004000 and mem_size 0x100000, at is 0x4000 and up to 0xFC000 bytes fit.
    if (at > mem_size || img.bytes.size() > mem_size - at) return false;
    if (!img.bytes.empty()) memcpy(mem + at, img.bytes.data(), img.bytes.size());
    return true;
}

uint32_t sh2kit_be32(const uint8_t *mem, uint32_t mem_base, uint32_t addr) {
    const uint8_t *b = mem + (addr - mem_base);
    // There is no bounds check, so addr must lie in the block with four bytes to spare; bytes 12
    // 34 56 78 give 0x12345678.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

const sh2kit_host_program *sh2kit_host(const char *name) {
    for (int i = 0; i < SH2KIT_HOST_PROGRAM_COUNT; i++)
        if (strcmp(SH2KIT_HOST_PROGRAMS[i].name, name) == 0) return &SH2KIT_HOST_PROGRAMS[i];
    return nullptr;
}

static uint8_t no_rd8(sh2_state *, uint32_t) {
    return 0;
}
static uint16_t no_rd16(sh2_state *, uint32_t) {
    return 0;
}
static uint32_t no_rd32(sh2_state *, uint32_t) {
    return 0;
}
static void no_wr8(sh2_state *, uint32_t, uint8_t) {}
static void no_wr16(sh2_state *, uint32_t, uint16_t) {}
static void no_wr32(sh2_state *, uint32_t, uint32_t) {}

const sh2kit_bus SH2KIT_NO_BUS = {no_rd8, no_rd16, no_rd32, no_wr8, no_wr16, no_wr32};

void sh2kit_attach(sh2_state *s, uint8_t *low, uint8_t *high, const sh2kit_bus &bus,
                   void *machine) {
    // Each page entry covers 1 MB, so 0x00300000 mirrors 0x00200000; a null low leaves those two
    // pages as they were.
    if (low) s->page[0x002] = s->page[0x003] = low;
    // Pages 0x060 to 0x07F, 32 entries, all point at the same high block, even when it is null.
    for (int k = 0x060; k <= 0x07F; k++) s->page[k] = high;
    s->rd8 = bus.rd8;
    s->rd16 = bus.rd16;
    s->rd32 = bus.rd32;
    s->wr8 = bus.wr8;
    s->wr16 = bus.wr16;
    s->wr32 = bus.wr32;
    s->machine = machine;
    sh2_reset_state(s);
}
