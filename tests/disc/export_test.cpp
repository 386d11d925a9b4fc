// Track digests and the ISO+WAV export over discs from the disc kit.
#include "disc/export.h"
#include "disc/sha1.h"
#include "kit_helpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using testkit::temp_dir;

namespace {

// One way of laying out the same disc: the data sector format, whether data and audio share one
// bin, whether audio is stored as WAVE, and how many data pregap sectors are stored before INDEX
// 01.
struct format_case {
    const char *name;
    disckit::data_format format;
    bool single_bin, wave;
    uint32_t data_pregap;
};

// Seven layouts; the tests build each one and name its folders by its position in this array.
const format_case FORMATS[] = {
    {"MODE1/2352", disckit::data_format::mode1_2352, false, false, 0},
    {"MODE1/2048", disckit::data_format::mode1_2048, false, false, 0},
    {"MODE2/2352", disckit::data_format::mode2_2352, false, false, 0},
    {"MODE1/2352 in one bin with the audio", disckit::data_format::mode1_2352, true, false, 0},
    {"MODE2/2352 in one bin with the audio", disckit::data_format::mode2_2352, true, false, 0},
    {"MODE1/2352 with WAVE audio", disckit::data_format::mode1_2352, false, true, 0},
    {"MODE1/2352 with a stored pregap before INDEX 01", disckit::data_format::mode1_2352, false,
     false, 150},
};

// The disc of s laid out as f says.
disckit::spec in_format(disckit::spec s, const format_case &f) {
    // s is taken by value, so the caller's spec keeps its own layout.
    s.format = f.format;
    s.single_bin = f.single_bin;
    s.wave = f.wave;
    s.data_pregap = f.data_pregap;
    return s;
}

TEST(track_hash, every_sector_format_gives_the_digest_of_the_user_data) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path, 700 * 1024);
    // Each pair is an audio track's sector count and its pregap, as the 150 + 10 = 160 sectors of
    // WAVE data in the export test below show.
    s.audio = {{30, 150}, {20, 0}};
    std::string iso = dir / "fs.iso";
    std::string err;
    ASSERT_TRUE(disckit::make_iso(s, iso, &err)) << err;
    // Setting s.iso makes every layout reuse this one file-system image, so all of them must hash
    // to that file's sha1.
    s.iso = iso;
    const std::string expected = kit::sha1sum(iso);
    for (const format_case &f : FORMATS) {
        SCOPED_TRACE(f.name);
        disckit::spec v = in_format(s, f);
        // &f - FORMATS is the case's index, giving each layout its own folder.
        std::string out = dir / ("disc" + std::to_string(&f - FORMATS));
        disckit::result r = kit::make(v, out);
        kit::open_disc d(r.cue);
        ASSERT_TRUE(d.ok);
        // The data track and the two audio tracks.
        ASSERT_EQ(d->track_count, 3);
        EXPECT_EQ(kit::hash_track(d.get(), 0), expected);
        // The data track's length in 2048-byte sectors matches the image size.
        EXPECT_EQ(d->tracks[0].length * 2048, (int64_t)testkit::read_file(iso).size());
        char hex[41];
        // Hashing is refused for an audio track, for an index past the last track and for a
        // negative index.
        EXPECT_FALSE(disc_hash_track(d.get(), 1, hex, nullptr, nullptr)) << "audio track";
        EXPECT_FALSE(disc_hash_track(d.get(), 3, hex, nullptr, nullptr)) << "no such track";
        EXPECT_FALSE(disc_hash_track(d.get(), -1, hex, nullptr, nullptr));
    }
}

// Records each progress value; fn returns false, cancelling, once more than cancel_after calls
// were made, and a negative cancel_after never cancels, so with cancel_after = 1 the first call
// goes on and the second cancels.
struct progress_log {
    std::vector<float> calls;
    int cancel_after = -1;
    static bool fn(void *user, float f) {
        auto *p = static_cast<progress_log *>(user);
        p->calls.push_back(f);
        return p->cancel_after < 0 || (int)p->calls.size() <= p->cancel_after;
    }
};

TEST(track_hash, reports_progress_every_256_sectors_and_can_be_cancelled) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path, 1200 * 1024);
    disckit::result r = kit::make(s, dir / "disc");
    kit::open_disc d(r.cue);
    const int64_t length = d->tracks[0].length;
    progress_log log;
    char hex[41];
    ASSERT_TRUE(disc_hash_track(d.get(), 0, hex, &progress_log::fn, &log));
    // One call per started block of 256 sectors: a 600-sector track gives three calls, at 256/600,
    // 512/600 and 1.0.
    ASSERT_EQ(log.calls.size(), (size_t)((length + 255) / 256));
    for (size_t i = 0; i + 1 < log.calls.size(); i++)
        EXPECT_FLOAT_EQ(log.calls[i], (float)(256.0 * (i + 1) / length));
    EXPECT_FLOAT_EQ(log.calls.back(), 1.0f);

    progress_log cancel;
    cancel.cancel_after = 1;
    EXPECT_FALSE(disc_hash_track(d.get(), 0, hex, &progress_log::fn, &cancel));
    // Hashing stops at the call that cancels, so exactly two calls were made.
    EXPECT_EQ(cancel.calls.size(), 2u);
}

TEST(track_hash, a_truncated_data_file_fails) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    disckit::result r = kit::make(s, dir / "disc");
    kit::open_disc d(r.cue);
    std::string bin = testkit::read_file(r.files[0]);
    // The last raw sector is cut after the disc was opened, so the track still counts it and
    // reading it fails.
    testkit::write_file(r.files[0], bin.substr(0, bin.size() - 2352));
    char hex[41];
    EXPECT_FALSE(disc_hash_track(d.get(), 0, hex, nullptr, nullptr));
}

TEST(track_hash, an_empty_track_has_the_digest_of_no_data) {
    temp_dir dir;
    testkit::write_file(dir / "empty.bin", "");
    // A cue sheet pointing at an empty file gives a data track of zero sectors.
    testkit::write_file(dir / "e.cue",
                        "FILE empty.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    kit::open_disc d(dir / "e.cue");
    // The expected value is the SHA-1 digest of zero bytes.
    EXPECT_EQ(kit::hash_track(d.get(), 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// ---- Export ----------------------------------------------------------------------

// Every track's start FAD, length and content must survive an export.
void expect_same_disc(disc *a, disc *b) {
    ASSERT_EQ(a->track_count, b->track_count);
    for (int i = 0; i < a->track_count; i++) {
        SCOPED_TRACE("track " + std::to_string(i + 1));
        EXPECT_EQ(disc_track_fad(a, i), disc_track_fad(b, i));
        EXPECT_EQ(a->tracks[i].length, b->tracks[i].length);
        EXPECT_EQ(track_is_data(&a->tracks[i]), track_is_data(&b->tracks[i]));
        // Data tracks are compared by the digest of their user data, because the export may change
        // their sector format; audio tracks are compared raw, sector by sector.
        if (track_is_data(&a->tracks[i])) {
            EXPECT_EQ(kit::hash_track(a, i), kit::hash_track(b, i));
            continue;
        }
        uint8_t x[2352], y[2352];
        for (int64_t s = 0; s < a->tracks[i].length; s++) {
            ASSERT_TRUE(disc_read_audio(a, i, s, x));
            ASSERT_TRUE(disc_read_audio(b, i, s, y));
            ASSERT_EQ(memcmp(x, y, 2352), 0) << "sector " << s;
        }
    }
    // The lead-out must fall at the same FAD, so the copy keeps the whole length, pregaps
    // included.
    EXPECT_EQ(disc_leadout_fad(a), disc_leadout_fad(b));
}

TEST(export_isowav, keeps_the_layout_and_content_of_every_format) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    // Pregaps of 150, 0 and 75 sectors give the audio tracks a full, a missing and a partial
    // pregap.
    s.audio = {{40, 150}, {10, 0}, {25, 75}};
    for (const format_case &f : FORMATS) {
        SCOPED_TRACE(f.name);
        disckit::spec v = in_format(s, f);
        std::string n = std::to_string(&f - FORMATS);
        disckit::result r = kit::make(v, dir / ("src" + n));
        kit::open_disc src(r.cue);
        char err[256] = {};
        // Neither the out folder nor deeper exists yet, so the export must create both levels.
        ASSERT_TRUE(disc_export_isowav(src.get(), (dir / ("out" + n) + "/deeper").c_str(), "Game",
                                       nullptr, nullptr, err, sizeof err))
            << err;
        kit::open_disc copy(dir / ("out" + n) + "/deeper/Game.cue");
        expect_same_disc(src.get(), copy.get());
        // Whatever the source layout, the copy's data track is MODE1/2048 and its audio tracks are
        // WAVE files.
        EXPECT_EQ(copy->tracks[0].mode, TRACK_MODE1_2048);
        EXPECT_TRUE(copy->tracks[1].is_wave);
    }
}

TEST(export_isowav, writes_the_named_files_and_cue_sheet) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    s.audio = {{10, 150}, {5, 0}};
    disckit::result r = kit::make(s, dir / "src");
    kit::open_disc src(r.cue);
    char err[256];
    ASSERT_TRUE(disc_export_isowav(src.get(), (dir / "out").c_str(), "My Game", nullptr, nullptr,
                                   err, sizeof err));
    // Track 02's WAVE file holds its 150-sector pregap, so INDEX 00 is at 00:00:00 and INDEX 01 at
    // 00:02:00 (150 sectors at 75 per second); track 03 has no pregap and only INDEX 01.
    EXPECT_EQ(
        testkit::read_file(dir / "out/My Game.cue"),
        "FILE \"My Game (Track 01).iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
        "FILE \"My Game (Track 02).wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n"
        "    INDEX 01 00:02:00\n"
        "FILE \"My Game (Track 03).wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
    // The ISO is byte for byte the kit's file-system image.
    EXPECT_EQ(testkit::read_file(dir / "out/My Game (Track 01).iso"), testkit::read_file(r.iso));
    // Track 02: canonical header, 150 sectors of silence, then the music.
    std::string wav = testkit::read_file(dir / "out/My Game (Track 02).wav");
    // 150 pregap sectors plus the 10 sectors of music, 2352 bytes each.
    const uint32_t data = 160 * 2352;
    auto le32 = [](uint32_t v) {
        std::string b(4, 0);
        for (int i = 0; i < 4; i++) b[i] = (char)(v >> (8 * i));
        return b;
    };
    const std::string fmt("\x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 20);
    // A 44-byte header whose RIFF size counts everything after that field: the data plus the 36
    // header bytes that follow it.
    std::string header = "RIFF" + le32(data + 36) + "WAVEfmt " + fmt + "data" + le32(data);
    ASSERT_EQ(wav.size(), 44 + data);
    EXPECT_EQ(wav.substr(0, 44), header);
    EXPECT_EQ(wav.substr(44, 150 * 2352), std::string(150 * 2352, '\0'));
    // The kit's track 02 file stores its pregap first, so the music starts 150 sectors into it.
    EXPECT_EQ(wav.substr(44 + 150 * 2352), testkit::read_file(r.files[1]).substr(150 * 2352));
}

TEST(export_isowav, a_single_bin_keeps_each_tracks_start) {
    // Tracks that share one bin: the earlier tracks' sectors are not a pregap.
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    s.single_bin = true;
    // Track 2 has no pregap, track 3 one of 150 sectors and track 4 one of 2.
    s.audio = {{30, 0}, {20, 150}, {10, 2}};
    disckit::result r = kit::make(s, dir / "src");
    kit::open_disc src(r.cue);
    char err[256];
    ASSERT_TRUE(disc_export_isowav(src.get(), (dir / "out").c_str(), "G", nullptr, nullptr, err,
                                   sizeof err));
    kit::open_disc copy(dir / "out/G.cue");
    expect_same_disc(src.get(), copy.get());
    std::string cue = testkit::read_file(dir / "out/G.cue");
    // Track 02 follows the data in the same bin, yet its cue entry has no INDEX 00.
    EXPECT_NE(cue.find("TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"), std::string::npos) << cue;
    EXPECT_NE(cue.find("TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n"),
              std::string::npos);
    // A 2-sector pregap shows as 00:00:02 in minutes, seconds and frames.
    EXPECT_NE(cue.find("TRACK 04 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:02\n"),
              std::string::npos);
}

// What the export must write for track i, read sector by sector through the disc model:
// the WAVE header of an audio track, the pregap as zeros, then each sector.
std::string sector_by_sector(disc *d, int i) {
    const track &t = d->tracks[i];
    const bool audio = !track_is_data(&t);
    // A pregap counts only when INDEX 00 is set (non-negative) and comes before INDEX 01.
    const int64_t pregap = t.index0 >= 0 && t.index0 < t.index1 ? t.index1 - t.index0 : 0;
    // Data tracks are written as 2048-byte user sectors and audio tracks as 2352-byte raw sectors,
    // pregap included.
    const size_t size = audio ? 2352 : 2048;
    std::string out;
    if (audio) {
        const uint32_t data = (uint32_t)((pregap + t.length) * 2352);
        auto le32 = [](uint32_t v) {
            std::string b(4, 0);
            for (int k = 0; k < 4; k++) b[k] = (char)(v >> (8 * k));
            return b;
        };
        out = "RIFF" + le32(data + 36) + "WAVEfmt " +
              std::string("\x10\0\0\0\x01\0\x02\0\x44\xac\0\0\x10\xb1\x02\0\x04\0\x10\0", 20) +
              "data" + le32(data);
    }
    // The pregap becomes zero sectors of the track's own sector size.
    out.append((size_t)pregap * size, '\0');
    uint8_t sec[2352];
    for (int64_t s = 0; s < t.length; s++) {
        bool ok = audio ? disc_read_audio(d, i, s, sec) : disc_read_user(d, i, s, sec);
        EXPECT_TRUE(ok) << "track " << i + 1 << " sector " << s;
        out.append((const char *)sec, size);
    }
    return out;
}

// Tracks long enough that the copy's chunks and the progress calls fall inside tracks,
// pregaps and shared files included.
TEST(export_isowav, every_file_holds_the_sectors_the_disc_reads_one_by_one) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path, 600 * 1024);
    // Audio tracks of 1100, 300 and 600 sectors with pregaps of 150, 0 and 75.
    s.audio = {{1100, 150}, {300, 0}, {600, 75}};
    for (const format_case &f : FORMATS) {
        SCOPED_TRACE(f.name);
        disckit::spec v = in_format(s, f);
        std::string n = std::to_string(&f - FORMATS);
        disckit::result r = kit::make(v, dir / ("src" + n));
        kit::open_disc src(r.cue);
        progress_log log;
        char err[256] = {};
        ASSERT_TRUE(disc_export_isowav(src.get(), (dir / ("out" + n)).c_str(), "G",
                                       &progress_log::fn, &log, err, sizeof err))
            << err;
        int64_t total = 0;
        for (int i = 0; i < src->track_count; i++) {
            const track &t = src->tracks[i];
            // Progress counts pregap sectors too, by the same rule as sector_by_sector.
            total += (t.index0 >= 0 && t.index0 < t.index1 ? t.index1 - t.index0 : 0) + t.length;
            const char *ext = track_is_data(&t) ? "iso" : "wav";
            char name[64];
            snprintf(name, sizeof name, "G (Track %02d).%s", i + 1, ext);
            // Comparing with == inside EXPECT_TRUE reports only the file name on a mismatch
            // instead of printing both files.
            EXPECT_TRUE(testkit::read_file(dir / ("out" + n) + "/" + name) ==
                        sector_by_sector(src.get(), i))
                << name;
        }
        // At least 2048 sectors in all make sure one progress call comes before the end.
        ASSERT_GE(total, 2048);
        // One call after every 2048 sectors across all tracks, then a final 1.0: a total of 5000
        // gives calls at 2048/5000, 4096/5000 and 1.0.
        ASSERT_EQ(log.calls.size(), (size_t)(total / 2048 + 1));
        for (size_t k = 0; k + 1 < log.calls.size(); k++)
            EXPECT_FLOAT_EQ(log.calls[k], (float)(2048.0 * (k + 1) / total));
        EXPECT_FLOAT_EQ(log.calls.back(), 1.0f);
    }
}

// A read of the last raw sector alone needs only its user bytes in the file: the export
// copies a data file that ends there, and fails on one that ends inside them.
TEST(export_isowav, a_raw_data_file_may_end_after_the_last_user_bytes) {
    struct cut_case {
        const char *name;
        disckit::data_format format;
        size_t cut; // bytes taken off the end of the data file
        bool copies;
    };
    // A MODE1 raw sector ends with 4 EDC, 8 zero and 276 parity bytes, 288 in all, and a MODE2
    // form 1 sector with 4 EDC and 276 parity bytes, 280 in all; one byte more cuts into the user
    // data.
    const cut_case CASES[] = {
        {"MODE1/2352 without EDC and ECC", disckit::data_format::mode1_2352, 288, true},
        {"MODE1/2352 without the last user byte", disckit::data_format::mode1_2352, 289, false},
        {"MODE2/2352 without EDC and ECC", disckit::data_format::mode2_2352, 280, true},
        {"MODE2/2352 without the last user byte", disckit::data_format::mode2_2352, 281, false},
    };
    temp_dir dir;
    for (const cut_case &c : CASES) {
        SCOPED_TRACE(c.name);
        disckit::spec s;
        s.root = kit::small_tree(dir.path, 300 * 1024);
        s.format = c.format;
        // One audio track, so the data track has a file of its own.
        s.audio = {{5, 0}};
        std::string n = std::to_string(&c - CASES);
        disckit::result r = kit::make(s, dir / ("src" + n));
        kit::open_disc src(r.cue);
        // The file shrinks after the disc was opened, so the track keeps its length.
        std::string data = testkit::read_file(src->tracks[0].path);
        ASSERT_TRUE(testkit::write_file(src->tracks[0].path, data.substr(0, data.size() - c.cut)));
        char err[256] = {};
        EXPECT_EQ(disc_export_isowav(src.get(), (dir / ("out" + n)).c_str(), "G", nullptr, nullptr,
                                     err, sizeof err),
                  c.copies)
            << err;
        // When the copy succeeds, its ISO equals the kit's file-system image.
        if (c.copies)
            EXPECT_TRUE(testkit::read_file(dir / ("out" + n) + "/G (Track 01).iso") ==
                        testkit::read_file(r.iso));
        else
            EXPECT_EQ(std::string(err), "can't read track 1 at sector " +
                                            std::to_string(src->tracks[0].length - 1))
                << "the read error and where, not a disk full";
    }
}

// A disc on another file system than the copy (here in memory): the bytes cannot move
// inside the kernel and go through the program instead, with the same result.
TEST(export_isowav, a_disc_on_another_file_system_copies_the_same) {
    char shm[] = "/dev/shm/vell-export-XXXXXX";
    // mkdtemp replaces XXXXXX with a unique name; without a writable /dev/shm the test skips.
    if (!mkdtemp(shm)) GTEST_SKIP() << "no /dev/shm";
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path, 600 * 1024);
    s.format = disckit::data_format::mode1_2048;
    s.wave = true;
    s.audio = {{400, 150}, {10, 0}};
    disckit::result r = kit::make(s, std::string(shm) + "/src");
    {
        kit::open_disc src(r.cue);
        char err[256];
        EXPECT_TRUE(disc_export_isowav(src.get(), (dir / "out").c_str(), "G", nullptr, nullptr, err,
                                       sizeof err))
            << err;
        // One ISO for the data track and two WAVE files for the audio tracks.
        for (int i = 0; i < 3; i++) {
            char name[64];
            snprintf(name, sizeof name, "G (Track %02d).%s", i + 1, i == 0 ? "iso" : "wav");
            EXPECT_TRUE(testkit::read_file(dir / "out/" + name) == sector_by_sector(src.get(), i))
                << name;
        }
    }
    // The in-memory source is not under temp_dir, so it is removed here.
    testkit::shell(std::string("rm -rf '") + shm + "'");
}

TEST(export_isowav, progress_and_cancel) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    // Two audio tracks of 2500 and 2000 sectors with no pregaps, 4500 sectors in all.
    s.audio = {{2500, 0}, {2000, 0}};
    disckit::result r = kit::make(s, dir / "src");
    kit::open_disc src(r.cue);
    char err[256];
    progress_log log;
    ASSERT_TRUE(disc_export_isowav(src.get(), (dir / "out").c_str(), "G", &progress_log::fn, &log,
                                   err, sizeof err));
    const int64_t total = src->tracks[0].length + 4500;
    ASSERT_EQ(log.calls.size(), (size_t)(total / 2048 + 1));
    EXPECT_FLOAT_EQ(log.calls[0], (float)(2048.0 / total));
    EXPECT_FLOAT_EQ(log.calls.back(), 1.0f);

    progress_log cancel;
    cancel.cancel_after = 1; // the second call (past 4096 sectors, inside track 3) cancels
    EXPECT_FALSE(disc_export_isowav(src.get(), (dir / "cancelled").c_str(), "G", &progress_log::fn,
                                    &cancel, err, sizeof err));
    EXPECT_STREQ(err, "cancelled");
    // Nothing of a copy that did not complete stays behind.
    for (const char *f : {"G (Track 01).iso", "G (Track 02).wav", "G (Track 03).wav", "G.cue",
                          "G.cue.tmp"})
        EXPECT_FALSE(testkit::exists(dir / "cancelled/" + f)) << f;
}

TEST(export_isowav, failures_name_what_failed) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    s.audio = {{5, 0}};
    disckit::result r = kit::make(s, dir / "src");
    kit::open_disc src(r.cue);
    char err[256];
    testkit::write_file(dir / "file", "x");
    // A folder cannot be created under a regular file.
    std::string under_file = dir / "file/out";
    EXPECT_FALSE(
        disc_export_isowav(src.get(), under_file.c_str(), "G", nullptr, nullptr, err, sizeof err));
    EXPECT_EQ(std::string(err), "can't create " + under_file);

    // A 1000-character name exceeds the file system's name length, so the first file cannot be
    // written.
    std::string long_name(1000, 'n');
    EXPECT_FALSE(disc_export_isowav(src.get(), (dir / "out").c_str(), long_name.c_str(), nullptr,
                                    nullptr, err, sizeof err));
    // err holds 256 bytes, so the message is cut to 255 characters plus the terminator.
    EXPECT_EQ(std::string(err), ("can't write " + long_name.substr(0, 400)).substr(0, 255));

    // A folder where the cue sheet should go.
    testkit::make_dirs(dir / "blocked/G.cue");
    EXPECT_FALSE(disc_export_isowav(src.get(), (dir / "blocked").c_str(), "G", nullptr, nullptr,
                                    err, sizeof err));
    EXPECT_STREQ(err, "can't write the cue sheet");

    // The audio file shrinks after the disc was opened: its copy fails.
    testkit::write_file(r.files[1], "");
    EXPECT_FALSE(disc_export_isowav(src.get(), (dir / "out").c_str(), "G", nullptr, nullptr, err,
                                    sizeof err));
    EXPECT_STREQ(err, "can't read track 2 at sector 0");
    // Neither file of the failed export may remain.
    EXPECT_FALSE(testkit::exists(dir / "out/G (Track 01).iso")) << "no partial copy";
    EXPECT_FALSE(testkit::exists(dir / "out/G (Track 02).wav")) << "no partial copy";

    // A write that fails names the file and the system's reason.
    if (testkit::exists("/dev/full")) {
        testkit::make_dirs(dir / "full");
        // Every write to /dev/full fails with ENOSPC, whose system message ends the error.
        symlink("/dev/full", (dir / "full/G (Track 01).iso").c_str());
        // A fresh disc is opened from the cue sheet for this case.
        kit::open_disc again(r.cue);
        EXPECT_FALSE(disc_export_isowav(again.get(), (dir / "full").c_str(), "G", nullptr,
                                        nullptr, err, sizeof err));
        EXPECT_STREQ(err, "can't write G (Track 01).iso: No space left on device");
    }
}

TEST(export_isowav, a_cue_text_over_16383_characters_is_too_many_tracks) {
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    // 98 one-sector audio tracks plus the data track make 99 tracks.
    s.audio.assign(98, {1, 0});
    disckit::result r = kit::make(s, dir / "src");
    kit::open_disc src(r.cue);
    ASSERT_EQ(src->track_count, 99);
    char err[256];
    // Each track's FILE line repeats this 150-character name, so 99 lines push the cue text past
    // 16383 characters.
    std::string base(150, 'b');
    EXPECT_FALSE(disc_export_isowav(src.get(), (dir / "out").c_str(), base.c_str(), nullptr,
                                    nullptr, err, sizeof err));
    EXPECT_STREQ(err, "too many tracks");
}

TEST(export_isowav, a_chd_track_of_another_type_is_refused) {
    if (testkit::shell("command -v chdman").empty()) GTEST_SKIP() << "chdman is not installed";
    temp_dir dir;
    // 300 zero sectors of 2336 bytes, the MODE2/2336 sector size.
    testkit::write_file(dir / "m.bin", std::string(2336 * 300, '\0'));
    testkit::write_file(dir / "m.cue",
                        "FILE \"m.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n");
    int status = 0;
    std::string out = testkit::shell(
        "chdman createcd -i '" + dir.path + "/m.cue' -o '" + dir.path + "/m.chd' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    std::unique_ptr<disc> d(new disc());
    char err[256];
    EXPECT_FALSE(disc_open(d.get(), (dir / "m.chd").c_str(), err, sizeof err));
    EXPECT_STREQ(err, "track 1 of the CHD has a type VELL can't read");
    // After the failed open no CHD handle is kept, and disc_close is still called on the disc.
    EXPECT_EQ(d->chd, nullptr);
    disc_close(d.get());
}

TEST(export_isowav, a_chdman_image_gives_the_same_disc) {
    if (testkit::shell("command -v chdman").empty()) GTEST_SKIP() << "chdman is not installed";
    temp_dir dir;
    disckit::spec s;
    s.root = kit::small_tree(dir.path);
    s.audio = {{40, 150}, {13, 0}};
    disckit::result r = kit::make(s, dir / "src");
    int status = 0;
    std::string out = testkit::shell(
        "chdman createcd -i '" + r.cue + "' -o '" + dir.path + "/d.chd' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    kit::open_disc src(r.cue);
    kit::open_disc chd(dir / "d.chd");
    ASSERT_TRUE(chd.ok) << chd.err;
    // The CHD must give the same tracks, FADs, lengths, content and lead-out as the cue sheet it
    // was made from.
    expect_same_disc(src.get(), chd.get());
}

} // namespace
