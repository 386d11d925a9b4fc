// Times `prepare`'s work on a usa-like synthetic disc (three modules): identification,
// then the whole build from scratch, split into the time the compiler ran (from the
// end of a module's code generation to the next stage) and everything else.
#include "app/paths.h"
#include "disc/export.h"
#include "disc/identify.h"
#include "recomp/pipeline.h"
#include "pipeline_fixture.h"
#include "testkit.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

struct timing {
    clock_type::time_point generated; // end of the last code generation
    bool compiling = false;
    double compile_ms = 0;
    double stage_ms[7] = {};
    clock_type::time_point last;
};

double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void on_stage(int stage, int, int, void *user) {
    auto *t = static_cast<timing *>(user);
    auto now = clock_type::now();
    if (t->compiling) t->compile_ms += ms(now - t->generated);
    t->compiling = false;
    if (stage >= 0 && stage < 7) t->stage_ms[stage] += ms(now - t->last);
    t->last = now;
    if (stage == BUILD_GENERATED) {
        t->generated = now;
        t->compiling = true;
    }
}

} // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 3;
    testkit::temp_dir dir;
    pipefix::edition_disc disc;
    std::string err;
    if (!pipefix::make_disc(dir / "src", "usa", {}, &disc, &err) ||
        !pipefix::write_editions(dir / "editions.txt", {disc})) {
        fprintf(stderr, "can't make the disc: %s\n", err.c_str());
        return 1;
    }
    editions_load((dir / "editions.txt").c_str());
    if (!paths_init(false, (dir / "data").c_str())) return 1;

    double best_total = 1e30, best_compile = 0;
    for (int r = 0; r < rounds; r++) {
        testkit::shell("rm -rf '" + dir / "data/generated" + "'");
        timing t;
        auto start = clock_type::now();
        t.last = start;
        auto id = std::make_unique<disc_id>();
        identify_disc(disc.cue.c_str(), id.get(), nullptr, nullptr);
        launcher_set_build_progress(on_stage, &t);
        char msg[512];
        bool ok = launcher_build(disc.cue.c_str(), false, msg, sizeof msg);
        launcher_set_build_progress(nullptr, nullptr);
        double total = ms(clock_type::now() - start);
        if (!ok) {
            fprintf(stderr, "build failed: %s\n", msg);
            return 1;
        }
        printf("round %d: total %.1f ms, compiler %.1f ms, outside the compiler %.1f ms (%.1f%%)\n",
               r + 1, total, t.compile_ms, total - t.compile_ms,
               100.0 * (total - t.compile_ms) / total);
        printf("  until stage: identified %.1f, loading %.1f, analysed %.1f, generated %.1f, "
               "copying %.1f, art %.1f, done %.1f ms\n",
               t.stage_ms[0], t.stage_ms[1], t.stage_ms[2], t.stage_ms[3], t.stage_ms[4],
               t.stage_ms[5], t.stage_ms[6]);
        if (total < best_total) best_total = total, best_compile = t.compile_ms;
    }
    printf("prepare (usa-like disc, 3 modules), best of %d: %.1f ms; outside the compiler %.1f%%\n",
           rounds, best_total, 100.0 * (best_total - best_compile) / best_total);

    // The parts of the copy stage on their own: the ISO+WAV export, and the
    // identification (with the data track's hash) that checks the copy.
    std::unique_ptr<struct disc> d(new struct disc());
    char msg[256];
    if (!disc_open(d.get(), disc.cue.c_str(), msg, sizeof msg)) return 1;
    auto start = clock_type::now();
    bool ok = disc_export_isowav(d.get(), (dir / "copy").c_str(), "copy", nullptr, nullptr, msg,
                                 sizeof msg);
    double export_ms = ms(clock_type::now() - start);
    disc_close(d.get());
    start = clock_type::now();
    auto id = std::make_unique<disc_id>();
    identify_disc((dir / "copy/copy.cue").c_str(), id.get(), nullptr, nullptr);
    double identify_ms = ms(clock_type::now() - start);
    printf("copy stage parts: export %.1f ms (%s), identification of the copy %.1f ms\n", export_ms,
           ok ? "ok" : msg, identify_ms);
    return 0;
}
