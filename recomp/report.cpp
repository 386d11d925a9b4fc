// Analysis reports.
#include "recomp/report.h"

#include "recomp/sh2_insn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The summary counts both instruction marks as code, so a two-byte instruction adds two bytes to
// the code share.
bool is_code_mark(uint8_t m) {
    return m == MARK_INSN || m == MARK_INSN2;
}

// Counts the sites of each kind, then for each kind with any, prints its name, its count and its
// first eight sites in table order; a kind with 20 sites shows eight lines and "... 12 more".
// Kinds at or above SITE_COUNT are neither counted nor shown.
void write_sites(const analysis *a, FILE *out) {
    int32_t per_kind[SITE_COUNT] = {};
    for (int32_t i = 0; i < a->sites.count; i++)
        if (a->sites[i].kind < SITE_COUNT) per_kind[a->sites[i].kind]++;
    for (uint32_t kind = 0; kind < SITE_COUNT; kind++) {
        if (per_kind[kind] == 0) continue;
        fprintf(out, "  %-22s %d\n", an_site_name(kind), per_kind[kind]);
        int32_t shown = 0;
        // Each kind rescans the whole site list, stopping after eight matches.
        for (int32_t i = 0; i < a->sites.count && shown < 8; i++) {
            const an_site &s = a->sites[i];
            if (s.kind != kind) continue;
            fprintf(out, "      at %08X  -> %08X\n", s.at, s.to);
            shown++;
        }
        if (per_kind[kind] > 8)
            fprintf(out, "      ... %d more (see listing)\n", per_kind[kind] - 8);
    }
}

// The ten longest runs of unexplored bytes (at least 16), each marked MARK_GAP
// while the search goes on so the next round skips it; the marks are put back.
void write_gaps(img *im, FILE *out) {
    for (int round = 0; round < 10; round++) {
        const img_region *best = nullptr;
        uint32_t best_off = 0, best_len = 0;
        for (int r = 0; r < im->count; r++) {
            const img_region &reg = im->regions[r];
            uint32_t off = 0;
            while (off < reg.size) {
                if (reg.marks[off] != MARK_NONE) {
                    off++;
                    continue;
                }
                uint32_t end = off;
                while (end < reg.size && reg.marks[end] == MARK_NONE) end++;
                // A strictly longer run is needed to win, so among equal runs the first found
                // (lowest region, then lowest offset) is printed.
                if (end - off > best_len) {
                    best = &reg;
                    best_off = off;
                    best_len = end - off;
                }
                off = end;
            }
        }
        // When the longest remaining run is under 16 bytes, no later round can find a longer one,
        // so fewer than ten lines may be printed.
        if (!best || best_len < 16) break;
        fprintf(out, "  %08X  %u bytes\n", best->base + best_off, best_len);
        memset(best->marks + best_off, MARK_GAP, best_len);
    }
    // Every MARK_GAP byte goes back to MARK_NONE, so the marks are restored only if no byte
    // carried MARK_GAP before the call.
    for (int r = 0; r < im->count; r++) {
        img_region &reg = im->regions[r];
        for (uint32_t i = 0; i < reg.size; i++)
            if (reg.marks[i] == MARK_GAP) reg.marks[i] = MARK_NONE;
    }
}

} // namespace

void an_write_summary(analysis *a, FILE *out) {
    img *im = a->image;
    fprintf(out, "Regions:\n");
    for (int r = 0; r < im->count; r++) {
        const img_region &reg = im->regions[r];
        uint64_t code = 0, lit = 0;
        for (uint32_t i = 0; i < reg.size; i++) {
            code += is_code_mark(reg.marks[i]);
            lit += reg.marks[i] == MARK_DATA;
        }
        // Everything that is neither code nor literal counts as unexplored. For example, a
        // 0x1000-byte region with 0x800 code bytes and 0x200 literal bytes prints 50.0%, 12.5% and
        // 37.5%.
        const uint64_t other = reg.size - code - lit;
        fprintf(out,
                "  %-12s %08X-%08X %7u bytes: code %5.1f%%  literals %4.1f%%  unexplored %5.1f%%\n",
                reg.name, reg.base, reg.base + reg.size - 1, reg.size,
                double(code) * 100 / reg.size, double(lit) * 100 / reg.size,
                double(other) * 100 / reg.size);
    }
    // A function whose source is SRC_COUNT or above still counts in the total but in none of the
    // bracketed counts.
    int32_t by_source[SRC_COUNT] = {};
    for (int32_t i = 0; i < a->funcs.count; i++)
        if (a->funcs[i].source < SRC_COUNT) by_source[a->funcs[i].source]++;
    fprintf(out,
            "\nFunctions: %d  (entry %d, bsr %d, jsr-const %d, jmp-const %d, pointer %d, table %d, "
            "hint %d)\n",
            a->funcs.count, by_source[SRC_ENTRY], by_source[SRC_BSR], by_source[SRC_JSR_CONST],
            by_source[SRC_JMP_CONST], by_source[SRC_POINTER], by_source[SRC_TABLE],
            by_source[SRC_HINT]);
    fprintf(out, "Instructions: %d\n", a->insn_count);
    int32_t cases = 0;
    for (int32_t i = 0; i < a->tables.count; i++) cases += a->tables[i].cases;
    fprintf(out, "Switch tables resolved: %d (%d cases)\n", a->tables.count, cases);
    fprintf(out, "Unexplored literal pointers into the image: %d\n", a->unexplored_ptrs);
    fprintf(out, "\nSites needing attention:\n");
    write_sites(a, out);
    fprintf(out, "\nLargest unexplored gaps:\n");
    write_gaps(im, out);
}

void an_write_functions(const analysis *a, FILE *out) {
    // Sorts a copy, so the analysis keeps its own order; the stable sort leaves functions that
    // share an entry address in table order.
    std::vector<an_func> sorted(a->funcs.items, a->funcs.items + a->funcs.count);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const an_func &x, const an_func &y) { return x.addr < y.addr; });
    fprintf(out, "# entry     end       insns  source\n");
    for (const an_func &f : sorted)
        fprintf(out, "%08X  %08X  %5d  %s\n", f.addr, f.end, f.insns, an_source_name(f.source));
}

void an_write_listing(const analysis *a, FILE *out) {
    const img *im = a->image;
    for (int r = 0; r < im->count; r++) {
        const img_region &reg = im->regions[r];
        fprintf(out, "\n;; ===== %s  %08X-%08X =====\n", reg.name, reg.base,
                reg.base + reg.size - 1);
        uint32_t off = 0;
        // Each pass consumes two bytes for an instruction or word, four for a long, or a whole
        // unexplored stretch.
        while (off < reg.size) {
            const uint32_t at = reg.base + off;
            const uint8_t mark = reg.marks[off];
            if (mark == MARK_INSN) {
                // A label line comes before an instruction only when an_find_func reports a
                // function entry at that address.
                const int32_t fi = an_find_func(a, at);
                if (fi >= 0)
                    fprintf(out, "\nfunc_%08X:  ; %s\n", at, an_source_name(a->funcs[fi].source));
                uint16_t w = 0;
                // The read's result is not checked, so w stays 0 when the address cannot be read.
                img_read16(im, at, &w);
                sh2_insn in;
                sh2_decode(w, at, &in);
                char text[64];
                sh2_disasm(&in, text, sizeof text);
                fprintf(out, "  %08X  %04X  %s\n", at, w, text);
                off += 2;
            } else if (mark == MARK_DATA) {
                uint32_t v;
                // A .long needs a four-byte-aligned address, four bytes left in the region,
                // MARK_DATA on the fourth byte and a successful read. For example, 0x06004002 is
                // not aligned, so it prints as a .word.
                if ((at & 3) == 0 && reg.size - off >= 4 && reg.marks[off + 3] == MARK_DATA &&
                    img_read32(im, at, &v)) {
                    fprintf(out, "  %08X  .long 0x%08X\n", at, v);
                    off += 4;
                } else {
                    uint16_t w = 0;
                    img_read16(im, at, &w);
                    fprintf(out, "  %08X  .word 0x%04X\n", at, w);
                    off += 2;
                }
            } else {
                // Every mark other than MARK_INSN and MARK_DATA, MARK_INSN2 included, joins the
                // stretch. At least one byte is consumed, so the walk always moves forward.
                uint32_t end = off + 1;
                while (end < reg.size && reg.marks[end] != MARK_INSN && reg.marks[end] != MARK_DATA)
                    end++;
                fprintf(out, "  %08X  ; ---- %u unexplored bytes ----\n", at, end - off);
                off = end;
            }
        }
    }
}
