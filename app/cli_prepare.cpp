// The build commands: generate (a build by hand, with statistics) and prepare (a
// build on behalf of the outside launcher Morvane, which reads progress lines from
// the standard output).
//
// Progress protocol, one line per event, standard output flushed after each:
//   progress <fraction> <text>
//   progress <fraction> <text> (part <i> of <n>)
// The fraction has two decimals, except in prepare's own fixed lines (0 and 1).
#include "app/cli_prepare.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/cli.h"
#include "app/fs.h"
#include "app/interrupt.h"
#include "app/log.h"
#include "app/paths.h"
#include "disc/identify.h"
#include "disc/plain.h"
#include "recomp/pipeline.h"

int cli_generate(const cli_ctx &c) {
    auto id = std::make_unique<disc_id>();
    auto plain = std::make_unique<plain_disc>();
    plain_disc_accept(c.argv[1], id.get(), c.any_disc ? plain.get() : nullptr);
    char msg[512];
    bool ok = launcher_build_disc(c.argv[1], id.get(), true, msg, sizeof msg);
    printf("\n%s\n", msg);
    if (!ok && app_interrupted()) {
        fflush(stdout);
        log_msg(LOG_WARN, SUB_CORE, "interrupted");
        return APP_EXIT_INTERRUPTED;
    }
    if (!ok) {
        fflush(stdout);
        fprintf(stderr, "build failed\n");
        return 1;
    }
    printf("It is derived from your disc: keep it local, never commit it.\n");
    return 0;
}

void prepare_progress(int stage, int index, int count, void *) {
    double c = count > 0 ? 0.8 / count : 0.8;
    double fraction;
    const char *text;
    bool part = true;
    switch (stage) {
    case BUILD_IDENTIFIED: fraction = 0.02, text = "Reading your disc", part = false; break;
    case BUILD_LOADING: fraction = c * index + 0.05, text = "Finding the game's code"; break;
    case BUILD_ANALYSED: fraction = c * (index + 0.3) + 0.05, text = "Recompiling code"; break;
    case BUILD_GENERATED: fraction = c * (index + 0.6) + 0.05, text = "Recompiling code"; break;
    case BUILD_COPYING:
        fraction = 0.86, text = "Copying the recompilation to your PC", part = false;
        break;
    case BUILD_ART: fraction = 0.95, text = "Finishing up", part = false; break;
    default: return;
    }
    if (part)
        printf("progress %.2f %s (part %d of %d)\n", fraction, text, index + 1, count);
    else
        printf("progress %.2f %s\n", fraction, text);
    fflush(stdout);
}

// Writes the edition id as the last prepared game, through a temporary file.
static bool write_prepared(const char *path, const char *id) {
    char tmp[FS_PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return false;
    fs_file f(fs_open(tmp, "wb"));
    if (!f) return false;
    bool ok = fprintf(f.f, "%s\n", id) > 0;
    if (!f.close() || !ok || !fs_rename(tmp, path)) {
        remove(tmp);
        return false;
    }
    return true;
}

int cli_prepare(const cli_ctx &c) {
    const char *image = nullptr;
    for (int i = 1; i < c.argc; i++) {
        const char *a = c.argv[i];
        if (strncmp(a, "--game=", 7) == 0)
            image = a + 7;
        else if (strcmp(a, "--game") == 0 && i + 1 < c.argc)
            image = c.argv[++i];
        else
            image = a;
    }
    printf("progress 0 Checking your disc\n");
    fflush(stdout);

    char prepared[FS_PATH_MAX];
    if (!image || !image[0]) {
        if (!launcher_prepared_image(prepared, sizeof prepared)) {
            printf("No disc was given, and there's no earlier build to build again from. Pick "
                   "your disc.\n");
            return 1;
        }
        image = prepared;
    }

    auto id = std::make_unique<disc_id>();
    auto plain = std::make_unique<plain_disc>();
    if (!plain_disc_accept(image, id.get(), c.any_disc ? plain.get() : nullptr)) {
        printf("This disc can't be used: %s\n",
               id->message[0] ? id->message : "it isn't a supported Saturn Kravelton disc");
        return 1;
    }

    char path[FS_PATH_MAX];
    if (!fs_join(path, paths_data_dir(), "prepared.txt")) return 1;

    // One build of a game at a time: a second prepare waits for the first and then
    // finds the game built.
    build_lock lock;
    const bool locked = launcher_lock_build(
        id->game, &lock,
        [](void *) {
            printf("Another build of this game is running; waiting for it to finish\n");
            fflush(stdout);
        },
        nullptr);
    struct unlock_at_end {
        build_lock *l;
        ~unlock_at_end() { launcher_unlock_build(l); }
    } unlock{&lock};
    if (!locked && app_interrupted()) {
        log_msg(LOG_WARN, SUB_CORE, "interrupted");
        printf("Recompiling was interrupted\n");
        return APP_EXIT_INTERRUPTED;
    }

    if (launcher_build_current(id.get())) {
        printf("progress 1 Already built\n");
        fflush(stdout);
    } else {
        // "prepared.txt" keeps naming the last good build until this one succeeds: a
        // failed or interrupted build must not lose it.
        launcher_set_build_progress(prepare_progress, nullptr);
        char msg[512];
        bool ok = launcher_build_disc(image, id.get(), false, msg, sizeof msg);
        launcher_set_build_progress(nullptr, nullptr);
        if (!ok && app_interrupted()) {
            // Nothing half-built looks current: the stamp comes last, the copy of
            // the game data cleans up after itself, and "prepared.txt" is untouched.
            log_msg(LOG_WARN, SUB_CORE, "interrupted");
            printf("Recompiling was interrupted\n");
            return APP_EXIT_INTERRUPTED;
        }
        if (!ok) {
            printf("Recompiling failed: %s\n", msg);
            printf("The full log is in %s\n", paths_log_dir());
            return 1;
        }
    }

    if (!write_prepared(path, id->game->id)) {
        printf("Can't write %s\n", path);
        return 1;
    }
    printf("progress 1 Ready to play: %s\n", id->game->name);
    return 0;
}
