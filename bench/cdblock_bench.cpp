// The CD block streaming a large file: the SH-2 program tests/saturn/programs/cdread.c
// booted from a disc-kit disc reads it through filter 0 and get-then-delete in
// pieces, at six sectors per frame. Prints emulated frames per second with the CD
// block busy and with the same machine idle (the program only polling HIRQ), and
// the CD block's own cost per frame: the drive step, the commands and the 6144
// data-port reads of six sectors, timed on their own.
//
//   cdblock_bench [megabytes]     default 50
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc.h"
#include "disc/iso.h"
#include "disckit.h"
#include "saturn/saturn.h"
#include "tools/sh2kit/sh2kit.h"

namespace {

double cpu_seconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

uint32_t symbol(const sh2kit_image &img, const char *name) {
    uint32_t a = 0;
    sh2kit_find(img, name, &a);
    return a;
}

struct frames_result {
    int frames;
    double seconds;
};

// Boots the disc and runs until the program reports done (or max_frames).
frames_result run_machine(iso *t, const sh2kit_image &prog, bool idle, int max_frames) {
    saturn *m = saturn_create();
    if (!m) std::exit(1);
    char err[256];
    if (!saturn_boot(m, t, err, sizeof err)) {
        std::fprintf(stderr, "boot: %s\n", err);
        std::exit(1);
    }
    if (idle) sh2_wr32(&m->master, symbol(prog, "cdread_idle"), 1);
    const uint32_t results = symbol(prog, "results");
    double t0 = cpu_seconds();
    int f = 0;
    for (; f < max_frames; f++) {
        saturn_run_frame(m);
        if (!idle && sh2_rd32(&m->master, results) == 0x600D) break;
    }
    double secs = cpu_seconds() - t0;
    if (!idle && sh2_rd32(&m->master, results) != 0x600D)
        std::fprintf(stderr, "the program did not finish (step %u)\n",
                     sh2_rd32(&m->master, results));
    saturn_destroy(m);
    return {f + 1, secs};
}

void cmd(saturn *m, uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    cdb_write(m, CD_REG_HIRQ, static_cast<uint16_t>(~HIRQ_CMOK));
    cdb_write(m, CD_REG_CR1, c1);
    cdb_write(m, CD_REG_CR2, c2);
    cdb_write(m, CD_REG_CR3, c3);
    cdb_write(m, CD_REG_CR4, c4);
}

// The CD block alone doing a frame's work of the same read: seconds per frame.
double cd_cost(iso *t, uint16_t file_number, int frames) {
    saturn *m = saturn_create();
    if (!m) std::exit(1);
    m->iso = t;
    cmd(m, 0x0400, 0, 0, 0);
    cmd(m, 0x7000, 0, 0x00FF, 0xFFFF);
    cmd(m, 0x7400, 0, 0x0000, file_number);
    uint32_t sink = 0;
    double t0 = cpu_seconds();
    for (int f = 0; f < frames && m->cd.cd_playing; f++) {
        cdb_tick(m);
        cmd(m, 0x5100, 0, 0x0000, 0);
        uint16_t have = cdb_read(m, CD_REG_CR4);
        cmd(m, 0x6300, 0, 0x0000, have);
        for (int i = 0; i < have * 1024; i++) sink += cdb_read(m, CD_REG_DATA);
        cmd(m, 0x0600, 0, 0, 0);
    }
    double secs = cpu_seconds() - t0;
    if (sink == 1) std::printf(" ");
    saturn_destroy(m);
    return secs / frames;
}

} // namespace

int main(int argc, char **argv) {
    const uint32_t mb = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 50;
    sh2kit_image prog;
    char err[256];
    if (!sh2kit_load_from(CDBLOCK_BENCH_DIR, "cdread", &prog, err, sizeof err)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    char tmpl[] = "/tmp/vell-cdblock-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl;
    disckit::spec s;
    s.root = dir + "/root";
    std::filesystem::create_directories(s.root + "/SUB");
    {
        FILE *f = std::fopen((s.root + "/0").c_str(), "wb");
        std::fwrite(prog.bytes.data(), 1, prog.bytes.size(), f);
        std::fclose(f);
        f = std::fopen((s.root + "/BIG").c_str(), "wb");
        std::vector<uint8_t> chunk(1 << 20);
        for (uint32_t i = 0; i < chunk.size(); i++)
            chunk[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
        for (uint32_t i = 0; i < mb; i++) std::fwrite(chunk.data(), 1, chunk.size(), f);
        std::fclose(f);
        f = std::fopen((s.root + "/SUB/SMALL").c_str(), "wb");
        std::fwrite("small", 1, 5, f);
        std::fclose(f);
    }
    disckit::result r;
    std::string e;
    if (!disckit::make_disc(s, dir + "/disc", &r, &e)) {
        std::fprintf(stderr, "disc: %s\n", e.c_str());
        return 1;
    }
    std::unique_ptr<disc> d(new disc{});
    iso t{};
    if (!disc_open(d.get(), r.cue.c_str(), err, sizeof err) ||
        !iso_open(&t, d.get(), disc_first_data_track(d.get()), err, sizeof err)) {
        std::fprintf(stderr, "%s\n", err);
        return 1;
    }
    const int sectors = static_cast<int>(mb * 512);
    const int max_frames = sectors / CD_SECTORS_PER_FRAME + 600;
    std::printf("reading a %u MB file (%d sectors) at %d sectors per frame, 60 Hz machine\n", mb,
                sectors, CD_SECTORS_PER_FRAME);
    frames_result busy = run_machine(&t, prog, false, max_frames);
    frames_result idle = run_machine(&t, prog, true, busy.frames);
    double busy_fps = busy.frames / busy.seconds, idle_fps = idle.frames / idle.seconds;
    std::printf("CD block busy  %6d frames  %8.1f frames/s  (%.2f ms per frame)\n", busy.frames,
                busy_fps, 1000.0 / busy_fps);
    std::printf("CD block idle  %6d frames  %8.1f frames/s  (%.2f ms per frame)\n", idle.frames,
                idle_fps, 1000.0 / idle_fps);
    // BIG is file number 3 of the root ("0", "BIG", "SUB").
    double cost = cd_cost(&t, 3, sectors / CD_SECTORS_PER_FRAME);
    std::printf("CD block alone: %.1f us per frame = %.2f%% of an idle emulated frame, "
                "%.3f%% of a 60 Hz real-time frame\n",
                cost * 1e6, 100.0 * cost * idle_fps, 100.0 * cost * 60.0);
    iso_close(&t);
    disc_close(d.get());
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
