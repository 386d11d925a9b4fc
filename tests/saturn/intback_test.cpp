// INTBACK read by an SH-2 program exactly as a game reads it (status, then the
// peripheral report through the continuation toggle), for every port layout and
// number of players. The expected report is built here from the report format.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "machine_kit.h"

namespace {

struct intback_case {
    int layout;
    int players;
    uint32_t config; // 1 status, 2 peripherals
};

std::string case_name(const testing::TestParamInfo<intback_case> &i) {
    return std::string(smpc_layout_name(i.param.layout)) + "_" + std::to_string(i.param.players) +
           (i.param.config & 1 ? "_status" : "_pads_only");
}

// The peripheral report for the machine's ports: per port, a direct pad
// (F1 02 hi lo), a six-port multitap (16, then 02 hi lo or FF per port) or nothing (F0).
std::vector<uint8_t> expected_report(const saturn *m) {
    std::vector<uint8_t> r;
    for (int port = 0; port < 2; port++) {
        const uint16_t *pads = m->smpc.pads + 6 * port;
        switch (m->smpc.port_mode[port]) {
        case PORT_DIRECT:
            r.insert(r.end(), {0xF1, 0x02, uint8_t(pads[0] >> 8), uint8_t(pads[0])});
            break;
        case PORT_MULTITAP:
            r.push_back(0x16);
            for (int j = 0; j < 6; j++) {
                if (j < m->smpc.tap_count[port])
                    r.insert(r.end(), {0x02, uint8_t(pads[j] >> 8), uint8_t(pads[j])});
                else
                    r.push_back(0xFF);
            }
            break;
        default: r.push_back(0xF0); break;
        }
    }
    return r;
}

class saturn_intback : public testing::TestWithParam<intback_case> {};

TEST_P(saturn_intback, delivers_the_report_through_the_continuation_protocol) {
    const intback_case &c = GetParam();
    const mkit::program &p = mkit::build("intback");
    ASSERT_FALSE(p.bin.empty());
    mkit::machine m;
    int map[SMPC_PADS];
    int got = smpc_layout(m.m, c.players, c.layout, map);
    // Every player that got a slot presses a different set of buttons.
    for (int i = 0; i < got; i++)
        m->smpc.pads[map[i]] = static_cast<uint16_t>((~(PAD_A << (i % 8)) & ~(i << 4)) | 7);
    mkit::start(m.m, p);
    mkit::wr32(m.m, p.symbol("intback_config"), c.config);
    saturn_run_frame(m.m);
    ASSERT_TRUE(m->master.sleeping);
    std::vector<uint32_t> res = mkit::results(m.m, p, 24 + 32 * 3);

    std::vector<uint8_t> report = expected_report(m.m);
    const size_t batches = (report.size() + 31) / 32;
    if (c.config & 1) {
        EXPECT_EQ(res[0], 0x60u);
        EXPECT_EQ(res[1], 0x80u);
        EXPECT_EQ(res[10], 4u) << "area code without an edition";
        EXPECT_EQ(res[11], 0x3Eu);
        EXPECT_EQ(res[17], 0x10u);
    } else {
        EXPECT_EQ(res[0], batches > 1 ? 0xE0u : 0xC0u);
    }
    ASSERT_EQ(res[20], batches);
    for (size_t b = 0; b < batches; b++) {
        uint32_t sr = (b == 0 ? 0xC0u : 0x80u) | (b + 1 < batches ? 0x20u : 0u);
        EXPECT_EQ(res[21 + b], sr) << "batch " << b;
        for (size_t i = 0; i < 32; i++) {
            size_t k = 32 * b + i;
            uint32_t want = k < report.size() ? report[k] : 0;
            EXPECT_EQ(res[24 + k], want) << "report byte " << k;
        }
    }
}

std::vector<intback_case> cases() {
    std::vector<intback_case> v;
    for (int layout : {LAYOUT_DIRECT, LAYOUT_MULTITAP1, LAYOUT_MULTITAP2, LAYOUT_TWO_MULTITAPS})
        for (int n = 1; n <= 12; n++) v.push_back({layout, n, 3});
    v.push_back({LAYOUT_DIRECT, 1, 2});
    v.push_back({LAYOUT_TWO_MULTITAPS, 12, 2});
    v.push_back({LAYOUT_MULTITAP2, 4, 2});
    return v;
}

INSTANTIATE_TEST_SUITE_P(vell, saturn_intback, testing::ValuesIn(cases()), [](const auto &i) {
    std::string n = case_name(i);
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

TEST(saturn_intback_protocol, two_multitaps_with_twelve_pads_take_two_batches) {
    mkit::machine m;
    int map[SMPC_PADS];
    smpc_layout(m.m, 12, LAYOUT_TWO_MULTITAPS, map);
    EXPECT_EQ(expected_report(m.m).size(), 38u);
}

TEST(saturn_intback_protocol, pressing_a_clears_bit_10) {
    mkit::machine m;
    m->smpc.pads[0] &= static_cast<uint16_t>(~PAD_A);
    EXPECT_EQ(m->smpc.pads[0], 0xFBFF);
    bus_write(&m->master, 0x20100001, 0x00, 1);
    bus_write(&m->master, 0x20100003, 0x08, 1);
    bus_write(&m->master, 0x2010001F, 0x10, 1);
    EXPECT_EQ(m->smpc.oreg[0], 0xF1);
    EXPECT_EQ(m->smpc.oreg[2], 0xFB);
    EXPECT_EQ(m->smpc.oreg[3], 0xFF);
    EXPECT_EQ(m->smpc.oreg[4], 0xF0);
    EXPECT_EQ(m->smpc.smpc_sr, 0xC0);
}

} // namespace
