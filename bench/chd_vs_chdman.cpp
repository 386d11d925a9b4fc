// "vell --cli chdverify" against "chdman verify" and "vell --cli extract" against
// "chdman extractcd", side by side on one CHD, plus the number of hunk decodes a
// sequential read of every sector takes.
//
//   chd_vs_chdman [work folder] [data MB] [audio minutes] [verify|extract|read]
//
// Defaults: /tmp/vell-chd-bench, a 300 MB data track and 30 minutes of audio in
// three tracks. The cue/bin set and its CHD (cdlz, cdzl, cdfl; chdman's default
// hunk size) are made once and kept in the work folder for later runs.
#include "app/fs.h"
#include "disc/chd.h"
#include "disc/disc.h"
#include "disckit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The subshell makes the redirect cover every part of an && chain. A failing command is noted but
// its time is still returned, so its row still prints.
double run_seconds(const std::string &cmd) {
    auto t0 = std::chrono::steady_clock::now();
    int rc = system(("(" + cmd + ") > /dev/null 2>&1").c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) printf("  (command failed with %d: %s)\n", rc, cmd.c_str());
    return s;
}

// A fixed seed gives the same bytes every time. Track 1 is Mode 1 data and tracks 2 to 4 are
// audio, each in its own bin named in the cue.
bool write_disc(const std::string &dir, long data_mb, long audio_min) {
    // For example, 300 MB gives 153600 sectors of 2048 user bytes.
    const uint32_t data_sectors = uint32_t(data_mb * 1024 * 1024 / 2048);
    // At 75 sectors per second, 30 minutes gives 135000 sectors, split into 45000 per audio track.
    const uint32_t audio_sectors = uint32_t(audio_min * 60 * 75 / 3);
    std::string cue;
    std::mt19937 rng(11);
    {
        FILE *f = fopen((dir + "/bench (Track 01).bin").c_str(), "wb");
        if (!f) return false;
        uint8_t user[2048], sector[2352];
        const char *words[] = {"SEGA SEGASATURN ", "KRAVELTON ", "polygon ", "sprite "};
        for (uint32_t s = 0; s < data_sectors; s++) {
            int kind = int(rng() % 4);
            for (int i = 0; i < 2048;) {
                if (kind == 0) {
                    user[i++] = uint8_t(rng());
                } else if (kind == 1) {
                    // A ramp: each value from 0 to 15 repeats for 128 bytes.
                    user[i] = uint8_t(i >> 7);
                    i++;
                } else {
                    for (const char *w = words[rng() % 4]; *w && i < 2048; w++) user[i++] = *w;
                    if (kind == 3 && i < 2048) user[i++] = uint8_t(rng() % 16);
                }
            }
            disckit::encode_mode1(150 + s, user, sector);
            fwrite(sector, 1, 2352, f);
        }
        fclose(f);
        cue +=
            "FILE \"bench (Track 01).bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    }
    for (int t = 2; t <= 4; t++) {
        char name[64];
        snprintf(name, sizeof name, "bench (Track %02d).bin", t);
        // Each track number seeds make_pcm, so the three audio tracks differ.
        std::vector<uint8_t> pcm = disckit::make_pcm(uint32_t(t), audio_sectors);
        FILE *f = fopen((dir + "/" + name).c_str(), "wb");
        if (!f) return false;
        fwrite(pcm.data(), 1, pcm.size(), f);
        fclose(f);
        char line[160];
        snprintf(line, sizeof line,
                 "FILE \"%s\" BINARY\n  TRACK %02d AUDIO\n    INDEX 01 00:00:00\n", name, t);
        cue += line;
    }
    FILE *f = fopen((dir + "/bench.cue").c_str(), "w");
    if (!f) return false;
    fputs(cue.c_str(), f);
    fclose(f);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp/vell-chd-bench";
    long data_mb = argc > 2 ? atol(argv[2]) : 300;
    long audio_min = argc > 3 ? atol(argv[3]) : 30;
    std::string only = argc > 4 ? argv[4] : "";
    auto want = [&](const char *what) { return only.empty() || only == what; };
    // Each size gets its own folder, so discs of different sizes are kept side by side and reused.
    std::string tag = std::to_string(data_mb) + "mb_" + std::to_string(audio_min) + "min";
    std::string work = dir + "/" + tag;
    fs_mkdirs(work.c_str());
    std::string chd = work + "/bench.chd";
    // The CHD is made only when missing. chdman writes to a .tmp name that is moved into place
    // only on success, so an interrupted run leaves no bench.chd to be taken as complete.
    if (!fs_is_file(chd.c_str())) {
        printf("making the disc (%ld MB data, %ld min audio) and its CHD...\n", data_mb, audio_min);
        fflush(stdout);
        if (!write_disc(work, data_mb, audio_min)) {
            printf("cannot write the disc into %s\n", work.c_str());
            return 1;
        }
        double s = run_seconds("chdman createcd -f -i \"" + work + "/bench.cue\" -o \"" + chd +
                               ".tmp\" && mv \"" + chd + ".tmp\" \"" + chd + "\"");
        printf("chdman createcd: %.1f s\n", s);
    }
    const std::string vell = VELL_EXE;
    printf("CHD %s: %lld MB\n", chd.c_str(), (long long)(fs_size(chd.c_str()) >> 20));

    if (want("verify")) {
        double v = run_seconds(vell + " --cli chdverify \"" + chd + "\"");
        double c = run_seconds("chdman verify -i \"" + chd + "\"");
        printf("verify : vell %7.2f s   chdman %7.2f s   vell/chdman %.2f\n", v, c, v / c);
    }
    if (want("extract")) {
        std::string out1 = work + "/out-vell", out2 = work + "/out-chdman";
        fs_mkdirs(out1.c_str());
        fs_mkdirs(out2.c_str());
        double v = run_seconds(vell + " --cli extract \"" + chd + "\" \"" + out1 + "/x.cue\"");
        double c = run_seconds("chdman extractcd -f -i \"" + chd + "\" -o \"" + out2 +
                               "/y.cue\" -ob \"" + out2 + "/y.bin\"");
        printf("extract: vell %7.2f s   chdman %7.2f s   vell/chdman %.2f\n", v, c, v / c);
        // Both extractions are deleted after timing, so they do not pile up across runs.
        system(("rm -rf \"" + out1 + "\" \"" + out2 + "\"").c_str());
    }
    if (!want("read")) return 0;

    // Sequential sector reads through the disc model: every hunk once.
    auto d = std::make_unique<disc>();
    char err[256];
    if (!disc_open(d.get(), chd.c_str(), err, sizeof err)) {
        printf("disc_open: %s\n", err);
        return 1;
    }
    auto t0 = std::chrono::steady_clock::now();
    uint8_t buf[2352];
    uint64_t sectors = 0;
    // Track 0 is read as user data and the others as audio; a read error is printed and the loop
    // goes on.
    for (int t = 0; t < d->track_count; t++)
        for (int64_t s = 0; s < d->tracks[t].length; s++, sectors++)
            if (t == 0 ? !disc_read_user(d.get(), t, s, buf) : !disc_read_audio(d.get(), t, s, buf))
                printf("read error in track %d sector %lld\n", t + 1, (long long)s);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Hunk decodes equal to the hunk count mean each hunk was decoded only once; a higher count
    // means hunks were decoded again.
    printf("sequential disc_read_user/disc_read_audio: %llu sectors in %.2f s, %llu hunk decodes "
           "for %u hunks\n",
           (unsigned long long)sectors, s, (unsigned long long)d->chd->hunk_decodes,
           d->chd->hunk_count);
    disc_close(d.get());
    return 0;
}
