// Helpers of the machine tests: the SH-2 programs in programs/ built with the
// SH-2 kit (once per test process), a machine with a program started in it the
// way the boot starts the game, and big-endian access to its memory.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "saturn/saturn.h"

namespace mkit {

struct program {
    std::string bin;
    std::map<std::string, uint32_t> symbols;
    uint32_t base = 0x06004000;
    uint32_t symbol(const std::string &name) const; // 0 when missing
};

// Builds <folder>/<name>.c (a folder of tests/saturn/) with the listed extra sources
// of the same folder (irq.s, ...); the result is cached for the process. Fails the
// calling test on error.
const program &build(const std::string &name, const std::vector<std::string> &extra = {},
                     const std::string &folder = "programs");

// A fresh machine; destroyed with the object.
struct machine {
    saturn *m;
    machine();
    ~machine();
    machine(const machine &) = delete;
    machine &operator=(const machine &) = delete;
    saturn *operator->() const { return m; }
};

// Copies the program into high work RAM and starts the master at its first byte
// as the boot does: the emulated BIOS's tables installed (SCU interrupts masked),
// VBR 0x06000000, SR 0xF0, PR 0x00010000, R15 0x06002000.
void start(saturn *m, const program &p);
void run_frames(saturn *m, int n);

uint32_t rd32(saturn *m, uint32_t addr);
void wr32(saturn *m, uint32_t addr, uint32_t v);
// Words [0, n) of the program's result area.
std::vector<uint32_t> results(saturn *m, const program &p, int n);

// The device programs of programs/ with the host build of the same C: the result
// words to compare, the frames they need and the kit's extra sources.
struct program_case {
    const char *name;
    void (*host)(uint32_t *);
    int words;
    int frames;
    std::vector<std::string> extra;
};
extern const std::vector<program_case> DEVICE_PROGRAMS;

} // namespace mkit
