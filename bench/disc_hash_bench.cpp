// Hashes a MODE1/2352 data track (600 MB of user data by default) with
// disc_hash_track and, in the same run, runs sha1sum over the same user bytes as a
// 2048-byte image. Prints the throughput of each and their ratio; both files are
// read once first so that both hash from the page cache.
//
//   disc_hash_bench [megabytes] [work folder]
#include "disc/export.h"
#include "disc/sha1.h"
#include "disckit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

using clock_type = std::chrono::steady_clock;

static double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// CPU seconds (user + system) of this process or of its waited-for children.
static double cpu_seconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

static long max_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

static bool write_track(const std::string &bin, const std::string &iso, uint32_t sectors) {
    FILE *b = fopen(bin.c_str(), "wb"), *i = fopen(iso.c_str(), "wb");
    if (!b || !i) return false;
    std::vector<uint8_t> user(2048), raw(2352);
    uint32_t x = 12345;
    for (uint32_t s = 0; s < sectors; s++) {
        for (auto &c : user) c = (uint8_t)((x = x * 1664525u + 1013904223u) >> 24);
        disckit::encode_mode1(150 + s, user.data(), raw.data());
        fwrite(raw.data(), 1, raw.size(), b);
        fwrite(user.data(), 1, user.size(), i);
    }
    return fclose(b) == 0 && fclose(i) == 0;
}

struct timing {
    double wall, cpu;
};

static timing run_sha1sum(const std::string &path, std::string *digest) {
    auto t = clock_type::now();
    double c = cpu_seconds(RUSAGE_CHILDREN);
    std::string cmd = "sha1sum '" + path + "'";
    FILE *p = popen(cmd.c_str(), "r");
    char line[256] = {};
    if (!p || !fgets(line, sizeof line, p)) return {-1, -1};
    pclose(p);
    *digest = std::string(line, 40);
    return {seconds_since(t), cpu_seconds(RUSAGE_CHILDREN) - c};
}

static timing run_vell(disc *d, std::string *digest) {
    auto t = clock_type::now();
    double c = cpu_seconds(RUSAGE_SELF);
    char hex[41];
    if (!disc_hash_track(d, 0, hex, nullptr, nullptr)) return {-1, -1};
    *digest = hex;
    return {seconds_since(t), cpu_seconds(RUSAGE_SELF) - c};
}

int main(int argc, char **argv) {
    const uint32_t mb = argc > 1 ? (uint32_t)atoi(argv[1]) : 600;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const uint32_t sectors = mb * 512; // 2048-byte sectors in mb megabytes
    const std::string bin = dir + "/vell-hash-bench.bin", iso = dir + "/vell-hash-bench.iso",
                      cue = dir + "/vell-hash-bench.cue";
    printf("writing a %u MB MODE1/2352 data track ...\n", mb);
    fflush(stdout);
    if (!write_track(bin, iso, sectors)) return 1;
    FILE *c = fopen(cue.c_str(), "w");
    fprintf(c,
            "FILE \"vell-hash-bench.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    fclose(c);
    static disc d;
    char err[256];
    if (!disc_open(&d, cue.c_str(), err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    std::string a, b;
    // Warm the page cache with both files.
    run_sha1sum(bin, &a);
    run_sha1sum(iso, &a);

    const double bytes = (double)sectors * 2048;
    for (bool hw : {true, false}) {
        if (hw && !sha1_hw_available()) continue;
        sha1_use_hw(hw);
        timing best_tool{1e9, 1e9}, best_vell{1e9, 1e9};
        const long rss_before = max_rss_kb();
        for (int round = 0; round < 3; round++) {
            timing ts = run_sha1sum(iso, &a), tv = run_vell(&d, &b);
            if (ts.wall < 0 || tv.wall < 0 || a != b) {
                fprintf(stderr, "digests differ: sha1sum %s, vell %s\n", a.c_str(), b.c_str());
                return 1;
            }
            best_tool = {std::min(best_tool.wall, ts.wall), std::min(best_tool.cpu, ts.cpu)};
            best_vell = {std::min(best_vell.wall, tv.wall), std::min(best_vell.cpu, tv.cpu)};
        }
        // Wall time is what a user waits; CPU time is steadier on a shared machine.
        printf("%-30s wall %7.1f MB/s   cpu %7.1f MB/s\n", "sha1sum over the user data",
               bytes / 1e6 / best_tool.wall, bytes / 1e6 / best_tool.cpu);
        printf("disc_hash_track, %-13s wall %7.1f MB/s   cpu %7.1f MB/s   = %.0f%% (wall), %.0f%% "
               "(cpu) of sha1sum\n",
               hw ? "SHA ext." : "portable", bytes / 1e6 / best_vell.wall,
               bytes / 1e6 / best_vell.cpu, 100.0 * best_tool.wall / best_vell.wall,
               100.0 * best_tool.cpu / best_vell.cpu);
        printf("peak memory growth while hashing: %ld kB\n", max_rss_kb() - rss_before);
    }
    printf("digest %s\n", b.c_str());
    disc_close(&d);
    remove(bin.c_str());
    remove(iso.c_str());
    remove(cue.c_str());
    return 0;
}
