// The text forms of boot's scripted presses, pokes and watch lists.
#include "app/boot_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string presses(const char *text) {
    std::string s;
    for (const boot_press &e : boot_parse_input(text))
        s += std::to_string(e.player) + "@" + std::to_string(e.from) + "-" + std::to_string(e.to) +
             ":" + std::to_string(e.mask) + ";";
    return s;
}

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
    EXPECT_EQ(2, boot_parse_watch_list("6004000,60043E0", pcs));
    EXPECT_EQ(0x06004000u, pcs[0]);
    EXPECT_EQ(0x060043E0u, pcs[1]);
    EXPECT_EQ(1, boot_parse_watch_list("6004000 6004002", pcs));
    EXPECT_EQ(0, boot_parse_watch_list("zz", pcs));
    std::string many;
    for (int i = 0; i < 20; i++) many += std::to_string(i + 1) + ",";
    EXPECT_EQ(16, boot_parse_watch_list(many.c_str(), pcs));
    EXPECT_EQ(0x16u, pcs[15]);
}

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

} // namespace
