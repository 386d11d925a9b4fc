// Plain Saturn discs: which verdicts become a game of their own, the row they get,
// and the refusal's hint without --any-disc.
#include "disc/plain.h"
#include "kit_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testkit::temp_dir;

namespace {

// The hint follows the verdict's own message after a single space, and only for discs that
// --any-disc would take as plain ones. The loop below checks that the hint is there for those
// discs and absent for every other case.
const char *const HINT = "(--any-disc runs it as a plain Saturn disc)";

// Every test gets its own temporary directory for trees, images and the editions list. TearDown
// calls editions_load with null after each test, whatever that test loaded.
struct plain_fixture : ::testing::Test {
    temp_dir dir;
    void TearDown() override { editions_load(nullptr); }

    // A disc with the 1st read file "0", the header fields given and audio tracks of
    // 4 sectors; its data SHA-1 goes to *sha1.
    std::string make_disc(const std::string &name, disckit::header h, std::string *sha1,
                          int audio_tracks = 1) {
        // kit::small_tree builds the data tree under dir/name and also receives the name. That is
        // the only thing telling the "modified" disc's data apart from the edition's, since both
        // have the same header.
        const std::string root = kit::small_tree(dir / name, 0, name);
        disckit::spec s;
        s.root = root;
        s.hdr = h;
        s.xorriso_args = {"--norock"};
        // The disc gets audio_tracks copies of one 4-sector track. With the default of 1, a disc
        // has one data track and one audio track, which is the track_count of 2 that the plain row
        // is checked for below.
        s.audio.assign(size_t(audio_tracks), disckit::audio_track(4, 0));
        // The SHA-1 is taken of r.iso, the data track alone. The cue path is what identify_disc
        // and plain_disc_accept are handed.
        disckit::result r = kit::make(s, dir / (name + "_disc"));
        *sha1 = kit::sha1sum(r.iso);
        return r.cue;
    }
};

disckit::header header_of(const char *title, const char *product, const char *version,
                          const char *areas) {
    disckit::header h;
    h.title = title;
    h.product = product;
    h.version = version;
    h.areas = areas;
    return h;
}

TEST_F(plain_fixture, only_saturn_discs_of_no_edition_become_games_of_their_own) {
    std::string edition_sha1, other_sha1, unknown_sha1, modified_sha1, not_saturn_sha1;
    // The edition's 30 tracks.
    const std::string edition = make_disc(
        "edition", header_of("SATURN KRAVELTON", "T-99901H", "V1.003", "U"), &edition_sha1, 29);
    // Same header as the edition, but a single audio track and a tree built from another name. Its
    // header therefore names the supported edition while its data is not the edition's, which
    // gives the bad-image verdict below.
    const std::string modified = make_disc(
        "modified", header_of("SATURN KRAVELTON", "T-99901H", "V1.003", "U"), &modified_sha1);
    // editions.txt holds one line: the word usa, the product code and the edition's data SHA-1.
    // editions_load must report exactly one line read before any verdict is checked.
    testkit::write_file(dir / "editions.txt", "usa T-99901H " + edition_sha1 + "\n");
    ASSERT_EQ(1, editions_load((dir / "editions.txt").c_str()));
    // Header fields are set, but saturn is false, so the disc gets no Saturn header and its
    // verdict is ID_NOT_SATURN.
    disckit::header not_saturn = header_of("NO HEADER", "T-1", "V1.000", "J");
    not_saturn.saturn = false;

    // There is one row per disc. It holds the verdict identify_disc gives alone and a piece the
    // refusal message must contain. Only for the discs that --any-disc turns into games of their
    // own does it also hold the data SHA-1 and title the plain row must carry. The unknown-version
    // disc's title starts with two spaces, which the row's name must not keep. An empty message
    // piece matches any message.
    struct verdict_case {
        const char *what;
        std::string cue;
        const std::string *sha1; // of a disc made plain; null for the others
        const char *title;       // the plain row's name
        int32_t status_alone;    // identify_disc's verdict
        const char *message;     // part of the refusal without --any-disc
        bool hint;
    } cases[] = {
        {"another game, for Europe alone",
         make_disc("other", header_of("ANOTHER GAME", "T-12345", "V1.002", "E"), &other_sha1),
         &other_sha1, "ANOTHER GAME", ID_OTHER_GAME,
         "this is \"ANOTHER GAME\", not Saturn Kravelton", true},
        {"the game, of a version no editions line names",
         make_disc("unknown", header_of("  SATURN KRAVELTON", "T-99901X", "V1.001", "J"),
                   &unknown_sha1),
         &unknown_sha1, "SATURN KRAVELTON", ID_UNKNOWN_VERSION, "isn't supported yet", true},
        {"the supported edition", edition, nullptr, nullptr, ID_SUPPORTED, "", false},
        {"the edition's header over other data", modified, nullptr, nullptr, ID_BAD_IMAGE,
         "doesn't match a good dump", false},
        {"no Saturn header", make_disc("not_saturn", not_saturn, &not_saturn_sha1), nullptr,
         nullptr, ID_NOT_SATURN, "not a Sega Saturn disc", false},
        {"no image", dir / "missing.cue", nullptr, nullptr, ID_BAD_IMAGE, "", false},
    };
    for (const verdict_case &c : cases) {
        SCOPED_TRACE(c.what);
        disc_id alone{};
        // identify_disc with both trailing arguments null gives the lone verdict. That verdict is
        // the baseline the two plain_disc_accept calls are compared against.
        identify_disc(c.cue.c_str(), &alone, nullptr, nullptr);
        EXPECT_EQ(c.status_alone, alone.status);

        // Without --any-disc: the verdict as it was, with the hint for plain discs.
        disc_id refused{};
        // With a null plain_disc, plain_disc_accept acts as without --any-disc. It accepts only
        // ID_SUPPORTED and leaves the status as identify_disc gave it.
        const bool accepted = plain_disc_accept(c.cue.c_str(), &refused, nullptr);
        EXPECT_EQ(c.status_alone == ID_SUPPORTED, accepted);
        EXPECT_EQ(c.status_alone, refused.status);
        const std::string message = refused.message;
        EXPECT_NE(std::string::npos, message.find(c.message)) << message;
        EXPECT_EQ(c.hint, message.find(HINT) != std::string::npos) << message;
        if (c.hint) {
            // For plain discs the refusal is exactly the lone message, a space and the hint, e.g.
            // "this is \"ANOTHER GAME\", not Saturn Kravelton (--any-disc runs it as a plain
            // Saturn disc)".
            EXPECT_EQ(std::string(alone.message) + " " + HINT, message);
        }

        // With it.
        plain_disc plain{};
        disc_id id{};
        // Passing a plain_disc stands for --any-disc. Acceptance then covers the supported edition
        // plus the two cases with a SHA-1: another game and an unknown version.
        EXPECT_EQ(c.status_alone == ID_SUPPORTED || c.sha1,
                  plain_disc_accept(c.cue.c_str(), &id, &plain));
        // Discs that are not made plain keep the lone verdict unchanged, with the same status,
        // game pointer and message, whether accepted or refused.
        if (!c.sha1) {
            EXPECT_EQ(c.status_alone, id.status);
            EXPECT_EQ(alone.game, id.game);
            EXPECT_STREQ(alone.message, id.message);
            continue;
        }
        // A plain disc comes back as supported, with id.game pointing at the row inside the
        // caller's plain_disc, so the row lasts as long as that struct.
        ASSERT_EQ(ID_SUPPORTED, id.status);
        ASSERT_EQ(&plain.row, id.game);
        EXPECT_STREQ("", id.message);
        EXPECT_EQ(*c.sha1, id.data_sha1);
        const game_version &r = plain.row;
        // The id is "disc-" plus the first 12 hex digits of the data SHA-1. The slug is the same
        // text, and plain_disc_id recognises it.
        EXPECT_EQ("disc-" + c.sha1->substr(0, 12), r.id);
        EXPECT_STREQ(r.id, r.slug);
        EXPECT_TRUE(plain_disc_id(r.id));
        // The name is the header's title without its leading spaces, so "  SATURN KRAVELTON"
        // becomes "SATURN KRAVELTON". Product and version come straight from the header.
        EXPECT_STREQ(c.title, r.name);
        EXPECT_STREQ(alone.header.product, r.product);
        EXPECT_STREQ(alone.header.version, r.version);
        EXPECT_EQ(*c.sha1, r.data_sha1);
        EXPECT_EQ(2, r.track_count);
        // A plain row gets the default module list, the game's player maximum and 0 for pal,
        // whatever areas the header lists (the Europe-only disc too).
        EXPECT_EQ(DEFAULT_MODULES, r.modules);
        EXPECT_EQ(DEFAULT_MODULE_COUNT, r.module_count);
        EXPECT_EQ(GAME_MAX_PLAYERS, r.max_players);
        EXPECT_EQ(0, r.pal) << "60 Hz whatever the areas";
    }
}

// Builds a disc_id by hand so that plain_disc_fill is tested on its own: another game, a header
// present, 3 tracks and a 40-digit digest.
TEST(plain_disc, the_row_is_filled_only_for_a_plain_verdict_with_a_digest) {
    disc_id id{};
    id.status = ID_OTHER_GAME;
    id.has_header = true;
    id.track_count = 3;
    snprintf(id.data_sha1, sizeof id.data_sha1, "%s", "0123456789abcdef0123456789abcdef01234567");
    snprintf(id.header.product, sizeof id.header.product, "%s", "HB-1");
    plain_disc p{};
    // A title of spaces alone leaves the id as the name.
    ASSERT_TRUE(plain_disc_fill(&id, &p));
    EXPECT_STREQ("disc-0123456789ab", p.row.id);
    EXPECT_STREQ("disc-0123456789ab", p.row.name);
    // Leading spaces are dropped, while the two spaces inside the title are kept.
    snprintf(id.header.title, sizeof id.header.title, "%s", "   TITLE  WITH SPACES");
    ASSERT_TRUE(plain_disc_fill(&id, &p));
    EXPECT_STREQ("TITLE  WITH SPACES", p.row.name);
    EXPECT_EQ(3, p.row.track_count);
    EXPECT_EQ(0, p.row.smpc_area) << "no area symbols";
    // With areas "JE", smpc_area becomes 0x01 even though E is listed as well.
    snprintf(id.header.areas, sizeof id.header.areas, "%s", "JE");
    ASSERT_TRUE(plain_disc_fill(&id, &p));
    EXPECT_EQ(0x01, p.row.smpc_area) << "a Japanese disc runs on a Japanese console";

    // Each refusal changes the accepted disc_id in one way: its status becomes supported,
    // not-Saturn or bad-image, the header flag is cleared, or the digest is emptied. Any one of
    // these makes plain_disc_fill return false.
    struct refusal {
        const char *what;
        int32_t status;
        bool has_header;
        const char *sha1;
    } refused[] = {
        {"supported", ID_SUPPORTED, true, id.data_sha1},
        {"not a Saturn disc", ID_NOT_SATURN, false, id.data_sha1},
        {"bad image", ID_BAD_IMAGE, true, id.data_sha1},
        {"no header", ID_OTHER_GAME, false, id.data_sha1},
        {"no digest", ID_UNKNOWN_VERSION, true, ""},
    };
    for (const refusal &r : refused) {
        // A copy of the filled id, so every refusal starts from the accepted state with only its
        // own fields changed.
        disc_id other = id;
        other.status = r.status;
        other.has_header = r.has_header;
        snprintf(other.data_sha1, sizeof other.data_sha1, "%s", r.sha1);
        plain_disc q{};
        EXPECT_FALSE(plain_disc_fill(&other, &q)) << r.what;
    }
}

// Only "disc-" followed by exactly 12 lower-case hex digits passes. Upper case, 11 or 13 digits,
// another prefix, a non-hex letter, an edition id and the empty string are all refused.
TEST(plain_disc, the_id_form) {
    const struct {
        const char *id;
        bool plain;
    } cases[] = {
        {"disc-0123456789ab", true},
        {"disc-0123456789AB", false},
        {"disc-0123456789a", false},
        {"disc-0123456789abc", false},
        {"disk-0123456789ab", false},
        {"disc-0123456789ag", false},
        {"usa", false},
        {"", false},
    };
    for (const auto &c : cases) EXPECT_EQ(c.plain, plain_disc_id(c.id)) << c.id;
}

} // namespace
