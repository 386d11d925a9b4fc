// Any bytes a folder picker may print: read as the chosen folder, which must then
// be one NUL-free path below the path size, equal to the output less its line ends.
#include "launcher/folder.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char path[FS_PATH_MAX];
    memset(path, 0x5A, sizeof path);
    const char *text = reinterpret_cast<const char *>(data);
    if (!folder_parse_output(text, size, path)) return 0;
    size_t n = strnlen(path, sizeof path);
    if (n == 0 || n >= sizeof path) abort();
    if (n > size || memcmp(path, text, n) != 0) abort();
    for (size_t i = n; i < size; i++)
        if (text[i] != '\n' && text[i] != '\r') abort();
    return 0;
}
