// The selection of keys and its edits: the one loop over the selected keys is the text
// operation's (script_edit.cpp); here each command picks its small edit and takes the keys it
// leaves as the selection.

#include "studio_app.h"

#include <SFML/System/Utf.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "show_tracks.h"

namespace {

// The event carries the whole state and not the change, the count of copied keys included, which
// is why a copy sends it too.
void reportSelected(Studio& studio)
{
    emit(studio, studioEvent("selected", selectionJson(studio.selection)));
}

// The selection after rows were inserted (`count` > 0) or removed (`count` < 0) at `row`.
KeySelection followRows(const KeySelection& keys, int32_t row, int64_t count)
{
    KeySelection moved;
    for (const KeyRef& key : keys) {
        // Inserting 4 rows at row 8 takes a key on row 8 to 12. Removing 4 there (`count` -4)
        // drops the keys on rows 8 to 11, since `row - count` is 12, and takes the key on 12 to 8.
        // Keys before `row` stay.
        if (key.row < row) {
            moved.insert(key);
        } else if (count > 0 || key.row >= row - count) {
            moved.insert({key.track, static_cast<int32_t>(key.row + count)});
        }
    }
    return moved;
}

// The edit a `keys` command makes of each selected key.
KeyEdit keyEditOf(const StudioCommand& command)
{
    // A kind without a case of its own falls to the interpolation, so a new `keys` command that
    // edits keys needs its case here, as it does in editName.
    switch (command.kind) {
        case StudioCommand::keysMove: return moveKeyBy(command.count);
        case StudioCommand::keysSet: return setKeyValueTo(command.value);
        case StudioCommand::keysAdd: return addToKeyValue(command.value);
        case StudioCommand::keysScale: return scaleKeyValue(command.value);
        default: return setKeyInterpolationTo(command.interpolation);
    }
}

const char* editName(StudioCommand::Kind kind)
{
    switch (kind) {
        case StudioCommand::keysMove: return "keys move";
        case StudioCommand::keysSet: return "keys set";
        case StudioCommand::keysAdd: return "keys add";
        case StudioCommand::keysScale: return "keys scale";
        case StudioCommand::keysInterpolation: return "keys interpolation";
        case StudioCommand::keysDelete: return "keys delete";
        case StudioCommand::keysPaste: return "keys paste";
        case StudioCommand::rowsInsert: return "rows insert";
        default: return "rows remove";
    }
}

// The change of the text a command makes.
bool changeText(const StudioCommand& command, const KeySelection& keys, const std::vector<TrackedKey>& copied,
                std::string& text, KeysEdited& edited, std::string& error)
{
    // `text` is changed in place and `edited` tells what was touched. The kinds without a case
    // share one operation and differ only in the small edit keyEditOf hands to it.
    switch (command.kind) {
        case StudioCommand::keysDelete: return deleteScriptKeys(text, keys, edited, error);
        case StudioCommand::keysPaste: return pasteScriptKeys(text, copied, command.keyRow, edited, error);
        case StudioCommand::rowsInsert: return insertScriptRows(text, command.keyRow, command.count, edited, error);
        case StudioCommand::rowsRemove: return removeScriptRows(text, command.keyRow, command.count, edited, error);
        default: return editScriptKeys(text, keys, keyEditOf(command), edited, error);
    }
}

void copySelection(Studio& studio)
{
    Selection& selection = studio.selection;
    // Built aside and then moved in, so a new copy replaces the former one instead of adding to
    // it. A selected key that the tracks do not hold is passed over.
    std::vector<TrackedKey> copied;
    for (const KeyRef& ref : selection.keys)
        if (const TrackKey* key = selectedKey(studio, ref)) copied.push_back({ref.track, *key});
    selection.copied = std::move(copied);
    reportSelected(studio);
}

}  // namespace

const TrackKey* selectedKey(const Studio& studio, const KeyRef& ref)
{
    const Track* track = trackAt(studio.show.tracks, trackIndexNamed(studio.show.tracks, ref.track));
    if (track == nullptr) return nullptr;
    // The floor is the nearest key at or before the row: with keys on rows 0 and 16, row 20 finds
    // the one on 16, which the test below turns down.
    const int32_t at = floorKeyIndex(track, ref.row);
    // Only the key on the row itself: never the one before it.
    if (at < 0 || track->keys[static_cast<size_t>(at)].row != ref.row) return nullptr;
    // This points into the track's own keys, so it must not be kept across a change of the tracks.
    return &track->keys[static_cast<size_t>(at)];
}

void selectKeys(Studio& studio, const StudioCommand& command)
{
    KeySelection& keys = studio.selection.keys;
    std::vector<std::string> names = command.tracks;
    // The star stands for every track only when it is the sole name; beside others it is looked up
    // like any name.
    if (names.size() == 1 && names[0] == "*") {
        names.clear();
        for (int i = 0; i < trackCount(studio.show.tracks); ++i) names.push_back(trackNameAt(studio.show.tracks, i));
    }
    // Every name is checked before the selection is touched, so one unknown track leaves the
    // selection as it was.
    for (const std::string& name : names)
        if (trackIndexNamed(studio.show.tracks, name) < 0) {
            commandError(studio, "select: '" + name + "' is not one of the show's tracks");
            return;
        }
    // With no tracks named, both loops do nothing and this alone empties the selection.
    if (command.kind != StudioCommand::selectAdd) keys.clear();
    for (const std::string& name : names) {
        const Track* track = trackAt(studio.show.tracks, trackIndexNamed(studio.show.tracks, name));
        if (track == nullptr) continue;
        // Both ends of the range count: 8 to 16 takes the keys on rows 8 and 16 too. A key already
        // selected stays in the set once.
        for (const TrackKey& key : track->keys)
            if (key.row >= command.fromRow && key.row <= command.toRow) keys.insert({name, key.row});
    }
    reportSelected(studio);
}

void selectFromWindow(Studio& studio, const KeySelection& keys, bool add, bool toggle)
{
    KeySelection& selection = studio.selection.keys;
    if (!add && !toggle) selection.clear();
    for (const KeyRef& key : keys) {
        // The erase both asks and answers: when it removed the key, the key was selected and must
        // not go back in. With A and B selected, toggling B and C leaves A and C.
        if (toggle && selection.erase(key) > 0) continue;
        selection.insert(key);
    }
    reportSelected(studio);
}

bool clearSelection(Studio& studio)
{
    // An empty selection sends no event, and the result tells the caller whether there was
    // anything to clear. The copied keys stay either way.
    if (studio.selection.keys.empty()) return false;
    studio.selection.keys.clear();
    reportSelected(studio);
    return true;
}

void keepSelectionInTracks(Studio& studio)
{
    // Erasing hands back the next iterator, so the walk goes on safely past a dropped key. No
    // event is sent from here.
    KeySelection& keys = studio.selection.keys;
    for (auto it = keys.begin(); it != keys.end();)
        it = selectedKey(studio, *it) != nullptr ? std::next(it) : keys.erase(it);
}

void editSelection(Studio& studio, const StudioCommand& command)
{
    Selection& selection = studio.selection;
    const bool rows = command.kind == StudioCommand::rowsInsert || command.kind == StudioCommand::rowsRemove;
    // Copying changes no text, so it is answered before a script to edit is asked for.
    if (command.kind == StudioCommand::keysCopy) {
        if (selection.keys.empty()) {
            commandError(studio, "keys copy: nothing is selected");
            return;
        }
        copySelection(studio);
        return;
    }
    const char* what = editName(command.kind);
    if (!scriptToEdit(studio)) return;
    if (command.kind == StudioCommand::keysPaste && selection.copied.empty()) {
        commandError(studio, "keys paste: nothing is copied");
        return;
    }
    // A paste needs copied keys, the row commands need neither copied nor selected keys, and the
    // rest need a selection.
    if (!rows && command.kind != StudioCommand::keysPaste && selection.keys.empty()) {
        commandError(studio, std::string(what) + ": nothing is selected");
        return;
    }
    // The event's fields are those of the edit, filled in by the change before the event is sent.
    nlohmann::json fields = nlohmann::json::object();
    KeysEdited edited;
    // Taken before the edit, so that the change and followRows both start from the keys as they
    // stood, whatever the edit does to the selection meanwhile.
    const KeySelection before = selection.keys;
    const bool done = editScript(studio, what, fields, [&](std::string& text, std::string& error) {
        if (!changeText(command, before, selection.copied, text, edited, error)) return false;
        fields["tracks"] = edited.tracks;
        // The braces make an array of two numbers, such as [8, 24]; when no key was touched there
        // is no range to tell, hence the null.
        fields["rows"] = edited.keys > 0 ? nlohmann::json{edited.first, edited.last} : nlohmann::json(nullptr);
        fields["keys"] = edited.keys;
        if (rows) fields["scenes"] = edited.scenes;
        return true;
    });
    if (!done) return;
    // Rows move keys whether selected or not, so here the old selection is shifted by the same
    // count, widened to 64 bits before it is negated. The other edits return the keys they leave.
    if (rows)
        selection.keys =
            followRows(before, command.keyRow,
                       command.kind == StudioCommand::rowsInsert ? command.count : -int64_t{command.count});
    else
        selection.keys = edited.after;
    // This has to come after the edit is in use: held against the old tracks, keys that moved to
    // new rows would drop out.
    keepSelectionInTracks(studio);
}

nlohmann::json selectionJson(const Selection& selection)
{
    std::vector<std::string> tracks;
    // Comparing with the last name alone lists each track once only as long as the set keeps the
    // keys of a track together.
    for (const KeyRef& key : selection.keys)
        if (tracks.empty() || tracks.back() != key.track) tracks.push_back(key.track);
    nlohmann::json from = nullptr;
    nlohmann::json to = nullptr;
    if (!selection.keys.empty()) {
        int32_t low = selection.keys.begin()->row;
        int32_t high = low;
        // All keys are looked at because the first in the set need not have the lowest row: row 40
        // on one track and row 8 on the next give 8 to 40.
        for (const KeyRef& key : selection.keys) {
            low = std::min(low, key.row);
            high = std::max(high, key.row);
        }
        from = low;
        to = high;
    }
    return {{"keys", selection.keys.size()},
            {"tracks", tracks},
            {"from", from},
            {"to", to},
            {"copied", selection.copied.size()}};
}

nlohmann::json entryJson(const Selection& selection)
{
    if (!selection.entering) return nullptr;
    // Indexed by the value of EntryFor, so the names must stand in the order of its enumerators,
    // and a new one needs its name here.
    const char* const names[] = {"values", "track add", "track rename", "caption"};
    nlohmann::json entry = {{"for", names[static_cast<int>(selection.entryFor)]}, {"text", selection.entry}};
    if (selection.entryFor == Selection::EntryFor::caption) entry["caption"] = selection.entryCaption;
    return entry;
}

std::string selectionLine(const Selection& selection)
{
    std::string line;
    if (!selection.keys.empty()) {
        // The rows are null for an empty selection and could not be read as numbers, so this stays
        // inside the test for keys.
        const nlohmann::json shown = selectionJson(selection);
        line = "selected " + std::to_string(selection.keys.size()) + " keys on " +
            std::to_string(shown["tracks"].size()) + " tracks, rows " + std::to_string(shown["from"].get<int32_t>()) +
            " to " + std::to_string(shown["to"].get<int32_t>());
    }
    if (!selection.copied.empty())
        line += (line.empty() ? "" : "  ") + std::string("copied ") + std::to_string(selection.copied.size()) + " keys";
    // Chosen even while the entry is closed, when `entryFor` still holds its last use; the prompt
    // is shown only if `entering` is set.
    std::string prompt = selection.entryFor == Selection::EntryFor::trackAdd ? "new track (NAME [VALUE]): "
        : selection.entryFor == Selection::EntryFor::trackRename             ? "track's new name: "
                                                                             : "value: ";
    std::string entry = selection.entry;
    if (selection.entryFor == Selection::EntryFor::caption) {
        prompt = "caption " + std::to_string(selection.entryCaption) + " (Shift+Return: a new line): ";
        // The line shows a caption's line feeds as a visible mark. The mark holds no line feed
        // itself, so searching again from the same place moves on to the next one.
        for (size_t at = entry.find('\n'); at != std::string::npos; at = entry.find('\n', at))
            entry.replace(at, 1, " \xC2\xB6 ");
    }
    if (selection.entering) line += (line.empty() ? "" : "  ") + prompt + entry + "_";
    return line;
}

void openEntry(Selection& selection, Selection::EntryFor what)
{
    selection.entering = true;
    selection.entryFor = what;
    selection.entry.clear();
}

// `entryFor` and `entryCaption` are left alone: applyEntry still reads the caption's index after
// closing.
void closeEntry(Selection& selection)
{
    selection.entering = false;
    selection.entry.clear();
}

void openCaptionEntry(Selection& selection, int32_t caption, const std::string& text)
{
    // Opening empties the text, so the caption's own must be put in afterwards.
    openEntry(selection, Selection::EntryFor::caption);
    selection.entryCaption = caption;
    selection.entry = text;
}

void typeIntoEntry(Selection& selection, unsigned character)
{
    std::string& entry = selection.entry;
    if (selection.entryFor == Selection::EntryFor::caption) {
        if (character == 8) {
            // A whole character back: the bytes of its UTF-8 sequence.
            while (!entry.empty() && (static_cast<unsigned char>(entry.back()) & 0xC0) == 0x80) entry.pop_back();
            // The loop took the continuation bytes, and this takes the lead byte: for a two-byte
            // C3 A9, A9 goes first and then C3.
            if (!entry.empty()) entry.pop_back();
        } else if ((character >= 32 && character != 127 && character < 0x110000 &&
                    !(character >= 0xD800 && character <= 0xDFFF)) ||
                   character == '\n') {
            // The limit counts bytes and is tested before the character is added, so a four-byte
            // one typed at 399 brings the text to 403.
            if (entry.size() < 400) sf::Utf8::encode(character, std::back_inserter(entry));
        }
        return;
    }
    // Outside captions only printable ASCII gets in, so one byte is one character for the
    // backspace. A space is taken only for a new track, where it parts the name from the value.
    if (character == 8) {
        if (!selection.entry.empty()) selection.entry.pop_back();
    } else if (character >= 32 && character < 127 && selection.entry.size() < 80 &&
               (character != 32 || selection.entryFor == Selection::EntryFor::trackAdd)) {
        selection.entry += static_cast<char>(character);
    }
}

void applyEntry(Studio& studio)
{
    Selection& selection = studio.selection;
    // Copied before closeEntry empties the entry.
    std::string typed = selection.entry;
    const Selection::EntryFor what = selection.entryFor;
    closeEntry(selection);
    if (what == Selection::EntryFor::caption) {
        // The command is filled in directly and not parsed from a line, so the text's spaces and
        // line feeds arrive as typed.
        StudioCommand command;
        command.kind = StudioCommand::captionSet;
        command.caption = selection.entryCaption;
        command.text = typed;
        runCommand(studio, command);
        return;
    }
    if (what != Selection::EntryFor::values) {
        // Names go through the command parser, so they meet the same rules and errors as a typed
        // command.
        const std::string line = what == Selection::EntryFor::trackAdd
            ? "track add " + typed
            : "track rename " + selectedTrackName(studio) + " " + typed;
        std::string error;
        const std::optional<StudioCommand> command = parseStudioCommand(line, error);
        if (command)
            runCommand(studio, *command);
        else
            commandError(studio, error);
        return;
    }
    StudioCommand command;
    command.kind = StudioCommand::keysSet;
    // "+0.5" adds 0.5 and "*2" doubles, while "-3" has no such prefix and sets the values to -3;
    // "+-3" leaves "-3" to be added.
    if (!typed.empty() && (typed[0] == '+' || typed[0] == '*')) {
        command.kind = typed[0] == '+' ? StudioCommand::keysAdd : StudioCommand::keysScale;
        typed.erase(0, 1);
    }
    // A null result means the text was read, and only then is the value tested for being finite.
    // The message shows the text without its '+' or '*'.
    if (parseScriptValue(typed, command.value) != nullptr || !std::isfinite(command.value)) {
        commandError(studio, "the value '" + typed + "' is not a finite number");
        return;
    }
    runCommand(studio, command);
}
