// Test helpers for 68000 programs: assemble source with m68k-linux-gnu-as (the
// independent encoder) and link it at address 0 into a flat image.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "testkit.h"

namespace m68kkit {

// Assembles 68000 source; the image starts at address 0 (put the reset vectors
// first). `.include` finds files in include_dir when one is given. Returns an empty
// vector and the assembler's words in *why on failure.
inline std::vector<uint8_t> assemble(const std::string &source, std::string *why,
                                     const std::string &include_dir = "") {
    testkit::temp_dir dir;
    std::string s = dir / "p.s", o = dir / "p.o", e = dir / "p.elf", b = dir / "p.bin";
    testkit::write_file(s, source + "\n");
    int status = 0;
    std::string out = testkit::shell("m68k-linux-gnu-as -m68000 " +
                                         (include_dir.empty() ? "" : "-I '" + include_dir + "' ") +
                                         "-o " + o + " " + s + " 2>&1 && " +
                                         "m68k-linux-gnu-ld -Ttext=0 -e 0 -o " + e + " " + o + " 2>&1 && " +
                                         "m68k-linux-gnu-objcopy -O binary -j .text " + e + " " + b +
                                         " 2>&1",
                                     &status);
    if (status != 0) {
        *why = out;
        return {};
    }
    std::string bin = testkit::read_file(b);
    return std::vector<uint8_t>(bin.begin(), bin.end());
}

} // namespace m68kkit
