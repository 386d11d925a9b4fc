// The disc commands (identify, files, tracksha, scan) run on discs from the disc kit.
#include "disckit.h"
#include "testkit.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace {

using testkit::read_file;
using testkit::run;
using testkit::run_opts;
using testkit::shell;
using testkit::temp_dir;
using testkit::write_file;

// The header of the supported edition. The editions file and the expected identify outputs below
// are built from these same constants, so they must stay in step.
const char *const TITLE = "SATURN KRAVELTON";
const char *const PRODUCT = "T-99901H";
const char *const VERSION_USA = "V1.003";

// The command prints the hex digest followed by the file name, so the first 40 characters are the
// digest. tail -c +N starts at the N-th byte counting from 1, hence skip + 1. For example, skip =
// 150 * 2352 = 352800 becomes "tail -c +352801".
std::string sha1sum_of(const std::string &path, long skip = 0) {
    std::string cmd =
        skip ? "tail -c +" + std::to_string(skip + 1) + " '" + path + "'" : "cat '" + path + "'";
    std::string out = shell(cmd + " | sha1sum");
    return out.substr(0, 40);
}

// Discs shared by the tests of this file, made once.
struct discs : ::testing::Test {
    // Created in SetUpTestSuite and deleted in TearDownTestSuite, so the discs are built once and
    // shared by every test of the suite.
    static inline temp_dir *dir;
    // These hold cue paths, except supported_sha, which is the SHA-1 of the supported disc's ISO
    // data track, and editions, which is the editions file handed to every run.
    static inline std::string supported, supported_sha, data_only, patched, other, fight, unknown,
        not_saturn, editions;

    // Builds the disc into its own folder under dir and returns the cue path. On failure the
    // EXPECT records the error and the returned path is whatever make_disc left in r.
    static std::string make(const std::string &name, disckit::spec s, std::string *iso = nullptr) {
        disckit::result r;
        std::string err;
        EXPECT_TRUE(disckit::make_disc(s, dir->path + "/" + name, &r, &err)) << err;
        if (iso) *iso = r.iso;
        return r.cue;
    }

    // The tag goes into the last two bytes of the 1st read file. A non-zero tag changes the data
    // track, and so its hash, while leaving the header untouched. Pregaps are zeroed, so audio
    // tracks carry none.
    static disckit::spec edition(const std::string &work, const char *title, const char *version,
                                 int audio_tracks, uint8_t tag = 0) {
        disckit::edition_files f;
        f.first_read = {0x00, 0x09, 0x00, 0x0B, tag, tag};
        f.audio_tracks = audio_tracks;
        f.audio_sectors = 10;
        disckit::spec s;
        std::string err;
        EXPECT_TRUE(disckit::edition_spec(f, dir->path + "/" + work, &s, &err)) << err;
        for (auto &a : s.audio) a.pregap = 0;
        s.hdr.title = title;
        s.hdr.product = PRODUCT;
        s.hdr.version = version;
        s.hdr.areas = "U";
        return s;
    }

    // Every disc gets its own work folder (w1 to w7). The editions file gives values only to the
    // usa row, as product and data hash, and leaves eur, jpn and jdemo empty.
    static void SetUpTestSuite() {
        dir = new temp_dir;
        std::string iso;
        supported = make("supported", edition("w1", TITLE, VERSION_USA, 29), &iso);
        supported_sha = sha1sum_of(iso);
        data_only = make("dataonly", edition("w2", TITLE, VERSION_USA, 0));
        // Same header and track count as the supported disc, but the 0x55 tag gives it a different
        // data hash.
        patched = make("patched", edition("w3", TITLE, VERSION_USA, 29, 0x55));
        auto o = edition("w4", "SOME OTHER GAME", "V1.000", 0);
        o.hdr.product = "T-12345";
        other = make("other", o);
        auto f = edition("w5", "KRAVELTON FIGHT CLUB", "V1.000", 0);
        f.hdr.product = "T-54321";
        fight = make("fight", f);
        // The title matches, but the product, version and area "E" match no row with values, which
        // leads to the unknown-version status.
        auto u = edition("w6", "SATURN KRAVELTON", "V2.000", 0);
        u.hdr.product = "T-77777";
        u.hdr.areas = "E";
        unknown = make("unknown", u);
        auto n = edition("w7", TITLE, VERSION_USA, 0);
        n.hdr.saturn = false;
        not_saturn = make("notsaturn", n);
        editions = dir->path + "/editions.txt";
        write_file(editions,
                   std::string("usa ") + PRODUCT + " " + supported_sha + "\neur\njpn\njdemo\n");
    }
    static void TearDownTestSuite() { delete dir; }

    // A fresh folder per test. cli points --data into it, so settings a test saves, such as the
    // games folder, never reach another test.
    temp_dir t;
    testkit::run_result cli(std::vector<std::string> args) {
        run_opts o;
        o.args = {"--data", t / "data", "--cli"};
        for (auto &a : args) o.args.push_back(a);
        o.env = {{"VELL_EDITIONS", editions}};
        return run(o);
    }
};

// When there is no '/', rfind returns npos and npos + 1 wraps to 0, so the whole string is
// returned.
std::string base_name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// The date, peripherals and 1st read address are the same for every disc built here; only the
// title, version, areas and region vary.
std::string header_lines(const char *title, const char *version, const char *areas,
                         const char *region) {
    return std::string("  title  : ") + title + "\n  product: " + PRODUCT +
           "  version: " + version + "  date: 19970101\n  areas  : " + areas + " (" + region +
           ")  peripherals: J\n  1st read: 0x06004000\n";
}

// 29 audio tracks plus the data track give the 30 tracks the supported edition expects. The
// data-only disc has the same data hash but only 1 track, so it is reported as bad-image.
TEST_F(discs, identify_prints_every_verdict) {
    struct icase {
        const char *name;
        std::string image;
        int code;
        std::function<std::string()> want;
    };
    const icase cases[] = {
        {"supported", supported, 0,
         [&] {
             return supported +
                    "\n  status : supported\n  game   : Saturn Kravelton (USA) [usa]\n" +
                    header_lines(TITLE, VERSION_USA, "U", "USA") + "  data sha1: " + supported_sha +
                    "\n  tracks : 30\n";
         }},
        {"tracks missing", data_only, 1,
         [&] {
             return data_only + "\n  status : bad-image\n" +
                    header_lines(TITLE, VERSION_USA, "U", "USA") + "  data sha1: " + supported_sha +
                    "\n  tracks : 1\n  note   : data track matches Saturn Kravelton (USA) but the "
                    "cue lists 1 tracks instead of 30 (music would be missing)\n";
         }},
    };
    // Every verdict must also leave standard error empty, even when the exit code is 1.
    for (const auto &c : cases) {
        auto r = cli({"identify", c.image});
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, c.want()) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
    // The patched disc is checked by prefix and by its note, because its digest is not known in
    // advance; the test only requires that it is not the good one.
    auto r = cli({"identify", patched});
    EXPECT_EQ(r.out.rfind(patched + "\n  status : bad-image\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find(supported_sha), std::string::npos) << "a patched track hashes differently";
    EXPECT_NE(r.out.find("\n  tracks : 30\n  note   : header says T-99901H V1.003 but the data "
                         "doesn't match a good dump (bad or modified image)\n"),
              std::string::npos)
        << r.out;
}

// A header naming another game and a disc that is not a Saturn disc print no data sha1 line, so
// those verdicts come before any hashing. The unknown-version disc still gets hashed and its
// digest reported.
TEST_F(discs, identify_statuses_before_hashing) {
    auto r = cli({"identify", other});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, other + "\n  status : other-game\n  title  : SOME OTHER GAME\n"
                             "  product: T-12345  version: V1.000  date: 19970101\n"
                             "  areas  : U (USA)  peripherals: J\n  1st read: 0x06004000\n"
                             "  tracks : 1\n  note   : this is \"SOME OTHER GAME\", not Saturn "
                             "Kravelton\n");
    r = cli({"identify", fight});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  status : other-game\n"), std::string::npos);
    EXPECT_NE(r.out.find("  note   : this is \"KRAVELTON FIGHT CLUB\", not Saturn Kravelton\n"),
              std::string::npos);

    r = cli({"identify", unknown});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  status : unknown-version\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  data sha1: "), std::string::npos) << "the digest is reported";
    EXPECT_NE(r.out.find("  note   : Saturn Kravelton Europe (T-77777 V2.000) isn't supported yet "
                         "- please report its product, version and SHA-1\n"),
              std::string::npos)
        << r.out;

    r = cli({"identify", not_saturn});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, not_saturn + "\n  status : not-saturn\n  tracks : 1\n  note   : not a Sega "
                                  "Saturn disc\n");
}

// A cue whose BINARY file is missing lists 0 tracks. A cue that does not exist is still a bad
// image with exit 1, while a missing argument is a usage error with exit 2.
TEST_F(discs, identify_bad_images) {
    write_file(t / "missing_bin.cue", "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                      "    INDEX 01 00:00:00\n");
    auto r = cli({"identify", t / "missing_bin.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.out.rfind(t / "missing_bin.cue" + "\n  status : bad-image\n  tracks : 0\n  note   : ", 0),
        0u)
        << r.out;
    r = cli({"identify", t / "no_such.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("  status : bad-image\n"), std::string::npos);
    r = cli({"identify"});
    EXPECT_EQ(r.code, 2) << "identify without an image is a usage error";
}

// A dump with a file cut short is a bad image naming the file and how much of it
// is missing, not a supported disc whose copy fails later.
TEST_F(discs, identify_truncated_wave_and_binary_files) {
    // WAVE: the data chunk says more than the file holds.
    auto w = edition("w8", TITLE, VERSION_USA, 3);
    w.wave = true;
    disckit::result r;
    std::string err;
    ASSERT_TRUE(disckit::make_disc(w, t / "wave", &r, &err)) << err;
    std::string wav;
    for (auto &f : r.files)
        if (f.find("03).wav") != std::string::npos || f.find("03.wav") != std::string::npos) wav = f;
    ASSERT_FALSE(wav.empty()) << "kit file names changed";
    std::string bytes = read_file(wav);
    // Cutting 5000 bytes leaves the data chunk's declared size exactly 5000 bytes past the end of
    // the file, which is the figure the note must report.
    write_file(wav, bytes.substr(0, bytes.size() - 5000));
    auto id = cli({"identify", r.cue});
    EXPECT_EQ(id.code, 1);
    EXPECT_NE(id.out.find("  status : bad-image\n"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("  note   : " + base_name(wav) +
                          " is truncated: 5000 bytes missing\n"),
              std::string::npos)
        << id.out;

    // BINARY: a copy of the supported disc with one audio file cut mid-sector.
    testkit::shell("cp -r '" + dir->path + "/supported' '" + t / "bin" + "'");
    // The folder copy keeps the cue's file name, and the cue still points at the copied bins.
    std::string cue = t / "bin/" + base_name(supported);
    std::string list = testkit::shell("ls '" + t / "bin" + "' | grep '05).bin$'");
    ASSERT_FALSE(list.empty()) << "kit file names changed";
    // Only the first line of ls output is used, in case grep finds more than one name.
    const std::string bin = t / "bin/" + list.substr(0, list.find('\n'));
    bytes = read_file(bin);
    // Each bin started as whole 2352-byte sectors, so removing 1000 bytes leaves the size short of
    // a multiple by exactly 1000.
    write_file(bin, bytes.substr(0, bytes.size() - 1000));
    id = cli({"identify", cue});
    EXPECT_EQ(id.code, 1);
    EXPECT_NE(id.out.find("  status : bad-image\n"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("  note   : " + base_name(bin) +
                          ": size is not a multiple of 2352 (1000 bytes missing)\n"),
              std::string::npos)
        << id.out;
}

// The listing starts with the volume name and a column header. Directories show "<dir>" in the
// size column, and a missing cue gives exit 1 with a message on standard error.
TEST_F(discs, files_lists_the_table) {
    auto r = cli({"files", supported});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(
        r.out.rfind("volume: DISCKIT\npath                                  lba       size\n", 0),
        0u)
        << r.out;
    EXPECT_NE(r.out.find("/TALUN                           "), std::string::npos);
    EXPECT_NE(r.out.find("  <dir>\n"), std::string::npos);
    EXPECT_NE(r.out.find("/0                                "), std::string::npos) << r.out;
    r = cli({"files", t / "nope.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err, "");
    r = cli({"files"});
    EXPECT_EQ(r.code, 2);
}

TEST_F(discs, tracksha_matches_sha1sum_of_the_pcm) {
    disckit::spec s;
    s.root = dir->path + "/w1/root";
    // Track 1 is data. Track 2 has 20 sectors after a 150-sector pregap, and track 3 has 33
    // sectors with none. The hash must cover only the sectors from INDEX 01, so 150 * 2352 bytes
    // are skipped.
    s.audio = {disckit::audio_track(20, 150), disckit::audio_track(33, 0)};
    s.audio[0].seed = 7;
    s.audio[1].seed = 9;
    disckit::result res;
    std::string err;
    ASSERT_TRUE(disckit::make_disc(s, t / "audio", &res, &err)) << err;
    // Track 2 has a 150-sector pregap stored before INDEX 01 in its own file.
    std::string bin2, bin3;
    for (auto &f : res.files) {
        if (f.find("(Track 02)") != std::string::npos || f.find("02.bin") != std::string::npos)
            bin2 = f;
        if (f.find("(Track 03)") != std::string::npos || f.find("03.bin") != std::string::npos)
            bin3 = f;
    }
    ASSERT_FALSE(bin2.empty()) << "kit file names changed";
    // The optional fourth argument writes the same PCM that was hashed, so the file's sha1sum must
    // equal the printed digest.
    auto r = cli({"tracksha", res.cue, "2", t / "out.raw"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "track 2: 20 sectors, sha1 " + sha1sum_of(bin2, 150 * 2352) + "\n");
    EXPECT_EQ(sha1sum_of(t / "out.raw"), sha1sum_of(bin2, 150 * 2352));
    r = cli({"tracksha", res.cue, "3"});
    EXPECT_EQ(r.out, "track 3: 33 sectors, sha1 " + sha1sum_of(bin3) + "\n");

    struct bad {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Track numbers are checked in full: 0, one past the last track, words and trailing characters
    // all give exit 1. A missing track number is a usage error with exit 2.
    const bad cases[] = {
        {{"tracksha", res.cue, "0"}, 1, "no track 0\n"},
        {{"tracksha", res.cue, "4"}, 1, "no track 4\n"},
        {{"tracksha", res.cue, "two"}, 1, "no track two\n"},
        {{"tracksha", res.cue, "2x"}, 1, "no track 2x\n"},
        {{"tracksha", res.cue}, 2, "tracksha: missing <track>\n"},
    };
    for (auto &c : cases) {
        auto b = cli(c.args);
        EXPECT_EQ(b.code, c.code) << c.args.back();
        EXPECT_EQ(b.err, c.err) << c.args.back();
    }
    // An output file that cannot be created: the hash is still printed, but the
    // command says what it did not do and fails.
    r = cli({"tracksha", res.cue, "3", t / "no/such/dir/out.raw"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "track 3: 33 sectors, sha1 " + sha1sum_of(bin3) + "\n");
    EXPECT_EQ(r.err, "can't write " + t / "no/such/dir/out.raw" + "\n");
    // A write that fails midway (a full disk) removes the partial file too.
    if (testkit::exists("/dev/full")) {
        r = cli({"tracksha", res.cue, "3", "/dev/full"});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "can't write /dev/full\n");
    }
}

// place copies the whole folder holding a disc's cue. The discs sit at depths 0, 1 and 2, which
// are found, and 3, which is not; a hidden folder, a hidden cue and a non-image file are also
// present. The expected count of 3 covers the other, supported and not-Saturn discs.
TEST_F(discs, scan_walks_two_levels_and_sorts) {
    std::string g = t / "games";
    auto place = [&](const std::string &src, const std::string &sub) {
        std::filesystem::path from = std::filesystem::path(src).parent_path();
        std::filesystem::create_directories(g + "/" + sub);
        std::filesystem::copy(from, g + "/" + sub, std::filesystem::copy_options::recursive);
    };
    place(other, "");                // directly in the folder
    place(supported, "one");         // one level down
    place(not_saturn, "one/two");    // two levels down: still found
    place(unknown, "one/two/three"); // three levels down: not found
    place(fight, ".hidden");         // hidden folder: never scanned
    write_file(g + "/notes.txt", "not an image");
    write_file(g + "/.secret.cue", "hidden file");
    auto r = cli({"scan", g});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string want_order[] = {g + "/one/" + std::filesystem::path(supported).filename().string(),
                                g + "/" + std::filesystem::path(other).filename().string(),
                                g + "/one/two/" +
                                    std::filesystem::path(not_saturn).filename().string()};
    size_t at = 0;
    // Each path must appear at or after the previous one, which checks the order without requiring
    // the entries to be adjacent.
    for (auto &p : want_order) {
        size_t f = r.out.find(p + "\n  status : ");
        ASSERT_NE(f, std::string::npos) << p << "\n" << r.out;
        EXPECT_GE(f, at) << "supported first, then the others by path";
        at = f;
    }
    EXPECT_EQ(r.out.find("three"), std::string::npos);
    EXPECT_EQ(r.out.find(".hidden"), std::string::npos);
    EXPECT_EQ(r.out.find(".secret"), std::string::npos);
    EXPECT_NE(r.out.find("\n\n3 disc(s), 1 supported\n"), std::string::npos) << r.out;
    // --strict still succeeds here, because one supported disc was found.
    r = cli({"scan", g, "--strict"});
    EXPECT_EQ(r.code, 0);
}

// Only the other-game disc is copied in, so --strict fails with exit 1 while a plain scan exits 0.
// An empty folder is not an error, but a missing folder is.
TEST_F(discs, scan_strict_and_bad_folders) {
    std::string g = t / "games";
    std::filesystem::create_directories(g);
    std::filesystem::copy(std::filesystem::path(other).parent_path(), g,
                          std::filesystem::copy_options::recursive);
    auto r = cli({"scan", "--strict", g});
    EXPECT_EQ(r.code, 1) << "strict with nothing supported";
    EXPECT_NE(r.out.find("\n1 disc(s), 0 supported\n"), std::string::npos);
    r = cli({"scan", g});
    EXPECT_EQ(r.code, 0);

    std::filesystem::create_directories(t / "empty");
    r = cli({"scan", t / "empty"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "no disc images found (.cue, .chd) in " + (t / "empty") +
                         "\n\n0 disc(s), 0 supported\n");
    r = cli({"scan", t / "missing"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "[warn] launcher: games folder not found: " + (t / "missing") +
                         "\ncannot read folder " + (t / "missing") + "\n");
    r = cli({"scan"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "no games folder: pass one or run 'set-games-folder' first\n");
    // The saved games folder is the default.
    ASSERT_EQ(cli({"set-games-folder", g}).code, 0);
    r = cli({"scan"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("1 disc(s)"), std::string::npos);
}

// A built copy under the data folder is listed first with the installed note and counts as
// supported. Once a supported dump of the same edition sits in the games folder, the copy is
// hidden and the count stays at one.
TEST_F(discs, scan_adds_built_games_without_their_dump) {
    // A built game keeps its copy in <built>/<slug>/disc/<name>.cue.
    std::string built = t / "data/generated/saturn-kravelton-usa/disc";
    std::filesystem::create_directories(built);
    std::filesystem::copy(std::filesystem::path(supported).parent_path(), built,
                          std::filesystem::copy_options::recursive);
    std::string g = t / "games";
    std::filesystem::create_directories(g);
    auto r = cli({"scan", g});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("(installed: built, the original dump isn't needed)\n" + built + "/", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\n1 disc(s), 1 supported\n"), std::string::npos);
    // With a supported dump of the same edition in the games folder, the copy is not listed.
    std::filesystem::copy(std::filesystem::path(supported).parent_path(), g,
                          std::filesystem::copy_options::recursive);
    r = cli({"scan", g});
    EXPECT_EQ(r.out.find("(installed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1 disc(s), 1 supported\n"), std::string::npos);
}

} // namespace

namespace {

TEST_F(discs, identify_shows_hashing_progress_only_on_a_terminal) {
    // `script` gives the program a terminal; without one standard error stays empty.
    std::string cmd = "VELL_EDITIONS='" + editions + "' script -qec \"'" + std::string(VELL_EXE) +
                      "' --data '" + (t / "data") + "' --cli identify '" + supported +
                      "'\" /dev/null";
    int st = -1;
    std::string out = shell(cmd, &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(out.find("hashing "), std::string::npos) << out;
    EXPECT_NE(out.find("  status : supported"), std::string::npos) << out;
    // The same command through cli has no terminal, so no progress should appear on standard
    // error.
    auto r = cli({"identify", supported});
    EXPECT_EQ(r.err, "");
}

} // namespace

namespace {

// The editions files a run reads: beside the program, in the data folder, and the one
// VELL_EDITIONS names. Each is absent when its text is null.
struct editions_case {
    const char *name;
    const char *beside, *in_data, *named;
    // The status identify must report for the supported disc under this mix of files.
    const char *status; // of the supported disc
};

} // namespace

// The data folder's file lets a user whose program folder cannot be written add a
// dump's values: its lines replace the rows they name, the others stay as shipped,
// and VELL_EDITIONS alone is read when set.
TEST_F(discs, editions_from_the_data_folder_win_over_the_shipped_ones) {
    // right carries the supported disc's real hash, and wrong names the same product with another
    // digest. empty lists the editions with no values at all.
    const std::string right = std::string("usa ") + PRODUCT + " " + supported_sha + "\n";
    const std::string wrong = std::string("usa ") + PRODUCT + " " + std::string(40, '0') + "\n";
    const std::string empty = "usa\neur\njpn\njdemo\n";
    const editions_case cases[] = {
        {"shipped alone", right.c_str(), nullptr, nullptr, "supported"},
        {"data folder fills an empty shipped row", empty.c_str(), right.c_str(), nullptr,
         "supported"},
        {"data folder row replaces the shipped one", right.c_str(), wrong.c_str(), nullptr,
         "bad-image"},
        {"rows the data folder leaves out stay shipped", right.c_str(), "eur\n", nullptr,
         "supported"},
        {"data folder file without a shipped one", nullptr, right.c_str(), nullptr, "supported"},
        {"VELL_EDITIONS wins over both", right.c_str(), right.c_str(), empty.c_str(),
         "unknown-version"},
        {"VELL_EDITIONS is read alone", empty.c_str(), empty.c_str(), right.c_str(), "supported"},
    };
    // Each case copies the executable into its own folder so that exactly the chosen "beside the
    // program" file sits next to it. When no named file is wanted, VELL_EDITIONS is unset so the
    // value from the test's own environment cannot leak in.
    for (const auto &c : cases) {
        temp_dir w;
        run_opts o;
        o.exe = w / "exe/vell";
        testkit::make_dirs(w / "exe");
        std::filesystem::copy_file(VELL_EXE, o.exe);
        testkit::make_dirs(w / "data");
        if (c.beside) write_file(w / "exe/editions.txt", c.beside);
        if (c.in_data) write_file(w / "data/editions.txt", c.in_data);
        if (c.named) {
            write_file(w / "named.txt", c.named);
            o.env = {{"VELL_EDITIONS", w / "named.txt"}};
        } else {
            o.unset = {"VELL_EDITIONS"};
        }
        o.args = {"--data", w / "data", "--cli", "identify", supported};
        auto r = run(o);
        EXPECT_NE(r.out.find(std::string("  status : ") + c.status + "\n"), std::string::npos)
            << c.name << "\n"
            << r.out << r.err;
    }
}
