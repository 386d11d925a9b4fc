// "vell --cli analyse": report folders, output and exit codes, on synthetic discs
// whose code is the SH-2 kit's compiled programs.
#include "disckit.h"
#include "testkit.h"
#include "tools/sh2kit/sh2kit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testkit::temp_dir;

// Loads one of the SH-2 kit's compiled programs and returns its bytes; a failed load is recorded
// through EXPECT with the kit's message, so the calling test goes on and fails later rather than
// stopping here.
std::vector<uint8_t> program_bytes(const char *dir, const char *name) {
    sh2kit_image kit;
    char err[256];
    EXPECT_TRUE(sh2kit_load_from(dir, name, &kit, err, sizeof err)) << err;
    return kit.bytes;
}

// sha1sum prints the 40 hex digits followed by the file name, so only the digest is kept; it is
// what an editions line pairs with a product number.
std::string sha1sum(const std::string &path) {
    return testkit::shell("sha1sum '" + path + "'").substr(0, 40);
}

// One command run together with the data folder it was told to use, so a test can read the written
// reports back from under that folder.
struct analyse_run {
    testkit::run_result r;
    std::string data;
};

// Each call rewrites editions.txt and points VELL_EDITIONS at it, so the known editions are
// exactly the text given; the default empty text means no disc matches an edition. `--data` keeps
// the reports inside the temporary folder, and `command` lets a test use another spelling of the
// command.
analyse_run analyse(const temp_dir &t, const std::string &cue, const std::string &editions = "",
                    const char *command = "analyse") {
    testkit::write_file(t / "editions.txt", editions);
    testkit::run_opts o;
    o.args = {"--data", t / "data", "--cli", command, cue};
    o.env = {{"VELL_EDITIONS", t / "editions.txt"}};
    return {testkit::run(o), t / "data"};
}

// A disc of another game: one root file "0" (the 1st read file) at 0x06004000.
std::string other_game_disc(const temp_dir &t, const std::vector<uint8_t> &first_read) {
    // With an empty first_read the file "0" has size 0, which the command rejects (see the test
    // that expects "unexpected size (0)"); DATA.BIN is a second root file that is not a module.
    testkit::make_dirs(t / "root");
    testkit::write_file(t / "root/0", std::string(first_read.begin(), first_read.end()));
    testkit::write_file(t / "root/DATA.BIN", "some data");
    disckit::spec s;
    s.root = t / "root";
    s.hdr.product = "T-12345";
    s.hdr.version = "V1.002";
    s.hdr.title = "ANOTHER GAME";
    disckit::result r;
    std::string err;
    EXPECT_TRUE(disckit::make_disc(s, t / "disc", &r, &err)) << err;
    return r.cue;
}

// No edition matches, so the report folder is named after the header's product number T-12345 and
// only the boot module is analysed.
TEST(analyse_command, a_disc_of_no_known_edition_uses_the_boot_module_and_its_product_number) {
    temp_dir t;
    const std::string cue = other_game_disc(t, program_bytes(AN_PROGRAMS_DIR, "calls"));
    const analyse_run a = analyse(t, cue);
    EXPECT_EQ(a.r.code, 0) << a.r.err;
    const std::string folder = a.data + "/analysis/T-12345";
    // rfind with position 0 is a starts-with test: the output must begin with the title line and
    // the boot module's heading.
    EXPECT_EQ(a.r.out.rfind("ANOTHER GAME (T-12345 V1.002), 1 module(s)\n"
                            "\n===== boot: 1st read file =====\n"
                            "  boot: 1st read /0, ",
                            0),
              0u)
        << a.r.out;
    // The size of the 1st read file depends on the compiled program, so only the text after the
    // byte count is matched.
    EXPECT_NE(a.r.out.find(" bytes at 06004000 (IP 4096 bytes at 06002000)\nRegions:\n"),
              std::string::npos);
    const std::string tail = "\nReports written to " + folder +
                             " (one folder per module: summary.txt, functions.txt, listing.txt)\n"
                             "These are derived from your disc: keep them local, never commit "
                             "them.\n";
    // Guards the size subtraction below, which would wrap round on an output shorter than the
    // tail.
    ASSERT_GE(a.r.out.size(), tail.size());
    EXPECT_EQ(a.r.out.substr(a.r.out.size() - tail.size()), tail);

    // summary.txt: the module line, an empty line, then the summary printed above.
    const std::string summary = testkit::read_file(folder + "/boot/summary.txt");
    // summary.txt is its module line plus an empty line; whatever follows must appear word for
    // word in standard output.
    const std::string head = "module boot (1st read file), entry 06004000\n\n";
    ASSERT_EQ(summary.rfind(head, 0), 0u) << summary;
    const std::string body = summary.substr(head.size());
    EXPECT_NE(a.r.out.find(body), std::string::npos) << "the same summary on standard output";
    // The IP spans 06002000 to 06002FFF inclusive, 0x1000 = 4096 bytes.
    EXPECT_NE(body.find("  IP           06002000-06002FFF    4096 bytes"), std::string::npos);
    EXPECT_NE(body.find("  0            06004000-"), std::string::npos);

    const std::string functions = testkit::read_file(folder + "/boot/functions.txt");
    EXPECT_EQ(functions.rfind("# entry     end       insns  source\n06004000  ", 0), 0u);
    const std::string listing = testkit::read_file(folder + "/boot/listing.txt");
    EXPECT_NE(listing.find("\n;; ===== IP  06002000-06002FFF =====\n"), std::string::npos);
    EXPECT_NE(listing.find("\nfunc_06004000:  ; entry\n  06004000  "), std::string::npos);
}

// edition_spec lays the three programs out as an edition's files; the editions line naming "usa"
// with the image's SHA-1 makes the disc a known edition, so three modules are reported under the
// folder "usa".
TEST(analyse_command, a_supported_edition_writes_one_folder_per_module) {
    temp_dir t;
    disckit::edition_files ef;
    ef.first_read = program_bytes(AN_PROGRAMS_DIR, "calls");
    ef.kernel = program_bytes(AN_SH2KIT_DIR, "crc32");
    ef.fld_knl = program_bytes(AN_SH2KIT_DIR, "sort");
    ef.audio_sectors = 4;
    disckit::spec s;
    s.hdr.title = "SATURN KRAVELTON";
    s.hdr.product = "T-99901H";
    s.hdr.version = "V1.003";
    s.hdr.areas = "U";
    std::string err;
    ASSERT_TRUE(disckit::edition_spec(ef, t / "work", &s, &err)) << err;
    disckit::result r;
    ASSERT_TRUE(disckit::make_disc(s, t / "disc", &r, &err)) << err;
    // The digest is taken over r.iso, the image the cue refers to, so the line matches only this
    // exact disc.
    const std::string editions = "usa T-99901H " + sha1sum(r.iso) + "\n";

    // The "analyze" spelling is given here and must behave as "analyse" does.
    const analyse_run a = analyse(t, r.cue, editions, "analyze");
    EXPECT_EQ(a.r.code, 0) << a.r.err;
    EXPECT_EQ(a.r.out.rfind("Saturn Kravelton (USA) (T-99901H V1.003), 3 module(s)\n", 0), 0u)
        << a.r.out;
    for (const char *line :
         {"\n===== boot: front-end (1st read file /0) =====\n",
          "\n===== kernel: game kernel =====\n", "  kernel: /TALUN/0KRNL.BIN, ",
          "\n===== fld_knl: low-RAM program (who loads it: not yet known) =====\n",
          "  fld_knl: /FLD_KNL.BIN, "})
        EXPECT_NE(a.r.out.find(line), std::string::npos) << line;
    const std::string folder = a.data + "/analysis/usa";
    EXPECT_EQ(testkit::read_file(folder + "/kernel/summary.txt")
                  .rfind("module kernel (/TALUN/0KRNL.BIN), entry 06006000\n\n", 0),
              0u);
    // fld_knl's entry lies in low RAM at 002001A4, not in the 0600xxxx area of the other two
    // modules.
    EXPECT_EQ(testkit::read_file(folder + "/fld_knl/summary.txt")
                  .rfind("module fld_knl (/FLD_KNL.BIN), entry 002001A4\n\n", 0),
              0u);
    // Three modules times three report files: all nine must exist.
    for (const char *m : {"boot", "kernel", "fld_knl"})
        for (const char *f : {"summary.txt", "functions.txt", "listing.txt"})
            EXPECT_TRUE(testkit::exists(folder + "/" + m + "/" + f)) << m << "/" << f;
    // The kernel's hints are functions of its report.
    const std::string kernel_functions = testkit::read_file(folder + "/kernel/functions.txt");
    EXPECT_NE(kernel_functions.find("0600623A  "), std::string::npos);
    EXPECT_NE(kernel_functions.find("  hint\n"), std::string::npos);
}

// An empty 1st read file cannot be loaded: exit code 1, the reason then "no reports were written"
// on standard error, and no closing "Reports written to" line.
TEST(analyse_command, a_module_that_cannot_be_loaded_fails_the_command) {
    temp_dir t;
    const std::string cue = other_game_disc(t, {});
    const analyse_run a = analyse(t, cue);
    EXPECT_EQ(a.r.code, 1);
    EXPECT_EQ(a.r.err, "boot: 1st read file /0 has an unexpected size (0)\n"
                       "no reports were written\n");
    EXPECT_EQ(a.r.out.find("\nReports written to "), std::string::npos);
}

// A disc without the Saturn header is refused before any analysis: nothing on standard output and
// no analysis folder made.
TEST(analyse_command, a_disc_that_is_no_saturn_disc_is_refused) {
    temp_dir t;
    testkit::make_dirs(t / "root");
    testkit::write_file(t / "root/0", "x");
    disckit::spec s;
    s.root = t / "root";
    s.hdr.saturn = false;
    disckit::result r;
    std::string err;
    ASSERT_TRUE(disckit::make_disc(s, t / "disc", &r, &err)) << err;
    const analyse_run a = analyse(t, r.cue);
    EXPECT_EQ(a.r.code, 1);
    EXPECT_EQ(a.r.err, "not a Sega Saturn disc\n");
    EXPECT_EQ(a.r.out, "");
    EXPECT_FALSE(testkit::exists(a.data + "/analysis"));
}

// A plain file where the report folder would go makes creating its boot subfolder fail, even
// though the summary was already printed.
TEST(analyse_command, a_report_folder_that_cannot_be_made_fails_the_command) {
    temp_dir t;
    const std::string cue = other_game_disc(t, program_bytes(AN_PROGRAMS_DIR, "calls"));
    testkit::make_dirs(t / "data/analysis");
    testkit::write_file(t / "data/analysis/T-12345", "a file where the folder would go");
    const analyse_run a = analyse(t, cue);
    EXPECT_EQ(a.r.code, 1);
    EXPECT_EQ(a.r.err, "cannot create " + a.data + "/analysis/T-12345/boot\n"
                       "no reports were written\n");
    EXPECT_NE(a.r.out.find("===== boot: 1st read file ====="), std::string::npos)
        << "the summary still goes to standard output";
    EXPECT_EQ(a.r.out.find("Reports written to"), std::string::npos) << a.r.out;
}

TEST(analyse_command, a_read_only_report_folder_fails_the_command) {
    temp_dir t;
    const std::string cue = other_game_disc(t, program_bytes(AN_PROGRAMS_DIR, "calls"));
    // The data folder must be usable by the unprivileged user; only the reports' is not.
    testkit::make_dirs(t / "data/analysis/T-12345");
    testkit::shell("chmod -R a+rwX '" + t.path + "' && chmod 0555 '" + t /
                   "data/analysis/T-12345'");
    testkit::write_file(t / "editions.txt", "");
    testkit::run_opts o;
    o.args = {"--data", t / "data", "--cli", "analyse", cue};
    o.env = {{"VELL_EDITIONS", t / "editions.txt"}};
    // Run as nobody so the 0555 mode is obeyed even when the suite runs as root, which permissions
    // do not stop.
    o.as_nobody = true;
    const testkit::run_result r = testkit::run(o);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "cannot create " + t / "data/analysis/T-12345/boot\n"
                     "no reports were written\n");
    EXPECT_EQ(r.out.find("Reports written to"), std::string::npos) << r.out;
}

// Only that some error text appears is checked, not its wording; the exit code is the same 1 as
// for a refused disc.
TEST(analyse_command, a_missing_image_is_a_bad_image) {
    temp_dir t;
    const analyse_run a = analyse(t, t / "none.cue");
    EXPECT_EQ(a.r.code, 1);
    EXPECT_NE(a.r.err, "");
    EXPECT_EQ(a.r.out, "");
}

} // namespace
