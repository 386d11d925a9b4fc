// vell-disckit: writes synthetic Saturn discs for tests (see README.md).
#include "disckit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// Shown on stderr when the subcommand is wrong, when --out or the data source is missing, and
// after an unknown option's message.
static const char USAGE[] =
    "usage: vell-disckit disc --out DIR (--root DIR | --iso FILE) [options]\n"
    "       vell-disckit edition --out DIR [--first-read FILE] [--first-read-name NAME]\n"
    "                    [--kernel FILE] [--fld-knl FILE] [--audio-tracks N]\n"
    "                    [--audio-sectors N] [options]\n"
    "options:\n"
    "  --name BASE             base name of the files (default disc)\n"
    "  --volume-id ID          ISO 9660 volume identifier\n"
    "  --format F              mode1_2352 (default), mode1_2048 or mode2_2352\n"
    "  --single-bin            all tracks in one BINARY file\n"
    "  --wave                  audio tracks as WAVE files\n"
    "  --data-pregap N         sectors stored before the data track's INDEX 01\n"
    "  --audio SECTORS[:PREGAP]  add an audio track (pregap default 150)\n"
    "  --audio-pcm FILE        add an audio track of these samples (16-bit stereo,\n"
    "                          little-endian, 44100 Hz; padded to whole sectors)\n"
    "  --xorriso OPT           pass an option to xorriso -as mkisofs (repeatable)\n"
    "header: --title T --product P --version V --areas A --peripherals P --maker M\n"
    "        --date D --device D --ip-size N --first-read-addr N --first-read-size N\n"
    "        --stack-master N --stack-slave N --aip FILE [--aip-offset N] --not-saturn\n"
    "Prints the path of the cue sheet.\n";

// Loads the whole file as bytes, replacing what out held. It returns false only when the file
// cannot be opened, so an empty file gives an empty vector and true.
static bool read_file(const char *path, std::vector<uint8_t> *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// The first argument picks the mode, and the rest are read left to right. A repeated option
// overwrites the earlier value, but --audio, --audio-pcm and --xorriso each append. Exit code 2
// means bad usage, 1 means a file could not be read or the disc could not be built, and 0 means
// success, with the cue sheet's path on stdout.
int main(int argc, char **argv) {
    if (argc < 2 || (strcmp(argv[1], "disc") != 0 && strcmp(argv[1], "edition") != 0)) {
        fputs(USAGE, stderr);
        return 2;
    }
    const bool edition = strcmp(argv[1], "edition") == 0;
    disckit::spec s;
    disckit::edition_files ef;
    std::string out;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        // Consumes the following argument by advancing i, so the loop does not treat it as an
        // option. When the option is the last argument, the program exits with 2.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                fprintf(stderr, "vell-disckit: %s needs a value\n", a.c_str());
                exit(2);
            }
            return argv[++i];
        };
        // Base 0 accepts hex with 0x and octal with a leading 0, so "0x06004000" and "100663296"
        // give the same value. Text with no leading digits gives 0.
        auto number = [&]() { return (uint32_t)strtoul(value(), nullptr, 0); };
        // A read failure ends the program with exit code 1. An empty file is accepted here, unlike
        // with --audio-pcm.
        auto file = [&](std::vector<uint8_t> *v) {
            const char *p = value();
            if (!read_file(p, v)) {
                fprintf(stderr, "vell-disckit: cannot read %s\n", p);
                exit(1);
            }
        };
        if (a == "--out")
            out = value();
        else if (a == "--root")
            s.root = value();
        else if (a == "--iso")
            s.iso = value();
        else if (a == "--name")
            s.name = value();
        else if (a == "--volume-id")
            s.volume_id = value();
        else if (a == "--format") {
            // The name must match one of the three spellings exactly. Anything else stops with
            // exit code 2 before any file is written.
            std::string f = value();
            if (f == "mode1_2352")
                s.format = disckit::data_format::mode1_2352;
            else if (f == "mode1_2048")
                s.format = disckit::data_format::mode1_2048;
            else if (f == "mode2_2352")
                s.format = disckit::data_format::mode2_2352;
            else {
                fprintf(stderr, "vell-disckit: unknown format %s\n", f.c_str());
                return 2;
            }
        } else if (a == "--single-bin")
            s.single_bin = true;
        else if (a == "--wave")
            s.wave = true;
        else if (a == "--data-pregap")
            s.data_pregap = number();
        else if (a == "--audio") {
            // The track starts from its defaults: pregap 150 and seed 0, so the track number picks
            // its generated sound.
            disckit::audio_track t;
            const char *v = value();
            char *end;
            // end stops at the first character that is not a digit. "300:0" gives 300 sectors with
            // no pregap, while "300" keeps the default pregap.
            t.sectors = (uint32_t)strtoul(v, &end, 0);
            if (*end == ':') t.pregap = (uint32_t)strtoul(end + 1, nullptr, 0);
            s.audio.push_back(t);
        } else if (a == "--audio-pcm") {
            disckit::audio_track t;
            const char *v = value();
            // An empty file is rejected because it would give a track of zero sectors.
            if (!read_file(v, &t.pcm) || t.pcm.empty()) {
                fprintf(stderr, "vell-disckit: cannot read %s\n", v);
                return 1;
            }
            // Rounds up so a partial last sector still counts. For example, 10000 bytes gives
            // (10000 + 2351) / 2352 = 5 sectors, which hold 11760 bytes.
            t.sectors = (uint32_t)((t.pcm.size() + 2351) / 2352);
            s.audio.push_back(t);
        } else if (a == "--xorriso")
            s.xorriso_args.push_back(value());
        else if (a == "--title")
            s.hdr.title = value();
        else if (a == "--product")
            s.hdr.product = value();
        else if (a == "--version")
            s.hdr.version = value();
        else if (a == "--areas")
            s.hdr.areas = value();
        else if (a == "--peripherals")
            s.hdr.peripherals = value();
        else if (a == "--maker")
            s.hdr.maker_id = value();
        else if (a == "--date")
            s.hdr.release_date = value();
        else if (a == "--device")
            s.hdr.device_info = value();
        else if (a == "--ip-size")
            s.hdr.ip_size = number();
        else if (a == "--first-read-addr")
            s.hdr.first_read_addr = number();
        else if (a == "--first-read-size")
            s.hdr.first_read_size = number();
        else if (a == "--stack-master")
            s.hdr.stack_master = number();
        else if (a == "--stack-slave")
            s.hdr.stack_slave = number();
        else if (a == "--aip")
            file(&s.hdr.aip);
        else if (a == "--aip-offset")
            s.hdr.aip_offset = number();
        else if (a == "--not-saturn")
            s.hdr.saturn = false;
        else if (edition && a == "--first-read")
            file(&ef.first_read);
        else if (edition && a == "--first-read-name")
            ef.first_read_name = value();
        else if (edition && a == "--kernel")
            file(&ef.kernel);
        else if (edition && a == "--fld-knl")
            file(&ef.fld_knl);
        else if (edition && a == "--audio-tracks")
            ef.audio_tracks = (int)number();
        else if (edition && a == "--audio-sectors")
            ef.audio_sectors = number();
        else {
            fprintf(stderr, "vell-disckit: unknown option %s\n%s", a.c_str(), USAGE);
            return 2;
        }
    }
    // Both modes need --out. Disc mode also needs --root or --iso, while edition mode gets its
    // root from edition_spec below.
    if (out.empty() || (!edition && s.root.empty() && s.iso.empty())) {
        fputs(USAGE, stderr);
        return 2;
    }
    std::string err;
    if (edition) {
        // The title is compared against a default-built header, so any --title other than the
        // default is kept. An explicit --title equal to the default is still replaced.
        if (s.hdr.title == disckit::header().title) s.hdr.title = "SATURN KRAVELTON";
        // The work folder lies inside the output folder, and edition_spec fills s.root and s.audio
        // there before make_disc reads them.
        if (!disckit::edition_spec(ef, out + "/.work", &s, &err)) {
            fprintf(stderr, "vell-disckit: %s\n", err.c_str());
            return 1;
        }
    }
    disckit::result r;
    if (!disckit::make_disc(s, out, &r, &err)) {
        fprintf(stderr, "vell-disckit: %s\n", err.c_str());
        return 1;
    }
    // Only the cue sheet's path goes to stdout, so a calling script can capture it directly.
    printf("%s\n", r.cue.c_str());
    return 0;
}
