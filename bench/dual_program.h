// The machine benchmarks' program (saturn_programs/dual.c with the slave's entry):
// loaded at DUAL_LOAD in high work RAM, recompiled as the module "dual", and started
// on the master with the BIOS emulation's vectors.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

#include "recomp/analysis.h"
#include "recomp/img.h"
#include "saturn/bios.h"
#include "saturn/saturn.h"
#include "tools/sh2kit/recompile.h"
#include "tools/sh2kit/sh2kit.h"

constexpr uint32_t DUAL_LOAD = 0x06004000;
constexpr uint32_t DUAL_STACK = 0x06002000;

// Generates, compiles and loads the program's module into the dispatch; false (said
// on standard error) when that fails.
inline bool dual_build_module(rt_dispatch *d, const sh2kit_image &prog, const std::string &dir,
                              cg_stats *st) {
    img im;
    img_init(&im);
    img_add(&im, "dual", DUAL_LOAD, prog.bytes.data(), uint32_t(prog.bytes.size()));
    analysis an;
    an_init(&an, &im);
    an_add_entry(&an, DUAL_LOAD, SRC_ENTRY);
    for (const char *hint : {"slave_entry", "slave_main"}) {
        uint32_t a = 0;
        if (sh2kit_find(prog, hint, &a)) an_add_entry(&an, a, SRC_HINT);
    }
    an_run(&an);
    std::string err;
    const bool ok = sh2kit_recompile(&an, dir + "/dual", "dual", d, st, &err);
    an_free(&an);
    img_free(&im);
    if (!ok) std::fprintf(stderr, "module build failed: %s\n", err.c_str());
    return ok;
}

// The program in high work RAM and the master at its entry.
inline void dual_start(saturn *m, const sh2kit_image &prog) {
    std::memcpy(m->wram_high + (DUAL_LOAD - WRAM_HIGH_BASE), prog.bytes.data(), prog.bytes.size());
    bios_install(&m->master);
    sh2_reset_state(&m->master);
    m->master.vbr = BIOS_VECTORS;
    m->master.sr = SR_I;
    m->master.pc = DUAL_LOAD;
    m->master.r[15] = DUAL_STACK;
}
