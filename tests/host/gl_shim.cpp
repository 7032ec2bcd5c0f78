// Preloaded into the show by the end-to-end tests (LD_PRELOAD), in front of the windowing
// and OpenGL libraries:
// - the window's frame-rate limit and vertical-sync requests are written, one line each, to
//   the file named by PLANETSHOW_SHIM_LOG, then passed on (the software renderer here has no
//   vertical sync, and its frames are too slow to show a limit of 120 a second);
// - with PLANETSHOW_SHIM_INCOMPLETE=1 every framebuffer reports itself incomplete, as a
//   driver that cannot make a render target would.

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using CheckFramebufferStatus = GLenum (*)(GLenum);
using SetFramerateLimit = void (*)(void*, unsigned int);
using SetVerticalSyncEnabled = void (*)(void*, bool);

void logLine(const char* what, long value, const char* caller = "")
{
    const char* path = std::getenv("PLANETSHOW_SHIM_LOG");
    if (path == nullptr) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %ld%s\n", what, value, caller);
        std::fclose(file);
    }
}

// Who made a call: the windowing library sets its own defaults when it creates a window.
const char* callerOf(void* returnAddress)
{
    Dl_info info;
    if (dladdr(returnAddress, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "libsfml"))
        return " (library)";
    return " (program)";
}

}  // namespace

// sf::Window::setFramerateLimit(unsigned int) and sf::Window::setVerticalSyncEnabled(bool):
// member functions that are not virtual, so the window comes first, as an argument.
void windowSetFramerateLimit(void* window, unsigned int limit) __asm__("_ZN2sf6Window17setFramerateLimitEj");
void windowSetVerticalSyncEnabled(void* window, bool enabled) __asm__("_ZN2sf6Window22setVerticalSyncEnabledEb");

__attribute__((visibility("default"))) void windowSetFramerateLimit(void* window, unsigned int limit)
{
    logLine("setFramerateLimit", static_cast<long>(limit), callerOf(__builtin_return_address(0)));
    const auto real = reinterpret_cast<SetFramerateLimit>(dlsym(RTLD_NEXT, "_ZN2sf6Window17setFramerateLimitEj"));
    if (real != nullptr) real(window, limit);
}

__attribute__((visibility("default"))) void windowSetVerticalSyncEnabled(void* window, bool enabled)
{
    logLine("setVerticalSyncEnabled", enabled ? 1 : 0, callerOf(__builtin_return_address(0)));
    const auto real =
        reinterpret_cast<SetVerticalSyncEnabled>(dlsym(RTLD_NEXT, "_ZN2sf6Window22setVerticalSyncEnabledEb"));
    if (real != nullptr) real(window, enabled);
}

extern "C" __attribute__((visibility("default"))) GLenum glCheckFramebufferStatusEXT(GLenum target)
{
    const auto real = reinterpret_cast<CheckFramebufferStatus>(dlsym(RTLD_NEXT, "glCheckFramebufferStatusEXT"));
    const GLenum status = real != nullptr ? real(target) : 0;
    const char* incomplete = std::getenv("PLANETSHOW_SHIM_INCOMPLETE");
    if (incomplete != nullptr && std::strcmp(incomplete, "1") == 0) {
        logLine("glCheckFramebufferStatusEXT reported incomplete", static_cast<long>(status));
        return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT;
    }
    return status;
}
