#include "gpu_resources.h"

// Not yet written: lands with the render passes.
const char* const pictureFiles[pictureCount] = {
    "gfx/pfizer.png",     "gfx/pirna.png",  "gfx/velda.png",  "gfx/tovri.png",  "gfx/luckystrike.png",
    "gfx/mesko.png",      "gfx/luckytext.png", "gfx/martini.png", "gfx/nopee.png", "gfx/credut.png",
    "gfx/title.png",      "gfx/korvidal-tovri.png", "gfx/credut2.png",
};

void createPrograms(GpuResources&) {}
bool createRenderTargets(GpuResources&, int, int) { return true; }
void loadPictures(GpuResources&) {}
