/*
 * Builds SH-2 test programs and wraps a code-discovery analysis for tests. sh_assemble runs the
 * assembler, linker and objcopy in a temporary directory, then reads the raw .text bytes and nm's
 * symbols. an_fixture::load puts those bytes into the image, run seeds an entry and analyses, and
 * the query helpers scan the resulting sites and functions.
 */
#include "an_fixture.h"

#include "recomp/report.h"
#include "testkit.h"

#include <cstdio>
#include <sstream>

uint32_t sh_prog::sym(const std::string &name) const {
    auto it = syms.find(name);
    // A missing name gives 0xFFFFFFFF rather than 0, which could be a real symbol address.
    return it == syms.end() ? 0xFFFFFFFFu : it->second;
}

sh_prog sh_assemble(const std::string &text, uint32_t base) {
    sh_prog p;
    p.base = base;
    testkit::temp_dir dir;
    testkit::write_file(dir / "p.s", text);
    char cmd[2048];
    snprintf(cmd, sizeof cmd,
             "cd '%s' && sh-elf-as --isa=sh2 -big -o p.o p.s 2>&1 && "
             "sh-elf-ld -EB -Ttext=0x%08X -e 0x%08X -o p.elf p.o 2>&1 && "
             "sh-elf-objcopy -O binary -j .text p.elf p.bin 2>&1",
             dir.path.c_str(), base, base);
    int status = 0;
    p.log = testkit::shell(cmd, &status);
    // On a tool failure ok stays false and log keeps the chain's combined output for the test to
    // print.
    if (status != 0) return p;
    std::string bin = testkit::read_file(dir / "p.bin");
    p.bytes.assign(bin.begin(), bin.end());
    std::istringstream nm(testkit::shell("sh-elf-nm '" + dir / "p.elf" + "'"));
    std::string line;
    while (std::getline(nm, line)) {
        unsigned long v;
        char type;
        char name[256];
        // Undefined symbols, printed without an address, fail the three-field match and are
        // skipped.
        if (sscanf(line.c_str(), "%lx %c %255s", &v, &type, name) == 3) p.syms[name] = uint32_t(v);
    }
    // An empty .text counts as failure even when every tool succeeded.
    p.ok = !p.bytes.empty();
    return p;
}

bool an_fixture::load(const sh_prog &p, const char *name) {
    // A failed program is never added to the image.
    return p.ok && img_add(&image, name, p.base, p.bytes.data(), uint32_t(p.bytes.size()));
}

void an_fixture::run(uint32_t entry) {
    an_add_entry(&a, entry, SRC_ENTRY);
    an_run(&a);
}

int an_fixture::sites_of(uint32_t kind) const {
    int n = 0;
    // The comparison adds 1 per matching site.
    for (int32_t i = 0; i < a.sites.count; i++) n += a.sites[i].kind == kind;
    return n;
}

bool an_fixture::has_site(uint32_t kind, uint32_t at, uint32_t to) const {
    for (int32_t i = 0; i < a.sites.count; i++)
        if (a.sites[i].kind == kind && a.sites[i].at == at && a.sites[i].to == to) return true;
    return false;
}

const an_func *an_fixture::func(uint32_t addr) const {
    int32_t i = an_find_func(&a, addr);
    return i < 0 ? nullptr : &a.funcs[i];
}

std::string an_fixture::dump() {
    std::string s = capture([&](FILE *f) { an_write_listing(&a, f); });
    for (int32_t i = 0; i < a.sites.count; i++) {
        char line[96];
        snprintf(line, sizeof line, "site %s at %08X to %08X\n", an_site_name(a.sites[i].kind),
                 a.sites[i].at, a.sites[i].to);
        s += line;
    }
    return s;
}
