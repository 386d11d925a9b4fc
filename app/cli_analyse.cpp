// "analyse" (also "analyze"): runs code discovery on every module of a disc and
// writes the three reports per module into the data folder.
#include "app/cli.h"
#include "app/fs.h"
#include "app/paths.h"
#include "disc/disc.h"
#include "disc/identify.h"
#include "disc/iso.h"
#include "disc/plain.h"
#include "recomp/analysis.h"
#include "recomp/boot.h"
#include "recomp/report.h"

#include <cstdio>
#include <memory>

namespace {

// Writes one report file. False, with the reason on standard error, when it could
// not be written whole.
template <typename Fn> bool write_report(const char *folder, const char *name, Fn write) {
    char path[FS_PATH_MAX];
    if (!fs_join(path, folder, name)) {
        fprintf(stderr, "path too long\n");
        return false;
    }
    fs_file f(fs_open(path, "w"));
    bool ok = bool(f);
    if (ok) {
        write(f.f);
        ok = !ferror(f.f);
        ok = f.close() && ok;
    }
    if (!ok) {
        fprintf(stderr, "cannot write %s\n", path);
        remove(path);
    }
    return ok;
}

// Discovers one loaded module and writes its reports; the summary also goes to
// standard output. False when the reports could not be written.
bool analyse_module(const module_spec &row, img *im, uint32_t entry, const char *report_dir) {
    analysis a;
    an_init(&a, im);
    an_add_entry(&a, entry, SRC_ENTRY);
    for (int32_t h = 0; h < row.hint_count; h++) an_add_entry(&a, row.hints[h], SRC_HINT);
    an_run(&a);
    an_write_summary(&a, stdout);

    char line[256];
    snprintf(line, sizeof line, "module %s (%s), entry %08X", row.name,
             row.path ? row.path : "1st read file", entry);
    char folder[FS_PATH_MAX];
    const bool joined = fs_join(folder, report_dir, row.name);
    if (!joined) snprintf(folder, sizeof folder, "%.900s/%.100s", report_dir, row.name);
    if (!joined || !fs_mkdirs(folder)) {
        fprintf(stderr, "cannot create %s\n", folder);
        an_free(&a);
        return false;
    }
    bool ok = write_report(folder, "summary.txt", [&](FILE *f) {
        fprintf(f, "%s\n\n", line);
        an_write_summary(&a, f);
    });
    ok = write_report(folder, "functions.txt", [&](FILE *f) { an_write_functions(&a, f); }) && ok;
    ok = write_report(folder, "listing.txt", [&](FILE *f) { an_write_listing(&a, f); }) && ok;
    an_free(&a);
    return ok;
}

} // namespace

int cli_analyse(const cli_ctx &c) {
    const char *image = c.argv[1];
    auto id = std::make_unique<disc_id>();
    auto plain = std::make_unique<plain_disc>();
    // A disc of no known edition is analysed either way; --any-disc only gives it the
    // folder and name of a game of its own.
    plain_disc_accept(image, id.get(), c.any_disc ? plain.get() : nullptr);
    if (id->status == ID_NOT_SATURN || id->status == ID_BAD_IMAGE) {
        fprintf(stderr, "%s\n", id->message);
        return 1;
    }
    const module_spec *modules = DEFAULT_MODULES;
    int32_t module_count = DEFAULT_MODULE_COUNT;
    if (id->game) {
        modules = id->game->modules;
        module_count = id->game->module_count;
    }

    auto d = std::make_unique<disc>();
    iso t{};
    if (!open_fs(image, d.get(), &t)) return 1;

    // One folder per edition (or per product number for a disc of no known edition).
    char report_dir[FS_PATH_MAX];
    if (!fs_join(report_dir, paths_data_dir(), "analysis") ||
        !fs_join(report_dir, report_dir, id->game ? id->game->id : id->header.product)) {
        fprintf(stderr, "path too long\n");
        iso_close(&t);
        disc_close(d.get());
        return 1;
    }

    printf("%s (%s %s), %d module(s)\n", id->game ? id->game->name : id->header.title,
           id->header.product, id->header.version, module_count);
    int failed = 0, reported = 0, unreported = 0;
    for (int32_t i = 0; i < module_count; i++) {
        const module_spec &row = modules[i];
        printf("\n===== %s: %s =====\n", row.name, row.desc ? row.desc : "");
        img im;
        img_init(&im);
        boot_info boot{};
        const uint32_t entry = load_module(&t, &row, &im, &boot);
        if (entry == 0)
            failed++;
        else if (analyse_module(row, &im, entry, report_dir))
            reported++;
        else
            unreported++;
        img_free(&im);
    }
    iso_close(&t);
    disc_close(d.get());

    // Only reports that were written are announced; a module whose reports could
    // not be written fails the command like one that could not be loaded.
    if (reported) {
        printf("\nReports written to %s (one folder per module: summary.txt, functions.txt, "
               "listing.txt)\n",
               report_dir);
        printf("These are derived from your disc: keep them local, never commit them.\n");
    }
    fflush(stdout);
    if (!reported)
        fprintf(stderr, "no reports were written\n");
    else if (unreported)
        fprintf(stderr, "the reports of %d module(s) were not written\n", unreported);
    return failed || unreported ? 1 : 0;
}
