// Cue sheets, WAVE files, the FAD layout and sector reads.
#include "disc/disc.h"
#include "testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;
using testkit::temp_dir;
using testkit::write_file;

namespace {

// Filler files are all zeros unless a test says otherwise, so in most tests only their sizes
// matter.
std::string bytes(size_t n, char c = 0) {
    return std::string(n, c);
}

// A WAVE file with the given format fields and `data` bytes of samples.
std::string wave(const std::string &data, int format = 1, int channels = 2, int rate = 44100,
                 int bits = 16, const std::string &extra_chunks = "") {
    // Encodes the low n bytes of v in little-endian order, as RIFF requires; for example le(16, 4)
    // gives the bytes 10 00 00 00.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)(v >> (8 * i));
        return s;
    };
    // The fmt chunk body is always 16 bytes; byte rate and block align are derived from the other
    // fields, e.g. 44100 * 2 * 16 / 8 = 176400 and 2 * 16 / 8 = 4 for the defaults.
    std::string fmt = "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) +
                      le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2);
    // extra_chunks go between "WAVE" and "fmt ", so tests can put chunks there that the reader has
    // to step over; the RIFF size counts everything after its own size field.
    std::string body = "WAVE" + extra_chunks + fmt + "data" + le((uint32_t)data.size(), 4) + data;
    return "RIFF" + le((uint32_t)body.size(), 4) + body;
}

// Each test gets a fresh directory with files of known sector counts: data.bin 20 raw sectors,
// a.bin 10, iso.iso 8 sectors of 2048 bytes, music.wav 4 and "with space.bin" 2.
struct cue_fixture : ::testing::Test {
    temp_dir dir;
    std::unique_ptr<disc> d{new disc()};
    char err[256] = {};

    void SetUp() override {
        write_file(dir / "data.bin", bytes(2352 * 20));
        write_file(dir / "a.bin", bytes(2352 * 10));
        write_file(dir / "iso.iso", bytes(2048 * 8));
        write_file(dir / "music.wav", wave(bytes(2352 * 4)));
        write_file(dir / "with space.bin", bytes(2352 * 2));
    }
    // Runs after every test, including those whose parse failed, so the disc is closed whatever
    // state parse left it in.
    void TearDown() override { disc_close(d.get()); }
    // err is cleared first so that a message from an earlier case cannot be mistaken for one from
    // this call; relative FILE names are resolved against the temp directory.
    bool parse(const std::string &text) {
        err[0] = 0;
        return cue_parse(text.c_str(), dir.path.c_str(), d.get(), err, sizeof err);
    }
};

struct error_case {
    const char *name;
    std::string text;
    const char *message;
};

TEST_F(cue_fixture, every_parse_error_names_its_line) {
    const std::string data = "FILE data.bin BINARY\n";
    const std::vector<error_case> cases = {
        {"empty text", "", "no tracks in cue sheet"},
        {"only remarks", "REM nothing\n\nCATALOG 0000\n", "no tracks in cue sheet"},
        {"FILE without a name", "\n\nFILE\n", "line 3: FILE without a name"},
        {"FILE with an empty quoted name", "FILE \"\" BINARY\n", "line 1: FILE without a name"},
        {"unknown file type", "FILE data.bin MP3\n",
         "line 1: unsupported file type 'MP3' (BINARY or WAVE only)"},
        {"missing file type", "FILE data.bin\n",
         "line 1: unsupported file type '' (BINARY or WAVE only)"},
        {"missing file", "FILE nothere.bin BINARY\n", "missing file: nothere.bin"},
        {"a folder named as file", "FILE . BINARY\n", "missing file: ."},
        {"TRACK before FILE", "REM x\nTRACK 01 MODE1/2352\n", "line 2: TRACK before FILE"},
        {"unknown mode", data + "TRACK 01 MODE2/2336\n",
         "line 2: unsupported track mode 'MODE2/2336'"},
        {"missing mode", data + "TRACK 01\n", "line 2: unsupported track mode ''"},
        {"data in WAVE", "FILE music.wav WAVE\nTRACK 01 MODE1/2352\n",
         "line 2: WAVE file used for a data track"},
        {"track 0", data + "TRACK 00 MODE1/2352\n", "line 2: bad track number 00"},
        {"track 100", data + "TRACK 100 MODE1/2352\n", "line 2: bad track number 100"},
        {"skipped number", data + "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n",
         "line 4: bad track number 03"},
        {"repeated number", data + "TRACK 01 MODE1/2352\nTRACK 01 AUDIO\n",
         "line 3: bad track number 01"},
        {"INDEX before TRACK", data + "INDEX 01 00:00:00\n", "line 2: INDEX before TRACK"},
        {"60 seconds", data + "TRACK 01 MODE1/2352\nINDEX 01 00:60:00\n",
         "line 3: bad time '00:60:00'"},
        {"75 frames", data + "TRACK 01 MODE1/2352\nINDEX 01 00:00:75\n",
         "line 3: bad time '00:00:75'"},
        {"negative minutes", data + "TRACK 01 MODE1/2352\nINDEX 01 -1:00:00\n",
         "line 3: bad time '-1:00:00'"},
        {"two fields", data + "TRACK 01 MODE1/2352\nINDEX 01 00:00\n", "line 3: bad time '00:00'"},
        {"no time", data + "TRACK 01 MODE1/2352\nINDEX 01\n", "line 3: bad time ''"},
        {"no INDEX 01", data + "TRACK 01 MODE1/2352\nINDEX 00 00:00:00\n",
         "track 1 has no INDEX 01"},
        {"INDEX past the end", data + "TRACK 01 MODE1/2352\nINDEX 01 00:00:21\n",
         "track 1: index past end of file"},
        {"size not a multiple", "FILE iso.iso BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         "iso.iso: size is not a multiple of 2352 (80 bytes missing)"},
        {"line of 2048 characters", "REM " + bytes(2044, 'x') + "\n", "line 1 too long"},
        {"long line counted after empty lines", "\n\n\r\nREM " + bytes(3000, 'x'),
         "line 4 too long"},
    };
    // EXPECT rather than ASSERT lets every case run, and SCOPED_TRACE tags each failure with its
    // case name. Worked cases: INDEX 01 at 00:00:21 is frame 21 in a 20-sector file; iso.iso is
    // 16384 bytes and 16384 - 6 * 2352 = 2272, so 80 bytes are missing; "REM " plus 2044
    // characters is a 2048-character line; a CRLF ends a single line.
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse(c.text));
        EXPECT_STREQ(err, c.message);
    }
}

TEST_F(cue_fixture, a_file_name_too_long_once_joined) {
    EXPECT_FALSE(parse("REM\nFILE " + bytes(1020, 'n') + " BINARY\n"));
    EXPECT_STREQ(err, "line 2: path too long");
}

// No INDEX lines are given, so the count limit is reached before any per-track check; the 100th
// TRACK reports "too many tracks", not "bad track number 100".
TEST_F(cue_fixture, the_hundredth_track_is_too_many) {
    std::string text = "FILE data.bin BINARY\n";
    for (int i = 1; i <= 100; i++) text += "TRACK " + std::to_string(i) + " MODE1/2352\n";
    EXPECT_FALSE(parse(text));
    EXPECT_STREQ(err, "too many tracks");
}

// 4 + 2043 = 2047 characters, one below the length that the error cases reject.
TEST_F(cue_fixture, a_line_of_2047_characters_is_accepted) {
    std::string text = "REM " + bytes(2043, 'x') +
                       "\nFILE data.bin BINARY\nTRACK 01 MODE1/2352\n"
                       "INDEX 01 00:00:00\n";
    EXPECT_TRUE(parse(text)) << err;
}

// Covers a UTF-8 byte order mark, CRLF endings, lower-case keywords, leading tabs and spaces, and
// a last line with no newline. INDEX 01 at frame 1 in a 2-sector file gives index1 1 and length 2
// - 1 = 1.
TEST_F(cue_fixture, byte_order_mark_crlf_and_case_parse_like_plain_text) {
    const std::string plain =
        "FILE \"with space.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:01\n";
    const std::string variants[] = {
        plain,
        "\xEF\xBB\xBF" + plain,
        "FILE \"with space.bin\" BINARY\r\nTRACK 01 MODE1/2352\r\nINDEX 01 00:00:01\r\n",
        "file \"with space.bin\" binary\n\ttrack 01 mode1/2352\n  index 01 00:00:01",
    };
    // Every pass parses into the same disc, and track_count stays 1, so a new sheet replaces the
    // old one rather than adding to it.
    for (const std::string &v : variants) {
        ASSERT_TRUE(parse(v)) << err;
        ASSERT_EQ(d->track_count, 1);
        EXPECT_EQ(d->tracks[0].mode, TRACK_MODE1_2352);
        EXPECT_EQ(d->tracks[0].index1, 1);
        EXPECT_EQ(d->tracks[0].length, 1);
        EXPECT_EQ(std::string(d->tracks[0].path), dir / "with space.bin");
    }
}

// Unquoted, the name is just "with", and "space.bin" is then read as the file type.
TEST_F(cue_fixture, an_unquoted_name_stops_at_the_first_space) {
    EXPECT_FALSE(parse("FILE with space.bin BINARY\n"));
    EXPECT_STREQ(err, "line 1: unsupported file type 'space.bin' (BINARY or WAVE only)");
}

// (99 * 60 + 59) * 75 + 74 = 449999; INDEX 00 is stored as given even though it lies far past
// INDEX 01 and past the end of the file.
TEST_F(cue_fixture, times_up_to_99_59_74_are_read) {
    ASSERT_TRUE(parse("FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                      "TRACK 02 AUDIO\nINDEX 00 99:59:74\nINDEX 01 00:00:05\n"));
    EXPECT_EQ(d->tracks[1].index0, (99 * 60 + 59) * 75 + 74);
}

// Single-digit numbers and times are read, and the first track keeps its number 2 instead of being
// renumbered.
TEST_F(cue_fixture, a_first_track_numbered_2_is_accepted) {
    ASSERT_TRUE(parse("FILE data.bin BINARY\nTRACK 2 MODE1/2352\nINDEX 1 0:0:0\n")) << err;
    EXPECT_EQ(d->tracks[0].number, 2);
}

// FAD layouts: each case is a cue sheet over data.bin (20 raw sectors), a.bin (10)
// and music.wav (4), with the expected lengths and start FADs.
struct layout_case {
    // lengths and fads hold one entry per track in order; leadout is the FAD just past the last
    // track.
    const char *name;
    std::string text;
    std::vector<int64_t> lengths, fads;
    int64_t leadout;
};

TEST_F(cue_fixture, fad_layouts) {
    const std::vector<layout_case> cases = {
        {"one track",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n",
         {20},
         {150},
         170},
        {"track 1 pregap never counts",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:00\nINDEX 01 00:00:05\n",
         {15},
         {150},
         165},
        {"two tracks in one file, second with INDEX 00",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 00 00:00:12\nINDEX 01 00:00:15\n",
         {12, 5},
         {150, 165},
         170},
        {"two tracks in one file without INDEX 00",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:00:15\n",
         {15, 5},
         {150, 165},
         170},
        {"one file per track with the pregap in the next file",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"
         "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:03\nFILE music.wav WAVE\n"
         "TRACK 03 AUDIO\nINDEX 01 00:00:00\n",
         {20, 7, 4},
         {150, 173, 180},
         184},
        {"PREGAP lines add nothing",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"
         "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 01 00:00:00\n",
         {20, 10},
         {150, 170},
         180},
        {"INDEX 00 not below INDEX 01 is no pregap",
         "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"
         "TRACK 02 AUDIO\nINDEX 01 00:00:02\nINDEX 00 00:00:02\n",
         {20, 8},
         {150, 170},
         178},
    };
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(parse(c.text)) << err;
        // ASSERT on the count keeps the indexes below within c.lengths and c.fads.
        ASSERT_EQ((size_t)d->track_count, c.lengths.size());
        for (int i = 0; i < d->track_count; i++) {
            EXPECT_EQ(d->tracks[i].length, c.lengths[i]) << "track " << i + 1;
            EXPECT_EQ(disc_track_fad(d.get(), i), c.fads[i]) << "track " << i + 1;
        }
        EXPECT_EQ(disc_leadout_fad(d.get()), c.leadout);
    }
}

// FADs below 150 map to negative sectors of track 1; FADs 170 to 172, the a.bin pregap, map to
// sectors 20 to 22 of track 1, and track 2 begins only at its INDEX 01, FAD 173.
TEST_F(cue_fixture, a_fad_in_the_gap_before_track_2_lies_past_track_1) {
    ASSERT_TRUE(
        parse("FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.bin BINARY\n"
              "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:00:03\n"));
    struct {
        int64_t fad;
        int track;
        int64_t sector;
    } cases[] = {{0, 0, -150}, {150, 0, 0}, {169, 0, 19}, {170, 0, 20},
                 {172, 0, 22}, {173, 1, 0}, {179, 1, 6}};
    for (auto &c : cases) {
        int t;
        int64_t s;
        ASSERT_TRUE(disc_locate_fad(d.get(), c.fad, &t, &s));
        EXPECT_EQ(t, c.track) << c.fad;
        EXPECT_EQ(s, c.sector) << c.fad;
    }
    uint8_t user[2048];
    // Sector 20 of track 1 is such a gap sector, and data.bin has only sectors 0 to 19, so the
    // read fails.
    EXPECT_FALSE(disc_read_user(d.get(), 0, 20, user));
}

// Messages name the file as the sheet wrote it. "no data chunk" is a WAVE file cut at 36 bytes,
// right after the 12-byte header and the 24-byte fmt chunk. The "junk" chunk claims 0x7fffffff
// bytes, more than the file holds, and that is reported as a missing data chunk.
TEST_F(cue_fixture, wave_files_of_the_wrong_kind) {
    struct {
        const char *name;
        std::string content;
        const char *message;
    } cases[] = {
        {"mono", wave(bytes(2352), 1, 1), "w.wav must be 16-bit stereo 44100 Hz PCM"},
        {"8-bit", wave(bytes(2352), 1, 2, 44100, 8), "w.wav must be 16-bit stereo 44100 Hz PCM"},
        {"48 kHz", wave(bytes(2352), 1, 2, 48000), "w.wav must be 16-bit stereo 44100 Hz PCM"},
        {"float", wave(bytes(2352), 3), "w.wav must be 16-bit stereo 44100 Hz PCM"},
        {"not RIFF", "RIFX" + bytes(40), "w.wav is not a WAVE file"},
        {"short", "RIFF", "w.wav is not a WAVE file"},
        {"no data chunk", wave("").substr(0, 36), "w.wav has no data chunk"},
        {"chunk size past the end", "RIFF\x10\0\0\0WAVEjunk\xff\xff\xff\x7f"s + bytes(8),
         "w.wav has no data chunk"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "w.wav", c.content);
        EXPECT_FALSE(parse("REM\nFILE w.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
        EXPECT_STREQ(err, c.message);
    }
}

// The expected offset is 12 for the RIFF header and "WAVE", 12 for LIST (an 8-byte header plus 3
// bytes padded to 4), 24 for fmt and 8 for the data header. Three sectors with INDEX 01 at frame 1
// give length 2, and the track keeps the data offset so its reads skip the header.
TEST_F(cue_fixture, wave_chunks_are_walked_with_odd_sizes_padded) {
    // An odd-sized chunk before "fmt " is padded to an even length.
    std::string odd = "LIST\x03\0\0\0abc\0"s;
    write_file(dir / "w.wav", wave(bytes(2352 * 3, 1), 1, 2, 44100, 16, odd));
    int64_t offset = 0, size = 0;
    ASSERT_TRUE(wave_data_offset((dir / "w.wav").c_str(), &offset, &size, err, sizeof err)) << err;
    EXPECT_EQ(offset, 12 + 12 + 24 + 8);
    EXPECT_EQ(size, 2352 * 3);
    ASSERT_TRUE(parse("FILE w.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:01\n")) << err;
    EXPECT_EQ(d->tracks[0].file_offset, offset);
    EXPECT_EQ(d->tracks[0].length, 2);
}

// 2356 bytes is 4 past one sector, so 2352 - 4 = 2348 bytes are missing.
TEST_F(cue_fixture, a_wave_data_size_that_is_not_whole_sectors) {
    write_file(dir / "w.wav", wave(bytes(2352 + 4)));
    EXPECT_FALSE(parse("FILE w.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_STREQ(err, "w.wav: size is not a multiple of 2352 (2348 bytes missing)");
}

// The data chunk still declares 3 * 2352 bytes, but the last 3000 are missing from the file.
TEST_F(cue_fixture, a_wave_file_cut_short_of_its_data_chunk) {
    std::string w = wave(bytes(2352 * 3));
    write_file(dir / "w.wav", w.substr(0, w.size() - 3000));
    EXPECT_FALSE(parse("FILE w.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"));
    EXPECT_STREQ(err, "w.wav is truncated: 3000 bytes missing");
}

// MODE2/2352 user data starts 24 bytes into the sector, and INDEX 01 at frame 2 makes track sector
// 3 file sector 5, so byte 5 is read. Sector 18 would be file sector 20, past the file. Audio
// sector 2 with INDEX 01 at 1 is WAVE sector 3, so 0x43.
TEST_F(cue_fixture, reads_user_data_and_audio_at_their_places) {
    // data.bin: sector i holds byte i everywhere; music.wav: sector i holds 0x40 + i.
    std::string raw;
    for (int i = 0; i < 20; i++) raw += bytes(2352, (char)i);
    write_file(dir / "data.bin", raw);
    std::string pcm;
    for (int i = 0; i < 4; i++) pcm += bytes(2352, (char)(0x40 + i));
    write_file(dir / "music.wav", wave(pcm));
    ASSERT_TRUE(parse("FILE data.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:02\n"
                      "FILE music.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:01\n"))
        << err;
    uint8_t user[2048], audio[2352];
    ASSERT_TRUE(disc_read_user(d.get(), 0, 3, user));
    EXPECT_EQ(user[0], 5);
    EXPECT_EQ(user[2047], 5);
    EXPECT_FALSE(disc_read_user(d.get(), 0, 18, user));
    EXPECT_FALSE(disc_read_user(d.get(), 0, -1, user));
    EXPECT_FALSE(disc_read_user(d.get(), 1, 0, user)) << "audio track";
    EXPECT_FALSE(disc_read_user(d.get(), 2, 0, user)) << "no such track";
    ASSERT_TRUE(disc_read_audio(d.get(), 1, 2, audio));
    EXPECT_EQ(audio[0], 0x43);
    EXPECT_EQ(audio[2351], 0x43);
    // Data track and past the end: silence.
    for (auto [t, s] : {std::pair{0, 0}, std::pair{1, 3}, std::pair{1, -1}}) {
        memset(audio, 0xAA, sizeof audio);
        EXPECT_TRUE(disc_read_audio(d.get(), t, s, audio));
        EXPECT_EQ(std::string((char *)audio, 2352), bytes(2352));
    }
    // A track that does not exist fails, unlike the silent cases above.
    EXPECT_FALSE(disc_read_audio(d.get(), 5, 0, audio));
    // The cache moves between the files.
    ASSERT_TRUE(disc_read_user(d.get(), 0, 0, user));
    // file_path names the file behind the last read, so going back to the data track moves it from
    // music.wav to data.bin.
    EXPECT_STREQ(d->file_path, (dir / "data.bin").c_str());
}

// Lengths are fixed at parse time (20 sectors), so shrinking the file afterwards to 3 sectors
// leaves sector 2 readable while sectors 3 and 19 make the read return false.
TEST_F(cue_fixture, a_truncated_bin_fails_the_read_not_the_process) {
    ASSERT_TRUE(parse("FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"));
    write_file(dir / "data.bin", bytes(2352 * 3));
    uint8_t user[2048];
    EXPECT_TRUE(disc_read_user(d.get(), 0, 2, user));
    EXPECT_FALSE(disc_read_user(d.get(), 0, 3, user));
    EXPECT_FALSE(disc_read_user(d.get(), 0, 19, user));
}

// Raw MODE1 sectors carry 12 sync bytes and a 4-byte header before user data, and MODE2 adds an
// 8-byte subheader, hence 16 and 24. Cooked 2048-byte and audio sectors start at 0, and unknown
// modes get offset 0 and the name "?".
TEST_F(cue_fixture, user_data_offsets_and_mode_names) {
    struct {
        int32_t mode;
        int offset;
        const char *name;
    } cases[] = {{TRACK_MODE1_2048, 0, "MODE1/2048"},
                 {TRACK_MODE1_2352, 16, "MODE1/2352"},
                 {TRACK_MODE2_2352, 24, "MODE2/2352"},
                 {TRACK_AUDIO, 0, "AUDIO"},
                 {4, 0, "?"},
                 {-1, 0, "?"}};
    for (auto &c : cases) {
        track t{};
        t.mode = c.mode;
        EXPECT_EQ(track_user_data_offset(&t), c.offset);
        EXPECT_STREQ(track_mode_name(c.mode), c.name);
    }
}

TEST(cue_load, size_limits_and_missing_files) {
    temp_dir dir;
    std::unique_ptr<disc> d(new disc());
    char err[256];
    write_file(dir / "data.bin", bytes(2352));
    std::string body = "FILE data.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n";
    std::string exact = body;
    while (exact.size() < 65536 - 100) exact += "REM " + bytes(95, 'x') + "\n";
    exact += "REM " + bytes(65536 - exact.size() - 5, 'x') + "\n";
    ASSERT_EQ(exact.size(), 65536u);
    write_file(dir / "exact.cue", exact);
    EXPECT_TRUE(disc_open(d.get(), (dir / "exact.cue").c_str(), err, sizeof err)) << err;
    disc_close(d.get());
    // One byte over 65536 is refused, and the message names only the base name.
    write_file(dir / "big.cue", exact + "x");
    EXPECT_FALSE(disc_open(d.get(), (dir / "big.cue").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "big.cue is too large to be a cue sheet");
    EXPECT_FALSE(disc_open(d.get(), (dir / "none.cue").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "cannot find none.cue");
    // A directory with a cue name is reported the same way as a missing file.
    testkit::make_dirs(dir / "folder.cue");
    EXPECT_FALSE(disc_open(d.get(), (dir / "folder.cue").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "cannot find folder.cue");
    disc_close(d.get());
}

// Matching ignores case and looks only at the final extension: ".cue" alone is accepted, while
// "cue" with no dot and "a.cue.txt" are not.
TEST(cue_load, names_of_disc_images) {
    for (const char *yes : {"a.cue", "A.CUE", "dir/x.Chd", ".cue"})
        EXPECT_TRUE(disc_is_image_name(yes)) << yes;
    for (const char *no : {"a.bin", "cue", "a.cue.txt", "a.iso"})
        EXPECT_FALSE(disc_is_image_name(no)) << no;
}

// With an 8-byte buffer the message is cut to 7 characters plus the terminator. A null buffer of
// size 0 is accepted, and closing twice after a failed open is allowed.
TEST(cue_load, a_failed_open_can_be_closed_and_messages_respect_the_buffer) {
    std::unique_ptr<disc> d(new disc());
    char small[8];
    EXPECT_FALSE(disc_open(d.get(), "/nonexistent/x.cue", small, sizeof small));
    EXPECT_STREQ(small, "cannot ");
    EXPECT_FALSE(disc_open(d.get(), "/nonexistent/x.cue", nullptr, 0));
    disc_close(d.get());
    disc_close(d.get());
}

} // namespace
