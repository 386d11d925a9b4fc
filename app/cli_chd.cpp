// CHD commands: chdverify (decode every hunk and check its CRC) and extract
// (write a CHD as a cue/bin set, one BINARY file per track).
#include "app/cli.h"
#include "app/fs.h"
#include "app/interrupt.h"
#include "app/log.h"
#include "disc/chd.h"
#include "disc/disc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Prints one bad hunk with the tracks whose frames it holds, so the user knows
// which part of the disc is damaged.
void print_bad_hunk(void *user, uint32_t hunk) {
    const chd_file *chd = static_cast<const chd_file *>(user);
    const uint64_t per_hunk = chd->hunk_bytes / CHD_FRAME_BYTES;
    const uint64_t from = hunk * per_hunk, to = from + per_hunk; // frames [from, to)
    int first = 0, last = 0;
    for (int i = 0; i < chd_track_count(chd); i++) {
        const chd_track *t = chd_get_track(chd, i);
        if (t->first_frame < to && t->first_frame + uint64_t(t->frames) > from) {
            if (!first) first = i + 1;
            last = i + 1;
        }
    }
    if (!first)
        printf("bad hunk %u: no track\n", hunk);
    else if (first == last)
        printf("bad hunk %u: track %d\n", hunk, first);
    else
        printf("bad hunk %u: tracks %d-%d\n", hunk, first, last);
}

} // namespace

int cli_chdverify(const cli_ctx &c) {
    char err[256];
    chd_file *chd = chd_open(c.argv[1], err, sizeof err);
    if (!chd) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    for (int i = 0; i < chd_track_count(chd); i++) {
        const chd_track *t = chd_get_track(chd, i);
        printf("track %2d: type %d, %6d frames, pregap %3d%s, first frame %u\n", i + 1, t->type,
               t->frames, t->pregap, t->pregap_stored ? " (stored)" : "", t->first_frame);
    }
    fflush(stdout);
    long bad = chd_verify(chd, nullptr, chd, print_bad_hunk);
    chd_close(chd);
    printf("%s: %ld bad hunk(s)\n", bad ? "FAILED" : "OK", bad);
    return bad ? 1 : 0;
}

namespace {

// Writes one track's frames, from its first stored frame (its pregap included),
// fully decoded; CD audio goes from CHD's big-endian to cue/bin little-endian.
enum track_result { TRACK_OK, TRACK_READ_ERROR, TRACK_WRITE_ERROR, TRACK_INTERRUPTED };
track_result write_track(disc *d, const track *t, FILE *out, int64_t *frames_written) {
    const int64_t count = t->index1 + t->length;
    const bool audio = t->mode == TRACK_AUDIO;
    uint8_t frame[CHD_FRAME_BYTES];
    for (int64_t i = 0; i < count; i++) {
        if (app_interrupted()) return TRACK_INTERRUPTED;
        uint32_t f = uint32_t(t->file_offset) + uint32_t(i);
        if (!chd_read_frame(d->chd, f, frame, true)) return TRACK_READ_ERROR;
        if (audio)
            for (int k = 0; k < CHD_SECTOR_BYTES; k += 2) std::swap(frame[k], frame[k + 1]);
        if (fwrite(frame, 1, CHD_SECTOR_BYTES, out) != size_t(CHD_SECTOR_BYTES))
            return TRACK_WRITE_ERROR;
    }
    *frames_written = count;
    return TRACK_OK;
}

// The set is written under ".tmp" names and renamed when complete, so that an
// error or an interruption leaves nothing that passes for an extracted disc.
struct pending_files {
    // Each written as this path + ".tmp"; the first is the cue sheet.
    std::vector<std::string> final_paths;
    ~pending_files() {
        for (const std::string &p : final_paths) remove((p + ".tmp").c_str());
    }
    // Renames the bins, then the cue sheet, which makes the set.
    bool commit() {
        for (size_t i = 1; i <= final_paths.size(); i++) {
            const std::string &p = final_paths[i % final_paths.size()];
            if (!fs_rename((p + ".tmp").c_str(), p.c_str())) return false;
        }
        final_paths.clear();
        return true;
    }
};

const char *cue_mode(const track *t) {
    if (t->mode == TRACK_AUDIO) return "AUDIO";
    return t->mode == TRACK_MODE2_2352 ? "MODE2/2352" : "MODE1/2352";
}

} // namespace

int cli_extract(const cli_ctx &c) {
    const char *image = c.argv[1], *cue_path = c.argv[2];
    auto d = std::make_unique<disc>();
    char err[256];
    if (!disc_open(d.get(), image, err, sizeof err)) {
        fprintf(stderr, "%s\n", err);
        return 1;
    }
    if (!d->chd) {
        fprintf(stderr, "only .chd images can be extracted (a .cue already is cue/bin)\n");
        disc_close(d.get());
        return 1;
    }
    char folder[FS_PATH_MAX];
    if (!fs_dirname(folder, cue_path)) std::strcpy(folder, ".");
    char base[FS_PATH_MAX];
    std::snprintf(base, sizeof base, "%s", fs_basename(cue_path));
    size_t len = std::strlen(base);
    if (len > 4 && strcasecmp(base + len - 4, ".cue") == 0) base[len - 4] = 0;

    // The cue sheet is opened first, so an unusable output place shows before any
    // track is decoded; it gets its text and its name last.
    pending_files files;
    fs_file cue(fs_open((std::string(cue_path) + ".tmp").c_str(), "wb"));
    if (!cue) {
        fprintf(stderr, "can't write %s\n", cue_path);
        disc_close(d.get());
        return 1;
    }
    files.final_paths.push_back(cue_path);
    std::string cue_text;
    for (int i = 0; i < d->track_count; i++) {
        const track *t = &d->tracks[i];
        char name[FS_PATH_MAX], path[FS_PATH_MAX];
        int n = std::snprintf(name, sizeof name, "%s (Track %02d).bin", base, i + 1);
        fs_file bin;
        if (n > 0 && n < int(sizeof name) - 4 && fs_join(path, folder, name) &&
            std::strlen(path) + 4 < sizeof path) {
            files.final_paths.push_back(path);
            bin.f = fs_open((std::string(path) + ".tmp").c_str(), "wb");
        }
        if (!bin) {
            fprintf(stderr, "can't write %s\n", name);
            disc_close(d.get());
            return 1;
        }
        setvbuf(bin.f, nullptr, _IOFBF, 1 << 20); // few large writes for a whole track
        int64_t written = 0;
        track_result r = write_track(d.get(), t, bin.f, &written);
        if (r == TRACK_OK && !bin.close()) r = TRACK_WRITE_ERROR;
        if (r != TRACK_OK) {
            disc_close(d.get());
            if (r == TRACK_INTERRUPTED) {
                log_msg(LOG_WARN, SUB_CORE, "interrupted");
                return APP_EXIT_INTERRUPTED;
            }
            if (r == TRACK_READ_ERROR)
                fprintf(stderr, "read error in track %d\n", i + 1);
            else
                fprintf(stderr, "can't write %s\n", name);
            return 1;
        }
        char entry[FS_PATH_MAX + 128];
        int m = std::snprintf(entry, sizeof entry, "FILE \"%s\" BINARY\n  TRACK %02d %s\n", name,
                              i + 1, cue_mode(t));
        int64_t pregap = t->index1;
        if (pregap <= 0)
            std::snprintf(entry + m, sizeof entry - m, "    INDEX 01 00:00:00\n");
        else
            std::snprintf(entry + m, sizeof entry - m,
                          "    INDEX 00 00:00:00\n    INDEX 01 %02d:%02d:%02d\n",
                          int(pregap / 4500), int(pregap / 75 % 60), int(pregap % 75));
        cue_text += entry;
        printf("track %2d: %lld sectors -> %s\n", i + 1, (long long)written, name);
    }
    disc_close(d.get());
    bool ok = fwrite(cue_text.data(), 1, cue_text.size(), cue.f) == cue_text.size();
    ok = cue.close() && ok;
    if (!ok || app_interrupted() || !files.commit()) {
        if (app_interrupted()) {
            log_msg(LOG_WARN, SUB_CORE, "interrupted");
            return APP_EXIT_INTERRUPTED;
        }
        fprintf(stderr, "can't write %s\n", cue_path);
        return 1;
    }
    printf("wrote %s\n", cue_path);
    return 0;
}
