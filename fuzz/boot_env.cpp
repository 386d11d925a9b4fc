// boot's developer-variable parsers on arbitrary text, and the whole record read
// from an environment made of the input: its lines are the values of the variables
// in the order the reader asks for them (a line starting with byte 1 is unset).
#include "app/boot_env.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "video/vdp2.h"

namespace {

std::vector<std::string> g_lines;
size_t g_asked;

const char *lookup(const char *) {
    if (g_asked >= g_lines.size()) return nullptr;
    const std::string &v = g_lines[g_asked++];
    return !v.empty() && v[0] == '\1' ? nullptr : v.c_str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
    boot_parse_input(text.c_str());
    boot_parse_pokes(text.c_str());
    uint32_t pcs[BOOT_WATCH_MAX];
    boot_parse_watch_list(text.c_str(), pcs);
    unsigned long frame;
    const char *path;
    boot_parse_state_save(text.c_str(), &frame, &path);
    boot_parse_count(text.c_str());

    g_lines.clear();
    g_asked = 0;
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        g_lines.emplace_back(text.c_str() + at, end - at);
        at = end + 1;
    }
    boot_env e;
    boot_env_read(&e, lookup);
    if (e.wide_set && (e.wide < 0 || e.wide > VDP2_MARGIN_MAX)) __builtin_trap();
    if (e.watches.pc_count < 0 || e.watches.pc_count > BOOT_WATCH_MAX) __builtin_trap();
    return 0;
}
