// Times `prepare`'s work on a usa-like synthetic disc: the identification, then the
// whole build from scratch, split into the time the compiler ran and everything else.
//
// The disc's three modules carry as much code as a game's, linked from copies of the
// SH-2 kit's programs (pipefix::linked_module), at the usa edition's addresses:
//   1st read /0       up to 8 KB at 0x06004000 (the front end ends where the kernel
//                     loads; 6.4 KB of kit programs fit)
//   /TALUN/0KRNL.BIN  up to 720 KB at 0x06006000 (past the kernel's hint 0x060B0E8E,
//                     as the game's kernel must reach)
//   /FLD_KNL.BIN      up to 100 KB at 0x00200000, entering at 0x002001A4
// Discovery finds about 97,000 instructions in them; the rest of each copy is the
// program's data and the kit's run-time code that nothing calls.
// "--small" times the pipeline tests' small disc instead (about 14 KB of code).
//
// Wall time goes to the activity that ran between two progress calls: opening the disc
// (stage 0 to 1; the identification before it, the bench's and the build's own, counts
// as "identify"), loading and discovery (1 to 2), code generation (2 to 3), the compiler
// (3 to the next call), the copy of the game data with its check and the stamp (4 to 5),
// the wallpaper (5 to 6). The compiler runs as a child process, so the CPU time of this
// process (everything outside the compiler) and of its children are also shown apart:
// on a shared machine they move less than wall time. Best of N rounds (default 5).
#include "app/paths.h"
#include "disc/export.h"
#include "disc/identify.h"
#include "recomp/pipeline.h"
#include "pipeline_fixture.h"
#include "testkit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using clock_type = std::chrono::steady_clock;

enum activity { IDENTIFY, OPEN, LOAD_ANALYSE, GENERATE, COMPILE, COPY, ART, ACTIVITIES };
const char *const ACTIVITY_NAMES[ACTIVITIES] = {
    "identify", "open", "load+discover", "generate", "compile", "copy", "art"};

struct timing {
    double ms[ACTIVITIES] = {};
    int current = -1;
    clock_type::time_point last;
};

double ms(clock_type::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void on_stage(int stage, int, int, void *user) {
    auto *t = static_cast<timing *>(user);
    auto now = clock_type::now();
    if (t->current >= 0) t->ms[t->current] += ms(now - t->last);
    t->last = now;
    switch (stage) {
    case BUILD_IDENTIFIED: t->current = OPEN; break;
    case BUILD_LOADING: t->current = LOAD_ANALYSE; break;
    case BUILD_ANALYSED: t->current = GENERATE; break;
    case BUILD_GENERATED: t->current = COMPILE; break;
    case BUILD_COPYING: t->current = COPY; break;
    case BUILD_ART: t->current = ART; break;
    default: t->current = -1; break;
    }
}

struct cpu_times {
    double self_ms, children_ms;
};

cpu_times cpu_now() {
    auto to_ms = [](const timeval &a, const timeval &b) {
        return (a.tv_sec + b.tv_sec) * 1e3 + (a.tv_usec + b.tv_usec) / 1e3;
    };
    rusage self{}, children{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &children);
    return {to_ms(self.ru_utime, self.ru_stime), to_ms(children.ru_utime, children.ru_stime)};
}

struct round_result {
    double total = 0;
    timing t;
    double cpu_self = 0, cpu_compiler = 0;
};

void print_split(const char *label, const round_result &r) {
    const double outside = r.total - r.t.ms[COMPILE];
    printf("%s: total %.1f ms, compiler %.1f ms, outside the compiler %.1f ms (%.1f%%)\n", label,
           r.total, r.t.ms[COMPILE], outside, 100.0 * outside / r.total);
    printf("  ");
    for (int a = 0; a < ACTIVITIES; a++)
        printf("%s %.1f%s", ACTIVITY_NAMES[a], r.t.ms[a], a + 1 < ACTIVITIES ? ", " : " ms\n");
    printf("  CPU: this process %.1f ms, compiler %.1f ms: outside the compiler %.1f%% of the CPU "
           "time\n",
           r.cpu_self, r.cpu_compiler, 100.0 * r.cpu_self / (r.cpu_self + r.cpu_compiler));
}

} // namespace

int main(int argc, char **argv) {
    int rounds = 5;
    bool small = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--small") == 0)
            small = true;
        else
            rounds = std::max(1, atoi(argv[i]));
    }
    testkit::temp_dir dir;
    pipefix::edition_disc disc;
    pipefix::disc_options o;
    if (!small) {
        o.front_bytes = 8 * 1024;
        o.kernel_bytes = 720 * 1024;
        o.fld_knl_bytes = 100 * 1024;
    }
    std::string err;
    if (!pipefix::make_disc(dir / "src", "usa", o, &disc, &err) ||
        !pipefix::write_editions(dir / "editions.txt", {disc})) {
        fprintf(stderr, "can't make the disc: %s\n", err.c_str());
        return 1;
    }
    editions_load((dir / "editions.txt").c_str());
    if (!paths_init(false, (dir / "data").c_str())) return 1;
    printf("usa-like disc, %s modules:\n", small ? "the tests' small" : "game-sized");

    std::vector<round_result> results;
    for (int r = 0; r < rounds; r++) {
        testkit::shell("rm -rf '" + dir / "data/generated" + "'");
        round_result res;
        const cpu_times cpu0 = cpu_now();
        auto start = clock_type::now();
        auto id = std::make_unique<disc_id>();
        identify_disc(disc.cue.c_str(), id.get(), nullptr, nullptr);
        res.t.last = clock_type::now();
        res.t.ms[IDENTIFY] = ms(res.t.last - start);
        res.t.current = IDENTIFY; // the build identifies the disc again before stage 0
        launcher_set_build_progress(on_stage, &res.t);
        char msg[512];
        // The module lines of the build go to the standard output: not among the figures.
        fflush(stdout);
        const std::string lines = dir / "build_output.txt";
        const int saved = dup(1), null = open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null >= 0) dup2(null, 1);
        bool ok = launcher_build(disc.cue.c_str(), false, msg, sizeof msg);
        fflush(stdout);
        if (saved >= 0) dup2(saved, 1);
        if (null >= 0) close(null);
        if (saved >= 0) close(saved);
        launcher_set_build_progress(nullptr, nullptr);
        res.total = ms(clock_type::now() - start);
        const cpu_times cpu1 = cpu_now();
        res.cpu_self = cpu1.self_ms - cpu0.self_ms;
        res.cpu_compiler = cpu1.children_ms - cpu0.children_ms;
        if (!ok) {
            fprintf(stderr, "build failed: %s\n", msg);
            return 1;
        }
        if (r == 0) {
            // The modules as load_module reports them, then the build's result.
            for (const std::string &line : pipefix::lines_starting(testkit::read_file(lines), "  "))
                printf("%s\n", line.c_str());
            printf("  %s\n", msg);
        }
        char label[32];
        snprintf(label, sizeof label, "round %d", r + 1);
        print_split(label, res);
        results.push_back(res);
    }
    const round_result &best = *std::min_element(
        results.begin(), results.end(),
        [](const round_result &a, const round_result &b) { return a.total < b.total; });
    printf("\n");
    print_split(("best of " + std::to_string(rounds)).c_str(), best);
    printf("  fastest of each: ");
    for (int a = 0; a < ACTIVITIES; a++) {
        double m = 1e30;
        for (const round_result &r : results) m = std::min(m, r.t.ms[a]);
        printf("%s %.1f%s", ACTIVITY_NAMES[a], m, a + 1 < ACTIVITIES ? ", " : " ms\n");
    }

    // The same build as the command runs it, in its own process (start-up, progress lines
    // and "prepared.txt" included).
    double command_ms = 1e30;
    for (int r = 0; r < rounds; r++) {
        testkit::shell("rm -rf '" + dir / "cmd" + "'");
        testkit::run_opts ro;
        ro.args = {"--data", dir / "cmd", "--cli", "prepare", disc.cue};
        ro.env = {{"VELL_EDITIONS", dir / "editions.txt"}};
        auto start = clock_type::now();
        testkit::run_result rr = testkit::run(ro);
        command_ms = std::min(command_ms, ms(clock_type::now() - start));
        if (rr.code != 0) {
            fprintf(stderr, "vell --cli prepare failed:\n%s%s", rr.out.c_str(), rr.err.c_str());
            return 1;
        }
    }
    printf("vell --cli prepare as a process, best of %d: %.1f ms\n", rounds, command_ms);

    // The parts of the copy stage on their own: the ISO+WAV export, and the
    // identification (with the data track's hash) that checks the copy.
    std::unique_ptr<struct disc> d(new struct disc());
    char msg[256];
    if (!disc_open(d.get(), disc.cue.c_str(), msg, sizeof msg)) return 1;
    double export_ms = 1e30, identify_ms = 1e30;
    bool ok = true;
    for (int r = 0; r < rounds && ok; r++) {
        testkit::shell("rm -rf '" + dir / "copy" + "'");
        auto start = clock_type::now();
        ok = disc_export_isowav(d.get(), (dir / "copy").c_str(), "copy", nullptr, nullptr, msg,
                                sizeof msg);
        export_ms = std::min(export_ms, ms(clock_type::now() - start));
        start = clock_type::now();
        auto id = std::make_unique<disc_id>();
        identify_disc((dir / "copy/copy.cue").c_str(), id.get(), nullptr, nullptr);
        identify_ms = std::min(identify_ms, ms(clock_type::now() - start));
    }
    disc_close(d.get());
    long long bytes = 0;
    for (int i = 1; i <= 30; i++) {
        char name[64];
        snprintf(name, sizeof name, "copy/copy (Track %02d).%s", i, i == 1 ? "iso" : "wav");
        struct stat st {};
        if (stat((dir / name).c_str(), &st) == 0) bytes += st.st_size;
    }
    printf("copy stage parts, best of %d: export %.1f ms for %.1f MB (%.0f MB/s, %s), "
           "identification of the copy %.1f ms\n",
           rounds, export_ms, bytes / 1e6, bytes / 1e3 / export_ms, ok ? "ok" : msg, identify_ms);
    return 0;
}
