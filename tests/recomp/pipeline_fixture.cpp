/*
 * Makes synthetic disc images and edition lists for the pipeline tests. make_disc fills a disckit
 * spec with a fixed header and per-edition files, builds the image and records its SHA-1. For
 * "usa", the kernel and FLD_KNL files are either kit programs or linked_module output of the sizes
 * in the options. linked_module packs relocated copies of the sh2kit programs into a module, with
 * a jump at its start to a routine that calls each copy. write_editions writes the list the
 * program reads, and make_kit_game combines both for one disc.
 */
#include "pipeline_fixture.h"
#include "app/bytes.h"

#include "disc/identify.h"
#include "disckit.h"
#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <sstream>

namespace pipefix {

namespace {

// SH-2 instruction words of the linked module's jump and calls.
constexpr uint16_t NOP = 0x0009;
constexpr uint16_t RTS = 0x000B;
constexpr uint16_t JMP_R0 = 0x402B;
constexpr uint16_t JSR_R0 = 0x400B;
constexpr uint16_t PUSH_PR = 0x4F22; // sts.l pr,@-r15
constexpr uint16_t POP_PR = 0x4F26;  // lds.l @r15+,pr
constexpr uint16_t MOVL_R0 = 0xD000; // mov.l @(disp*4,pc),r0 with disp in the low byte
constexpr uint16_t BRA = 0xA000;     // bra with a 12-bit displacement in words

// A call through R0 taking 16 bytes from a 4-aligned address: the target's long is
// at +12, the branch at +6 goes on at +16.
constexpr uint32_t CALL_BYTES = 16;
// The jump at the module's start: the target's long is at +8.
constexpr uint32_t JUMP_BYTES = 12;

// Writes are big-endian, like the SH-2 code they build.
void put16(std::vector<unsigned char> &m, uint32_t at, uint16_t v) {
    put_be16(&m[at], v);
}

void put32(std::vector<unsigned char> &m, uint32_t at, uint32_t v) {
    put_be32(&m[at], v);
}

// The main routine's size: 4 bytes of push and nop, 16 per call, then 6 for pop, rts and nop. For
// example, 3 calls give 58 bytes.
uint32_t main_bytes(size_t calls) {
    return 4 + CALL_BYTES * (uint32_t)calls + 6;
}

// Rounds up to a multiple of 4, e.g. 13 to 16 and 16 to 16.
uint32_t align4(uint32_t v) {
    return (v + 3) & ~3u;
}

} // namespace

// If any sh2kit program fails to load, err is set and an empty module is returned. The buffer is
// 4096 bytes larger than size, so the main routine can be written past size; code starts after the
// jump.
std::vector<unsigned char> linked_module(uint32_t base, uint32_t size,
                                         const std::vector<uint32_t> &leaves, int *programs,
                                         std::string *err) {
    std::vector<sh2kit_image> kit;
    for (int i = 0; i < SH2KIT_PROGRAM_COUNT; i++) {
        sh2kit_image p;
        char msg[256];
        if (!sh2kit_load(SH2KIT_PROGRAMS[i], &p, msg, sizeof msg)) {
            *err = msg;
            return {};
        }
        kit.push_back(std::move(p));
    }
    std::vector<unsigned char> m(size + 4096, 0);
    std::vector<uint32_t> starts;
    uint32_t at = JUMP_BYTES;
    // Leaves that fall in [at, at + n) get their rts there, and what follows moves past.
    auto skip_leaves = [&](uint32_t n) {
        for (uint32_t leaf : leaves) {
            uint32_t o = leaf - base;
            // Leaves are skipped when they lie below base, sit on an odd address, fall outside
            // [at, at+n) or have no room for 4 bytes. For example, with at 12 and n 100, a leaf at
            // base+20 gets its rts at 20, and at becomes 24.
            if (leaf < base || (leaf & 1) || o < at || o >= at + n || o + 4 > size) continue;
            put16(m, o, RTS);
            put16(m, o + 2, NOP);
            at = align4(o + 4);
        }
    };
    // The programs in turn; one that no longer fits gives way to the next, until none does.
    for (size_t k = 0, misses = 0; misses < kit.size(); k++) {
        // Programs are taken in turn by k. misses counts programs that failed to fit one after
        // another, so the loop ends once every program has failed in a row.
        const sh2kit_image &p = kit[k % kit.size()];
        const uint32_t n = (uint32_t)p.bytes.size();
        skip_leaves(n);
        // Room must remain for the main routine with one more call.
        if (at + n + main_bytes(starts.size() + 1) > size) {
            misses++;
            continue;
        }
        misses = 0;
        std::copy(p.bytes.begin(), p.bytes.end(), m.begin() + at);
        // Move the copy's absolute addresses (literal pools, pointer tables) with it.
        const uint32_t delta = base + at - p.base, end = p.base + n;
        // Any 4-aligned word whose value lies inside the program's own address range is shifted by
        // delta. For example, p.base+0x10 becomes base+at+0x10.
        for (uint32_t o = 0; o + 4 <= n; o += 4) {
            const unsigned char *w = p.bytes.data() + o;
            const uint32_t v =
                uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
            if (v >= p.base && v < end) put32(m, at + o, v + delta);
        }
        starts.push_back(base + at);
        at = align4(at + n);
    }
    // Leaves inside the main routine's span also get their rts, and the routine moves past them.
    skip_leaves(main_bytes(starts.size()));
    if (m.size() < at + main_bytes(starts.size())) m.resize(at + main_bytes(starts.size()));
    // The jump at the start to the function that calls every copy.
    const uint32_t main_at = at;
    // mov.l reads from (PC & ~3)+4+disp*4. At 0 with disp 1 that gives 8, the jump's target long;
    // the nop at 2+2 fills jmp's delay slot.
    put16(m, 0, MOVL_R0 | 1);
    put16(m, 2, JMP_R0);
    put16(m, 4, NOP);
    put16(m, 6, NOP);
    put32(m, 8, base + main_at);
    // PR is pushed because each jsr below overwrites it, and it is popped before the final rts.
    put16(m, at, PUSH_PR);
    put16(m, at + 2, NOP);
    at += 4;
    for (uint32_t start : starts) {
        // From the call's start, disp 2 reads the long at +12. The bra at +6 with disp 3 goes to
        // 6+4+6=16, which skips the literal.
        put16(m, at, MOVL_R0 | 2);
        put16(m, at + 2, JSR_R0);
        put16(m, at + 4, NOP);
        put16(m, at + 6, BRA | 3);
        put16(m, at + 8, NOP);
        put16(m, at + 10, NOP);
        put32(m, at + 12, start);
        at += CALL_BYTES;
    }
    put16(m, at, POP_PR);
    put16(m, at + 2, RTS);
    put16(m, at + 4, NOP);
    // The module ends right after the last nop, so its length can differ from size.
    m.resize(at + 6);
    if (programs) *programs = (int)starts.size();
    return m;
}

std::vector<unsigned char> kit_program(const std::string &name) {
    // make_disc takes an empty result as a sign that the kit programs are missing.
    std::string bytes = testkit::read_file(std::string(PIPE_KIT_DIR) + "/" + name + ".bin");
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

bool make_disc(const std::string &dir, const std::string &id, const disc_options &o,
               edition_disc *out, std::string *err) {
    disckit::edition_files files;
    disckit::spec s;
    s.hdr.title = "SATURN KRAVELTON";
    s.hdr.product = "T-99901G";
    s.hdr.version = id == "usa" ? "V1.003" : "V1.000";
    // "usa" gets area U and version V1.003; "eur" gets E, and every other id gets J, all with
    // V1.000.
    s.hdr.areas = id == "usa" ? "U" : id == "eur" ? "E" : "J";
    s.hdr.first_read_addr = 0x06004000;
    s.name = "game";
    files.first_read = kit_program("front");
    if (files.first_read.empty()) {
        *err = "kit programs missing in " PIPE_KIT_DIR;
        return false;
    }
    // Only "usa" gets three module files; other editions keep the front program alone, under the
    // name 0KRNL.BIN.
    if (id == "usa") {
        const module_spec *rows = USA_MODULES;
        files.first_read_name = "0";
        if (o.front_bytes)
            files.first_read =
                linked_module(s.hdr.first_read_addr, o.front_bytes, {}, nullptr, err);
        files.kernel =
            o.kernel_bytes
                ? linked_module(rows[1].load, o.kernel_bytes,
                                {rows[1].hints, rows[1].hints + rows[1].hint_count}, nullptr, err)
                : kit_program("kernel");
        // The low-RAM program enters 0x1A4 bytes into its file.
        const uint32_t fld_skip = rows[2].entry - rows[2].load;
        // The file starts with fld_skip zero bytes, so code linked at the entry address sits at
        // that offset.
        files.fld_knl.assign(fld_skip, 0);
        // fld_knl_bytes counts the whole file with its padding, so only the part past fld_skip is
        // linked.
        auto fld = o.fld_knl_bytes > fld_skip
                       ? linked_module(rows[2].entry, o.fld_knl_bytes - fld_skip, {}, nullptr, err)
                       : kit_program("fld");
        files.fld_knl.insert(files.fld_knl.end(), fld.begin(), fld.end());
        if (files.first_read.empty() || files.kernel.empty() || fld.empty()) {
            // linked_module may already have put its own message in err.
            if (err->empty()) *err = "kit programs missing in " PIPE_KIT_DIR;
            return false;
        }
    } else {
        files.first_read_name = "0KRNL.BIN";
    }
    // An explicit first_read replaces whatever front program was chosen above.
    if (!o.first_read.empty()) files.first_read = o.first_read;
    // The variant appends bytes 0x40, 0x41 and so on, changing the image and its SHA-1.
    for (int i = 0; i < o.variant; i++) files.first_read.push_back((unsigned char)(0x40 + i));
    if (!disckit::edition_spec(files, dir + "/work", &s, err)) return false;
    // The file is removed after the tree is written and before the image is made, so the disc
    // lacks it.
    if (o.without_fld_knl) std::remove((s.root + "/FLD_KNL.BIN").c_str());
    disckit::result r;
    if (!disckit::make_disc(s, dir + "/disc", &r, err)) return false;
    int status = 0;
    // The SHA-1 is that of the ISO, taken from the first 40 characters of sha1sum's output.
    std::string sum = testkit::shell("sha1sum '" + r.iso + "'", &status);
    if (status != 0 || sum.size() < 40) {
        *err = "sha1sum failed";
        return false;
    }
    out->id = id;
    out->cue = r.cue;
    out->sha1 = sum.substr(0, 40);
    out->product = s.hdr.product;
    return true;
}

bool write_editions(const std::string &path, const std::vector<edition_disc> &discs) {
    std::string text = "# test editions\n";
    // Each disc gives one line of id, product code and SHA-1, after a comment line.
    for (const edition_disc &d : discs) text += d.id + " " + d.product + " " + d.sha1 + "\n";
    return testkit::write_file(path, text);
}

bool make_kit_game(const std::string &dir, const std::string &edition, const std::vector<unsigned char> &program,
                   kit_game *g, std::string *err) {
    // The program becomes the disc's first-read file. The data folder is created, and the editions
    // file lists this disc alone.
    disc_options o;
    o.first_read = program;
    edition_disc d;
    if (!make_disc(dir + "/disc", edition, o, &d, err)) return false;
    g->cue = d.cue;
    g->editions = dir + "/editions.txt";
    g->data = dir + "/data";
    testkit::make_dirs(g->data);
    if (!write_editions(g->editions, {d})) {
        *err = "can't write " + g->editions;
        return false;
    }
    return true;
}

void set_program_word(std::vector<unsigned char> *program, uint32_t address, uint32_t value) {
    // Addresses count from 0x06004000, the first-read address that make_disc sets. The program
    // grows as needed, and the value is stored high byte first; e.g. 0x06004010 fills bytes 16 to
    // 19.
    const size_t at = address - 0x06004000u;
    if (at + 4 > program->size()) program->resize(at + 4);
    for (int i = 0; i < 4; i++) (*program)[at + size_t(i)] = (unsigned char)(value >> (24 - 8 * i));
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    // getline drops each newline. A line shorter than the prefix never matches.
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

} // namespace pipefix
