// The text forms of boot's scripted presses, pokes and watch lists, and the record
// of every developer variable read from an environment.
#include "app/boot_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <string>

#include "saturn/smpc.h"
#include "video/vdp2.h"

namespace {

// Flattens the parsed presses into "player@from-to:mask;" with decimal numbers, so mask 8000
// prints as 32768.
std::string presses(const char *text) {
    std::string s;
    for (const boot_press &e : boot_parse_input(text))
        s += std::to_string(e.player) + "@" + std::to_string(e.from) + "-" + std::to_string(e.to) +
             ":" + std::to_string(e.mask) + ";";
    return s;
}

// A press without "@" goes to player 1, and a single frame gives from = to. Parsing stops at the
// first entry that doesn't read and keeps the earlier ones. A wrong separator after an entry drops
// even that entry.
TEST(BootEnv, ScriptedPresses) {
    const struct {
        const char *text, *want;
    } cases[] = {
        {"2@10-20:8000", "2@10-20:32768;"},
        {"5:0800", "1@5-5:2048;"},
        {"5:0800,2@10-20:8000,7-8:1", "1@5-5:2048;2@10-20:32768;1@7-8:1;"},
        {"5:0800,junk,7:1", "1@5-5:2048;"}, // stops at the entry without ":"
        {"5:0800,6,7:1", "1@5-5:2048;"},    // the same
        {"5:0800;7:1", ""},                 // not followed by "," or the end
        {"5:", ""},                         // no mask
        {"", ""},
        {"13@1:FFFF", "13@1-1:65535;"}, // kept; the frame loop skips such players
        {"4@:1", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(c.want, presses(c.text)) << c.text;
}

TEST(BootEnv, PokesSkipEntriesThatDoNotRead) {
    // Unlike presses, pokes skip bad entries and keep going: "junk", the empty entry and the "x"
    // address are dropped, leaving three. Addresses and values are hex, and 15A is kept whole as
    // 0x15A.
    auto p = boot_parse_pokes("10:060FF800=15A,junk,,3:060FF801=7,4:x=1,5:6000000=FF");
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(10u, p[0].frame);
    EXPECT_EQ(0x060FF800u, p[0].address);
    EXPECT_EQ(0x15Au, p[0].value);
    EXPECT_EQ(3u, p[1].frame);
    EXPECT_EQ(0x6000000u, p[2].address);
    EXPECT_TRUE(boot_parse_pokes("").empty());
}

TEST(BootEnv, WatchListKeepsAtMostSixteen) {
    uint32_t pcs[BOOT_WATCH_MAX];
    // PCs are hex and separated by commas. A space ends the list after the first PC, and
    // unreadable text gives none.
    EXPECT_EQ(2, boot_parse_watch_list("6004000,60043E0", pcs));
    EXPECT_EQ(0x06004000u, pcs[0]);
    EXPECT_EQ(0x060043E0u, pcs[1]);
    EXPECT_EQ(1, boot_parse_watch_list("6004000 6004002", pcs));
    EXPECT_EQ(0, boot_parse_watch_list("zz", pcs));
    std::string many;
    for (int i = 0; i < 20; i++) many += std::to_string(i + 1) + ",";
    // Only the first 16 of the 20 entries are kept. The 16th is the text "16", read as hex 0x16.
    EXPECT_EQ(16, boot_parse_watch_list(many.c_str(), pcs));
    EXPECT_EQ(0x16u, pcs[15]);
}

// The text splits at its first colon, so later colons belong to the path. The frame must be plain
// digits and the path must not be empty. A null text returns false without writing through the
// null out-pointers.
TEST(BootEnv, StateSaveNamesAFrameAndAFile) {
    struct {
        const char *text;
        bool ok;
        unsigned long frame;
        const char *path;
    } const cases[] = {
        {"120:/tmp/a.state", true, 120, "/tmp/a.state"},
        {"0:b:c", true, 0, "b:c"}, // the path may hold colons
        {"120:", false, 0, ""},
        {"/tmp/a.state", false, 0, ""},
        {"-1:x", false, 0, ""},
        {"12x:y", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto &c : cases) {
        unsigned long frame = 0;
        const char *path = nullptr;
        EXPECT_EQ(c.ok, boot_parse_state_save(c.text, &frame, &path)) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(c.frame, frame) << c.text;
        EXPECT_STREQ(c.path, path) << c.text;
    }
    EXPECT_FALSE(boot_parse_state_save(nullptr, nullptr, nullptr));
}

// The environment boot_env_read sees in the tests below.
std::map<std::string, std::string> g_env;

// Acts like getenv over g_env: an unset name gives nullptr.
const char *from_table(const char *name) {
    auto it = g_env.find(name);
    return it == g_env.end() ? nullptr : it->second.c_str();
}

// Replaces the table, then reads into a fresh boot_env. Strings that boot_env_read takes from
// from_table point into g_env, so they stay valid only until the next call to read.
boot_env read(std::map<std::string, std::string> vars) {
    g_env = std::move(vars);
    boot_env e;
    boot_env_read(&e, from_table);
    return e;
}

TEST(BootEnv, NothingSetIsTheDefaultRun) {
    // With an empty environment every flag is off, there is 1 player, the layout is automatic and
    // every path is null.
    const boot_env e = read({});
    EXPECT_FALSE(e.force_60hz || e.interp_only || e.wide_set || e.state_save || e.watch ||
                 e.pc_hist || e.ihist || e.times || e.controllers_said || e.clock_ok);
    EXPECT_EQ(LAYOUT_AUTO, e.layout);
    EXPECT_EQ(1, e.players);
    EXPECT_EQ(0, e.shot_from);
    EXPECT_TRUE(e.presses.empty() && e.pokes.empty());
    for (const char *p :
         {e.backup, e.state_load, e.record, e.replay, e.clock, e.wav, e.dump_wram_high,
          e.dump_wram_low, e.dump_vdp1, e.dump_sound, e.dump_vdp2})
        EXPECT_EQ(nullptr, p);
}

TEST(BootEnv, NumbersAndNames) {
    const struct {
        const char *name, *value;
        std::function<bool(const boot_env &)> holds;
    } cases[] = {
        {"VELL_WIDE", "16", [](const boot_env &e) { return e.wide_set && e.wide == 16; }},
        {"VELL_WIDE", "9999", [](const boot_env &e) { return e.wide == VDP2_MARGIN_MAX; }},
        {"VELL_WIDE", "-3", [](const boot_env &e) { return e.wide_set && e.wide == 0; }},
        {"VELL_WIDE", "junk", [](const boot_env &e) { return e.wide_set && e.wide == 0; }},
        {"VELL_PLAYERS", "3",
         [](const boot_env &e) { return e.players == 3 && e.controllers_said; }},
        {"VELL_PLAYERS", "x", [](const boot_env &e) { return e.players == 0; }},
        {"VELL_PORTS", "tap2",
         [](const boot_env &e) { return e.layout == LAYOUT_MULTITAP2 && e.controllers_said; }},
        {"VELL_PORTS", "both", [](const boot_env &e) { return e.layout == LAYOUT_TWO_MULTITAPS; }},
        {"VELL_PORTS", "TAP1", [](const boot_env &e) { return e.layout == LAYOUT_AUTO; }},
        {"VELL_SHOT_FROM", "99999999999", [](const boot_env &e) { return e.shot_from == INT_MAX; }},
        {"VELL_CLOCK", "86400",
         [](const boot_env &e) { return e.clock_ok && e.clock_seconds == 86400; }},
        {"VELL_CLOCK", "12s", [](const boot_env &e) { return !e.clock_ok && e.clock; }},
        {"VELL_CLOCK", "-1", [](const boot_env &e) { return !e.clock_ok; }},
        {"VELL_CLOCK", "", [](const boot_env &e) { return !e.clock_ok; }},
        {"VELL_STATE_LOAD", "", [](const boot_env &e) { return e.state_load == nullptr; }},
        {"VELL_STATE_SAVE", "30:/tmp/s",
         [](const boot_env &e) {
             return e.state_save && e.state_save_frame == 30 &&
                    std::string(e.state_save_path) == "/tmp/s";
         }},
        {"VELL_STATE_SAVE", "later", [](const boot_env &e) { return !e.state_save; }},
        {"VELL_POKE", "", [](const boot_env &e) { return e.pokes.empty(); }},
        {"VELL_INPUT", "5:0800", [](const boot_env &e) { return e.presses.size() == 1; }},
        {"VELL_PCHIST", "5", [](const boot_env &e) { return e.pc_hist && e.pc_hist_top == 5; }},
        {"VELL_IHIST", "", [](const boot_env &e) { return e.ihist && e.ihist_top == 0; }},
        {"VELL_60HZ", "", [](const boot_env &e) { return e.force_60hz; }},
        {"VELL_INTERP", "0", [](const boot_env &e) { return e.interp_only; }},
        {"VELL_DUMP_VDP2", "/tmp/v", [](const boot_env &e) { return e.dump_vdp2 != nullptr; }},
    };
    // Each case runs with only its one variable set. VELL_WIDE is clamped to VDP2_MARGIN_MAX and
    // stays set even at 0. VELL_PORTS is case-sensitive. VELL_60HZ and VELL_INTERP count as soon
    // as they are present. VELL_CLOCK keeps its text even when it doesn't parse.
    for (const auto &c : cases)
        EXPECT_TRUE(c.holds(read({{c.name, c.value}}))) << c.name << "=" << c.value;
}

TEST(BootEnv, WatchesTakeEveryWatchVariable) {
    // Watching turns on when PCs are given. The other watch variables fill in the settings, and an
    // empty VELL_WATCHALL still counts as set.
    boot_env e = read({{"VELL_WATCHPC", "6004000,60043E0"},
                       {"VELL_WATCHFROM", "10"},
                       {"VELL_WATCHALL", ""},
                       {"VELL_WATCHREGS", "1"}});
    EXPECT_TRUE(e.watch);
    EXPECT_EQ(2, e.watches.pc_count);
    EXPECT_EQ(0x060043E0u, e.watches.pcs[1]);
    EXPECT_FALSE(e.watches.mem_on);
    EXPECT_EQ(10u, e.watches.from_frame);
    EXPECT_TRUE(e.watches.every_hit);
    EXPECT_FALSE(e.watches.ring);
    EXPECT_TRUE(e.watches.regs);

    e = read({{"VELL_WATCHMEM", "60FF800"}});
    EXPECT_TRUE(e.watch);
    EXPECT_EQ(0, e.watches.pc_count);
    EXPECT_TRUE(e.watches.mem_on);
    EXPECT_EQ(0x060FF800u, e.watches.mem_addr);
    // The flags alone watch nothing.
    EXPECT_FALSE(read({{"VELL_WATCHRING", "1"}}).watch);
}

} // namespace
