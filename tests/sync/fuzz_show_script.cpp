// Fuzz target for the show-script reader that tracktool and the studio share (the studio
// reads every saved, possibly half-written, script). Whatever text comes in, the reader
// returns; whatever it accepts, written back as tracktool dump writes it and read again,
// gives the same keys, bit for bit. The studio's notes (markers, steps) are read from any
// text too: markers with a name and a line, steps finite and above 0. The captions and
// pictures it accepts are within their bounds, written as sections they read back the same,
// and a caption set into an accepted script leaves it readable with the others as they were;
// its scenes and tempo are a show's, and written as sections they read back the same.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caption_edit.h"
#include "show_script.h"
#include "show_settings.h"

namespace {

bool sameKeys(const std::vector<TrackKey>& a, const std::vector<TrackKey>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].row != b[i].row || a[i].interpolation != b[i].interpolation ||
            std::memcmp(&a[i].value, &b[i].value, sizeof(float)) != 0)
            return false;
    return true;
}

bool sameCaptions(const std::vector<StoryCaption>& a, const std::vector<StoryCaption>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].index != b[i].index || a[i].text != b[i].text || a[i].place != b[i].place) return false;
    return true;
}

void checkStory(const std::string& text, const ShowStory& story)
{
    for (const StoryCaption& caption : story.captions)
        if (caption.index < 1 || caption.index > captionIndexLimit || captionTextProblem(caption.text) != nullptr ||
            storyCaption(story, caption.index) != &caption)
            std::abort();
    if (story.pictures.size() > static_cast<size_t>(maxPictures)) std::abort();
    for (const StoryPicture& picture : story.pictures)
        if (pictureFileProblem(picture.file) != nullptr) std::abort();
    std::vector<ScriptTrack> none;
    ScriptError error;
    ShowSettings again;
    const std::string written = captionsSectionText(story.captions) + picturesSectionText(story.pictures);
    if (!parseShowScript(written, "sync", none, error, &again) || !sameCaptions(again.story.captions, story.captions) ||
        again.story.pictures.size() != story.pictures.size())
        std::abort();
    for (size_t i = 0; i < story.pictures.size(); ++i)
        if (again.story.pictures[i].file != story.pictures[i].file ||
            again.story.pictures[i].smooth != story.pictures[i].smooth)
            std::abort();
    if (!story.ownCaptions) return;
    // A caption set over the first one (or as caption 1): the others stay, the script reads.
    StoryCaption set{story.captions.empty() ? 1 : story.captions.front().index, "set\nby the fuzzer",
                     CaptionPlace::centre};
    std::string edited = text;
    std::string why;
    if (!setScriptCaption(edited, set, why)) std::abort();
    ShowSettings after;
    if (!parseShowScript(edited, "sync", none, error, &after)) std::abort();
    std::vector<StoryCaption> expected = story.captions;
    bool replaced = false;
    for (StoryCaption& caption : expected)
        if (caption.index == set.index) {
            caption = set;
            replaced = true;
        }
    if (!replaced) expected.push_back(set);
    std::vector<StoryCaption> got = after.story.captions;
    auto byIndex = [](const StoryCaption& a, const StoryCaption& b) { return a.index < b.index; };
    std::sort(expected.begin(), expected.end(), byIndex);
    std::sort(got.begin(), got.end(), byIndex);
    if (!sameCaptions(got, expected)) std::abort();
}

// A list of tracks the time's round trip reads into and nobody looks at.
std::vector<ScriptTrack>& unreadTracks()
{
    static std::vector<ScriptTrack> tracks;
    return tracks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ScriptNotes notes = readScriptNotes(text);
    for (const ScriptMarker& marker : notes.markers)
        if (marker.name.empty() || marker.line < 1) std::abort();
    for (const auto& [track, step] : notes.trackSteps)
        if (track.empty() || !(step > 0.0f) || step == INFINITY) std::abort();
    std::vector<ScriptTrack> tracks;
    ScriptError error;
    ShowSettings settings;
    if (!parseShowScript(text, "sync", tracks, error, &settings)) {
        if (error.line < 1 || error.message.empty()) std::abort();
        return 0;
    }
    checkStory(text, settings.story);
    // The scenes and the tempo of a script that reads are a show's, and read back as written.
    const ShowTime& time = settings.time;
    if (!sceneRowsProblem(time.scenes).empty() || tempoProblem(time.tempo) != nullptr) std::abort();
    ShowSettings timeAgain;
    if (!parseShowScript(scenesSection(time.scenes) + tempoSection(time.tempo), "sync", unreadTracks(), error,
                         &timeAgain) ||
        !(timeAgain.time.scenes == time.scenes) || !(timeAgain.time.tempo == time.tempo))
        std::abort();
    std::string written;
    for (const ScriptTrack& track : tracks) written += formatScriptTrack(track.name, track.keys);
    std::vector<ScriptTrack> again;
    ScriptError againError;
    if (!parseShowScript(written, "sync", again, againError)) std::abort();
    if (again.size() != tracks.size()) std::abort();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (again[i].name != tracks[i].name || !sameKeys(again[i].keys, tracks[i].keys)) std::abort();
    TrackSet* set = trackSetFromScript(tracks);
    if (set == nullptr || set->trackCount != static_cast<int32_t>(tracks.size())) std::abort();
    closeTrackSet(set);
    return 0;
}
