// "vell --cli chdverify" and "extract" on CHDs that chdman makes from disc-kit
// discs, and CHD images used wherever a disc image is accepted (identify, files,
// tracksha).
#include "disc/chd.h"
#include "disc/disc.h"
#include "disc/export.h"
#include "disckit.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <map>

#include <csignal>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

using namespace testkit;

namespace {

// Prepends "--cli" to the arguments and points MORVANE_DATA at one fixed folder, so every command
// run through this helper shares that data folder; the result gives the exit code, stdout and
// stderr as code, out and err.
run_result vell(const std::vector<std::string> &args) {
    run_opts o;
    o.args = {"--cli"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    o.env = {{"MORVANE_DATA", "/tmp/vell-chd-cli-data"}};
    return run(o);
}

// The FILE names of a cue sheet, in order.
std::vector<std::string> cue_files(const std::string &cue) {
    std::vector<std::string> v;
    std::string text = read_file(cue);
    // Each match skips the six characters of `FILE "` and takes the text up to the next quote, so
    // `FILE "kit (Track 01).bin" BINARY` yields `kit (Track 01).bin`; the next search starts after
    // that opening quote.
    for (size_t at = text.find("FILE \""); at != std::string::npos; at = text.find("FILE \"", at)) {
        at += 6;
        size_t end = text.find('"', at);
        v.push_back(text.substr(at, end - at));
    }
    return v;
}

// Returns the text from the first occurrence of key up to, but not including, the next newline, or
// "" when key is absent; if no newline follows, substr clamps the count and the rest of the text
// is returned.
std::string line_with(const std::string &text, const std::string &key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// One source disc: its cue sheet, the folder that holds the bins, and the bins' full paths in the
// cue sheet's FILE order.
struct kit_disc {
    std::string cue, folder;
    std::vector<std::string> bins; // full paths, track order
};

// A data track with a small file system and three audio tracks (two with a stored
// two-second pregap), in the given data format.
kit_disc make_kit_disc(const std::string &dir, disckit::data_format format) {
    std::string root = dir + "/root";
    make_dirs(root + "/SUB");
    // A fixed seed keeps the data file identical from run to run; each character uses two draws,
    // so about one byte in seven is random and the rest are 'A' to 'D'.
    std::mt19937 rng(42);
    std::string big(150000, 0);
    for (char &ch : big) ch = char(rng() % 7 == 0 ? rng() : 'A' + rng() % 4);
    write_file(root + "/0", std::string(3000, '\x0B'));
    write_file(root + "/DATA.BIN", big);
    write_file(root + "/SUB/TEXT.TXT", std::string(5000, 'k'));
    disckit::spec s;
    s.root = root;
    s.format = format;
    s.hdr.title = "SATURN KRAVELTON"; // identification hashes the data track of the game only
    // The second argument is a pregap in frames: 150 frames are two seconds at 75 frames per
    // second, which later shows up as "INDEX 01 00:02:00" and "pregap 150 (stored)".
    s.audio = {disckit::audio_track(90, 150), disckit::audio_track(77, 0),
               disckit::audio_track(40, 150)};
    s.name = "kit";
    disckit::result r;
    std::string err;
    // EXPECT rather than ASSERT because this function returns a value and gtest's ASSERT macros
    // only work in functions returning void.
    EXPECT_TRUE(disckit::make_disc(s, dir + "/disc", &r, &err)) << err;
    kit_disc k{r.cue, dir + "/disc", {}};
    // Bin paths come from the cue sheet that was written, so they follow its track order and are
    // relative to the disc folder.
    for (const std::string &f : cue_files(r.cue)) k.bins.push_back(k.folder + "/" + f);
    return k;
}

// chdman createcd with -f to overwrite, -c for the codec list and -hs for the hunk size in bytes;
// stderr is merged into the log so a failure shows chdman's message. The output path is returned
// even when chdman fails; the failure is only recorded by the EXPECT.
std::string chdman(const kit_disc &k, const std::string &out, const std::string &codecs, int hunk) {
    int status = -1;
    std::string log = shell("chdman createcd -f -i \"" + k.cue + "\" -o \"" + out + "\" -c " +
                                codecs + " -hs " + std::to_string(hunk) + " 2>&1",
                            &status);
    EXPECT_EQ(status, 0) << log;
    return out;
}

// Files in a folder, by name.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> v;
    // ls -A lists hidden files but not . and ..; stderr is dropped, so a missing folder gives an
    // empty list.
    std::string list = shell("ls -A '" + dir + "' 2>/dev/null");
    // Splits at each newline; ls ends its output with one, so no name is lost.
    for (size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1)
        v.push_back(list.substr(at, nl - at));
    return v;
}

} // namespace

TEST(ChdCommands, ChdmanImagesVerifyExtractToTheSourceBinsAndIdentifyAlike) {
    temp_dir dir;
    // The same file tree in two data formats; only the Mode 1 disc is compared against the
    // identify hash below.
    kit_disc k1 = make_kit_disc(dir / "m1", disckit::data_format::mode1_2352);
    kit_disc k2 = make_kit_disc(dir / "m2", disckit::data_format::mode2_2352);
    // One data track plus the three audio tracks.
    ASSERT_EQ(k1.bins.size(), 4u);
    // The reference hash comes from the cue/bin source; every CHD of k1 and its extracted copy
    // must print the same line.
    const std::string sha1 = line_with(vell({"identify", k1.cue}).out, "data sha1:");
    ASSERT_FALSE(sha1.empty());
    struct variant {
        const kit_disc *disc;
        const char *codecs;
        int hunk;
    } variants[] = {
        {&k1, "cdlz", 19584},
        {&k1, "cdzl", 19584},
        {&k1, "cdfl", 19584},
        {&k1, "cdlz,cdzl,cdfl", 19584},
        {&k1, "cdlz", 2448},
        {&k1, "cdzl,cdfl", 2448 * 40},
        {&k1, "cdlz,cdzl,cdfl", 2448 * 3},
        {&k2, "cdlz,cdzl,cdfl", 19584},
    };
    // n numbers each variant's CHD and output folder so no variant overwrites another's files.
    int n = 0;
    for (const variant &v : variants) {
        // Label for failure messages, e.g. "cdlz hunk 19584" or "cdlz,cdzl,cdfl hunk 19584 mode
        // 2".
        std::string what = std::string(v.codecs) + " hunk " + std::to_string(v.hunk) +
                           (v.disc == &k2 ? " mode 2" : "");
        std::string chd =
            chdman(*v.disc, dir / ("img" + std::to_string(n) + ".chd"), v.codecs, v.hunk);
        run_result r = vell({"chdverify", chd});
        EXPECT_EQ(r.code, 0) << what << "\n" << r.out << r.err;
        // Checks the summary line only; the per-track lines are checked exactly in the next test.
        EXPECT_NE(r.out.find("OK: 0 bad hunk(s)\n"), std::string::npos) << what << r.out;

        std::string out = dir / ("x" + std::to_string(n));
        make_dirs(out);
        // Extract names its bins after the cue sheet's stem, here "copy (Track NN).bin".
        r = vell({"extract", chd, out + "/copy.cue"});
        ASSERT_EQ(r.code, 0) << what << "\n" << r.err;
        for (size_t t = 0; t < v.disc->bins.size(); t++) {
            char name[64];
            // %02zu pads the track number: t = 0 gives "copy (Track 01).bin".
            snprintf(name, sizeof name, "copy (Track %02zu).bin", t + 1);
            // ASSERT_TRUE over == keeps a mismatch from printing both whole bins in the failure
            // message.
            ASSERT_TRUE(read_file(out + "/" + name) == read_file(v.disc->bins[t]))
                << what << ": " << name << " differs from the source bin";
        }
        // Only k1 has a reference hash, so the Mode 2 variant is checked by verify and extract
        // alone.
        if (v.disc == &k1) {
            run_result id = vell({"identify", chd});
            EXPECT_EQ(line_with(id.out, "data sha1:"), sha1) << what;
            // The extracted set identifies alike too.
            EXPECT_EQ(line_with(vell({"identify", out + "/copy.cue"}).out, "data sha1:"), sha1)
                << what;
        }
        n++;
    }
}

TEST(ChdCommands, OutputOfChdverifyAndExtractLineByLine) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    std::string chd = chdman(k, dir / "Kit.chd", "cdlz,cdzl,cdfl", 19584);
    run_result r = vell({"chdverify", chd});
    ASSERT_EQ(r.code, 0) << r.err;
    // Track frames: the data track, then audio of 150 + 90, 77 and 150 + 40 frames,
    // each starting at a multiple of 4.
    const std::string data_line = line_with(r.out, "track  1:");
    ASSERT_FALSE(data_line.empty()) << r.out;
    int frames = 0;
    ASSERT_EQ(sscanf(data_line.c_str(), "track  1: type 0, %d frames", &frames), 1) << data_line;
    // Each track starts at a multiple of 4 frames: t2 rounds the data track up (e.g. 101 frames
    // gives 104, 100 stays 100), t3 adds 240 (150 pregap + 90), and t4 adds 80 because 77 is
    // padded to 80.
    unsigned t2 = unsigned(frames + 3) / 4 * 4, t3 = t2 + 240, t4 = t3 + 80;
    char expect[512];
    // %6d right-aligns the frame count in six columns as chdverify prints it; the data track is
    // printed as type 0 and the audio tracks as type 3.
    snprintf(expect, sizeof expect,
             "track  1: type 0, %6d frames, pregap   0, first frame 0\n"
             "track  2: type 3,    240 frames, pregap 150 (stored), first frame %u\n"
             "track  3: type 3,     77 frames, pregap   0, first frame %u\n"
             "track  4: type 3,    190 frames, pregap 150 (stored), first frame %u\n"
             "OK: 0 bad hunk(s)\n",
             frames, t2, t3, t4);
    EXPECT_EQ(r.out, expect);

    make_dirs(dir / "out");
    // The name has a space and an upper-case ".CUE"; the bins still take the stem "Game Copy", so
    // the extension is dropped without regard to case.
    r = vell({"extract", chd, dir / "out/Game Copy.CUE"});
    ASSERT_EQ(r.code, 0) << r.err;
    snprintf(expect, sizeof expect,
             "track  1: %d sectors -> Game Copy (Track 01).bin\n"
             "track  2: 240 sectors -> Game Copy (Track 02).bin\n"
             "track  3: 77 sectors -> Game Copy (Track 03).bin\n"
             "track  4: 190 sectors -> Game Copy (Track 04).bin\n"
             "wrote %s\n",
             frames, (dir / "out/Game Copy.CUE").c_str());
    EXPECT_EQ(r.out, expect);
    // Tracks with a stored pregap start their file with INDEX 00 and put INDEX 01 two seconds (150
    // frames) in; track 3 has no pregap and only INDEX 01.
    EXPECT_EQ(read_file(dir / "out/Game Copy.CUE"),
              "FILE \"Game Copy (Track 01).bin\" BINARY\n  TRACK 01 MODE1/2352\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"Game Copy (Track 02).bin\" BINARY\n  TRACK 02 AUDIO\n"
              "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"
              "FILE \"Game Copy (Track 03).bin\" BINARY\n  TRACK 03 AUDIO\n"
              "    INDEX 01 00:00:00\n"
              "FILE \"Game Copy (Track 04).bin\" BINARY\n  TRACK 04 AUDIO\n"
              "    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");

    // A CHD stands in for its cue sheet in the other disc commands.
    run_result a = vell({"files", chd}), b = vell({"files", k.cue});
    // The file listing from the CHD must equal the one from the cue sheet byte for byte.
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.out, b.out);
    // Track 2 is an audio track with a stored pregap.
    a = vell({"tracksha", chd, "2"});
    b = vell({"tracksha", k.cue, "2"});
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}

TEST(ChdCommands, CorruptHunkMakesChdverifyFail) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    std::string chd = chdman(k, dir / "k.chd", "cdzl", 19584);
    std::string img = read_file(chd);
    img[img.size() - 3000] ^= 0x40; // inside the last hunks' data
    write_file(chd, img);
    run_result r = vell({"chdverify", chd});
    // Exit code 1 and exactly one bad hunk: the flipped bit must fall in a single hunk's stored
    // bytes.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("FAILED: 1 bad hunk(s)\n"), std::string::npos) << r.out;
}

// A hunk whose bytes were damaged but which still decodes: its CRC is all that
// tells. chdverify names it and its track; extract must not write it as good data.
TEST(ChdCommands, HunkThatDecodesButFailsItsCrcIsAReadError) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    std::string chd = chdman(k, dir / "k.chd", "cdlz", 19584);
    std::string img = read_file(chd);
    // With 8 frames per hunk at this hunk size, hunk 3 holds frames 24 to 31.
    const uint32_t victim = 3; // frames 24-31, inside the data track
    uint64_t offset = 0, length = 0;
    {
        char err[256];
        chd_file *c = chd_open(chd.c_str(), err, sizeof err);
        ASSERT_TRUE(c) << err;
        // Map types below 4 name a codec slot, i.e. a compressed hunk; a stored or copied hunk
        // could not be damaged the way this test needs.
        ASSERT_LT(c->map[victim].hunk_type, 4) << "the hunk is compressed";
        offset = c->map[victim].offset, length = c->map[victim].length;
        chd_close(c);
    }
    // Flip a byte of the hunk's sector stream where the damaged hunk still decodes.
    bool decodes = false;
    // Starting halfway into the hunk's bytes, one byte at a time is flipped on a fresh copy of the
    // image until a lean read of the hunk's first frame still succeeds; each try is written out
    // and reopened so the reader sees only that one change.
    for (uint64_t at = length / 2; at < length && !decodes; at++) {
        std::string bad = img;
        bad[offset + at] ^= 0x10;
        write_file(dir / "bad.chd", bad);
        char err[256];
        chd_file *c = chd_open((dir / "bad.chd").c_str(), err, sizeof err);
        ASSERT_TRUE(c) << err;
        uint8_t frame[CHD_FRAME_BYTES];
        decodes = chd_read_frame(c, victim * 8, frame, false);
        chd_close(c);
    }
    // Without such a byte the rest of the test would not exercise a hunk that decodes but fails
    // its CRC.
    ASSERT_TRUE(decodes);

    run_result r = vell({"chdverify", dir / "bad.chd"});
    EXPECT_EQ(r.code, 1);
    // chdverify names the bad hunk and its track on the line just before the summary.
    EXPECT_NE(r.out.find("bad hunk 3: track 1\nFAILED: 1 bad hunk(s)\n"), std::string::npos)
        << r.out;

    make_dirs(dir / "out");
    r = vell({"extract", dir / "bad.chd", dir / "out/x.cue"});
    EXPECT_EQ(r.code, 1);
    // Extract stops with this exact message and exit code 1 instead of writing the damaged hunk.
    EXPECT_EQ(r.err, "read error in track 1\n");

    // Lean reads, which carry no subcode to check, still give the sectors; full
    // reads of the damaged hunk fail and those of its neighbours do not.
    char err[256];
    chd_file *c = chd_open((dir / "bad.chd").c_str(), err, sizeof err);
    ASSERT_TRUE(c) << err;
    uint8_t frame[CHD_FRAME_BYTES];
    // Frame victim * 8 + 1 is inside the damaged hunk; + 8 is the first frame of hunk 4 and - 1
    // the last frame of hunk 2.
    EXPECT_FALSE(chd_read_frame(c, victim * 8 + 1, frame, true));
    EXPECT_TRUE(chd_read_frame(c, victim * 8 + 8, frame, true));
    EXPECT_TRUE(chd_read_frame(c, victim * 8 - 1, frame, true));
    chd_close(c);
}

// Ctrl-C during extract, at several points: the set is complete, or nothing of it
// is left, never a cue sheet or bins that pass for a whole disc.
TEST(ChdCommands, InterruptedExtractLeavesNothingHalfWritten) {
    temp_dir dir;
    make_dirs(dir / "root");
    write_file(dir / "root/0", std::string(3000, '\x0B'));
    disckit::spec s;
    s.root = dir / "root";
    // Three 4000-frame audio tracks make the extract take long enough to be interrupted while it
    // writes; the disc uses disckit's default format and header.
    s.audio = {disckit::audio_track(4000, 0), disckit::audio_track(4000, 0),
               disckit::audio_track(4000, 0)};
    disckit::result res;
    std::string err;
    ASSERT_TRUE(disckit::make_disc(s, dir / "disc", &res, &err)) << err;
    kit_disc k{res.cue, dir / "disc", {}};
    const std::string chd = chdman(k, dir / "big.chd", "cdzl", 19584);
    // When to interrupt: once the named file has appeared in the output folder.
    const char *after[] = {"", "x (Track 01).bin.tmp", "x (Track 02).bin.tmp",
                           "x (Track 04).bin.tmp"};
    int interrupted = 0;
    for (const char *when : after) {
        SCOPED_TRACE(when);
        const std::string out = dir / "out", data = dir / "data";
        // Fresh output and data folders each round, so the file list and the log hold only this
        // run.
        shell("rm -rf '" + out + "' '" + data + "'");
        make_dirs(out);
        run_opts o;
        o.args = {"--cli", "extract", chd, out + "/x.cue"};
        // A data folder per run lets the test read this run's log afterwards.
        o.env = {{"MORVANE_DATA", data}};
        // start launches the process without waiting and logs its output to dir/log; finish waits
        // for it and returns the exit code.
        int pid = start(o, dir / "log");
        // Polls every millisecond, up to 3000 times (about three seconds), until the named file
        // exists; with "" no waiting is done.
        for (int i = 0; i < 3000 && *when && !exists(out + "/" + when); i++) usleep(1000);
        kill(pid, SIGINT);
        const int code = finish(pid);
        std::vector<std::string> names = names_in(out);
        // Exit code 0 means the extract finished before the signal arrived: the cue sheet and four
        // bins make five names.
        if (code == 0) {
            EXPECT_EQ(names.size(), 5u); // finished before the signal came
            continue;
        }
        // gtest builds the failure message only when the check fails, so names[0] is read only
        // when the folder is not empty.
        EXPECT_TRUE(names.empty()) << names.size() << " files, the first " << names[0];
        // Only runs that waited for a file must show the interrupt: exit code 130 (128 + SIGINT)
        // and a warning in the log; for the immediate signal only the empty folder is required.
        if (*when) {
            EXPECT_EQ(code, 130);
            EXPECT_NE(read_file(data + "/logs/vell.log").find("[warn ] core     interrupted\n"),
                      std::string::npos);
            interrupted++;
        }
    }
    // At least one run must have been cut off midway, or the loop proved nothing about interrupted
    // writes.
    EXPECT_GT(interrupted, 0) << "no run was interrupted midway";
}

TEST(ChdCommands, Failures) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    std::string chd = chdman(k, dir / "k.chd", "cdlz", 19584);
    // 300 bytes that are not a CHD, for the "not a CHD file" message.
    write_file(dir / "junk.chd", std::string(300, 'j'));

    run_result r = vell({"chdverify", dir / "junk.chd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not a CHD file\n");
    // A path that does not exist gives a different message from a file that is not a CHD.
    r = vell({"chdverify", dir / "none.chd"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can't open the CHD file\n");

    make_dirs(dir / "cueout");
    // A cue sheet is refused for extract, and neither a cue sheet nor a bin is left behind.
    r = vell({"extract", k.cue, dir / "cueout/x.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "only .chd images can be extracted (a .cue already is cue/bin)\n");
    EXPECT_FALSE(exists(dir / "cueout/x.cue"));
    EXPECT_FALSE(exists(dir / "cueout/x (Track 01).bin"));

    r = vell({"extract", dir / "junk.chd", dir / "cueout/x.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "not a CHD file\n");

    // The folder does not exist, so the cue sheet cannot be written and its full path is reported.
    r = vell({"extract", chd, dir / "no/such/folder/x.cue"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "can't write " + dir / "no/such/folder/x.cue" + "\n");

    // A cue name without the extension keeps its whole name; ".cue" alone is kept.
    r = vell({"extract", chd, dir / "cueout/plain"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Without an extension the whole name is the stem.
    EXPECT_TRUE(exists(dir / "cueout/plain (Track 01).bin"));
    r = vell({"extract", chd, dir / "cueout/.cue"});
    EXPECT_EQ(r.code, 0) << r.err;
    // A name that is only ".cue" keeps it, giving ".cue (Track 01).bin".
    EXPECT_TRUE(exists(dir / "cueout/.cue (Track 01).bin"));

    // A CHD whose hunks are overwritten (the map, at the end, stays) stops with a
    // read error.
    std::string img = read_file(chd);
    // Fills the second quarter of the file with 0xFF; the map stays intact, so the CHD still opens
    // and the damage shows only when hunks are read.
    for (size_t i = img.size() / 4; i < img.size() / 2; i++) img[i] = char(0xFF);
    write_file(dir / "cut.chd", img);
    make_dirs(dir / "cutout");
    r = vell({"extract", dir / "cut.chd", dir / "cutout/c.cue"});
    EXPECT_EQ(r.code, 1);
    // Only the prefix is checked; the track named depends on which hunks the overwritten bytes
    // belonged to.
    EXPECT_EQ(r.err.substr(0, 19), "read error in track") << r.err;

    // Missing arguments exit with code 2, unlike the code 1 of a failed command.
    r = vell({"chdverify"});
    EXPECT_EQ(r.code, 2);
    r = vell({"extract", chd});
    EXPECT_EQ(r.code, 2);
}

TEST(ChdCommands, IsoWavExportOfAChdEqualsThatOfItsCueSheet) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    std::string chd = chdman(k, dir / "k.chd", "cdlz,cdzl,cdfl", 19584);
    make_dirs(dir / "from-cue");
    make_dirs(dir / "from-chd");
    for (auto [image, out] :
         {std::pair{k.cue, dir / "from-cue"}, std::pair{chd, dir / "from-chd"}}) {
        disc d;
        char err[256];
        ASSERT_TRUE(disc_open(&d, image.c_str(), err, sizeof err)) << err;
        ASSERT_TRUE(disc_export_isowav(&d, out.c_str(), "game", nullptr, nullptr, err, sizeof err))
            << err;
        disc_close(&d);
    }
    const char *names[] = {"game.cue", "game (Track 01).iso", "game (Track 02).wav",
                           "game (Track 03).wav", "game (Track 04).wav"};
    for (const char *n : names) {
        std::string a = read_file(dir / "from-cue/" + n), b = read_file(dir / "from-chd/" + n);
        // The cue export's file must have content, so an equal pair is not two empty reads.
        EXPECT_FALSE(a.empty()) << n;
        EXPECT_TRUE(a == b) << n;
    }
}

TEST(ChdCommands, PregapThatTheChdDoesNotStoreAddsNoSectors) {
    temp_dir dir;
    kit_disc k = make_kit_disc(dir / "k", disckit::data_format::mode1_2352);
    // A two-track cue sheet whose audio track declares its two seconds with PREGAP, which is not
    // stored in the bin; bins[2] is the 77-frame audio track that had no stored pregap.
    write_file(k.folder + "/pregap.cue",
               "FILE \"" + k.bins[0].substr(k.folder.size() + 1) +
                   "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"" +
                   k.bins[2].substr(k.folder.size() + 1) +
                   "\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    // Only the two bins this cue sheet names.
    kit_disc p{k.folder + "/pregap.cue", k.folder, {k.bins[0], k.bins[2]}};
    std::string chd = chdman(p, dir / "p.chd", "cdlz,cdzl,cdfl", 19584);
    run_result r = vell({"chdverify", chd});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // "pregap 150" without "(stored)": chdman records the pregap but keeps no frames for it.
    EXPECT_NE(r.out.find("track  2: type 3,     77 frames, pregap 150, first frame"),
              std::string::npos)
        << r.out;
    disc d;
    char err[256];
    ASSERT_TRUE(disc_open(&d, chd.c_str(), err, sizeof err)) << err;
    ASSERT_EQ(d.track_count, 2);
    // The opened disc has no index 0 for track 2, index 1 at its first sector and exactly 77
    // sectors.
    EXPECT_EQ(d.tracks[1].index0, -1);
    EXPECT_EQ(d.tracks[1].index1, 0);
    EXPECT_EQ(d.tracks[1].length, 77);
    // Frame addresses count from 150, so track 2 starts right after track 1's sectors, with
    // nothing added for the unstored pregap.
    EXPECT_EQ(disc_track_fad(&d, 1), 150 + d.tracks[0].length);
    disc_close(&d);
    make_dirs(dir / "out");
    r = vell({"extract", chd, dir / "out/p.cue"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The extracted bin holds the 77 source sectors and no pregap sectors.
    EXPECT_TRUE(read_file(dir / "out/p (Track 02).bin") == read_file(k.bins[2]));
}
