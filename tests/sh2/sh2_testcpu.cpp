/*
 * Builds an SH-2 test processor whose two work-RAM blocks are reached directly and whose other
 * addresses go through callbacks. Those callbacks serve a sparse byte map and log each access.
 * Every callback finds its test_cpu by casting the state's machine pointer, so that pointer must
 * be the object given to the attach call; copying is deleted for that reason. The peek and poke
 * helpers reach the RAM blocks without adding to the log. assemble and opcode run the external SH
 * toolchain and cache what it returns.
 */
#include "sh2_testcpu.h"

#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

namespace sh2test {

namespace {

test_cpu *owner(sh2_state *s) {
    return static_cast<test_cpu *>(s->machine);
}

// The slow path aligns misaligned addresses down, as the machine's bus does.
uint32_t bus_read(sh2_state *s, uint32_t a, int size) {
    test_cpu *t = owner(s);
    // Rounds the address down to the access size: a 4-byte access at 0x05F00003 becomes
    // 0x05F00000. The mask only works for sizes 1, 2 and 4.
    a &= ~uint32_t(size - 1);
    uint32_t v = 0;
    for (int i = 0; i < size; i++) {
        auto it = t->bus_mem.find(a + uint32_t(i));
        // Bytes are combined big-endian, so the lowest address ends up in the top byte. Bytes
        // never written come from bus_fill.
        v = (v << 8) | (it == t->bus_mem.end() ? t->bus_fill(a + uint32_t(i)) : it->second);
    }
    // The log holds the aligned address and the combined value.
    t->bus_log.push_back({'r', size, a, v});
    return v;
}

void bus_write(sh2_state *s, uint32_t a, uint32_t v, int size) {
    test_cpu *t = owner(s);
    a &= ~uint32_t(size - 1);
    // The write is logged first, then split big-endian: at size 4, 0x11223344 puts 0x11 at a and
    // 0x44 at a+3.
    t->bus_log.push_back({'w', size, a, v});
    for (int i = 0; i < size; i++) t->bus_mem[a + uint32_t(i)] = uint8_t(v >> (8 * (size - 1 - i)));
}

uint8_t rd8(sh2_state *s, uint32_t a) {
    return uint8_t(bus_read(s, a, 1));
}
uint16_t rd16(sh2_state *s, uint32_t a) {
    return uint16_t(bus_read(s, a, 2));
}
uint32_t rd32(sh2_state *s, uint32_t a) {
    return bus_read(s, a, 4);
}
void wr8(sh2_state *s, uint32_t a, uint8_t v) {
    bus_write(s, a, v, 1);
}
void wr16(sh2_state *s, uint32_t a, uint16_t v) {
    bus_write(s, a, v, 2);
}
void wr32(sh2_state *s, uint32_t a, uint32_t v) {
    bus_write(s, a, v, 4);
}

void observe(sh2_state *s, int vector, uint32_t a) {
    owner(s)->observed.push_back({vector, a});
}

} // namespace

test_cpu::test_cpu() {
    // VBR, R15 and PC are set after attaching, so tests start at CODE with the stack at STACK.
    sh2kit_attach(&s, low.data(), high.data(), {rd8, rd16, rd32, wr8, wr16, wr32}, this);
    s.on_exception = observe;
    s.vbr = VECTORS;
    s.r[15] = STACK;
    s.pc = CODE;
}

uint8_t *test_cpu::host(uint32_t addr) {
    // Bits 20 to 28 pick the page, and the top three address bits are ignored. Low RAM appears
    // twice, so 0x00300010 and 0x00200010 hit the same byte. 0x26004000 gives page 0x060 and lands
    // in high RAM.
    const uint32_t page = (addr >> 20) & 0x1FF;
    if (page == 0x002 || page == 0x003) return &low[addr & 0xFFFFF];
    if (page >= 0x060 && page <= 0x07F) return &high[addr & 0xFFFFF];
    // Records a non-fatal failure and returns a shared static scratch buffer, so the caller's
    // write or read still completes.
    ADD_FAILURE() << "test touches unmapped address " << std::hex << addr;
    static uint8_t dummy[4];
    return dummy;
}

void test_cpu::poke16(uint32_t addr, uint16_t v) {
    host(addr)[0] = uint8_t(v >> 8);
    host(addr)[1] = uint8_t(v);
}

void test_cpu::poke32(uint32_t addr, uint32_t v) {
    // Stored as two halfwords: 0x11223344 puts 0x1122 at addr and 0x3344 at addr+2.
    poke16(addr, uint16_t(v >> 16));
    poke16(addr + 2, uint16_t(v));
}

uint16_t test_cpu::peek16(uint32_t addr) {
    return uint16_t(host(addr)[0] << 8 | host(addr)[1]);
}

uint32_t test_cpu::peek32(uint32_t addr) {
    return uint32_t(peek16(addr)) << 16 | peek16(addr + 2);
}

void test_cpu::load(uint32_t addr, const std::vector<uint8_t> &bytes) {
    // Each byte is mapped on its own through host.
    for (size_t i = 0; i < bytes.size(); i++) poke8(addr + uint32_t(i), bytes[i]);
}

// Returns 0 if the processor is already sleeping, or max_steps if SLEEP never runs.
int test_cpu::run_to_sleep(int max_steps) {
    int n = 0;
    while (!s.sleeping && n < max_steps) {
        sh2_step(&s);
        n++;
    }
    return n;
}

std::vector<uint8_t> assemble(const std::string &source, uint32_t base) {
    // The cache lives across tests. Failed builds are not cached, so a bad source runs the tools
    // again each time it is asked for.
    static std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> cache;
    auto key = std::make_pair(source, base);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    testkit::temp_dir dir;
    // A .text directive comes first so the code lands in the section that objcopy extracts.
    testkit::write_file(dir / "t.s", "\t.text\n" + source + "\n");
    char cmd[1024];
    // Assembles, links at base with entry at base, then extracts .text as raw bytes. 2>&1 folds
    // tool messages into the output used in failure reports.
    std::snprintf(cmd, sizeof cmd,
                  "cd '%s' && sh-elf-as --isa=sh2 -big -o t.o t.s 2>&1 && "
                  "sh-elf-ld -Ttext=0x%08X -e 0x%08X -o t.elf t.o 2>&1 && "
                  "sh-elf-objcopy -O binary -j .text t.elf t.bin 2>&1",
                  dir.path.c_str(), base, base);
    int status = 0;
    const std::string out = testkit::shell(cmd, &status);
    if (status != 0) {
        ADD_FAILURE() << "assembling failed:\n" << source << "\n" << out;
        return {};
    }
    const std::string bin = testkit::read_file(dir / "t.bin");
    std::vector<uint8_t> bytes(bin.begin(), bin.end());
    cache[key] = bytes;
    return bytes;
}

uint16_t opcode(const std::string &instruction) {
    const std::vector<uint8_t> b = assemble(instruction);
    // Gives 0 when assembly produced fewer than two bytes. Otherwise the first halfword is read
    // big-endian.
    if (b.size() < 2) return 0;
    return uint16_t(b[0] << 8 | b[1]);
}

} // namespace sh2test
