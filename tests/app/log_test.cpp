/*
 * Tests the process-wide logger from app/log.h, which writes each message both as a text line to
 * vell.log and as a JSON line to vell.jsonl, in the folder given to log_open. The logger fixture
 * closes the log and restores the info level after every test, so each test opens its own folder
 * from a known state. Escaping is checked by having python3 parse the JSON line back. Trace lists
 * are tested in forked children because an enabled trace cannot be turned off inside a process.
 * Further tests pin the text layout, level filtering, cutting of long messages and a failed open.
 */
#include "app/log.h"
#include "testkit.h"

#include <gtest/gtest.h>
#include <cctype>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testkit::read_file;
using testkit::temp_dir;

// Each test leaves the logger as it found it: closed, level info, no traces.
struct logger : ::testing::Test {
    // Each test gets its own folder, so the log files of one test never mix with another's.
    temp_dir t;
    // TearDown also runs after a failed ASSERT, so an aborted test cannot leave the log open for
    // the next one.
    void TearDown() override {
        log_close();
        log_set_level(LOG_INFO);
    }
};

TEST_F(logger, json_line_escapes_read_back_by_a_json_parser) {
    ASSERT_TRUE(log_open(t.path.c_str()));
    // The message holds a quote, a backslash, a tab, the control byte 0x01, a newline and
    // multi-byte UTF-8. The JSON line must escape the first five and pass the UTF-8 bytes through
    // unchanged.
    log_msg(LOG_INFO, SUB_DISC, "q\" b\\ t\t c\x01 nl\n hi\xc3\xa9");
    log_close();
    std::string jsonl = read_file(t / "vell.jsonl");
    EXPECT_NE(jsonl.find(R"("msg":"q\" b\\ t\t c\u0001 nl\n hi)"), std::string::npos) << jsonl;
    // An independent parser must read the line back to the original message.
    int st = -1;
    // Python prints the key list, the repr of msg, and then lvl and sub. The key order t, lvl,
    // sub, msg checks the order in which the fields are written, and st receives the shell's exit
    // status.
    std::string out = testkit::shell(
        "python3 -c 'import json,sys; "
        "o=json.loads(open(sys.argv[1],encoding=\"utf-8\").readline());"
        "print(list(o.keys())); print(repr(o[\"msg\"])); print(o[\"lvl\"], o[\"sub\"])' " +
            (t / "vell.jsonl"),
        &st);
    ASSERT_EQ(st, 0) << out;
    // repr doubles the backslash and shows 0x01 as \x01 and the newline as \n, so this text equals
    // the original message after a round trip.
    EXPECT_EQ(out, "['t', 'lvl', 'sub', 'msg']\n'q\" b\\\\ t\\t c\\x01 nl\\n hié'\ninfo disc\n");
    std::string txt = read_file(t / "vell.log");
    // The text layout is the level padded to five characters inside brackets, then the subsystem
    // padded to eight characters and a space, then the raw message. The comparison stops at the
    // first newline, because the rest of the message follows it.
    EXPECT_NE(txt.find("[info ] disc     q\" b\\ t\t c\x01 nl\n"), std::string::npos)
        << "the text log shows the raw message";
}

TEST_F(logger, text_line_format_pads_level_and_subsystem) {
    ASSERT_TRUE(log_open(t.path.c_str()));
    log_msg(LOG_ERROR, SUB_CORE, "boom %d", 7);
    log_msg(LOG_INFO, SUB_LAUNCHER, "x");
    log_close();
    std::string txt = read_file(t / "vell.log");
    // Each line: 19-character local time "YYYY-MM-DDTHH:MM:SS", a space, then the fields.
    auto is_time = [](const std::string &l) {
        // Index 19 must be the space that follows the 19-character timestamp.
        if (l.size() < 20 || l[19] != ' ') return false;
        const char *shape = "dddd-dd-ddTdd:dd:dd";
        for (int i = 0; i < 19; i++)
            if (shape[i] == 'd' ? !isdigit((unsigned char)l[i]) : l[i] != shape[i]) return false;
        return true;
    };
    size_t nl = txt.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // l2 keeps the file's final newline while l1 was cut before its own, which is why only the
    // second expected text ends in "\n".
    std::string l1 = txt.substr(0, nl), l2 = txt.substr(nl + 1);
    EXPECT_TRUE(is_time(l1) && is_time(l2)) << txt;
    EXPECT_EQ(l1.substr(19), " [error] core     boom 7");
    EXPECT_EQ(l2.substr(19), " [info ] launcher x\n");
}

// At the default info level a debug message is dropped. After raising the level to debug it
// passes, but a trace message is still dropped because no trace list is enabled.
TEST_F(logger, levels_and_traces) {
    ASSERT_TRUE(log_open(t.path.c_str()));
    log_msg(LOG_DEBUG, SUB_CPU, "dropped at default");
    log_set_level(LOG_DEBUG);
    log_msg(LOG_DEBUG, SUB_CPU, "written verbose");
    log_msg(LOG_TRACE, SUB_CPU, "trace dropped");
    log_close();
    std::string txt = read_file(t / "vell.log");
    EXPECT_EQ(txt.find("dropped at default"), std::string::npos);
    EXPECT_NE(txt.find("written verbose"), std::string::npos);
    EXPECT_EQ(txt.find("trace dropped"), std::string::npos);
}

// Each case runs one trace list and records whether it is accepted, which subsystem bits end up on
// and the level afterwards. A trailing comma is accepted, while a leading comma or an unknown name
// makes the call fail, yet the valid names in the list are still enabled. Names must match whole
// and in lower case, and "all" turns on the low 14 bits, 0x3FFF. Any enabled subsystem raises the
// level to trace.
TEST_F(logger, trace_lists) {
    struct tcase {
        const char *list;
        bool ok;
        uint32_t want_on;  // subsystems expected on
        uint32_t want_lvl; // level afterwards, starting from info
    };
    const tcase cases[] = {
        {"", true, 0, LOG_INFO},
        {"cpu,", true, 1u << SUB_CPU, LOG_TRACE},
        {",cpu", false, 1u << SUB_CPU, LOG_TRACE},
        {"cpu,bogus,vdp1", false, (1u << SUB_CPU) | (1u << SUB_VDP1), LOG_TRACE},
        {"smpc", true, 1u << SUB_SMPC, LOG_TRACE},
        {"all", true, 0x3FFF, LOG_TRACE},
        {"CPU", false, 0, LOG_INFO},
        {"cp", false, 0, LOG_INFO},
    };
    for (const auto &c : cases) {
        // A fresh process per case: the trace mask only ever grows.
        pid_t pid = fork();
        if (pid == 0) {
            log_set_echo(false);
            bool ok = log_enable_traces(c.list);
            uint32_t on = 0;
            for (uint32_t s = 0; s < SUB_COUNT; s++)
                if (log_trace_on(s)) on |= 1u << s;
            _exit(ok == c.ok && on == c.want_on && log_level_now() == c.want_lvl ? 0 : 1);
        }
        int st = 0;
        // A child that crashes is not WIFEXITED, so a crash also fails the case.
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "list '" << c.list << "'";
    }
}

TEST_F(logger, long_messages_are_cut_to_2047_characters) {
    ASSERT_TRUE(log_open(t.path.c_str()));
    // 5000 characters are cut to 2047: the line holds exactly 2047 x's before its newline and
    // never 2048 in a row.
    log_msg(LOG_INFO, SUB_CORE, "%s", std::string(5000, 'x').c_str());
    log_close();
    std::string txt = read_file(t / "vell.log");
    EXPECT_NE(txt.find(std::string(2047, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(txt.find(std::string(2048, 'x')), std::string::npos);
}

// A regular file stands where the log folder would go, so log_open must fail, and logging
// afterwards must do nothing harmful.
TEST_F(logger, open_fails_when_the_folder_cannot_be_made) {
    testkit::write_file(t / "file", "");
    EXPECT_FALSE(log_open((t / "file/logs").c_str()));
    log_msg(LOG_INFO, SUB_CORE, "goes nowhere, must not crash");
}

} // namespace
