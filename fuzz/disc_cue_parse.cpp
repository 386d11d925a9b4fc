// Cue sheet text into the track list. FILE lines can name real files in a small
// folder made at start-up: a raw bin, a 2048-byte image and a WAVE file.
#include "disc/disc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static char g_folder[64];

static void put(const char *name, const std::string &data) {
    std::string path = std::string(g_folder) + "/" + name;
    if (FILE *f = fopen(path.c_str(), "wb")) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

// Makes a folder named after the process id, so that parallel fuzzer processes each get their own,
// and fills it with a.bin (6 raw 2352-byte sectors), b.iso (5 sectors of 2048 bytes) and the two
// WAVE files.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    snprintf(g_folder, sizeof g_folder, "/tmp/vell-fuzz-cue-%d", (int)getpid());
    mkdir(g_folder, 0755);
    put("a.bin", std::string(2352 * 6, '\0'));
    put("b.iso", std::string(2048 * 5, '\0'));
    // The length 44 is passed explicitly because the header holds NUL bytes, where a string built
    // from the pointer alone would stop.
    std::string wav = std::string("RIFF\x34\x12\0\0WAVEfmt \x10\0\0\0\x01\0\x02\0\x44\xac\0\0"
                                  "\x10\xb1\x02\0\x04\0\x10\0data\x20\x12\0\0",
                                  44);
    put("c.wav", wav + std::string(2352 * 2, '\0'));
    // Only 24 bytes, shorter than the 44-byte header above, so the reader meets a WAVE file whose
    // header is cut off.
    put("bad.wav", std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0", 24));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    // Static and reused across inputs; disc_close at the end runs whether or not parsing
    // succeeded.
    static disc d;
    char err[256];
    // The copy in text gives cue_parse a NUL-terminated string, which the fuzzer's bytes are not.
    if (cue_parse(text.c_str(), g_folder, &d, err, sizeof err)) {
        // Every accepted layout must be consistent.
        for (int i = 0; i < d.track_count; i++) {
            const track &t = d.tracks[i];
            if (t.length < 0 || t.index1 < 0) abort();
            uint8_t buf[2352];
            if (track_is_data(&t))
                disc_read_user(&d, i, 0, buf);
            else
                disc_read_audio(&d, i, 0, buf);
        }
        int track;
        int64_t sector;
        // The sector just before the lead-out is the last one of the last track, so the lookup is
        // checked at the disc's far end.
        disc_locate_fad(&d, disc_leadout_fad(&d) - 1, &track, &sector);
    } else if (!memchr(err, 0, sizeof err)) {
        abort();
    }
    disc_close(&d);
    return 0;
}
