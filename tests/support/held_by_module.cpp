// Loaded and unloaded by leak_check_probe: at load it allocates a block that only its own
// globals point to, as the OpenGL driver does for itself.
#include <cstdlib>
#include <cstring>

namespace {

struct Held {
    Held()
    {
        block = std::malloc(128);
        std::memset(block, 1, 128);
    }
    void* block;
};

Held held;

}  // namespace
