// SH-2 fixtures for the code-discovery tests: assembly text turned into a flat
// binary at a chosen address by the real assembler and linker, with its symbols.
#pragma once
#include "recomp/analysis.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct sh_prog {
    bool ok = false;
    std::string log;                      // tool output when it failed
    uint32_t base = 0;                    // address of bytes[0]
    std::vector<uint8_t> bytes;           // .text (and what follows it) as loaded
    std::map<std::string, uint32_t> syms; // every symbol the linker placed
    uint32_t sym(const std::string &name) const;
};

// Assembles `text` (sh-elf-as --isa=sh2 -big), links it with .text at `base` and
// returns the loaded bytes and symbols.
sh_prog sh_assemble(const std::string &text, uint32_t base);

// An image with one region "code" holding the program, and an analysis over it
// with `entry` as the entry point; destroyed with the fixture.
struct an_fixture {
    img image{};
    analysis a{};
    an_fixture() {
        img_init(&image);
        an_init(&a, &image);
    }
    ~an_fixture() {
        an_free(&a);
        img_free(&image);
    }
    an_fixture(const an_fixture &) = delete;
    an_fixture &operator=(const an_fixture &) = delete;
    bool load(const sh_prog &p, const char *name = "code");
    void run(uint32_t entry);
    int sites_of(uint32_t kind) const;
    bool has_site(uint32_t kind, uint32_t at, uint32_t to) const;
    const an_func *func(uint32_t addr) const;
    // Listing and sites, for failure messages.
    std::string dump();
};

// Text of a report writer, captured through a memory stream.
template <typename Fn> std::string capture(Fn fn) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
