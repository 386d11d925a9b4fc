// boot's developer-variable parsers on arbitrary text.
#include "app/boot_env.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size); // NUL-terminated copy
    boot_parse_input(text.c_str());
    boot_parse_pokes(text.c_str());
    uint32_t pcs[BOOT_WATCH_MAX];
    boot_parse_watch_list(text.c_str(), pcs);
    unsigned long frame;
    const char *path;
    boot_parse_state_save(text.c_str(), &frame, &path);
    return 0;
}
