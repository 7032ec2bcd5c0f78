/*
 * Maps frames of a fixed-rate render to rows and back, and saves, restores and advances what one
 * frame leaves to the next. That state has two halves: the current feedback image, copied between
 * GPU and memory, and the caption state, which can be stepped without drawing. A checkpoint taken
 * after one frame is put back before the next is drawn. The functions that touch images need the
 * OpenGL context of those resources current on the calling thread.
 */
#include "history/checkpoint.h"

#include <cmath>

#include "gl.h"
#include "render_passes.h"

ReleaseRate releaseRateOf(double fps, const ShowTime& time)
{
    return ReleaseRate{fps, rowsPerSecondOf(time.tempo)};
}

double releaseRow(const ReleaseRate& rate, int64_t frame)
{
    return static_cast<double>(frame) * rate.rowsPerSecond / rate.fps;
}

// At 60 fps and 20 rows a second, row 10.1 estimates floor(30.3) = 30; frame 30 lies at row 10 and
// frame 31 at 10.33, so neither loop moves it.
int64_t releaseFrameAtOrBefore(const ReleaseRate& rate, double row)
{
    // Negated so that a NaN row also returns -1 instead of reaching the integer cast.
    if (!(row >= 0.0)) return -1;
    // The estimate can be one off through rounding: the row formula itself settles it.
    auto frame = static_cast<int64_t>(std::floor(row * rate.fps / rate.rowsPerSecond));
    while (frame > 0 && releaseRow(rate, frame) > row) --frame;
    while (releaseRow(rate, frame + 1) <= row) ++frame;
    return frame;
}

int64_t releaseFrameAtOrAfter(const ReleaseRate& rate, double row)
{
    const int64_t before = releaseFrameAtOrBefore(rate, row);
    if (before >= 0 && releaseRow(rate, before) == row) return before;
    // Row 10.1 in the same render gives 31. A negative row has before = -1 and so gives frame 0.
    return before + 1;
}

std::vector<int64_t> historyStarts(const ReleaseRate& rate, const SceneRows& scenes)
{
    std::vector<int64_t> starts = {0};
    for (const RowWindow& window : scenes.clears) {
        const int64_t last = releaseFrameAtOrBefore(rate, window.last);
        // A window narrower than the frame step can fall between two frames: rows 10.1 to 10.2
        // give frame 30 at row 10, outside the window, so no start. The comparison with the last
        // start drops -1 and repeats of frame 0, and keeps the list strictly increasing.
        if (last > starts.back() && inRowWindow(window, releaseRow(rate, last))) starts.push_back(last);
    }
    return starts;
}

size_t checkpointBytes(int height)
{
    return static_cast<size_t>(height) * static_cast<size_t>(height) * 4;
}

HistoryCheckpoint takeImageCheckpoint(const GpuResources& gpu, int64_t frame, const CaptionState& captions)
{
    const FeedbackTarget& feedback = gpu.feedbackTarget;
    const RenderTarget& latest = feedback.images[feedback.current];
    HistoryCheckpoint checkpoint;
    checkpoint.frame = frame;
    checkpoint.side = latest.height;
    // Sized from the height alone, which relies on the feedback image being square: glReadPixels
    // writes width x height x 4 bytes.
    checkpoint.latestImage.resize(checkpointBytes(latest.height));
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, latest.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, latest.width, latest.height, GL_RGBA, GL_UNSIGNED_BYTE, checkpoint.latestImage.data());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    checkpoint.captions = captions;
    return checkpoint;
}

HistoryCheckpoint takeCheckpoint(const ShowResources& show, int64_t frame)
{
    return takeImageCheckpoint(*show.gpu, frame, captionState(*show.captions));
}

HistoryCheckpoint startCheckpoint(int64_t frame, int side, const CaptionState& captions)
{
    HistoryCheckpoint checkpoint;
    checkpoint.frame = frame;
    checkpoint.side = side;
    checkpoint.captions = captions;
    return checkpoint;
}

void stepCaptionsTo(Captions& captions, const Track* textindex, const ReleaseRate& rate, int64_t from, int64_t to,
                    int width, int height)
{
    // Frame `to` is not stepped itself, so the captions end in the state it is drawn with; nothing
    // happens when `from` is not below `to`.
    for (int64_t frame = from; frame < to; ++frame)
        stepCaptions(captions, textindex, releaseRow(rate, frame), width, height);
}

bool restoreImage(GpuResources& gpu, const HistoryCheckpoint& checkpoint)
{
    FeedbackTarget& feedback = gpu.feedbackTarget;
    const RenderTarget& latest = feedback.images[0];
    if (latest.height != checkpoint.side) return false;
    if (checkpoint.latestImage.empty()) {
        clearFeedbackImage(gpu);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        feedback.current = 0;
        return true;
    }
    if (checkpoint.latestImage.size() != checkpointBytes(checkpoint.side)) return false;
    feedback.current = 0;
    glBindTexture(GL_TEXTURE_2D, latest.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, checkpoint.side, checkpoint.side, GL_RGBA, GL_UNSIGNED_BYTE,
                    checkpoint.latestImage.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
}

bool restoreCheckpoint(ShowResources& show, const HistoryCheckpoint& checkpoint)
{
    // The image goes first because it can be refused; the captions are then still untouched.
    if (!restoreImage(*show.gpu, checkpoint)) return false;
    restoreCaptionState(*show.captions, checkpoint.captions);
    return true;
}

void resetHistory(ShowResources& show, int width, int height)
{
    clearFeedbackImage(*show.gpu);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    show.gpu->feedbackTarget.current = 0;
    // The captions start fresh, with the texts the show tells.
    CaptionTable table = std::move(show.captions->table);
    // This assignment destroys the old Captions, so the table has to be moved out before it.
    show.captions = std::make_unique<Captions>();
    initCaptions(*show.captions, width, height, std::move(table));
}

void drawHistoryImage(GpuResources& gpu, const ShowTracks& tracks, const SceneRows& scenes, double row, int height)
{
    beginOffscreenStage(gpu, height);
    drawHistoryPasses(gpu, tracks, frameSceneAt(scenes, row), row, height);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void drawHistoryFrame(ShowResources& show, double row, int width, int height)
{
    drawHistoryImage(*show.gpu, show.tracks, show.settings.time.scenes, row, height);
    // Moves the captions past this row, so a checkpoint taken now belongs to the following frame.
    stepCaptions(*show.captions, show.tracks.textindex, row, width, height);
}
