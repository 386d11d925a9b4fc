// A gamepad mapping file of any content, read the way the play window reads the
// one in the data folder, and the mappings it added looked up.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/paths.h"
#include "frontend/input.h"
#include "fuzz_file.h"

static std::string g_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    static char dir[64];
    snprintf(dir, sizeof dir, "/tmp/vell-fuzz-pads-%d", (int)getpid());
    std::string mk = std::string("mkdir -p ") + dir;
    if (system(mk.c_str()) != 0 || !paths_init(false, dir)) return 1;
    g_file = std::string(dir) + "/gamecontrollerdb.txt";
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    return SDL_Init(SDL_INIT_GAMECONTROLLER) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_file_write(g_file.c_str(), data, size)) return 0;
    input_load_mappings();
    for (int i = 0; i < SDL_GameControllerNumMappings(); i += 97)
        SDL_free(SDL_GameControllerMappingForIndex(i));
    // Mappings pile up in SDL across inputs; start afresh now and then.
    static unsigned runs;
    if (++runs % 256 == 0) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    return 0;
}
