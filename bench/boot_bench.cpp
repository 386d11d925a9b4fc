// Times `vell --cli boot` on a usa-like synthetic disc whose 1st read file is
// saturn_programs/dual.c (both SH-2s busy for ever): emulated frames per second on
// the interpreter alone and on the recompiled game (built first with `prepare`), the
// ratio to real time (60 frames a second), and the extra cost of composing and
// writing a screenshot every frame. Best of N rounds (default 3) per mode.
//
//   boot_bench [frames [rounds]]     default 600 frames
#include "boot_timer.h"
#include "pipeline_fixture.h"
#include "testkit.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 600;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    testkit::temp_dir dir;
    std::string err;
    pipefix::disc_options o;
    const std::string bin = testkit::read_file(SATURN_BENCH_DIR "/dual.bin");
    if (bin.empty()) {
        fprintf(stderr, "missing %s\n", SATURN_BENCH_DIR "/dual.bin");
        return 1;
    }
    o.first_read.assign(bin.begin(), bin.end());
    pipefix::edition_disc d;
    if (!pipefix::make_disc(dir / "disc", "usa", o, &d, &err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    const std::string editions = dir / "editions.txt", data = dir / "data";
    pipefix::write_editions(editions, {d});
    testkit::run_opts p;
    p.args = {"--data", data, "--cli", "prepare", d.cue};
    p.env = {{"VELL_EDITIONS", editions}};
    if (testkit::run(p).code != 0) {
        fprintf(stderr, "prepare failed\n");
        return 1;
    }
    printf("boot of %d frames, best of %d (wall time, including start-up and the report)\n", frames,
           rounds);
    struct mode {
        const char *name;
        bool interp, shots;
    } const modes[] = {{"interpreted", true, false},
                       {"recompiled", false, false},
                       {"recompiled + shot every frame", false, true}};
    double base = 0;
    for (const mode &m : modes) {
        double best = 1e30;
        std::string out;
        for (int r = 0; r < rounds; r++)
            best = std::min(best,
                            boot_seconds({data, editions, d.cue, frames, m.interp, m.shots}, &out));
        const double fps = frames / best;
        printf("%-30s %8.3f s  %8.1f frames/s  %6.2fx real time", m.name, best, fps, fps / 60.0);
        if (m.shots && base > 0)
            printf("  (shots: %.1f%% of the run)", 100.0 * (best - base) / best);
        printf("\n");
        if (!m.interp && !m.shots) base = best;
        const size_t at = out.find("Interpreted instructions:");
        if (at != std::string::npos)
            printf("  %s\n", out.substr(at, out.find('\n', at) - at).c_str());
    }
    return 0;
}
