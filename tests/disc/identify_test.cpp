// Saturn header parsing, the editions file and every identification verdict, on
// discs from the disc kit.
#include "disc/export.h"
#include "disc/identify.h"
#include "kit_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using testkit::temp_dir;

namespace {

// Products written into the kit discs' headers; the editions rows tie each product to a digest.
const char *const PRODUCT_US = "T-99901H";
const char *const PRODUCT_JP = "T-99902G";

// The kit's 1st read file, kernel and fld_knl with a salt that changes the data track.
disckit::spec edition_disc(const std::string &folder, const std::string &salt = "",
                           int audio_tracks = 29) {
    // The salt bytes lead the first read file, so each salt gives a different data track and
    // SHA-1; 29 audio tracks plus the data track make the 30 tracks the game rows expect.
    disckit::edition_files ef;
    ef.first_read.assign(salt.begin(), salt.end());
    ef.first_read.push_back(0x0B);
    ef.audio_tracks = audio_tracks;
    ef.audio_sectors = 4;
    disckit::spec s;
    s.hdr.title = "SATURN KRAVELTON";
    s.hdr.product = PRODUCT_US;
    s.hdr.version = "V1.003";
    s.hdr.areas = "U";
    std::string err;
    EXPECT_TRUE(disckit::edition_spec(ef, folder, &s, &err)) << err;
    // Every audio track gets a zero pregap.
    for (auto &a : s.audio) a.pregap = 0;
    return s;
}

// Each test starts with the USA disc built and an editions table holding only its row; TearDown
// empties the table again because editions_load fills the global GAME_VERSIONS rows that later
// tests read.
struct identify_fixture : ::testing::Test {
    temp_dir dir;
    std::string usa_sha1;
    std::string usa_cue;

    void SetUp() override {
        disckit::result r = kit::make(edition_disc(dir / "usa-work"), dir / "usa");
        usa_cue = r.cue;
        usa_sha1 = kit::sha1sum(r.iso);
        // One row per line: id, product and the 40-digit SHA-1 of the data track.
        write_editions("usa " + std::string(PRODUCT_US) + " " + usa_sha1 + "\n");
    }
    void TearDown() override { editions_load(nullptr); }
    void write_editions(const std::string &text) {
        testkit::write_file(dir / "editions.txt", text);
        editions_load((dir / "editions.txt").c_str());
    }
    // Runs the full identification with no progress callback.
    disc_id identify(const std::string &path) {
        disc_id id;
        identify_disc(path.c_str(), &id, nullptr, nullptr);
        return id;
    }
};

TEST_F(identify_fixture, a_supported_disc_in_every_format_gives_one_verdict) {
    disckit::spec s = edition_disc(dir / "w");
    std::vector<std::string> images = {usa_cue};
    // The same spec written with 2048-byte data sectors, then with 2352-byte mode 2 sectors in a
    // single bin; the data digest must come out the same for every sector layout.
    s.format = disckit::data_format::mode1_2048;
    images.push_back(kit::make(s, dir / "mode1_2048").cue);
    s.format = disckit::data_format::mode2_2352;
    s.single_bin = true;
    images.push_back(kit::make(s, dir / "mode2_single").cue);
    {
        kit::open_disc d(usa_cue);
        char err[256];
        ASSERT_TRUE(disc_export_isowav(d.get(), (dir / "isowav").c_str(), "Saturn Kravelton (USA)",
                                       nullptr, nullptr, err, sizeof err))
            << err;
        images.push_back(dir / "isowav/Saturn Kravelton (USA).cue");
    }
    // The CHD copy is added only when chdman is on the PATH.
    if (!testkit::shell("command -v chdman").empty()) {
        int status = 0;
        testkit::shell("chdman createcd -i '" + usa_cue + "' -o '" + dir.path + "/usa.chd' 2>&1",
                       &status);
        EXPECT_EQ(status, 0);
        images.push_back(dir / "usa.chd");
    }
    for (const std::string &image : images) {
        SCOPED_TRACE(image);
        disc_id id = identify(image);
        EXPECT_EQ(id.status, ID_SUPPORTED) << id.message;
        // Row 0 is the usa row, the only row the fixture loaded with a digest.
        EXPECT_EQ(id.game, &GAME_VERSIONS[0]);
        EXPECT_STREQ(id.message, "");
        EXPECT_STREQ(id.data_sha1, usa_sha1.c_str());
        EXPECT_EQ(id.track_count, 30);
        EXPECT_TRUE(id.has_header);
        EXPECT_STREQ(id.region, "USA");
        EXPECT_STREQ(id.header.product, PRODUCT_US);
        EXPECT_STREQ(id.header.title, "SATURN KRAVELTON");
    }
}

struct verdict_case {
    const char *name;
    std::function<std::string(identify_fixture &)> make; // returns the image path
    int32_t status;
    std::string message;
};

// Builds the edition disc in its own work folder, lets `change` edit the spec and writes the
// image; a salt changes the data track's bytes and so its digest.
std::string variant(identify_fixture &f, const std::string &name,
                    const std::function<void(disckit::spec &)> &change,
                    const std::string &salt = "") {
    disckit::spec s = edition_disc(f.dir / (name + "-work"), salt);
    change(s);
    return kit::make(s, f.dir / name).cue;
}

TEST_F(identify_fixture, every_status_and_message) {
    const std::vector<verdict_case> cases = {
        {"missing image", [](identify_fixture &f) { return f.dir / "none.cue"; }, ID_BAD_IMAGE,
         "cannot find none.cue"},
        {"audio only",
         [](identify_fixture &f) {
             testkit::write_file(f.dir / "a.bin", std::string(2352 * 3, '\0'));
             testkit::write_file(f.dir / "a.cue",
                                 "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
             return f.dir / "a.cue";
         },
         ID_BAD_IMAGE, "track 1 is not a data track"},
        {"empty data track",
         [](identify_fixture &f) {
             testkit::write_file(f.dir / "e.bin", "");
             testkit::write_file(f.dir / "e.cue",
                                 "FILE e.bin BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
             return f.dir / "e.cue";
         },
         ID_BAD_IMAGE, "cannot read sector 0 of the data track"},
        {"not a Saturn disc",
         [](identify_fixture &f) {
             return variant(f, "ns", [](disckit::spec &s) { s.hdr.saturn = false; });
         },
         ID_NOT_SATURN, "not a Sega Saturn disc"},
        {"another game",
         [](identify_fixture &f) {
             return variant(f, "other", [](disckit::spec &s) {
                 s.hdr.title = "SPACE RACER";
                 s.hdr.product = "T-1234";
             });
         },
         ID_OTHER_GAME, "this is \"SPACE RACER\", not Saturn Kravelton"},
        {"the fighting game",
         [](identify_fixture &f) {
             return variant(f, "fight", [](disckit::spec &s) {
                 s.hdr.title = "KRAVELTON FIGHT";
                 s.hdr.product = "T-1234";
             });
         },
         ID_OTHER_GAME, "this is \"KRAVELTON FIGHT\", not Saturn Kravelton"},
        {"tracks missing",
         [](identify_fixture &f) {
             // Five audio tracks plus the data track give the 6 tracks named in the message.
             return variant(f, "short", [](disckit::spec &s) { s.audio.resize(5); });
         },
         ID_BAD_IMAGE,
         "data track matches Saturn Kravelton (USA) but the cue lists 6 tracks instead of 30 "
         "(music would be missing)"},
        {"patched data track",
         [](identify_fixture &f) {
             // Only the salt changes, so the header's product and version still match the usa row
             // while the digest does not.
             return variant(
                 f, "patched", [](disckit::spec &) {}, "patched");
         },
         ID_BAD_IMAGE,
         std::string("header says ") + PRODUCT_US +
             " V1.003 but the data doesn't match a good dump (bad or modified image)"},
        {"unknown version",
         [](identify_fixture &f) {
             return variant(f, "unknown", [](disckit::spec &s) {
                 s.hdr.product = "T-55555";
                 s.hdr.version = "V1.001";
                 // The area "E" is what puts Europe into the message.
                 s.hdr.areas = "E";
             });
         },
         ID_UNKNOWN_VERSION,
         "Saturn Kravelton Europe (T-55555 V1.001) isn't supported yet - please report its "
         "product, version and SHA-1"},
        {"known product without the title word goes on to hashing",
         [](identify_fixture &f) {
             // The product stays that of the usa row while title and version change; the expected
             // verdict is an unknown version with the digest filled in.
             return variant(
                 f, "notitle",
                 [](disckit::spec &s) {
                     s.hdr.title = "SK";
                     s.hdr.version = "V9.999";
                 },
                 "x");
         },
         ID_UNKNOWN_VERSION,
         std::string("Saturn Kravelton USA (") + PRODUCT_US +
             " V9.999) isn't supported yet - please report its product, version and SHA-1"},
    };
    for (const verdict_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = c.make(*this);
        disc_id id = identify(image);
        EXPECT_EQ(id.status, c.status) << id_status_name(id.status);
        EXPECT_EQ(std::string(id.message), c.message);
        // No case identifies a game, so game stays null.
        EXPECT_EQ(id.game, nullptr);
        // rfind(prefix, 0) == 0 tests that the message starts with prefix; the digest is expected
        // only for unknown versions and for bad images found after hashing, such as "patched" and
        // "tracks missing".
        bool hashed = c.status == ID_UNKNOWN_VERSION || c.message.rfind("header says", 0) == 0 ||
                      c.message.rfind("data track matches", 0) == 0;
        EXPECT_EQ(id.data_sha1[0] != 0, hashed);
        // The header is read unless the image failed before it or is no Saturn disc.
        bool header_read = c.status != ID_NOT_SATURN && (c.status != ID_BAD_IMAGE || hashed);
        EXPECT_EQ(id.has_header, header_read);
    }
}

TEST_F(identify_fixture, a_cancelled_hash_is_a_bad_image) {
    disc_id id;
    // The progress callback returns false, which stops hashing after the header was parsed, so the
    // digest stays empty.
    identify_disc(
        usa_cue.c_str(), &id, [](void *, float) { return false; }, nullptr);
    EXPECT_EQ(id.status, ID_BAD_IMAGE);
    EXPECT_STREQ(id.message, "could not read the whole data track (cancelled or damaged)");
    EXPECT_STREQ(id.data_sha1, "");
    EXPECT_TRUE(id.has_header);
}

TEST_F(identify_fixture, without_editions_the_game_is_an_unknown_version) {
    // An empty table holds no digest, so even the good disc is only an unknown version, though it
    // is still hashed.
    editions_load(nullptr);
    disc_id id = identify(usa_cue);
    EXPECT_EQ(id.status, ID_UNKNOWN_VERSION);
    EXPECT_STREQ(id.data_sha1, usa_sha1.c_str());
}

TEST_F(identify_fixture, japanese_editions_are_told_apart_by_their_digest) {
    // Both discs share product, version and area; only the salts differ, so the editions file can
    // tell them apart only by digest.
    disckit::spec jpn = edition_disc(dir / "jw", "jpn"), demo = edition_disc(dir / "dw", "demo");
    for (disckit::spec *s : {&jpn, &demo}) {
        s->hdr.product = PRODUCT_JP;
        s->hdr.version = "V1.000";
        s->hdr.areas = "J";
    }
    disckit::result rj = kit::make(jpn, dir / "jpn"), rd = kit::make(demo, dir / "demo");
    // The file also carries a comment line, a blank line and a trailing comment after a digest,
    // all of which must be ignored.
    write_editions("# test editions\n\nusa " + std::string(PRODUCT_US) + " " + usa_sha1 + "\njpn " +
                   PRODUCT_JP + " " + kit::sha1sum(rj.iso) + "\njdemo " + PRODUCT_JP + " " +
                   kit::sha1sum(rd.iso) + "  # the demo\n");
    disc_id a = identify(rj.cue), b = identify(rd.cue);
    EXPECT_EQ(a.game, &GAME_VERSIONS[2]);
    EXPECT_EQ(b.game, &GAME_VERSIONS[3]);
    EXPECT_STREQ(a.region, "Japan");
    // The quick check trusts the row it is given: either row for either disc.
    disc_id q;
    // identify_installed takes the given row's digest rather than hashing, so the jpn disc passes
    // as the demo row and reports that row's SHA-1.
    EXPECT_TRUE(identify_installed(rj.cue.c_str(), &GAME_VERSIONS[3], &q));
    EXPECT_EQ(q.game, &GAME_VERSIONS[3]);
    EXPECT_STREQ(q.data_sha1, GAME_VERSIONS[3].data_sha1);
    EXPECT_TRUE(identify_installed(rd.cue.c_str(), &GAME_VERSIONS[2], &q));
    EXPECT_EQ(q.status, ID_SUPPORTED);
    EXPECT_TRUE(q.has_header);
    EXPECT_STREQ(q.region, "Japan");
}

TEST_F(identify_fixture, the_quick_check_for_installed_games) {
    disc_id q;
    EXPECT_TRUE(identify_installed(usa_cue.c_str(), &GAME_VERSIONS[0], &q));
    EXPECT_EQ(q.status, ID_SUPPORTED);
    EXPECT_EQ(q.track_count, 30);
    EXPECT_STREQ(q.data_sha1, usa_sha1.c_str());
    EXPECT_STREQ(q.message, "");

    // Only a missing image is expected to give a message; the other mismatches leave it empty.
    struct {
        const char *name;
        std::string image;
        const game_version *row;
        const char *message;
    } failures[] = {
        {"missing image", dir / "none.cue", &GAME_VERSIONS[0], "cannot find none.cue"},
        {"another row's product", usa_cue, &GAME_VERSIONS[2], ""},
        {"wrong version", variant(*this, "v", [](disckit::spec &s) { s.hdr.version = "V1.000"; }),
         &GAME_VERSIONS[0], ""},
        {"tracks missing", variant(*this, "t", [](disckit::spec &s) { s.audio.resize(3); }),
         &GAME_VERSIONS[0], ""},
        {"not a Saturn disc", variant(*this, "n", [](disckit::spec &s) { s.hdr.saturn = false; }),
         &GAME_VERSIONS[0], ""},
    };
    // q keeps values from the previous call, so each failing call must itself set status, message
    // and game.
    for (auto &c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(identify_installed(c.image.c_str(), c.row, &q));
        EXPECT_EQ(q.status, ID_BAD_IMAGE);
        EXPECT_STREQ(q.message, c.message);
        EXPECT_EQ(q.game, nullptr);
    }
}

TEST_F(identify_fixture, editions_lines_that_are_malformed_are_skipped) {
    // Of these lines usa, eur and jpn are accepted, a bare id counting as a line, while the
    // unknown id, the short digest, the fourth field and the 14-character product are skipped.
    int filled = [&] {
        testkit::write_file(dir / "e.txt", "usa T-1 " + std::string(40, 'A') +
                                               "\n"              // upper case is read
                                               "eur\n"           // nothing known yet
                                               "jpn T-2\n"       // product only
                                               "mars T-3\n"      // unknown id
                                               "jdemo T-4 abc\n" // not a digest
                                               "jdemo T-5 " +
                                               std::string(40, '0') +
                                               " x\n"                    // a fourth field
                                               "jdemo T-123456789012 \n" // product too long
                                               "   # only a comment\n\n");
        return editions_load((dir / "e.txt").c_str());
    }();
    EXPECT_EQ(filled, 3);
    EXPECT_STREQ(GAME_VERSIONS[0].product, "T-1");
    // The upper-case digest is stored in lower case.
    EXPECT_EQ(std::string(GAME_VERSIONS[0].data_sha1), std::string(40, 'a'));
    EXPECT_STREQ(GAME_VERSIONS[1].product, "");
    EXPECT_STREQ(GAME_VERSIONS[2].product, "T-2");
    EXPECT_STREQ(GAME_VERSIONS[2].data_sha1, "");
    // Row 3 stays empty because every jdemo line was rejected.
    EXPECT_STREQ(GAME_VERSIONS[3].product, "");
    EXPECT_STREQ(GAME_VERSIONS[3].data_sha1, "");
}

TEST_F(identify_fixture, an_empty_product_or_digest_matches_nothing) {
    // A header with an empty product against rows without products.
    write_editions("usa\neur\njpn\njdemo\n");
    // A header with an empty product and a title that is not the game's.
    std::string image = variant(*this, "blank", [](disckit::spec &s) {
        s.hdr.product = "";
        s.hdr.title = "X";
    });
    disc_id id = identify(image);
    // An empty product matches no row, so the disc is another game.
    EXPECT_EQ(id.status, ID_OTHER_GAME);
    disc_id q;
    // The quick check keeps the same rule for a row without product.
    EXPECT_FALSE(identify_installed(image.c_str(), &GAME_VERSIONS[1], &q));
}

// The build's file: the four ids without values, and the line of the sample disc
// the build made (when the tools to make it were there).
TEST(editions, the_shipped_file_lists_the_four_ids_without_values) {
    // VELL_BUILD_DIR comes from the build; the count is 5 when the sample disc's line follows the
    // four ids.
    std::string path = std::string(VELL_BUILD_DIR) + "/editions.txt";
    ASSERT_TRUE(testkit::exists(path));
    const bool sample = testkit::exists(std::string(VELL_BUILD_DIR) + "/sample-disc/vell-sample.cue");
    EXPECT_EQ(editions_load(path.c_str()), sample ? 5 : 4);
    // Loading the shipped file leaves every game row without product and digest.
    for (const game_version &row : GAME_VERSIONS) {
        EXPECT_STREQ(row.product, "") << row.id;
        EXPECT_STREQ(row.data_sha1, "") << row.id;
    }
    if (sample) {
        EXPECT_STREQ(SAMPLE_EDITION.product, "VELL-00001");
        EXPECT_EQ(40u, strlen(SAMPLE_EDITION.data_sha1));
    }
    // Empties the table for the tests that follow.
    editions_load(nullptr);
}

TEST(editions, read_once_from_the_environment_variable) {
    // The threadsafe style starts the child from a fresh run of the test binary, so its editions
    // state is separate from this process's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    temp_dir dir;
    testkit::write_file(dir / "mine.txt", "eur T-777\n");
    setenv("VELL_EDITIONS", (dir / "mine.txt").c_str(), 1);
    // Exit code 7 signals that row 1 took its product from the file named by VELL_EDITIONS; the
    // loading happens only in the child, leaving this process's table as it was.
    EXPECT_EXIT(
        {
            editions_ensure_loaded();
            exit(strcmp(GAME_VERSIONS[1].product, "T-777") == 0 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    unsetenv("VELL_EDITIONS");
}

TEST(editions, the_game_table) {
    const char *ids[] = {"usa", "eur", "jpn", "jdemo"};
    const char *slugs[] = {"saturn-kravelton-usa", "saturn-kravelton-europe",
                           "saturn-kravelton-japan", "saturn-kravelton-japan-demo"};
    for (int i = 0; i < GAME_VERSION_COUNT; i++) {
        EXPECT_STREQ(GAME_VERSIONS[i].id, ids[i]);
        EXPECT_STREQ(GAME_VERSIONS[i].slug, slugs[i]);
        EXPECT_EQ(GAME_VERSIONS[i].track_count, 30);
        EXPECT_EQ(GAME_VERSIONS[i].max_players, 10);
        // Only the eur row, index 1, is PAL.
        EXPECT_EQ(GAME_VERSIONS[i].pal, i == 1 ? 1 : 0);
    }
    EXPECT_EQ(GAME_VERSIONS[0].modules, USA_MODULES);
    EXPECT_EQ(GAME_VERSIONS[0].module_count, 3);
    EXPECT_EQ(GAME_VERSIONS[3].modules, JPN_MODULES);
    EXPECT_STREQ(USA_MODULES[1].path, "/TALUN/0KRNL.BIN");
    EXPECT_EQ(USA_MODULES[2].entry, 0x002001A4u);
    EXPECT_EQ(JPN_MODULES[0].hint_count, 3);
    // The sample disc's row follows the game's four and is none of them.
    for (int i = 0; i < GAME_VERSION_COUNT; i++) EXPECT_EQ(&edition_row(i), &GAME_VERSIONS[i]);
    EXPECT_EQ(&edition_row(GAME_VERSION_COUNT), &SAMPLE_EDITION);
    EXPECT_STREQ(SAMPLE_EDITION.id, "sample");
    EXPECT_STREQ(SAMPLE_EDITION.name, "vell sample disc");
    EXPECT_EQ(SAMPLE_EDITION.track_count, 2);
    EXPECT_EQ(SAMPLE_EDITION.modules, SAMPLE_MODULES);
}

// ---- Header ----------------------------------------------------------------------

TEST(saturn_header, fields_text_and_numbers) {
    disckit::header h;
    // Bytes outside printable ASCII are expected to read as spaces, with trailing spaces trimmed,
    // so this title parses as "A TITLE".
    h.title = std::string("A\x01TITLE\x7F") + "\xE9";
    h.product = "MK-81234";
    h.areas = "JTUE";
    h.first_read_addr = 0x06010000;
    h.first_read_size = 0x12345;
    h.ip_size = 0x1800;
    h.stack_master = 0x06002000;
    h.stack_slave = 0x06001000;
    std::vector<uint8_t> ip = disckit::make_ip(h);
    saturn_header out;
    ASSERT_TRUE(saturn_header_parse(ip.data(), &out));
    EXPECT_STREQ(out.title, "A TITLE");
    EXPECT_STREQ(out.product, "MK-81234");
    // Fields not set in h come from make_ip's defaults.
    EXPECT_STREQ(out.maker_id, "SEGA TP T-000");
    EXPECT_STREQ(out.version, "V1.000");
    EXPECT_STREQ(out.release_date, "19970101");
    EXPECT_STREQ(out.device_info, "CD-1/1");
    EXPECT_STREQ(out.areas, "JTUE");
    EXPECT_STREQ(out.peripherals, "J");
    EXPECT_EQ(out.ip_size, 0x1800u);
    EXPECT_EQ(out.stack_master, 0x06002000u);
    EXPECT_EQ(out.stack_slave, 0x06001000u);
    EXPECT_EQ(out.first_read_addr, 0x06010000u);
    EXPECT_EQ(out.first_read_size, 0x12345u);

    h.title = "";
    ip = disckit::make_ip(h);
    ASSERT_TRUE(saturn_header_parse(ip.data(), &out));
    EXPECT_STREQ(out.title, "") << "an all-space title is empty";
    ip[15] = 0; // the identifier's last space
    // A damaged identifier fails the parse, and the output fields are cleared.
    EXPECT_FALSE(saturn_header_parse(ip.data(), &out));
    EXPECT_STREQ(out.product, "") << "cleared";
}

TEST(saturn_header, regions_and_status_names) {
    struct {
        const char *areas, *region;
    } cases[] = {{"A", "Asia (PAL)"},  {"B", "Brazil"}, {"E", "Europe"},
                 {"JTUE", "Japan"},    {"K", "Korea"},  {"L", "Latin America"},
                 {"T", "Asia (NTSC)"}, {"U", "USA"},    {"", "Unknown"},
                 {" U", "Unknown"},    {"u", "Unknown"}};
    // The region follows the first area letter only, and only in upper case: "JTUE" is Japan,
    // while " U" and "u" are unknown.
    for (auto &c : cases) EXPECT_STREQ(saturn_region_name(c.areas), c.region) << c.areas;
    // The console's SMPC area code: North America when listed, then the 60 Hz areas,
    // then the 50 Hz ones.
    struct {
        const char *areas;
        uint8_t code;
    } consoles[] = {{"J", 0x01}, {"T", 0x02}, {"U", 0x04}, {"B", 0x05}, {"K", 0x06},
                    {"A", 0x0A}, {"E", 0x0C}, {"L", 0x0D}, {"JTUE", 0x04}, {"EJ", 0x01},
                    {"EA", 0x0C}, {"", 0},    {"x", 0}};
    // For example "EJ" gives Japan's 0x01 because the 60 Hz area comes before the 50 Hz one, and
    // "JTUE" gives 0x04 for North America.
    for (auto &c : consoles) EXPECT_EQ(saturn_area_code(c.areas), c.code) << c.areas;
    const char *names[] = {"supported", "unknown-version", "other-game", "not-saturn", "bad-image"};
    for (int i = 0; i < 5; i++) EXPECT_STREQ(id_status_name(i), names[i]);
    // Statuses outside 0 to 4 are named "?".
    EXPECT_STREQ(id_status_name(5), "?");
    EXPECT_STREQ(id_status_name(-1), "?");
}

} // namespace
