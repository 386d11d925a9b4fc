// Loading the SH-2 kit's programs in tests and benchmarks.
//
// The build puts each program into the folder sh2kit_dir() as NAME.bin (the image,
// loaded at its base address, which is also its entry), NAME.sym ("%08X name" per
// line), NAME.elf, and NAME.linux.elf (the same program with an entry stub that
// writes the result area to standard output and exits, for a user-mode SH-4
// emulator, which the kit's own tests use to check the kit). Every C program of the kit also exists
// compiled for the host, as sh2kit_host(NAME), so a test can run both and compare their results.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sh2/sh2_ops.h"

struct sh2kit_symbol {
    uint32_t addr;
    std::string name;
};

struct sh2kit_image {
    std::string name;
    uint32_t base = 0;                  // load address and entry point
    uint32_t stack_top = 0;             // the entry stub's initial R15
    std::vector<uint8_t> bytes;         // big-endian, from base on (.bss included, as zeros)
    std::vector<sh2kit_symbol> symbols; // sorted by address
};

// Number of 32-bit words of the result area "results" of every program.
inline constexpr int SH2KIT_RESULT_WORDS = 256;

// Folder of the built programs (inside the build folder).
const char *sh2kit_dir();

// Loads NAME.bin and NAME.sym from sh2kit_dir() (or from dir). False with a
// one-line message when a file is missing or malformed.
bool sh2kit_load(const char *name, sh2kit_image *out, char *err, size_t err_size);
bool sh2kit_load_from(const char *dir, const char *name, sh2kit_image *out, char *err,
                      size_t err_size);

// Address of a symbol, or false.
bool sh2kit_find(const sh2kit_image &img, const char *symbol, uint32_t *addr);

// Copies the image into a block of host memory that stands for the guest
// addresses [mem_base, mem_base + mem_size). False when it does not fit.
bool sh2kit_place(const sh2kit_image &img, uint8_t *mem, uint32_t mem_base, size_t mem_size);

// Reads a big-endian 32-bit word of guest memory held in such a block.
uint32_t sh2kit_be32(const uint8_t *mem, uint32_t mem_base, uint32_t addr);

// The slow-path memory functions of a processor (everything its page map does not
// serve). SH2KIT_NO_BUS reads 0 and drops writes.
struct sh2kit_bus {
    uint8_t (*rd8)(sh2_state *s, uint32_t a);
    uint16_t (*rd16)(sh2_state *s, uint32_t a);
    uint32_t (*rd32)(sh2_state *s, uint32_t a);
    void (*wr8)(sh2_state *s, uint32_t a, uint8_t v);
    void (*wr16)(sh2_state *s, uint32_t a, uint16_t v);
    void (*wr32)(sh2_state *s, uint32_t a, uint32_t v);
};
extern const sh2kit_bus SH2KIT_NO_BUS;

// Resets the processor's registers and gives it work RAM from host blocks of 1 MB
// each on the fast path, as the machine maps it: low (when not null) at 0x00200000
// twice, high at 0x06000000 32 times; everything else goes to the bus. machine is
// what the bus functions find in s->machine.
void sh2kit_attach(sh2_state *s, uint8_t *low, uint8_t *high, const sh2kit_bus &bus, void *machine);

// Names of all the kit's programs, C and assembly, as built for the SH-2.
extern const char *const SH2KIT_PROGRAMS[];
extern const int SH2KIT_PROGRAM_COUNT;

// The C programs built for the host.
struct sh2kit_host_program {
    const char *name;
    void (*run)(uint32_t *results); // results: SH2KIT_RESULT_WORDS words, zeroed first
};
extern const sh2kit_host_program SH2KIT_HOST_PROGRAMS[];
extern const int SH2KIT_HOST_PROGRAM_COUNT;

// The host build of a C program, or nullptr.
const sh2kit_host_program *sh2kit_host(const char *name);
