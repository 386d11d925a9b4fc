// Times the launcher's slow paths on synthetic discs:
//   scan      scan_folder + scan_add_installed over 200 cue sheets of a supported disc
//   window    the built vell without options under xvfb-run, from start to the
//             first list frame (VELL_LAUNCHER_SHOT ends it there); includes the
//             X server's and the process's start, so it is an upper bound
//   art       the wallpaper extraction's 3000 frames on a disc whose NBG2 stays off,
//             interpreted (nothing built) and recompiled (after a build)
#include "app/paths.h"
#include "disc/identify.h"
#include "launcher/art.h"
#include "launcher/scan.h"
#include "recomp/pipeline.h"
#include "pipeline_fixture.h"
#include "testkit.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

} // namespace

int main() {
    testkit::temp_dir dir;
    std::string out = dir / "prog";
    int status = -1;
    std::string log = testkit::shell("python3 " + std::string(VELL_SOURCE_DIR) + "/tools/sh2kit/sh2kit.py build --name wallpaper --out " +
                                         out + " " + VELL_SOURCE_DIR + "/tests/launcher/art_programs/wallpaper.c 2>&1",
                                     &status);
    if (status != 0) {
        fprintf(stderr, "%s", log.c_str());
        return 1;
    }
    std::string bin = testkit::read_file(out + "/wallpaper.bin");
    pipefix::disc_options o;
    o.first_read.assign(bin.begin(), bin.end());
    // wallpaper_mode 2 (NBG2 off) sits in the 1st read file; find it from the symbols.
    std::string sym = testkit::read_file(out + "/wallpaper.sym");
    size_t at = sym.find(" wallpaper_mode");
    unsigned addr = 0;
    if (at == std::string::npos || sscanf(sym.c_str() + sym.rfind('\n', at) + 1, "%x", &addr) != 1) return 1;
    o.first_read[addr - 0x06004000 + 3] = 2;
    pipefix::edition_disc d;
    std::string err;
    std::string games = dir / "games";
    if (!pipefix::make_disc(games + "/jpn", "jpn", o, &d, &err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::string editions = dir / "editions.txt";
    pipefix::write_editions(editions, {d});
    editions_load(editions.c_str());
    std::string cue = testkit::read_file(d.cue), folder = d.cue.substr(0, d.cue.rfind('/'));
    for (int i = 1; i < 200; i++) {
        char name[32];
        snprintf(name, sizeof name, "/copy%03d.cue", i);
        testkit::write_file(folder + name, cue);
    }
    std::string data = dir / "data";
    testkit::make_dirs(data);
    paths_init(false, data.c_str());

    auto t = clock_type::now();
    scan_list list;
    scan_folder(games.c_str(), &list, nullptr, nullptr);
    scan_add_installed(&list);
    printf("scan of %d images: %.3f s (no identification cache)\n", list.count, seconds_since(t));
    scan_free(&list);

    testkit::write_file(data + "/vell.ini", "games_dir=" + games + "\n");
    std::string script = dir / "window.sh";
    testkit::write_file(script, "env VELL_EDITIONS='" + editions + "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 VELL_LAUNCHER_SHOT='" +
                                    std::string(dir / "shot.bmp") + "' '" + VELL_EXE + "' --data '" + data + "'\n");
    t = clock_type::now();
    testkit::shell("xvfb-run -a -s '-screen 0 1024x768x24' bash '" + script + "' >/dev/null 2>&1");
    double window = seconds_since(t);
    t = clock_type::now();
    testkit::shell("xvfb-run -a -s '-screen 0 1024x768x24' true >/dev/null 2>&1");
    double xvfb = seconds_since(t);
    printf("launcher start to first list frame, 200 images: %.3f s (xvfb-run alone: %.3f s)\n", window, xvfb);

    char msg[1056];
    t = clock_type::now();
    launcher_extract_art(d.cue.c_str(), msg, sizeof msg);
    double interp = seconds_since(t);
    printf("wallpaper extraction, interpreted: %d frames in %.3f s = %.0f frames/s (%s)\n", ART_FRAMES, interp,
           ART_FRAMES / interp, msg);
    char bmsg[512];
    if (!launcher_build(d.cue.c_str(), false, bmsg, sizeof bmsg)) {
        printf("build failed: %s\n", bmsg);
        return 0;
    }
    t = clock_type::now();
    launcher_extract_art(d.cue.c_str(), msg, sizeof msg);
    double rec = seconds_since(t);
    printf("wallpaper extraction, recompiled: %d frames in %.3f s = %.0f frames/s (%s)\n", ART_FRAMES, rec,
           ART_FRAMES / rec, msg);
    return 0;
}
