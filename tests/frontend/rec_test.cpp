// Input recordings: the file layout byte for byte, and the reader's end rules.
#include "frontend/rec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>

#include "app/log.h"
#include "testkit.h"

namespace {

using testkit::read_file;
using testkit::temp_dir;
using testkit::write_file;

// Gives slot i the value first + i, wrapping at 16 bits, so first 0xFFF7 puts 0x0002 in slot 11.
// The rest of the frame is zeroed by the {} initialiser.
rec_frame frame(uint8_t players, uint8_t ports, uint16_t first) {
    rec_frame f{};
    f.players = players;
    f.ports = ports;
    for (int i = 0; i < REC_PADS; i++) f.pads[i] = uint16_t(first + i);
    return f;
}

TEST(rec, file_layout_is_magic_clock_and_26_byte_records) {
    temp_dir dir;
    const std::string path = dir / "input.rec";
    recorder r;
    ASSERT_TRUE(rec_create(&r, path.c_str(), 0x0102030405060708ull));
    // The 8-byte magic is followed by the clock value stored high byte first, so
    // 0x0102030405060708 appears as bytes 01 to 08.
    EXPECT_EQ(std::string("VELLREC1\x01\x02\x03\x04\x05\x06\x07\x08", 16), read_file(path))
        << "the header is on disc before the first frame";
    rec_frame f = frame(2, 4, 0xFFF7); // only L pressed in slot 0
    ASSERT_TRUE(rec_write(&r, f));
    rec_close(&r);
    rec_close(&r); // twice is harmless
    std::string bytes = read_file(path);
    // A record is players, ports, then each 16-bit pad high byte first: 2 + 12 x 2 = 26 bytes.
    ASSERT_EQ(size_t(16 + 26), bytes.size());
    EXPECT_EQ('\x02', bytes[16]);
    EXPECT_EQ('\x04', bytes[17]);
    // Slot 0 (0xFFF7) fills bytes 18–19, and slot 1 (0xFFF8) fills bytes 20–21.
    EXPECT_EQ('\xFF', bytes[18]);
    EXPECT_EQ('\xF7', bytes[19]);
    EXPECT_EQ('\xFF', bytes[20]);
    EXPECT_EQ('\xF8', bytes[21]);
    EXPECT_EQ('\x00', bytes[16 + 24]) << "slot 11 holds 0x10002 & 0xFFFF";
    EXPECT_EQ('\x02', bytes[16 + 25]);
}

TEST(rec, empty_recording_is_16_bytes_and_replays_nothing) {
    temp_dir dir;
    const std::string path = dir / "input.rec";
    recorder r;
    ASSERT_TRUE(rec_create(&r, path.c_str(), 1700000000));
    rec_close(&r);
    EXPECT_EQ(16u, read_file(path).size());
    uint64_t base = 0;
    // rec_open returns the stored clock value through base.
    ASSERT_TRUE(rec_open(&r, path.c_str(), &base));
    EXPECT_EQ(1700000000u, base);
    rec_frame f;
    // With no records, the first read already reports the end.
    EXPECT_FALSE(rec_read(&r, &f));
    rec_close(&r);
}

TEST(rec, replay_gives_the_frames_back_and_a_short_last_record_ends_it) {
    temp_dir dir;
    const std::string path = dir / "input.rec";
    recorder r;
    ASSERT_TRUE(rec_create(&r, path.c_str(), 42));
    // Frame i has players i + 1, ports i, and pads counting up from 0x1000 x i.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(rec_write(&r, frame(uint8_t(i + 1), uint8_t(i), uint16_t(0x1000 * i))));
    EXPECT_EQ(3u, r.count);
    rec_close(&r);
    // Ten extra bytes leave a tail shorter than one 26-byte record.
    write_file(path, read_file(path) + std::string(10, '\x55'));

    uint64_t base = 0;
    ASSERT_TRUE(rec_open(&r, path.c_str(), &base));
    EXPECT_EQ(42u, base);
    for (int i = 0; i < 3; i++) {
        rec_frame f;
        ASSERT_TRUE(rec_read(&r, &f)) << i;
        EXPECT_EQ(i + 1, f.players);
        EXPECT_EQ(i, f.ports);
        for (int k = 0; k < REC_PADS; k++) EXPECT_EQ(uint16_t(0x1000 * i + k), f.pads[k]);
    }
    rec_frame f;
    EXPECT_FALSE(rec_read(&r, &f)) << "10 bytes are not a record";
    // The short tail is not counted as a frame.
    EXPECT_EQ(3u, r.count);
    rec_close(&r);
}

TEST(rec, files_that_are_not_recordings_are_refused) {
    temp_dir dir;
    struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short header", std::string("VELLREC1\0\0\0", 11)},
        {"other magic", std::string("VELLREC2") + std::string(8, '\0')},
    };
    // Each case rewrites the same file with something that is not a recording: nothing at all,
    // fewer than 16 header bytes, or a different magic.
    for (const auto &c : cases) {
        const std::string path = dir / "x.rec";
        write_file(path, c.bytes);
        recorder r;
        uint64_t base = 0;
        EXPECT_FALSE(rec_open(&r, path.c_str(), &base)) << c.what;
        // A refused open must leave file null, so no handle stays open.
        EXPECT_EQ(nullptr, r.file) << c.what << ": nothing left open";
    }
    recorder r;
    uint64_t base = 0;
    EXPECT_FALSE(rec_open(&r, (dir / "missing.rec").c_str(), &base));
}

TEST(rec, recording_where_no_file_can_be_made_fails_and_writes_nothing) {
    temp_dir dir;
    recorder r;
    EXPECT_FALSE(rec_create(&r, (dir / "no/such/folder/input.rec").c_str(), 1));
    EXPECT_EQ(nullptr, r.file);
    // A recorder whose create failed refuses writes and counts nothing.
    EXPECT_FALSE(rec_write(&r, frame(1, 0, 0xFFFF)));
    EXPECT_EQ(0u, r.count);
    // A full disk: the header cannot be written whole.
    EXPECT_FALSE(rec_create(&r, "/dev/full", 1));
    EXPECT_EQ(nullptr, r.file);
}

// Occurrences of needle in text.
size_t count_of(const std::string &text, const std::string &needle) {
    size_t n = 0;
    // The next search starts one past each match, so overlapping occurrences are counted too.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// The file-size limit makes the disk "full" in the middle of a record: the writes up
// to it land, a short one tears the record, every later one fails. The failure shows
// either while recording (a buffer flushed) or only when the file is closed.
TEST(rec, a_failed_write_ends_the_recording_after_the_last_whole_frame) {
    // fit is how many whole records the limit allows and frames how many are tried. The flags say
    // whether the failure shows in rec_write or only in rec_close.
    struct {
        const char *what;
        int fit, frames;
        bool write_fails, close_fails;
    } cases[] = {
        {"while recording", 300, 1000, true, false},
        {"when closing", 10, 20, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir, logs;
        const std::string path = dir / "input.rec";
        ASSERT_TRUE(log_open(logs.path.c_str()));
        // Echo is turned off so the expected warning goes only to the log file.
        log_set_echo(false);
        rlimit old{};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
        rlimit small = old;
        // Header plus fit records plus 10 bytes, so record fit + 1 is torn after its first 10
        // bytes.
        small.rlim_cur = REC_HEADER_SIZE + REC_RECORD_SIZE * c.fit + 10;
        // Ignoring SIGXFSZ turns writes past the limit into errors instead of ending the process.
        void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        recorder r;
        const bool created = rec_create(&r, path.c_str(), 7);
        int first_refused = -1, accepted_after = 0;
        // The loop is skipped if create failed. The ASSERT on created waits until the limit is
        // restored, so it cannot leave the process limited.
        for (int i = 0; i < c.frames && created; i++) {
            const bool ok = rec_write(&r, frame(1, 0, uint16_t(i)));
            if (!ok && first_refused < 0) first_refused = i;
            if (ok && first_refused >= 0) accepted_after++;
        }
        // Close runs while the limit still applies, since in the "when closing" case only the
        // final flush fails.
        const bool closed = rec_close(&r);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
        log_set_echo(true);
        log_close();

        ASSERT_TRUE(created);
        if (c.write_fails) {
            // Buffering can delay the failure past frame fit, but it can never come earlier.
            EXPECT_GE(first_refused, c.fit) << "every frame before the limit fits";
            EXPECT_EQ(0, accepted_after) << "after a failure the recording has stopped";
        } else {
            EXPECT_EQ(-1, first_refused);
        }
        EXPECT_EQ(!c.close_fails, closed);
        // count ends at the whole frames kept in both cases.
        EXPECT_EQ(uint64_t(c.fit), r.count) << "the frames kept";
        const std::string bytes = read_file(path);
        // The torn record is cut off, so the file ends exactly at the last whole frame.
        ASSERT_EQ(size_t(REC_HEADER_SIZE + REC_RECORD_SIZE * c.fit), bytes.size())
            << "cut back to the last whole frame";
        uint64_t base = 0;
        ASSERT_TRUE(rec_open(&r, path.c_str(), &base));
        for (int i = 0; i < c.fit; i++) {
            rec_frame f;
            ASSERT_TRUE(rec_read(&r, &f)) << i;
            // Each record's first pad holds its frame index, showing that no record moved.
            ASSERT_EQ(uint16_t(i), f.pads[0]) << "frame " << i << " is in its place";
        }
        rec_close(&r);
        const std::string text = read_file(logs / "vell.log");
        // The stop is logged exactly once with the number of frames kept, and it is the log's only
        // warning.
        EXPECT_EQ(1u, count_of(text, "input recording stopped after " + std::to_string(c.fit) +
                                         " frames"))
            << text;
        EXPECT_EQ(1u, count_of(text, "[warn ]")) << text;
    }
}

} // namespace
