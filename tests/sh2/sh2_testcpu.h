// A processor for tests: one SH-2 with a sandboxed page map and a recording bus.
//
// Memory map of the test processor:
//   0x00200000-0x003FFFFF  low work RAM (1 MB, mapped twice), fast path
//   0x06000000-0x07FFFFFF  high work RAM (1 MB, mapped 32 times), fast path
//   everything else        the recording bus: a sparse byte store, every access logged
// Each RAM block is its own exactly sized heap allocation, so under AddressSanitizer
// any fast-path access that leaves its page is caught.
#pragma once
#include "sh2/sh2.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sh2test {

constexpr uint32_t LOW_RAM = 0x00200000;
constexpr uint32_t HIGH_RAM = 0x06000000;
constexpr uint32_t RAM_SIZE = 0x100000;
constexpr uint32_t CODE = 0x06004000;    // where tests put their code
constexpr uint32_t VECTORS = 0x06000000; // VBR of the test processor
constexpr uint32_t STACK = 0x060FFF00;   // initial R15
constexpr uint32_t DEVICE = 0x05F00000;  // an unmapped address on the recording bus

struct bus_access {
    char kind; // 'r' or 'w'
    int size;  // 1, 2 or 4
    uint32_t addr;
    uint32_t value;
    bool operator==(const bus_access &) const = default;
};

struct test_cpu {
    sh2_state s{};
    std::vector<uint8_t> low = std::vector<uint8_t>(RAM_SIZE);
    std::vector<uint8_t> high = std::vector<uint8_t>(RAM_SIZE);
    std::map<uint32_t, uint8_t> bus_mem; // slow-path memory, big-endian bytes
    bool bus_noise = false;              // unwritten bus bytes read as a hash of their address
    uint8_t bus_fill(uint32_t a) const { return bus_noise ? uint8_t((a * 0x9E3779B1u) >> 24) : 0; }
    std::vector<bus_access> bus_log;
    struct exception_seen {
        int vector;
        uint32_t addr;
    };
    std::vector<exception_seen> observed; // calls of on_exception

    test_cpu();
    test_cpu(const test_cpu &) = delete;
    test_cpu &operator=(const test_cpu &) = delete;

    // Host view of RAM for checks that must not go through the code under test.
    uint8_t *host(uint32_t addr);
    void poke8(uint32_t addr, uint8_t v) { *host(addr) = v; }
    void poke16(uint32_t addr, uint16_t v);
    void poke32(uint32_t addr, uint32_t v);
    uint8_t peek8(uint32_t addr) { return *host(addr); }
    uint16_t peek16(uint32_t addr);
    uint32_t peek32(uint32_t addr);
    void load(uint32_t addr, const std::vector<uint8_t> &bytes);

    // Points exception or interrupt vector v at a handler address.
    void set_vector(int v, uint32_t handler) { poke32(VECTORS + 4 * uint32_t(v), handler); }
    // Runs steps until SLEEP has run or max_steps have passed; the number of steps.
    int run_to_sleep(int max_steps = 1000000);
};

// Assembles SH-2 source with sh-elf-as --isa=sh2 -big and links it at base. Returns the
// bytes of its text section; on failure records a test failure and returns nothing.
// Results are cached by source and base.
std::vector<uint8_t> assemble(const std::string &source, uint32_t base = CODE);

// The opcode of one instruction (assembled at CODE).
uint16_t opcode(const std::string &instruction);

} // namespace sh2test
