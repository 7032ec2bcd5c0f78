// A small OpenGL program for checking the sanitizer run's leak check itself. It makes GPU
// resources without a window and lets them go, so that the windowing library makes its own
// hidden context and destroys it (the way that once unloaded the OpenGL driver before the
// check), then does what its argument names:
//
//   leak_check_probe none|module|ours|sfml|x|sdl|fontconfig [MODULE]
//
// `none` nothing more; `module` loads and unloads MODULE, which keeps a block in its own
// globals as a driver does; the others leak one block of the program's own, by itself or
// through a library. Every leak must be reported, and `none` and `module` must pass, wherever
// the loader maps the libraries.

#include <SDL.h>
#include <dlfcn.h>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>

#include <SFML/Graphics/Texture.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// Holds each leaked block for a moment, so that the compiler cannot drop the allocation.
void* volatile lastBlock = nullptr;

void forget(void* block)
{
    lastBlock = block;
    lastBlock = nullptr;
}

// GPU resources without a window: the windowing library's hidden context is made for the
// texture and destroyed with it.
void useGpuWithoutWindow()
{
    sf::Texture texture;
    if (!texture.create(16, 16)) {
        std::fprintf(stderr, "leak_check_probe: no texture\n");
    }
}

void leakOurBlock()
{
    char* block = new char[96];
    std::memset(block, 7, 96);
    forget(block);
}

// Loads a module and unloads it again, as the OpenGL library does with its driver.
void loadAndUnload(const char* module)
{
    void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "leak_check_probe: %s\n", dlerror());
        std::exit(1);
    }
    dlclose(handle);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::map<std::string, std::function<void()>> leaks = {
        {"none", [] {}},
        {"module", [&] { loadAndUnload(argc == 3 ? argv[2] : ""); }},
        {"ours", leakOurBlock},
        {"sfml", [] { forget(new sf::Texture()); }},
        {"x", [] { forget(XOpenDisplay(nullptr)); }},
        {"sdl", [] { forget(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_RGBA32)); }},
        {"fontconfig", [] { forget(FcPatternCreate()); }},
    };
    const auto leak = argc >= 2 ? leaks.find(argv[1]) : leaks.end();
    if (leak == leaks.end()) {
        std::fprintf(stderr, "usage: leak_check_probe none|module|ours|sfml|x|sdl|fontconfig [MODULE]\n");
        return 2;
    }
    useGpuWithoutWindow();
    leak->second();
    return 0;
}
