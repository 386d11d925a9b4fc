// Code discovery over a 1 MB code region: the SH-2 kit's programs copied one after
// another until the region is full (each moved to its place like a linker would),
// each copy's start given as a hint (as a module table gives known entries). Prints the time per
// run and the memory discovery holds besides the image.
#include "recomp/analysis.h"
#include "tools/sh2kit/sh2kit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr uint32_t BASE = 0x06004000;
constexpr uint32_t REGION = 0x100000;

long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main() {
    std::vector<sh2kit_image> programs;
    for (int i = 0; i < SH2KIT_PROGRAM_COUNT; i++) {
        sh2kit_image p;
        char err[256];
        if (!sh2kit_load(SH2KIT_PROGRAMS[i], &p, err, sizeof err)) {
            fprintf(stderr, "%s\n", err);
            return 1;
        }
        programs.push_back(std::move(p));
    }
    std::vector<uint8_t> region(REGION, 0);
    std::vector<uint32_t> starts;
    uint32_t at = 0;
    for (size_t k = 0;; k++) {
        const sh2kit_image &p = programs[k % programs.size()];
        if (at + p.bytes.size() > REGION) break;
        memcpy(region.data() + at, p.bytes.data(), p.bytes.size());
        // Move the copy's absolute addresses (literal pools, pointer tables) with it.
        const uint32_t delta = BASE + at - p.base, end = p.base + uint32_t(p.bytes.size());
        for (uint32_t o = 0; o + 4 <= p.bytes.size(); o += 4) {
            uint8_t *w = region.data() + at + o;
            const uint32_t v =
                uint32_t(w[0]) << 24 | uint32_t(w[1]) << 16 | uint32_t(w[2]) << 8 | w[3];
            if (v < p.base || v >= end) continue;
            const uint32_t moved = v + delta;
            w[0] = uint8_t(moved >> 24), w[1] = uint8_t(moved >> 16), w[2] = uint8_t(moved >> 8),
            w[3] = uint8_t(moved);
        }
        starts.push_back(BASE + at);
        at = (at + uint32_t(p.bytes.size()) + 3) & ~3u;
    }

    const long rss_before = max_rss_kb();
    double best_ms = 1e9, total_ms = 0;
    const int runs = 5;
    int32_t funcs = 0, insns = 0, sites = 0, tables = 0;
    size_t list_bytes = 0;
    for (int r = 0; r < runs; r++) {
        img im;
        img_init(&im);
        if (!img_add(&im, "tiles", BASE, region.data(), REGION)) return 1;
        analysis a;
        an_init(&a, &im);
        const auto t0 = std::chrono::steady_clock::now();
        an_add_entry(&a, starts[0], SRC_ENTRY);
        for (size_t i = 1; i < starts.size(); i++) an_add_entry(&a, starts[i], SRC_HINT);
        an_run(&a);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        best_ms = ms < best_ms ? ms : best_ms;
        total_ms += ms;
        funcs = a.funcs.count, insns = a.insn_count, sites = a.sites.count, tables = a.tables.count;
        list_bytes = sizeof(an_func) * size_t(a.funcs.cap) + sizeof(an_site) * size_t(a.sites.cap) +
                     sizeof(an_table) * size_t(a.tables.cap) + 4 * size_t(a.func_set_cap);
        an_free(&a);
        img_free(&im);
    }
    printf("discovery over %u KB (%zu program copies): best %.1f ms, mean %.1f ms over %d runs\n",
           REGION / 1024, starts.size(), best_ms, total_ms / runs, runs);
    printf("  %d functions, %d instructions, %d sites, %d switch tables\n", funcs, insns, sites,
           tables);
    printf("  memory: image %u KB (bytes + marks), result lists %zu KB, peak RSS growth %ld KB\n",
           2 * REGION / 1024, list_bytes / 1024, max_rss_kb() - rss_before);
    return 0;
}
