// What the show tells, in the studio: the captions and pictures of the script in use, the
// caption commands and the import of SubRip files.

#include "story.h"

#include "caption_edit.h"
#include "script_edit.h"
#include "studio_app.h"
#include "subrip.h"

namespace {

// The captions the script tells: its own, or the built-in ones, which an edit writes out first.
std::vector<StoryCaption> toldCaptions(const Studio& studio)
{
    const ShowStory& story = studio.show.settings.story;
    return story.ownCaptions ? story.captions : builtInStory().captions;
}

const StoryCaption* captionOf(const std::vector<StoryCaption>& captions, int index)
{
    for (const StoryCaption& caption : captions)
        if (caption.index == index) return &caption;
    return nullptr;
}

// The index `caption add` takes: one past the highest, else the lowest free; 0 when none is.
int nextFreeIndex(const std::vector<StoryCaption>& captions)
{
    int highest = 0;
    for (const StoryCaption& caption : captions) highest = std::max(highest, caption.index);
    if (highest < captionIndexLimit) return highest + 1;
    for (int index = 1; index <= captionIndexLimit; ++index)
        if (captionOf(captions, index) == nullptr) return index;
    return 0;
}

// One edit of the script that writes `captions` (or `caption`, with `all` false) into its
// [captions] section, the built-in captions written out first when it has none; `more` edits
// the text further (the keys of an import), before.
bool writeCaptionEdit(Studio& studio, const char* what, const nlohmann::json& fields,
                      const std::vector<StoryCaption>& captions, bool all, const ScriptChange& more = nullptr)
{
    const std::vector<StoryCaption> told = toldCaptions(studio);
    return editScript(studio, what, fields, [&](std::string& text, std::string& error) {
        if (more && !more(text, error)) return false;
        if (!scriptHasCaptions(text)) text = withStorySections(text, captionsSectionText(all ? captions : told));
        if (all) return replaceScriptCaptions(text, captions, error);
        return setScriptCaption(text, captions.front(), error);
    });
}

void importError(Studio& studio, const std::string& file, int line, const std::string& message)
{
    emit(studio,
         studioEvent("error",
                     {{"what", "import"},
                      {"file", file},
                      {"line", line > 0 ? nlohmann::json(line) : nlohmann::json(nullptr)},
                      {"message", message}}));
}

}  // namespace

void useStory(Studio& studio)
{
    const ShowStory& story = studio.show.settings.story;
    CaptionTable table = captionTableOf(story);
    std::vector<std::string> texts;
    for (const CaptionEntry& entry : table) {
        const std::basic_string<sf::Uint8> utf8 = entry.text.toUtf8();
        texts.emplace_back(utf8.begin(), utf8.end());
    }
    studio.story.captionTexts = std::move(texts);
    useCaptionTable(*studio.show.captions, std::move(table));
    usePictures(studio, picturesOf(story));

    // Each text looked at once: the fonts are read for those not seen before.
    std::vector<StoryCaption> unseen;
    for (const StoryCaption& caption : story.captions)
        if (studio.story.glyphsChecked.insert(caption.text).second) unseen.push_back(caption);
    for (const ScriptError& note : captionGlyphNotes(unseen))
        emit(studio,
             studioEvent("error",
                         {{"what", "caption"},
                          {"file", studio.options.scriptPath},
                          {"line", note.line > 0 ? nlohmann::json(note.line) : nlohmann::json(nullptr)},
                          {"message", note.message}}));
}

void editCaption(Studio& studio, const StudioCommand& command)
{
    if (!scriptToEdit(studio)) return;
    const std::vector<StoryCaption> told = toldCaptions(studio);
    const StoryCaption* existing = captionOf(told, command.caption);
    StoryCaption caption;
    const char* what = "caption set";
    switch (command.kind) {
        case StudioCommand::captionAdd:
            what = "caption add";
            caption.index = nextFreeIndex(told);
            if (caption.index == 0) {
                commandError(studio,
                             "caption add: every index from 1 to " + std::to_string(captionIndexLimit) +
                                 " holds a caption ('caption set N TEXT' changes one)");
                return;
            }
            caption.text = command.text;
            break;
        case StudioCommand::captionPlace:
            what = "caption place";
            if (existing == nullptr) {
                commandError(studio,
                             "caption place: the show has no caption " + std::to_string(command.caption) +
                                 " ('caption set N TEXT' makes one)");
                return;
            }
            caption = *existing;
            caption.place = command.place;
            break;
        default:
            caption.index = command.caption;
            caption.text = command.text;
            caption.place = existing != nullptr ? existing->place : CaptionPlace::bottom;
            break;
    }
    const nlohmann::json fields = {
        {"index", caption.index}, {"caption", caption.text}, {"place", captionPlaceName(caption.place)}};
    writeCaptionEdit(studio, what, fields, {caption}, false);
}

void importCaptions(Studio& studio, const StudioCommand& command)
{
    if (!scriptToEdit(studio)) return;
    const std::string path = resolveFrom(studio.startDirectory, command.path);
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        importError(studio, path, 0, "cannot read the file");
        return;
    }
    std::vector<Subtitle> subtitles;
    int line = 0;
    std::string error;
    std::vector<StoryCaption> captions;
    std::vector<TrackKey> keys;
    if (!readSubRip(bytes, subtitles, line, error) ||
        !captionsOfSubtitles(subtitles, rowsPerSecondOf(studio.show.settings.time.tempo), captions, keys, error)) {
        importError(studio, path, line, error);
        return;
    }
    // Every key "textindex" has goes: the subtitles say when each caption stands.
    KeySelection old;
    if (const Track* textindex = studio.show.tracks.textindex)
        for (const TrackKey& key : textindex->keys) old.insert({"textindex", key.row});
    const nlohmann::json fields = {{"file", path}, {"captions", captions.size()}, {"keys", keys.size()}};
    writeCaptionEdit(studio, "captions import", fields, captions, true, [&](std::string& text, std::string& why) {
        KeysEdited edited;
        if (!old.empty() && !deleteScriptKeys(text, old, edited, why)) return false;
        for (const TrackKey& key : keys)
            if (!setScriptKey(text, "textindex", key, why)) return false;
        return true;
    });
}
