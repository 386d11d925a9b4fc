// The CD block driven through the bus as a game's CD library drives it: command
// words into CR1-CR4, polling HIRQ, fetching through the data port, with the drive
// stepped once per frame, on discs made by the disc kit.
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/bytes.h"
#include "app/log.h"
#include "disc/disc.h"
#include "disc/iso.h"
#include "disckit.h"
#include "machine_kit.h"
#include "testkit.h"

namespace {

using mkit::machine;

constexpr uint32_t CD_BASE = 0x25800000;

uint16_t reg(saturn *m, uint32_t off) {
    return static_cast<uint16_t>(bus_read(&m->master, CD_BASE + off, 2));
}
void set_reg(saturn *m, uint32_t off, uint16_t v) {
    bus_write(&m->master, CD_BASE + off, v, 2);
}

struct resp {
    uint16_t cr[4];
    bool operator==(const resp &o) const { return memcmp(cr, o.cr, sizeof cr) == 0; }
};
std::ostream &operator<<(std::ostream &os, const resp &r) {
    char b[64];
    snprintf(b, sizeof b, "%04X %04X %04X %04X", r.cr[0], r.cr[1], r.cr[2], r.cr[3]);
    return os << b;
}

// Issues a command the way the CD library does: clear CMOK, write CR1-CR4, wait for
// CMOK, read the response.
resp command(saturn *m, uint16_t c1, uint16_t c2 = 0, uint16_t c3 = 0, uint16_t c4 = 0) {
    set_reg(m, CD_REG_HIRQ, static_cast<uint16_t>(~HIRQ_CMOK));
    set_reg(m, CD_REG_CR1, c1);
    set_reg(m, CD_REG_CR2, c2);
    set_reg(m, CD_REG_CR3, c3);
    set_reg(m, CD_REG_CR4, c4);
    EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_CMOK);
    return {{reg(m, CD_REG_CR1), reg(m, CD_REG_CR2), reg(m, CD_REG_CR3), reg(m, CD_REG_CR4)}};
}

void clear_hirq(saturn *m) {
    set_reg(m, CD_REG_HIRQ, 0);
}

std::vector<uint8_t> fetch(saturn *m, size_t bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes; i += 2) {
        uint16_t w = reg(m, CD_REG_DATA);
        out.push_back(static_cast<uint8_t>(w >> 8));
        out.push_back(static_cast<uint8_t>(w));
    }
    out.resize(bytes);
    return out;
}

// Content of the test files: distinct per file and position.
std::string file_bytes(uint32_t size, uint32_t seed) {
    std::string s(size, 0);
    uint32_t x = seed * 2654435761u + 12345;
    for (uint32_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345;
        s[i] = static_cast<char>(x >> 23);
    }
    return s;
}

struct tree_file {
    const char *path;
    uint32_t size;
};
// Root order as ISO 9660 sorts it: file numbers 2.. follow this order.
const tree_file TREE[] = {
    {"0", 64},         {"A0", 0},           {"B1", 1},
    {"C2048", 2048},   {"D5000", 5000},     {"E300K", 300 * 1024},
    {"SUB/F777", 777}, {"SUB/G4097", 4097},
};

// A disc with the test tree (the 1st read file "0" given or filler), the listed
// audio tracks, opened with its ISO table.
struct cd_disc {
    testkit::temp_dir dir;
    std::unique_ptr<disc> d{new disc{}};
    iso t{};
    bool ok = false;
    disckit::spec s;
    uint32_t data_sectors = 0;

    explicit cd_disc(std::vector<disckit::audio_track> audio = {}, const std::string &first = "",
                     bool with_tree = true) {
        s.root = dir / "root";
        testkit::make_dirs(s.root + "/SUB");
        if (with_tree) {
            for (size_t i = 0; i < std::size(TREE); i++)
                testkit::write_file(s.root + "/" + TREE[i].path,
                                    file_bytes(TREE[i].size, static_cast<uint32_t>(i)));
        }
        if (!first.empty()) testkit::write_file(s.root + "/0", first);
        s.audio = std::move(audio);
        disckit::result r;
        std::string err;
        if (!disckit::make_disc(s, dir / "out", &r, &err)) {
            ADD_FAILURE() << err;
            return;
        }
        data_sectors = static_cast<uint32_t>(testkit::read_file(r.iso).size() / 2048);
        char msg[256];
        ok = disc_open(d.get(), r.cue.c_str(), msg, sizeof msg) &&
             iso_open(&t, d.get(), disc_first_data_track(d.get()), msg, sizeof msg);
        EXPECT_TRUE(ok) << msg;
    }
    ~cd_disc() {
        if (ok) iso_close(&t);
        disc_close(d.get());
    }
    // Start FAD of track k (from 1) by the kit's own layout: the data track at 150,
    // every audio track after the previous one's end and its own pregap.
    uint32_t track_fad(size_t k) const {
        uint32_t fad = 150, len = data_sectors;
        for (size_t i = 2; i <= k; i++) {
            fad += len + s.audio[i - 2].pregap;
            len = s.audio[i - 2].sectors;
        }
        return fad;
    }
    uint32_t leadout() const {
        size_t n = s.audio.size() + 1;
        return track_fad(n) + (n == 1 ? data_sectors : s.audio.back().sectors);
    }
    const iso_file *file(const char *path) const { return iso_find(&t, path); }
};

// ---- Registers and power-on ---------------------------------------------------------

TEST(cdblock_registers, power_on_values_and_the_command_handshake) {
    machine m;
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ), 0x0BC1);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ_MASK), 0xFFFF);
    EXPECT_EQ(reg(m.m, CD_REG_CR1), 0x4344);
    EXPECT_EQ(reg(m.m, CD_REG_CR2), 0x424C);
    EXPECT_EQ(reg(m.m, CD_REG_CR3), 0x4F43);
    EXPECT_EQ(reg(m.m, CD_REG_CR4), 0x4B20);

    // Writing 0xFFFE clears only CMOK.
    set_reg(m.m, CD_REG_HIRQ, 0xFFFE);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ), 0x0BC0);

    // CR1-CR3 alone change nothing visible; the CR4 write runs the command.
    set_reg(m.m, CD_REG_CR1, 0x0100);
    set_reg(m.m, CD_REG_CR2, 0);
    set_reg(m.m, CD_REG_CR3, 0);
    EXPECT_EQ(reg(m.m, CD_REG_CR1), 0x4344);
    EXPECT_EQ(reg(m.m, CD_REG_CR3), 0x4F43);
    EXPECT_FALSE(reg(m.m, CD_REG_HIRQ) & HIRQ_CMOK);
    set_reg(m.m, CD_REG_CR4, 0);
    EXPECT_TRUE(reg(m.m, CD_REG_HIRQ) & HIRQ_CMOK);
    EXPECT_EQ((resp{{reg(m.m, CD_REG_CR1), reg(m.m, CD_REG_CR2), reg(m.m, CD_REG_CR3),
                     reg(m.m, CD_REG_CR4)}}),
              (resp{{0x0100, 0x0201, 0x0000, 0x0400}}));

    set_reg(m.m, CD_REG_HIRQ_MASK, 0x1234);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ_MASK), 0x1234);
    EXPECT_EQ(m->cd.cd_cmd_count[CDC_HW_INFO], 1u);
}

TEST(cdblock_registers, address_decoding_and_access_sizes) {
    machine m;
    // Mirrors: bit 19 of the register block and the 0x3C selection.
    EXPECT_EQ(reg(m.m, 0x90008 | 0x40), 0x0BC1);
    EXPECT_EQ(reg(m.m, 0x90018 | 0x1000), 0x4344);
    // Unused register slots and other offsets read 0 and ignore writes.
    for (uint32_t off : {0x90000u, 0x90004u, 0x90010u, 0x90014u, 0x90028u, 0x9003Cu, 0x0u, 0x10000u,
                         0x98008u, 0x80008u, 0xA0008u})
        EXPECT_EQ(reg(m.m, off), 0) << std::hex << off;
    set_reg(m.m, 0x98008, 0);
    set_reg(m.m, 0x80008, 0);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ), 0x0BC1);
    // 32-bit read: two 16-bit reads, high half first; offset + 2 selects the same
    // register slot.
    EXPECT_EQ(bus_read(&m->master, CD_BASE + CD_REG_CR1, 4), 0x43444344u);
    // Byte access: read, replace the byte, write back.
    EXPECT_EQ(bus_read(&m->master, CD_BASE + CD_REG_CR1 + 1, 1), 0x44u);
    bus_write(&m->master, CD_BASE + CD_REG_HIRQ + 1, 0xFE, 1);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ), 0x0BC0);
}

// ---- Commands without a disc ----------------------------------------------------------

struct plain_case {
    const char *name;
    uint16_t in[4];
    uint16_t out[4];
    uint16_t hirq; // bits expected besides CMOK
};

// A machine at power-on with no disc: status 1 (pause), data track 1, FAD 150.
const plain_case NO_DISC_CASES[] = {
    {"get status", {0x0000, 0, 0, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"hardware information", {0x0100, 0, 0, 0}, {0x0100, 0x0201, 0x0000, 0x0400}, 0},
    {"TOC", {0x0200, 0, 0, 0}, {0x0100, 0x00CC, 0, 0}, HIRQ_DRDY},
    {"session 0", {0x0300, 0, 0, 0}, {0x0100, 0x0000, 0x0100, 0x0096}, 0},
    {"session 1", {0x0301, 0, 0, 0}, {0x0100, 0x0000, 0x0100, 0x0000}, 0},
    {"initialise",
     {0x0400, 0, 0, 0},
     {0x0100, 0x4101, 0x0100, 0x0096},
     HIRQ_ESEL | HIRQ_EHST | HIRQ_ECPY | HIRQ_EFLS | HIRQ_SCDQ},
    {"end transfer, none open", {0x0600, 0, 0, 0}, {0x01FF, 0xFFFF, 0, 0}, HIRQ_EHST},
    {"play with no disc",
     {0x1000, 0x0100, 0x0000, 0x0100},
     {0x0100, 0x4101, 0x0100, 0x0096},
     HIRQ_PEND},
    {"seek to a FAD", {0x1180, 0x1234, 0, 0}, {0x0100, 0x4101, 0x0100, 0x1234}, 0},
    {"seek to a track", {0x1100, 0x0300, 0, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"get connection", {0x3100, 0, 0, 0}, {0x0100, 0x4101, 0xFF00, 0x0096}, 0},
    {"last destination", {0x3200, 0, 0, 0}, {0x0100, 0x4101, 0xFF00, 0x0096}, 0},
    {"filter 5 connection", {0x4700, 0, 0x0500, 0}, {0x0100, 0x05FF, 0x0100, 0x0096}, 0},
    {"filter 30 connection", {0x4700, 0, 0x1E00, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"filter 3 mode", {0x4500, 0, 0x0300, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"filter 3 range", {0x4100, 0, 0x0300, 0}, {0x0100, 0x0000, 0x0000, 0x0000}, 0},
    {"set filter 30 range", {0x4000, 0, 0x1E00, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_ESEL},
    {"buffer size", {0x5000, 0, 0, 0}, {0x0100, 200, 0x1800, 200}, 0},
    {"sector number 30", {0x5100, 0, 0x1E00, 0}, {0x0100, 0x4101, 0x0100, 0}, 0},
    {"actual size", {0x5200, 0xFFFF, 0x0000, 0xFFFF}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_ESEL},
    {"get actual size", {0x5300, 0, 0, 0}, {0x0100, 0x0000, 0x0100, 0x0096}, 0},
    {"sector info, empty", {0x5400, 0, 0, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"get sector data, empty", {0x6100, 0, 0, 1}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_DRDY},
    {"delete sector data, empty", {0x6200, 0, 0, 1}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_EHST},
    {"change directory", {0x7000, 0, 0x00FF, 0xFFFF}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_EFLS},
    {"file system scope", {0x7200, 0, 0, 0}, {0x0100, 0x0002, 0x0100, 0x0002}, 0},
    {"file info, file 2", {0x7300, 0, 0, 2}, {0x0100, 0x0006, 0, 0}, HIRQ_DRDY},
    {"read file with no disc", {0x7400, 0, 0, 2}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
    {"abort file", {0x7500, 0, 0, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, HIRQ_EFLS},
    {"MPEG: status report only",
     {0x9300, 0x1111, 0x2222, 0x3333},
     {0x0100, 0x4101, 0x0100, 0x0096},
     0},
    {"put sector data: status only", {0x6400, 0, 0, 0}, {0x0100, 0x4101, 0x0100, 0x0096}, 0},
};

TEST(cdblock_commands, responses_and_hirq_without_a_disc) {
    for (const plain_case &c : NO_DISC_CASES) {
        machine m;
        clear_hirq(m.m);
        resp r = command(m.m, c.in[0], c.in[1], c.in[2], c.in[3]);
        EXPECT_EQ(r, (resp{{c.out[0], c.out[1], c.out[2], c.out[3]}})) << c.name;
        EXPECT_EQ(reg(m.m, CD_REG_HIRQ), HIRQ_CMOK | c.hirq) << c.name;
    }
}

TEST(cdblock_commands, toc_without_a_disc_and_the_data_port_end) {
    machine m;
    command(m.m, 0x0200);
    std::vector<uint8_t> toc = fetch(m.m, 408);
    for (int i = 0; i < 99; i++) EXPECT_EQ(be32(&toc[4 * i]), 0xFFFFFFFFu) << i;
    EXPECT_EQ(be32(&toc[4 * 99]), 0x41010000u);
    EXPECT_EQ(be32(&toc[4 * 100]), 0x01010000u);
    EXPECT_EQ(be32(&toc[4 * 101]), 0x01000096u);
    // 204 words were the whole table; the 205th read gives 0 and stays there.
    EXPECT_EQ(m->cd.cd_xfer_pos, 408u);
    EXPECT_EQ(reg(m.m, CD_REG_DATA), 0);
    EXPECT_EQ(m->cd.cd_xfer_pos, 408u);
    resp r = command(m.m, 0x0600);
    EXPECT_EQ(r, (resp{{0x0100, 204, 0, 0}}));
    EXPECT_FALSE(m->cd.cd_xfer_active);
    EXPECT_EQ(reg(m.m, CD_REG_DATA), 0);
}

TEST(cdblock_commands, filter_settings_read_back_and_reset) {
    machine m;
    clear_hirq(m.m);
    command(m.m, 0x4012, 0x3456, 0x0778, 0x9ABC); // filter 7: start 0x123456, range 0x789ABC
    EXPECT_EQ(command(m.m, 0x4100, 0, 0x0700, 0), (resp{{0x0112, 0x3456, 0x0078, 0x9ABC}}));
    command(m.m, 0x4205, 0x1122, 0x0733, 0x4455);
    EXPECT_EQ(command(m.m, 0x4300, 0, 0x0700, 0), (resp{{0x0105, 0x1122, 0x0033, 0x4455}}));
    command(m.m, 0x4400 | 0x7F, 0, 0x0700, 0);
    EXPECT_EQ(command(m.m, 0x4500, 0, 0x0700, 0).cr[0], 0x017F);
    command(m.m, 0x4601, 0x0203, 0x0700, 0); // true only
    EXPECT_EQ(command(m.m, 0x4700, 0, 0x0700, 0).cr[1], 0x02FF);
    command(m.m, 0x4602, 0x0908, 0x0700, 0); // false only
    EXPECT_EQ(command(m.m, 0x4700, 0, 0x0700, 0).cr[1], 0x0208);
    EXPECT_EQ(reg(m.m, CD_REG_HIRQ) & HIRQ_ESEL, HIRQ_ESEL);
    // Mode with bit 7: the whole filter returns to its reset state first.
    command(m.m, 0x4481, 0, 0x0700, 0);
    EXPECT_EQ(command(m.m, 0x4500, 0, 0x0700, 0).cr[0], 0x0101);
    EXPECT_EQ(command(m.m, 0x4700, 0, 0x0700, 0).cr[1], 0x07FF);
    EXPECT_EQ(command(m.m, 0x4100, 0, 0x0700, 0), (resp{{0x0100, 0, 0, 0}}));
    EXPECT_EQ(command(m.m, 0x4300, 0, 0x0700, 0), (resp{{0x0100, 0, 0, 0}}));
    // Connection of the drive, and reset selector with bit 7 disconnecting it.
    command(m.m, 0x3000, 0, 0x0500, 0);
    EXPECT_EQ(command(m.m, 0x3100).cr[2], 0x0500);
    command(m.m, 0x4801, 0, 0, 0);
    EXPECT_EQ(command(m.m, 0x3100).cr[2], 0x0500);
    command(m.m, 0x4880, 0, 0, 0);
    EXPECT_EQ(command(m.m, 0x3100).cr[2], 0xFF00);
    // Sector length: 0xFF keeps the code.
    command(m.m, 0x6002, 0x0300, 0, 0);
    EXPECT_EQ(m->cd.cd_get_length, 2);
    command(m.m, 0x60FF, 0, 0, 0);
    EXPECT_EQ(m->cd.cd_get_length, 2);
}

TEST(cdblock_commands, counts_every_command_and_logs_its_first_use) {
    testkit::temp_dir logs;
    ASSERT_TRUE(log_open(logs.path.c_str()));
    uint32_t level = log_level_now();
    log_set_level(LOG_DEBUG);
    {
        machine m;
        m->master.pc = 0x06004321;
        command(m.m, 0x0100, 0x1111, 0x2222, 0x3333);
        command(m.m, 0x0100, 0, 0, 0);
        command(m.m, 0xE5AA, 0, 0, 0);
        EXPECT_EQ(m->cd.cd_cmd_count[0x01], 2u);
        EXPECT_EQ(m->cd.cd_cmd_count[0xE5], 1u);
        EXPECT_EQ(m->cd.cd_cmd_count[0x00], 0u);
    }
    log_set_level(level);
    log_close();
    std::string text = testkit::read_file(logs / "vell.log");
    auto count = [&](const std::string &needle) {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            n++;
        return n;
    };
    EXPECT_EQ(count("command 01  CR 0100 1111 2222 3333 (first use, pc 06004321)"), 1u) << text;
    EXPECT_EQ(count("command 01  CR"), 1u) << text;
    EXPECT_EQ(count("command E5  CR E5AA 0000 0000 0000 (first use, pc 06004321)"), 1u) << text;
    EXPECT_EQ(count("cmd 01  "), 2u) << text;
    EXPECT_EQ(count("[info ] cd       command 01"), 1u) << text;
}

TEST(cdblock_commands, an_unsupported_sector_length_is_reported_once) {
    testkit::temp_dir logs;
    ASSERT_TRUE(log_open(logs.path.c_str()));
    log_set_echo(false);
    {
        machine m;
        command(m.m, 0x6002, 0, 0, 0); // get length code 2
        for (int i = 0; i < 3; i++) {
            command(m.m, 0x6100, 0, 0, 1); // get sector data, partition 0
            command(m.m, 0x6300, 0, 0, 1); // get then delete
        }
    }
    log_set_echo(true);
    log_close();
    const std::string text = testkit::read_file(logs / "vell.log");
    size_t n = 0;
    for (size_t at = text.find("sector length code 2"); at != std::string::npos;
         at = text.find("sector length code 2", at + 1))
        n++;
    EXPECT_EQ(1u, n) << text;
}

// ---- Discs: TOC and sessions ------------------------------------------------------------

TEST(cdblock_disc, toc_and_session_follow_the_disc_layout) {
    struct layout {
        const char *name;
        std::vector<disckit::audio_track> audio;
    };
    std::vector<disckit::audio_track> many;
    for (int i = 0; i < 29; i++) many.push_back({static_cast<uint32_t>(3 + i), i % 3 ? 150u : 0u});
    const layout layouts[] = {
        {"1 track", {}},
        {"3 tracks", {{100}, {40, 0}}},
        {"30 tracks", many},
    };
    for (const layout &l : layouts) {
        cd_disc disc(l.audio);
        ASSERT_TRUE(disc.ok);
        machine m;
        m->iso = &disc.t;
        resp r = command(m.m, 0x0200);
        EXPECT_EQ(r.cr[1], 0x00CC);
        std::vector<uint8_t> toc = fetch(m.m, 408);
        size_t n = l.audio.size() + 1;
        for (size_t k = 1; k <= 99; k++) {
            uint32_t want = 0xFFFFFFFF;
            if (k <= n) want = (k == 1 ? 0x41u : 0x01u) << 24 | disc.track_fad(k);
            EXPECT_EQ(be32(&toc[4 * (k - 1)]), want) << l.name << " track " << k;
        }
        EXPECT_EQ(be32(&toc[4 * 99]), 0x41010000u) << l.name;
        EXPECT_EQ(be32(&toc[4 * 100]), 0x01000000u | uint32_t(n) << 16) << l.name;
        EXPECT_EQ(be32(&toc[4 * 101]), 0x01000000u | disc.leadout()) << l.name;
        r = command(m.m, 0x0300);
        EXPECT_EQ(r, (resp{{0x0100, 0, static_cast<uint16_t>(0x0100 | disc.leadout() >> 16),
                            static_cast<uint16_t>(disc.leadout())}}))
            << l.name;
    }
}

// ---- Reading files through filters and partitions ---------------------------------------

// Runs drive steps until the partition holds `want` sectors or the drive stops.
void tick_until(saturn *m, int part, int want, int max_frames = 400) {
    for (int i = 0; i < max_frames && m->cd.cd_part_count[part] < want && m->cd.cd_playing; i++)
        cdb_tick(m);
}

struct disc_machine {
    cd_disc disc;
    machine mach;
    saturn *m;
    explicit disc_machine(std::vector<disckit::audio_track> audio = {})
        : disc(std::move(audio)), m(mach.m) {
        m->iso = disc.ok ? &disc.t : nullptr;
        command(m, 0x0400);                    // initialise
        command(m, 0x7000, 0, 0x00FF, 0xFFFF); // root directory
    }
};

TEST(cdblock_files, directories_scope_and_file_information) {
    disc_machine dm;
    ASSERT_TRUE(dm.disc.ok);
    saturn *m = dm.m;
    // Root: the eight tree entries less the two in SUB, plus SUB itself.
    const size_t root = 7;
    EXPECT_EQ(command(m, 0x7200), (resp{{0x0100, root + 2, 0x0100, 0x0002}}));
    resp r = command(m, 0x7300, 0, 0x00FF, 0xFFFF);
    EXPECT_EQ(r.cr[1], 6 * (root + 2));
    std::vector<uint8_t> recs = fetch(m, 12 * (root + 2));
    for (int i = 0; i < 24; i++) EXPECT_EQ(recs[i], 0) << "records 0 and 1 are zero";
    const char *names[] = {"/0", "/A0", "/B1", "/C2048", "/D5000", "/E300K", "/SUB"};
    for (size_t k = 0; k < root; k++) {
        const iso_file *f = dm.disc.file(names[k]);
        ASSERT_NE(f, nullptr) << names[k];
        const uint8_t *rec = &recs[12 * (k + 2)];
        EXPECT_EQ(be32(rec), f->lba + 150) << names[k];
        EXPECT_EQ(be32(rec + 4), f->size) << names[k];
        EXPECT_EQ(rec[11], k == 6 ? 2 : 0) << names[k];
    }
    // One record: file 5 (C2048).
    command(m, 0x7300, 0, 0, 5);
    std::vector<uint8_t> one = fetch(m, 12);
    EXPECT_EQ(be32(&one[4]), 2048u);
    EXPECT_EQ(reg(m, CD_REG_DATA), 0);

    struct dir_case {
        const char *name;
        uint32_t q;
        const char *dir_after;
        int count_after;
    };
    const dir_case cases[] = {
        {"file 1 from the root stays at the root", 1, "", 7},
        {"file 0 keeps the directory", 0, "", 7},
        {"a file is not a directory", 5, "", 7},
        {"past the list", 40, "", 7},
        {"into SUB", 8, "/SUB", 2},
        {"file 2 of SUB is a file", 2, "/SUB", 2},
        {"back with file 1", 1, "", 7},
        {"a number past the list", 0x100 | 8, "", 7},
    };
    for (const dir_case &c : cases) {
        clear_hirq(m);
        command(m, 0x7000, 0, static_cast<uint16_t>(c.q >> 16), static_cast<uint16_t>(c.q));
        EXPECT_STREQ(m->cd.cd_dir, c.dir_after) << c.name;
        EXPECT_EQ(m->cd.cd_dir_count, c.count_after) << c.name;
        EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_EFLS) << c.name;
    }
    command(m, 0x7100, 0, 0, 8);
    EXPECT_STREQ(m->cd.cd_dir, "/SUB");
    command(m, 0x7300, 0, 0, 3); // G4097
    EXPECT_EQ(be32(&fetch(m, 12)[4]), 4097u);
    command(m, 0x7300, 0, 0, 1);
    EXPECT_EQ(fetch(m, 12), std::vector<uint8_t>(12, 0));
    command(m, 0x7300, 0, 0, 4);
    EXPECT_EQ(fetch(m, 12), std::vector<uint8_t>(12, 0));
}

TEST(cdblock_files, read_file_lands_in_the_filters_partition) {
    disc_machine dm;
    ASSERT_TRUE(dm.disc.ok);
    saturn *m = dm.m;
    const iso_file *f = dm.disc.file("/D5000");
    ASSERT_NE(f, nullptr);
    clear_hirq(m);
    resp r = command(m, 0x7400, 0, 0x0300, 6); // D5000 into filter 3
    EXPECT_EQ(r, (resp{{0x0300, 0x4101, static_cast<uint16_t>(0x0100 | (f->lba + 150) >> 16),
                        static_cast<uint16_t>(f->lba + 150)}}));
    EXPECT_EQ(m->cd.cd_connection, 3);
    tick_until(m, 3, 3);
    EXPECT_FALSE(m->cd.cd_playing);
    EXPECT_EQ(m->cd.cd_status, CD_STATUS_PAUSE);
    uint16_t h = reg(m, CD_REG_HIRQ);
    EXPECT_TRUE(h & HIRQ_PEND);
    EXPECT_TRUE(h & HIRQ_CSCT);
    EXPECT_EQ(command(m, 0x5100, 0, 0x0300, 0).cr[3], 3);
    EXPECT_EQ(command(m, 0x3200).cr[2], 0x0300);
    for (uint16_t sp = 0; sp < 3; sp++)
        EXPECT_EQ(command(m, 0x5400, sp, 0x0300, 0),
                  (resp{{static_cast<uint16_t>(0x0100 | (f->lba + 150 + sp) >> 16),
                         static_cast<uint16_t>(f->lba + 150 + sp), 0, 0}}));
    // Actual size of sectors 1.. in words, and of the last sector.
    command(m, 0x5200, 1, 0x0300, 0xFFFF);
    EXPECT_EQ(command(m, 0x5300),
              (resp{{0x0100, 2048, 0x0100, static_cast<uint16_t>(f->lba + 153)}}));
    command(m, 0x5200, 0xFFFF, 0x0300, 0xFFFF);
    EXPECT_EQ(command(m, 0x5300).cr[1], 1024);
    command(m, 0x5200, 7, 0x0300, 0xFFFF);
    EXPECT_EQ(command(m, 0x5300).cr[1], 0);
    EXPECT_EQ(command(m, 0x5000).cr[1], 197);

    // Get all three, fetch 100 words, end: the partition keeps them (get only).
    command(m, 0x6100, 0, 0x0300, 0xFFFF);
    std::vector<uint8_t> part = fetch(m, 200);
    EXPECT_EQ(command(m, 0x0600), (resp{{0x0100, 100, 0, 0}}));
    EXPECT_EQ(m->cd.cd_part_count[3], 3);
    std::string want = file_bytes(5000, 4);
    EXPECT_EQ(std::string(part.begin(), part.end()), want.substr(0, 200));

    // Get then delete sectors 1-2, fetch everything; the end deletes them.
    command(m, 0x6300, 1, 0x0300, 2);
    std::vector<uint8_t> tail = fetch(m, 4096);
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + (5000 - 2048)), want.substr(2048));
    for (size_t i = 5000 - 2048; i < tail.size(); i++) ASSERT_EQ(tail[i], 0) << "file padding";
    EXPECT_EQ(m->cd.cd_part_count[3], 3);
    EXPECT_EQ(command(m, 0x0600), (resp{{0x0100, 2048, 0, 0}}));
    EXPECT_EQ(m->cd.cd_part_count[3], 1);
    EXPECT_EQ(command(m, 0x5400, 0, 0x0300, 0).cr[1], static_cast<uint16_t>(f->lba + 150));
    // A second get-then-delete while one is open ends the first (deleting its
    // sectors) before it copies.
    command(m, 0x7400, 0, 0x0300, 6); // read D5000 again: positions 1-3
    tick_until(m, 3, 4);
    ASSERT_EQ(m->cd.cd_part_count[3], 4);
    command(m, 0x6300, 0, 0x0300, 2);
    command(m, 0x6300, 0, 0x0300, 1);
    EXPECT_EQ(m->cd.cd_part_count[3], 2);
    std::vector<uint8_t> third = fetch(m, 2048);
    EXPECT_EQ(std::string(third.begin(), third.end()), want.substr(2048, 2048));
    command(m, 0x0600);
    EXPECT_EQ(m->cd.cd_part_count[3], 1);
    // Delete the last one.
    clear_hirq(m);
    command(m, 0x6200, 0xFFFF, 0x0300, 0xFFFF);
    EXPECT_EQ(m->cd.cd_part_count[3], 0);
    EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_EHST);
    EXPECT_EQ(command(m, 0x5000).cr[1], 200);
}

TEST(cdblock_files, filter_chains_and_dropped_sectors) {
    disc_machine dm;
    ASSERT_TRUE(dm.disc.ok);
    saturn *m = dm.m;
    const iso_file *f = dm.disc.file("/E300K");
    ASSERT_NE(f, nullptr);
    uint32_t fad = f->lba + 150;

    struct chain_case {
        const char *name;
        std::vector<resp> setup; // commands before the read
        std::vector<int> parts;  // sectors per partition 0..4 after one frame (6 sectors)
    };
    auto range = [](int filt, uint32_t start, uint32_t len) {
        return resp{{static_cast<uint16_t>(0x4000 | start >> 16), static_cast<uint16_t>(start),
                     static_cast<uint16_t>(filt << 8 | len >> 16), static_cast<uint16_t>(len)}};
    };
    auto mode = [](int filt, int bits) {
        return resp{{static_cast<uint16_t>(0x4400 | bits), 0, static_cast<uint16_t>(filt << 8), 0}};
    };
    auto conn = [](int filt, int t, int fl) {
        return resp{
            {0x4603, static_cast<uint16_t>(t << 8 | fl), static_cast<uint16_t>(filt << 8), 0}};
    };
    const chain_case cases[] = {
        {"reset filter passes into its own partition", {}, {6, 0, 0, 0, 0}},
        {"true connection above 23 drops (CSCT still set)", {conn(0, 0xFF, 0xFF)}, {0, 0, 0, 0, 0}},
        {"range splits into a chain",
         {range(0, fad, 2), mode(0, 0x40), conn(0, 1, 2), conn(2, 4, 0xFF)},
         {0, 2, 0, 0, 4}},
        {"reversed range", {range(0, fad, 2), mode(0, 0x50), conn(0, 1, 2)}, {0, 4, 2, 0, 0}},
        {"file number 5 fails against the zero subheader",
         {resp{{0x4200, 0, 0x0005, 0}}, mode(0, 0x01), conn(0, 1, 3)},
         {0, 0, 0, 6, 0}},
        {"submode and coding conditions that are zero under their masks pass",
         {resp{{0x4207, 0xFF00, 0x0000, 0x0001}}, mode(0, 0x0C), conn(0, 2, 0xFF)},
         {0, 0, 6, 0, 0}},
        {"a failing filter that loops to itself ends after 24 tries",
         {resp{{0x4209, 0, 0, 0}}, mode(0, 0x02), conn(0, 1, 0)},
         {0, 0, 0, 0, 0}},
        {"a failing chain through every filter is dropped",
         {mode(0, 0x12), conn(0, 1, 1), mode(1, 0x12), conn(1, 2, 0)},
         {0, 0, 0, 0, 0}},
    };
    for (const chain_case &c : cases) {
        command(m, 0x0400); // reset filters, empty partitions
        command(m, 0x7000, 0, 0x00FF, 0xFFFF);
        for (const resp &s : c.setup) command(m, s.cr[0], s.cr[1], s.cr[2], s.cr[3]);
        clear_hirq(m);
        command(m, 0x7400, 0, 0x0000, 7); // E300K into filter 0
        cdb_tick(m);
        EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_CSCT) << c.name;
        command(m, 0x7500);
        EXPECT_EQ(m->cd.cd_fad, fad + 6) << c.name;
        for (int p = 0; p < 5; p++)
            EXPECT_EQ(m->cd.cd_part_count[p], c.parts[p]) << c.name << " partition " << p;
    }
}

TEST(cdblock_files, full_buffer_holds_the_drive) {
    disc_machine dm;
    ASSERT_TRUE(dm.disc.ok);
    saturn *m = dm.m;
    // E300K is 150 sectors: read it into partition 1, then again into partition 2,
    // which finds only 50 free slots.
    command(m, 0x7400, 0, 0x0100, 7);
    for (int i = 0; i < 40; i++) cdb_tick(m);
    EXPECT_EQ(m->cd.cd_part_count[1], 150);
    command(m, 0x7400, 0, 0x0200, 7);
    for (int i = 0; i < 40; i++) cdb_tick(m);
    EXPECT_EQ(m->cd.cd_part_count[2], 50);
    uint32_t held = m->cd.cd_fad;
    clear_hirq(m);
    cdb_tick(m);
    EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_BFUL);
    EXPECT_FALSE(reg(m, CD_REG_HIRQ) & HIRQ_CSCT);
    EXPECT_EQ(m->cd.cd_fad, held);
    EXPECT_TRUE(m->cd.cd_playing);
    EXPECT_EQ(command(m, 0x5000).cr[1], 0);
    // Freeing three slots lets exactly three more in.
    command(m, 0x6200, 0, 0x0100, 3);
    cdb_tick(m);
    EXPECT_EQ(m->cd.cd_fad, held + 3);
    EXPECT_EQ(m->cd.cd_part_count[2], 53);
    // Reset selector of one partition frees its slots.
    command(m, 0x4800, 0, 0x0100, 0);
    EXPECT_EQ(m->cd.cd_part_count[1], 0);
    EXPECT_EQ(command(m, 0x5000).cr[1], 147);
}

TEST(cdblock_files, bad_file_numbers_and_no_table) {
    disc_machine dm;
    ASSERT_TRUE(dm.disc.ok);
    saturn *m = dm.m;
    for (uint16_t q : {0, 1, 9, 500, 0xFFFF}) {
        clear_hirq(m);
        resp r = command(m, 0x7400, 0, 0x0000, q);
        EXPECT_EQ(r, (resp{{0x0100, 0x4101, 0x0100, 0x0096}})) << q;
        EXPECT_FALSE(m->cd.cd_playing) << q;
        EXPECT_EQ(reg(m, CD_REG_HIRQ), HIRQ_CMOK) << q;
    }
    // A read at an offset past the file's end has nothing to play.
    clear_hirq(m);
    command(m, 0x7400, 3, 0x0000, 5); // C2048 is one sector
    EXPECT_FALSE(m->cd.cd_playing);
    EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_PEND);
    // A zero-byte file too.
    clear_hirq(m);
    command(m, 0x7400, 0, 0x0000, 3);
    EXPECT_TRUE(reg(m, CD_REG_HIRQ) & HIRQ_PEND);
    // Without a table the file commands find nothing and the drive stays idle.
    machine bare;
    command(bare.m, 0x7000, 0, 0x00FF, 0xFFFF);
    EXPECT_EQ(bare->cd.cd_dir_count, 0);
    command(bare.m, 0x1000, 0x0100, 0x0000, 0x0100);
    EXPECT_FALSE(bare->cd.cd_playing);
    bare->cd.cd_playing = true; // even when forced, no disc: nothing moves
    cdb_tick(bare.m);
    EXPECT_EQ(bare->cd.cd_fad, 150u);
}

// ---- A game-like program reading the disc -------------------------------------------------

uint32_t fnv1a(const std::string &bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

TEST(cdblock_program, reads_every_file_through_the_data_port) {
    const mkit::program &p = mkit::build("cdread");
    ASSERT_FALSE(p.bin.empty());
    cd_disc disc({}, p.bin);
    ASSERT_TRUE(disc.ok);
    machine m;
    char err[256] = "";
    ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
    for (int f = 0; f < 600 && mkit::results(m.m, p, 1)[0] != 0x600D; f++) saturn_run_frame(m.m);
    std::vector<uint32_t> got = mkit::results(m.m, p, 8 + 4 * 10);
    ASSERT_EQ(got[0], 0x600Du) << "failed at step " << got[0];
    EXPECT_EQ(got[1], 7u + 2);
    EXPECT_EQ(got[2], 2u + 2);
    EXPECT_EQ(got[3], 7u + 2);
    // Root files in table order, then those of SUB.
    const char *order[] = {"0", "A0", "B1", "C2048", "D5000", "E300K", "SUB/F777", "SUB/G4097"};
    EXPECT_EQ(got[4], std::size(order));
    for (size_t k = 0; k < std::size(order); k++) {
        const iso_file *f = disc.file(order[k]);
        ASSERT_NE(f, nullptr) << order[k];
        std::string bytes = testkit::read_file(disc.s.root + "/" + order[k]);
        ASSERT_EQ(bytes.size(), f->size);
        const uint32_t *w = &got[8 + 4 * k];
        EXPECT_EQ(w[0], f->lba + 150) << order[k];
        EXPECT_EQ(w[1], f->size) << order[k];
        EXPECT_EQ(w[2], fnv1a(bytes)) << order[k];
        EXPECT_EQ(w[3], (f->size + 2047) / 2048 * 1024) << order[k];
    }
    // Nothing left behind: no sectors, no open transfer, the drive at rest.
    EXPECT_EQ(got[5], 0u);
    for (int part = 0; part < CD_PARTITIONS; part++)
        EXPECT_EQ(m->cd.cd_part_count[part], 0) << part;
    for (int slot = 0; slot < CD_SLOTS; slot++) EXPECT_EQ(m->cd.cd_slot_used[slot], 0) << slot;
    EXPECT_FALSE(m->cd.cd_xfer_active);
    EXPECT_EQ(m->cd.cd_xfer_part, -1);
    EXPECT_FALSE(m->cd.cd_playing);
    EXPECT_STREQ(m->cd.cd_dir, "");
    EXPECT_GT(m->cd.cd_cmd_count[CDC_GET_DELETE_SECTOR_DATA], 75u);
    EXPECT_EQ(m->cd.cd_cmd_count[CDC_READ_FILE], std::size(order));
}

// ---- CD audio ------------------------------------------------------------------------------

// Track 2 (audio) of the audio disc: 150 sectors after a 150-sector pregap; track 3:
// 75 sectors after a 150-sector pregap.
std::vector<disckit::audio_track> audio_layout() {
    return {{150, 150}, {75, 150}};
}

// The PCM of audio track index t as the disc layer reads it, as stereo frames.
std::vector<int16_t> track_pcm(disc *d, int t) {
    std::vector<int16_t> out;
    uint8_t raw[DISC_RAW_BYTES];
    for (int64_t s = 0; s < d->tracks[t].length; s++) {
        EXPECT_TRUE(disc_read_audio(d, t, s, raw));
        for (int i = 0; i < DISC_RAW_BYTES; i += 2)
            out.push_back(static_cast<int16_t>(le16(raw + i)));
    }
    return out;
}

struct audio_run {
    std::vector<int> per_frame; // sectors delivered in each frame
    std::vector<int16_t> pcm;   // samples taken from the ring, left and right
    int pend_frame = -1;        // frame in which PEND rose
};

// Steps the drive `frames` times, draining the ring after each step.
audio_run run_audio(saturn *m, int frames) {
    audio_run r;
    for (int f = 0; f < frames; f++) {
        uint32_t before = static_cast<uint32_t>(m->cd.cdda_write);
        cdb_tick(m);
        r.per_frame.push_back(static_cast<int>((static_cast<uint32_t>(m->cd.cdda_write) - before) /
                                               CDDA_SECTOR_FRAMES));
        int16_t l, rr;
        while (cdb_cdda_take(m, &l, &rr)) {
            r.pcm.push_back(l);
            r.pcm.push_back(rr);
        }
        if (r.pend_frame < 0 && (m->cd.cd_hirq & HIRQ_PEND)) r.pend_frame = f;
    }
    return r;
}

TEST(cdblock_audio, plays_a_track_at_75_sectors_per_second_with_repeats) {
    cd_disc disc(audio_layout());
    ASSERT_TRUE(disc.ok);
    std::vector<int16_t> track2 = track_pcm(disc.d.get(), 1);
    ASSERT_EQ(track2.size(), 150u * 588 * 2);
    struct audio_case {
        const char *name;
        bool pal;
        uint8_t mode;
        int plays; // times the track is heard; 0: for ever
    };
    const audio_case cases[] = {
        {"60 Hz, mode 0", false, 0x00, 1},    {"50 Hz, mode 0", true, 0x00, 1},
        {"60 Hz, mode 2", false, 0x02, 3},    {"50 Hz, mode 2", true, 0x02, 3},
        {"60 Hz, mode 0x0F", false, 0x0F, 0}, {"50 Hz, mode 0x0F", true, 0x0F, 0},
    };
    for (const audio_case &c : cases) {
        machine m;
        m->iso = &disc.t;
        m->pal = c.pal;
        const int fps = c.pal ? 50 : 60;
        clear_hirq(m.m);
        // From track 2 to track 2: the pregap before INDEX 01 is skipped.
        resp r = command(m.m, 0x1000, 0x0200, static_cast<uint16_t>(c.mode << 8), 0x0200);
        EXPECT_EQ(r.cr[0], 0x0300) << c.name;
        EXPECT_EQ(m->cd.cd_fad, disc.track_fad(2)) << c.name;
        EXPECT_EQ(m->cd.cd_end_fad, disc.track_fad(2) + 150) << c.name;
        const int seconds = 8; // 600 sectors: four times the track
        audio_run run = run_audio(m.m, seconds * fps);
        // The per-frame pattern while the track plays, and whole seconds of frames.
        const std::vector<int> pattern =
            c.pal ? std::vector<int>{1, 2} : std::vector<int>{1, 1, 1, 2};
        for (int f = 0; f < fps; f++)
            ASSERT_EQ(run.per_frame[f], pattern[f % pattern.size()]) << c.name << " frame " << f;
        size_t heard = c.plays ? c.plays * track2.size() : seconds * 44100u * 2;
        ASSERT_EQ(run.pcm.size(), heard) << c.name;
        for (int sec = 0; c.plays == 0 && sec < seconds; sec++) {
            int sectors = 0;
            for (int f = sec * fps; f < (sec + 1) * fps; f++) sectors += run.per_frame[f];
            EXPECT_EQ(sectors * 588, 44100) << c.name << " second " << sec;
        }
        for (size_t i = 0; i < run.pcm.size(); i++)
            ASSERT_EQ(run.pcm[i], track2[i % track2.size()]) << c.name << " sample " << i;
        if (c.plays) {
            // PEND rises once the last sector has gone; the drive rests at the end.
            EXPECT_EQ(run.pend_frame, (c.plays * 150 * fps + 74) / 75) << c.name;
            EXPECT_FALSE(m->cd.cd_playing) << c.name;
            EXPECT_EQ(command(m.m, 0x0000).cr[0], 0x0100) << c.name;
        } else {
            EXPECT_EQ(run.pend_frame, -1) << c.name;
            EXPECT_TRUE(m->cd.cd_playing) << c.name;
        }
        EXPECT_TRUE(m->cd.cd_track_audio) << c.name;
        EXPECT_EQ(m->cd.cd_track, 2) << c.name;
    }
}

TEST(cdblock_audio, the_frame_loop_paces_one_second_of_audio_per_emulated_second) {
    const mkit::program &p = mkit::build("cdread");
    ASSERT_FALSE(p.bin.empty());
    cd_disc disc(audio_layout(), p.bin);
    ASSERT_TRUE(disc.ok);
    for (bool pal : {false, true}) {
        machine m;
        char err[256] = "";
        ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
        mkit::wr32(m.m, p.symbol("cdread_idle"), 1); // the program only polls HIRQ
        m->pal = pal;
        command(m.m, 0x1000, 0x0200, 0x0F00, 0x0300); // tracks 2-3, for ever
        mkit::run_frames(m.m, pal ? 50 : 60);
        EXPECT_EQ(static_cast<uint32_t>(m->cd.cdda_write), 44100u) << (pal ? "50 Hz" : "60 Hz");
        mkit::run_frames(m.m, pal ? 100 : 120);
        EXPECT_EQ(static_cast<uint32_t>(m->cd.cdda_write), 3 * 44100u) << (pal ? "50 Hz" : "60 Hz");
        EXPECT_EQ(m->cd.cd_fad, disc.track_fad(2) + 225);
    }
}

TEST(cdblock_audio, end_track_0_seek_resume_and_ring_overflow) {
    cd_disc disc(audio_layout());
    ASSERT_TRUE(disc.ok);
    machine m;
    m->iso = &disc.t;
    // End track 0: to the end of the last track.
    command(m.m, 0x1000, 0x0200, 0x0000, 0x0000);
    EXPECT_EQ(m->cd.cd_end_fad, disc.leadout());
    // A track number above the count means the last track.
    command(m.m, 0x1000, 0x0900, 0x0000, 0x0900);
    EXPECT_EQ(m->cd.cd_fad, disc.track_fad(3));
    EXPECT_EQ(m->cd.cd_end_fad, disc.leadout());
    // By FAD and sector count.
    uint32_t start = disc.track_fad(2) + 10;
    command(m.m, static_cast<uint16_t>(0x1080 | start >> 16), static_cast<uint16_t>(start), 0x8080,
            100);
    EXPECT_EQ(m->cd.cd_fad, start);
    EXPECT_EQ(m->cd.cd_end_fad, start + 100);
    // 40 frames at 60 Hz: 50 sectors, 29400 frames into a ring of 16384 never drained.
    for (int f = 0; f < 40; f++) cdb_tick(m.m);
    EXPECT_EQ(m->cd.cdda_write, 50 * 588);
    EXPECT_EQ(m->cd.cdda_read, 50 * 588 - CDDA_RING_FRAMES);
    // The newest frame is the last frame of sector start + 49.
    uint8_t raw[DISC_RAW_BYTES];
    ASSERT_TRUE(disc_read_audio(disc.d.get(), 1, 10 + 49, raw));
    int32_t last = (m->cd.cdda_write - 1) % CDDA_RING_FRAMES;
    EXPECT_EQ(m->cd.cdda_ring[2 * last], static_cast<int16_t>(le16(raw + 2348)));
    EXPECT_EQ(m->cd.cdda_ring[2 * last + 1], static_cast<int16_t>(le16(raw + 2350)));
    // Seek keeping the FAD pauses; resume carries on from there.
    resp r = command(m.m, 0x11FF, 0xFFFF, 0, 0);
    EXPECT_EQ(r.cr[0], 0x0100);
    EXPECT_EQ(r.cr[3], static_cast<uint16_t>(start + 50));
    EXPECT_FALSE(m->cd.cd_playing);
    cdb_tick(m.m);
    EXPECT_EQ(m->cd.cd_fad, start + 50);
    clear_hirq(m.m);
    r = command(m.m, 0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(r.cr[0], 0x0300);
    EXPECT_TRUE(m->cd.cd_playing);
    EXPECT_EQ(m->cd.cd_end_fad, start + 100);
    cdb_tick(m.m);
    EXPECT_EQ(m->cd.cd_fad, start + 51);
    EXPECT_FALSE(reg(m.m, CD_REG_HIRQ) & HIRQ_PEND);
    // Resume at the end: nothing plays and no PEND.
    command(m.m, 0x1180 | (start + 100) >> 16, static_cast<uint16_t>(start + 100), 0, 0);
    r = command(m.m, 0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_EQ(r.cr[0], 0x0100);
    EXPECT_FALSE(m->cd.cd_playing);
    EXPECT_FALSE(reg(m.m, CD_REG_HIRQ) & HIRQ_PEND);
    // Seek to a track goes to FAD 150.
    command(m.m, 0x1100, 0x0200, 0, 0);
    EXPECT_EQ(m->cd.cd_fad, 150u);
}

TEST(cdblock_audio, data_play_running_into_an_audio_track) {
    cd_disc disc(audio_layout());
    ASSERT_TRUE(disc.ok);
    machine m;
    m->iso = &disc.t;
    command(m.m, 0x0400);
    // Data play over the end of the data track: its last sectors, then the pregap
    // of track 2, land in partition 0 as zeros, six per frame.
    uint32_t from = disc.track_fad(2) - 150 - 3;
    command(m.m, 0x3000, 0, 0x0000, 0);
    command(m.m, static_cast<uint16_t>(0x1080 | from >> 16), static_cast<uint16_t>(from), 0x8080,
            160);
    cdb_tick(m.m);
    EXPECT_EQ(m->cd.cd_part_count[0], 6);
    EXPECT_EQ(m->cd.cdda_write, 0);
    std::vector<uint8_t> zero(2048, 0);
    for (int i = 3; i < 6; i++)
        EXPECT_EQ(memcmp(m->cd.cd_sectors[m->cd.cd_part_list[0][i]], zero.data(), 2048), 0) << i;
    // The track is looked up once per frame: the frame that crosses into the audio
    // track still delivers six data sectors; the next frame plays audio.
    for (int f = 0; f < 30 && !m->cd.cd_track_audio; f++) cdb_tick(m.m);
    EXPECT_TRUE(m->cd.cd_track_audio);
    EXPECT_EQ(m->cd.cd_part_count[0], 156); // 153 rounded up to whole frames of 6
    EXPECT_EQ(m->cd.cdda_write, 588);
    EXPECT_EQ(m->cd.cd_fad, from + 156 + 1);
    cdb_tick(m.m);
    EXPECT_EQ(m->cd.cdda_write, 2 * 588);
}

// ---- Bad input -------------------------------------------------------------------------------

// Random words to every register and random commands for thousands of frames: the
// model stays inside its buffers (the sanitizers watch), its bookkeeping stays
// consistent, and the data port gives 0 outside a transfer.
TEST(cdblock_robustness, random_register_traffic_on_a_disc_and_without) {
    cd_disc disc(audio_layout());
    ASSERT_TRUE(disc.ok);
    uint32_t level = log_level_now();
    log_set_level(LOG_ERROR); // the commands' warnings would flood the output
    const uint8_t codes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x10, 0x11, 0x30, 0x31, 0x32, 0x40,
                             0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x50, 0x51, 0x52, 0x53,
                             0x54, 0x60, 0x61, 0x62, 0x63, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75};
    for (bool with_disc : {true, false}) {
        for (bool pal : {false, true}) {
            machine m;
            m->iso = with_disc ? &disc.t : nullptr;
            m->pal = pal;
            std::mt19937 rng(with_disc * 2 + pal + 1);
            auto word = [&] {
                // Mostly small or all-ones values, which mean something to the commands.
                switch (rng() % 4) {
                case 0: return static_cast<uint16_t>(rng() % 32);
                case 1: return static_cast<uint16_t>(0xFFFF);
                case 2: return static_cast<uint16_t>(rng() % 0x100 << 8 | rng() % 32);
                default: return static_cast<uint16_t>(rng());
                }
            };
            for (int frame = 0; frame < 3000; frame++) {
                for (int k = 0; k < 12; k++) {
                    uint32_t pick = rng() % 10;
                    if (pick < 4) {
                        uint16_t c1 = static_cast<uint16_t>(
                            (rng() % 2 ? codes[rng() % std::size(codes)] : rng() % 256) << 8 |
                            (rng() % 2 ? rng() % 256 : rng() % 4));
                        command(m.m, c1, word(), word(), word());
                    } else if (pick < 7) {
                        for (int i = 0, n = static_cast<int>(rng() % 3000); i < n; i++) {
                            bool inside =
                                m->cd.cd_xfer_active && m->cd.cd_xfer_pos + 1 < m->cd.cd_xfer_size;
                            uint16_t v = reg(m.m, CD_REG_DATA);
                            if (!inside) {
                                ASSERT_EQ(v, 0);
                            }
                        }
                    } else {
                        uint32_t off = rng() % 3 ? 0x90000 + (rng() % 16) * 4 : rng() % 0x100000;
                        int size = 1 << (rng() % 3);
                        uint32_t a = CD_BASE + (off & ~uint32_t(size - 1));
                        if (rng() % 2)
                            bus_write(&m->master, a, rng(), size);
                        else
                            bus_read(&m->master, a, size);
                    }
                }
                cdb_tick(m.m);
                int16_t l, r;
                for (int i = 0; i < 800 && cdb_cdda_take(m.m, &l, &r); i++) {
                }
                const cdb_state &cd = m->cd;
                ASSERT_LE(cd.cd_xfer_size, sizeof cd.cd_xfer_buf);
                ASSERT_LE(cd.cd_xfer_pos, cd.cd_xfer_size);
                int stored = 0, used = 0;
                for (int p = 0; p < CD_PARTITIONS; p++) {
                    ASSERT_GE(cd.cd_part_count[p], 0);
                    stored += cd.cd_part_count[p];
                    for (int i = 0; i < cd.cd_part_count[p]; i++)
                        ASSERT_TRUE(cd.cd_slot_used[cd.cd_part_list[p][i]]);
                }
                for (uint8_t u : cd.cd_slot_used) used += u;
                ASSERT_EQ(stored, used);
                ASSERT_LE(static_cast<uint32_t>(cd.cdda_write - cd.cdda_read),
                          uint32_t(CDDA_RING_FRAMES));
                ASSERT_LE(cd.cd_dir_count, CD_DIR_MAX);
            }
            if (with_disc) {
                EXPECT_GT(m->cd.cd_cmd_count[CDC_READ_FILE], 0u);
            }
        }
    }
    log_set_level(level);
}

TEST(cdblock_robustness, sectors_that_fail_to_read_arrive_as_zeros) {
    cd_disc disc;
    ASSERT_TRUE(disc.ok);
    machine m;
    m->iso = &disc.t;
    command(m.m, 0x0400);
    command(m.m, 0x7000, 0, 0x00FF, 0xFFFF);
    // Cut the data track's file short before E300K's sectors.
    const iso_file *f = disc.file("/E300K");
    ASSERT_NE(f, nullptr);
    std::string bin = disc.d->tracks[0].path;
    ASSERT_EQ(truncate(bin.c_str(), static_cast<off_t>(f->lba) * 2352), 0);
    command(m.m, 0x7400, 0, 0x0000, 7);
    cdb_tick(m.m);
    ASSERT_EQ(m->cd.cd_part_count[0], 6);
    EXPECT_EQ(m->cd.cd_read_failures, 6u);
    command(m.m, 0x6100, 0, 0x0000, 0xFFFF);
    std::vector<uint8_t> got = fetch(m.m, 6 * 2048);
    EXPECT_EQ(got, std::vector<uint8_t>(6 * 2048, 0));
}

// The same from an SH-2 program, with full frames: the machine keeps running.
TEST(cdblock_robustness, hostile_program_on_a_disc_and_without) {
    const mkit::program &p = mkit::build("cdnoise");
    ASSERT_FALSE(p.bin.empty());
    uint32_t level = log_level_now();
    log_set_level(LOG_ERROR);
    for (bool with_disc : {true, false}) {
        cd_disc disc(audio_layout(), p.bin);
        ASSERT_TRUE(disc.ok);
        machine m;
        char err[256] = "";
        ASSERT_TRUE(saturn_boot(m.m, &disc.t, err, sizeof err)) << err;
        if (!with_disc) m->iso = nullptr;
        uint32_t before = 0;
        for (int chunk = 0; chunk < 4; chunk++) {
            mkit::run_frames(m.m, 50);
            uint32_t rounds = mkit::results(m.m, p, 1)[0];
            EXPECT_GT(rounds, before) << "the program keeps running";
            before = rounds;
            int stored = 0, used = 0;
            for (int part = 0; part < CD_PARTITIONS; part++) stored += m->cd.cd_part_count[part];
            for (uint8_t u : m->cd.cd_slot_used) used += u;
            EXPECT_EQ(stored, used);
            EXPECT_LE(m->cd.cd_xfer_pos, m->cd.cd_xfer_size);
        }
        uint32_t codes = 0;
        for (uint32_t c : m->cd.cd_cmd_count) codes += c != 0;
        EXPECT_GT(codes, 100u);
    }
    log_set_level(level);
}

} // namespace
