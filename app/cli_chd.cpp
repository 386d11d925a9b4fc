// CHD commands: chdverify (decode every hunk and check its CRC) and extract
// (write a CHD as a cue/bin set, one BINARY file per track).
#include "app/cli.h"
#include "app/fs.h"
#include "disc/chd.h"
#include "disc/disc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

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
// 0 on success, 1 on a read error, 2 on a write error.
int write_track(disc *d, const track *t, FILE *out, int64_t *frames_written) {
    const int64_t count = t->index1 + t->length;
    const bool audio = t->mode == TRACK_AUDIO;
    uint8_t frame[CHD_FRAME_BYTES];
    for (int64_t i = 0; i < count; i++) {
        uint32_t f = uint32_t(t->file_offset) + uint32_t(i);
        if (!chd_read_frame(d->chd, f, frame, true)) return 1;
        if (audio)
            for (int k = 0; k < CHD_SECTOR_BYTES; k += 2) std::swap(frame[k], frame[k + 1]);
        if (fwrite(frame, 1, CHD_SECTOR_BYTES, out) != size_t(CHD_SECTOR_BYTES)) return 2;
    }
    *frames_written = count;
    return 0;
}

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

    fs_file cue(fs_open(cue_path, "wb"));
    if (!cue) {
        fprintf(stderr, "can't write %s\n", cue_path);
        disc_close(d.get());
        return 1;
    }
    for (int i = 0; i < d->track_count; i++) {
        const track *t = &d->tracks[i];
        char name[FS_PATH_MAX], path[FS_PATH_MAX];
        int n = std::snprintf(name, sizeof name, "%s (Track %02d).bin", base, i + 1);
        fs_file bin;
        if (n > 0 && n < int(sizeof name) && fs_join(path, folder, name))
            bin.f = fs_open(path, "wb");
        if (!bin) {
            fprintf(stderr, "can't write %s\n", name);
            disc_close(d.get());
            return 1;
        }
        setvbuf(bin.f, nullptr, _IOFBF, 1 << 20); // few large writes for a whole track
        int64_t written = 0;
        int r = write_track(d.get(), t, bin.f, &written);
        if (r == 0 && !bin.close()) r = 2;
        if (r != 0) {
            if (r == 1)
                fprintf(stderr, "read error in track %d\n", i + 1);
            else
                fprintf(stderr, "can't write %s\n", name);
            disc_close(d.get());
            return 1;
        }
        fprintf(cue.f, "FILE \"%s\" BINARY\n  TRACK %02d %s\n", name, i + 1, cue_mode(t));
        int64_t pregap = t->index1;
        if (pregap <= 0)
            fprintf(cue.f, "    INDEX 01 00:00:00\n");
        else
            fprintf(cue.f, "    INDEX 00 00:00:00\n    INDEX 01 %02d:%02d:%02d\n",
                    int(pregap / 4500), int(pregap / 75 % 60), int(pregap % 75));
        printf("track %2d: %lld sectors -> %s\n", i + 1, (long long)written, name);
    }
    disc_close(d.get());
    if (!cue.close()) {
        fprintf(stderr, "can't write %s\n", cue_path);
        return 1;
    }
    printf("wrote %s\n", cue_path);
    return 0;
}
