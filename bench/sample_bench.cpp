// Times `vell --cli boot` of the sample disc the build makes: emulated frames per
// second on the interpreter alone and on the recompiled program (built first with
// `prepare`), and the ratio to real time (60 frames a second), best of N rounds
// (default 3) of wall time including start-up and the report. One more run per mode
// with VELL_TIMES prints the frame loop's own rate, the host time by device and the
// share of emulated processor cycles spent in recompiled code. A last run composes
// the VDP2 picture every frame (boot's screenshots, PNG writing counted as "other"),
// as the play window does.
//
//   sample_bench [frames [rounds]]     default 3000 frames
#include "boot_timer.h"
#include "testkit.h"

#include <algorithm>
#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 3000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    testkit::temp_dir dir;
    const std::string data = dir / "data";
    testkit::run_opts p;
    p.args = {"--data", data, "--cli", "prepare", std::string("--game=") + SAMPLE_CUE};
    p.env = {{"VELL_EDITIONS", SAMPLE_EDITIONS}};
    if (testkit::run(p).code != 0) {
        fprintf(stderr, "prepare failed\n");
        return 1;
    }
    printf("sample disc: boot of %d frames, best of %d (wall time, including start-up and the "
           "report)\n",
           frames, rounds);
    struct mode {
        const char *name;
        bool interp, pictures;
    } const modes[] = {{"interpreted", true, false},
                       {"recompiled", false, false},
                       {"recompiled, a picture every frame", false, true}};
    for (const mode &m : modes) {
        std::string out;
        if (m.pictures) {
            printf("%s (one run, with VELL_TIMES):\n", m.name);
        } else {
            double best = 1e30;
            for (int r = 0; r < rounds; r++)
                best = std::min(
                    best,
                    boot_seconds({data, SAMPLE_EDITIONS, SAMPLE_CUE, frames, m.interp}, &out));
            const double fps = frames / best;
            printf("%-12s %8.3f s  %8.1f frames/s  %6.2fx real time\n", m.name, best, fps,
                   fps / 60.0);
            printf("  with VELL_TIMES:\n");
        }
        boot_seconds({data, SAMPLE_EDITIONS, SAMPLE_CUE, frames, m.interp, m.pictures, true}, &out);
        const size_t at = out.find("\nFrame loop:");
        const size_t end =
            out.find('\n', out.find("Recompiled share:", at == std::string::npos ? 0 : at));
        if (at == std::string::npos || end == std::string::npos) {
            fprintf(stderr, "no timing figures in boot's output\n");
            return 1;
        }
        std::string block = out.substr(at + 1, end - at - 1);
        size_t from = 0;
        while (from <= block.size()) {
            size_t nl = block.find('\n', from);
            if (nl == std::string::npos) nl = block.size();
            printf("  %s\n", block.substr(from, nl - from).c_str());
            from = nl + 1;
        }
    }
    return 0;
}
