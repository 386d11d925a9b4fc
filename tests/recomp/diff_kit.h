// Helpers shared by the back-half tests: SH-2 assembly through the cross binutils,
// a processor with 1 MB of page-mapped work RAM, and the whole recompilation of an
// image (discovery, C generation, vell-tcc, loading).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recomp/analysis.h"
#include "recomp/cg.h"
#include "recomp/rt.h"

namespace diffkit {

using symbol_map = std::map<std::string, uint32_t>;

// Assembles SH-2 source (sh-elf-as --isa=sh2 -big) linked at base; returns the flat
// bytes, or "" with the tools' output in *err. Labels go into *symbols when given.
std::string assemble(const std::string &source, uint32_t base, std::string *err,
                     symbol_map *symbols = nullptr);

// Builds a program of the SH-2 kit (tools/sh2kit) from its sources into dir; fills
// the flat image and the symbols ("%08X name" lines). False with the kit's output.
struct kit_program {
    std::string bin;
    std::vector<std::pair<uint32_t, std::string>> symbols;
    uint32_t symbol(const std::string &name) const;
};
bool kit_build(const std::string &name, const std::vector<std::string> &sources,
               const std::string &dir, kit_program *out, std::string *err);

// High work RAM (1 MB at 0x06000000, mirrored up to 0x07FFFFFF as the machine maps
// it); any other address is a slow-path access, counted and read as zero.
struct cpu {
    std::vector<uint8_t> ram;
    sh2_state s{};
    int slow_accesses = 0;
    cpu();
    void load(uint32_t addr, const std::string &bytes);
    uint32_t rd32(uint32_t addr) const;
    void wr32(uint32_t addr, uint32_t v);
};

// The image, its analysis and the generated, compiled and loaded module.
struct recompiled {
    img image{};
    analysis an{};
    cg_stats stats{};
    rt_dispatch d{};
    std::string folder, log;
    recompiled();
    ~recompiled();
    recompiled(const recompiled &) = delete;
    recompiled &operator=(const recompiled &) = delete;
};

// Analyses bytes placed at base (entry first, then hints), generates module `name`
// into folder, compiles it and loads it into r->d. False with a message.
bool recompile(const std::string &bytes, uint32_t base, const std::vector<uint32_t> &entries,
               const std::string &folder, const std::string &name, recompiled *r, std::string *msg,
               int per_file = 0);

// Reads a text file whole ("" when missing).
std::string slurp(const std::string &path);

} // namespace diffkit
