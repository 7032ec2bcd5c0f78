#include "render_passes.h"

// Not yet written: lands with the render passes.
bool inFeedbackClearWindow(double) { return false; }
bool inLogotypeWindow(double) { return false; }
void beginOffscreenStage(GpuResources&, int) {}
void drawOffscreenStage(GpuResources&, const ShowTracks&, double, int, int) {}
void drawPostPass(GpuResources&, const ShowTracks&, double, GLuint, int, int) {}
