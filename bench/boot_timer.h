// Times `vell --cli boot` of an image for the benchmarks that measure whole runs.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testkit.h"

struct boot_job {
    std::string data, editions, cue;
    int frames = 600;
    bool interp = false;   // VELL_INTERP: no recompiled code
    bool pictures = false; // a screenshot every frame, so VDP2 composes each one
    bool times = false;    // VELL_TIMES: boot prints its time by device
};

// Wall-clock seconds of the run, start-up and report included, with boot's output in
// *out; a failed run ends the benchmark.
inline double boot_seconds(const boot_job &j, std::string *out) {
    testkit::run_opts o;
    o.args = {"--data", j.data, "--cli", "boot", j.cue, std::to_string(j.frames)};
    if (j.pictures) o.args.push_back("--screenshot-every=1");
    o.env = {{"VELL_EDITIONS", j.editions}};
    if (j.interp) o.env.push_back({"VELL_INTERP", "1"});
    if (j.times) o.env.push_back({"VELL_TIMES", "1"});
    const auto t0 = std::chrono::steady_clock::now();
    testkit::run_result r = testkit::run(o);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.code != 0) {
        fprintf(stderr, "boot failed: %s\n", r.err.c_str());
        exit(1);
    }
    *out = r.out;
    return t;
}
