// The studio's input: commands from standard input, keys, and the pointer on the timeline.

#include "studio_app.h"

#include <SFML/Window/Keyboard.hpp>
#include <SFML/Window/Mouse.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <thread>

#include "screen.h"

namespace {

// Turns typed command lines, window keys and the pointer into changes of one `Studio`. Many of
// them become a `StudioCommand` that `runCommand` hands to the switch in `dispatchCommand`, so a
// key and a typed line end in the same call. The reader thread touches nothing but the
// mutex-guarded queue; `takeCommands` empties it and runs the lines on its caller's thread.
// `handleEvents` drains the window's events, and `Pointer` carries the held modifiers and the drag
// from one to the next: a press picks the drag, moves update it, the release carries it out.
StudioCommand commandOf(StudioCommand::Kind kind)
{
    StudioCommand command;
    command.kind = kind;
    return command;
}

// The show's tempo as it stands: the beats and bars that the keys step, snap and seek by.
const Tempo& tempoOf(const Studio& studio)
{
    return studio.show.settings.time.tempo;
}

// Key edits at the playhead on the selected track, from the keyboard: each is the command a
// client would send, so that both take the same path.
void editAtPlayhead(Studio& studio, const sf::Event::KeyEvent& key)
{
    const double row = studio.transport.row;
    const std::string name = selectedTrackName(studio);
    const Track* track = selectedTrack(studio);
    StudioCommand command = commandOf(StudioCommand::keySet);
    command.track = name;
    if (key.code == sf::Keyboard::K) {
        // A key with the value the track has at the playhead, on the nearest beat.
        command.keyRow = snapRow(row, key.shift, tempoOf(studio).rowsPerBeat);
        command.value = static_cast<float>(trackValue(track, row));
        runCommand(studio, command);
        return;
    }
    // A negative index means that no key is near enough, and it must be refused before it is used
    // on `track->keys`.
    const int32_t at = keyAtPlayhead(track, row, tempoOf(studio).rowsPerBeat);
    if (at < 0) {
        commandError(studio, "no key of " + name + " within half a beat of the playhead");
        return;
    }
    const TrackKey& near = track->keys[static_cast<size_t>(at)];
    command.keyRow = near.row;
    command.value = near.value;
    command.interpolation = near.interpolation;
    if (key.code == sf::Keyboard::Delete) {
        command.kind = StudioCommand::keyDelete;
    } else if (key.code == sf::Keyboard::I) {
        command.interpolation = nextInterpolation(near.interpolation);
    } else {
        // Equal counts as plus because on many keyboards the two share a key. What is neither plus
        // nor Equal here is a minus, since `handleKey` sends no other codes this far.
        const bool up = key.code == sf::Keyboard::Add || key.code == sf::Keyboard::Equal;
        // With a track step of 0.5, + takes a key from 2 to 2.5, and with Ctrl to 2.05.
        const float step = trackStep(track, studio.edits.notes, name) * (key.control ? 0.1f : 1.0f);
        command.value = near.value + (up ? step : -step);
    }
    runCommand(studio, command);
}

// The keys and what they do: the help overlay's text.
const std::vector<std::string> helpText = {
    "F1  this help (F1 again closes it)",
    "Space  play / pause      Left/Right  a beat (Shift: a row)      Up/Down  a bar      PageUp/PageDown  8 bars",
    "Home  row 0      [ ]  loop start / end      L  loop on / off      H  HUD      T  timeline      F12  screenshot",
    "Tab  next track (Shift: back)      Ctrl+Z  undo (Shift: redo)      Ctrl+S  save      Escape  clear / quit",
    "Timeline:  G  graph on / off   wheel over the names  scroll the tracks   drag the top edge  its height",
    "  wheel  zoom (Shift: scroll)   click or drag on the ruler or the lanes  seek   click a name  its curve",
    "At the playhead, picked track:  K  new key (Shift: on the row)   + -  value (Ctrl: a tenth)   I  interpolation   "
    "Delete  key",
    "Selection:  click a mark  select   Shift+click  add or remove   drag in a track row  rectangle (Shift: add)",
    "  A  every key of the picked track (Shift: add)   Ctrl+A  every key in the loop range   Escape  select none",
    "  drag a selected mark  move by beats (Shift: rows)   Ctrl+Left/Right  move a beat (Shift: a row)",
    "  Enter  type a value: N sets, +N adds, *N scales; Enter applies, Escape cancels",
    "  + -  add the track's step   I  next interpolation   Delete  delete   Ctrl+C  copy   Ctrl+V  paste at the playhead",
    "Time:  Insert  insert a beat at the playhead (Shift: a row)   Backspace  remove a beat there (Shift: a row)",
    "Scenes lane:  drag a window's edge  move it (Shift: by rows)   Ctrl+click  add a clear of a beat / remove a clear",
    "  commands: clear add FROM TO, clear remove ROW, logotype FROM TO, tempo BPM [ROWS_PER_BEAT [BEATS_PER_BAR]]",
    "Video:  Ctrl+R  render the release video of the show as it stands to show.mp4 beside the script",
    "Tracks of one's own:  Ctrl+N  new track (type NAME [VALUE], Enter)   F2  rename the picked one   "
    "Ctrl+Delete  remove it",
    "Captions:  double-click a caption in its lane  type its text (Shift+Return: a new line), Return sets it, "
    "Escape cancels",
};

// Shift and Ctrl followed through the window's events in their order. The keyboard's state now
// would be wrong for a press still queued when the key was already let go. On gaining the focus
// the keys are read once, for a key pressed while another window had it.
void noteHeldKeys(Pointer& pointer, const sf::Event& event)
{
    const auto held = [](sf::Keyboard::Key a, sf::Keyboard::Key b) {
        return sf::Keyboard::isKeyPressed(a) || sf::Keyboard::isKeyPressed(b);
    };
    // For the key events this is also the new state of the modifier: true on a press, false on a
    // release.
    const bool pressed = event.type == sf::Event::KeyPressed;
    if (event.type == sf::Event::GainedFocus) {
        pointer.shift = held(sf::Keyboard::LShift, sf::Keyboard::RShift);
        pointer.control = held(sf::Keyboard::LControl, sf::Keyboard::RControl);
    } else if (event.type == sf::Event::LostFocus) {
        // A key let go while another window has the focus sends no release here, so without this
        // Shift or Ctrl would seem held for good.
        pointer.shift = pointer.control = false;
    } else if (pressed || event.type == sf::Event::KeyReleased) {
        const sf::Keyboard::Key code = event.key.code;
        if (code == sf::Keyboard::LShift || code == sf::Keyboard::RShift)
            pointer.shift = pressed;
        else if (code == sf::Keyboard::LControl || code == sf::Keyboard::RControl)
            pointer.control = pressed;
    }
}

// Every key of the picked track, or of every track in the loop's rows.
StudioCommand selectCommand(const Studio& studio, bool loopRange, bool add)
{
    StudioCommand command = commandOf(add ? StudioCommand::selectAdd : StudioCommand::select);
    if (loopRange) {
        for (int i = 0; i < trackCount(studio.show.tracks); ++i)
            command.tracks.push_back(trackNameAt(studio.show.tracks, i));
        // Rounding inwards keeps to whole rows inside the loop: 3.2 to 8.7 selects rows 4 to 8.
        // The clamp comes first because converting a double outside the range of int32_t is
        // undefined, and 2e9 still lies inside it.
        command.fromRow = static_cast<int32_t>(std::ceil(std::clamp(studio.transport.loopFrom, -2e9, 2e9)));
        command.toRow = static_cast<int32_t>(std::floor(std::clamp(studio.transport.loopTo, -2e9, 2e9)));
    } else {
        command.tracks.push_back(selectedTrackName(studio));
        // The widest range an int32_t can hold, so that no key is left out for its row.
        command.fromRow = INT32_MIN;
        command.toRow = INT32_MAX;
    }
    return command;
}

// Keys that edit the selection when there is one: each is the command a client would send.
bool editSelectionByKey(Studio& studio, const sf::Event::KeyEvent& key)
{
    const KeySelection& keys = studio.selection.keys;
    // False hands the key on, so that without a selection Delete, I, + and - act on the key at the
    // playhead instead.
    if (keys.empty()) return false;
    StudioCommand command;
    if (key.code == sf::Keyboard::Delete) {
        command.kind = StudioCommand::keysDelete;
    } else if (key.code == sf::Keyboard::I) {
        // The next interpolation is worked out from the first selected key and sent for the whole
        // selection, so a mixed selection ends up all alike. If that key is not found, Step is the
        // starting point.
        const TrackKey* first = selectedKey(studio, *keys.begin());
        command.kind = StudioCommand::keysInterpolation;
        command.interpolation = nextInterpolation(first != nullptr ? first->interpolation : Step);
    } else if (key.code == sf::Keyboard::Return) {
        // No command is sent yet: the typed value is applied by `entryKey` on a later Return.
        openEntry(studio.selection);
        return true;
    } else if (key.control && (key.code == sf::Keyboard::Left || key.code == sf::Keyboard::Right)) {
        command.kind = StudioCommand::keysMove;
        // With 8 rows to a beat Ctrl+Left sends -8, and with Shift as well -1.
        command.count = (key.code == sf::Keyboard::Left ? -1 : 1) * (key.shift ? 1 : tempoOf(studio).rowsPerBeat);
    } else if (!key.control &&
               (key.code == sf::Keyboard::Add || key.code == sf::Keyboard::Equal ||
                key.code == sf::Keyboard::Subtract || key.code == sf::Keyboard::Hyphen)) {
        const bool up = key.code == sf::Keyboard::Add || key.code == sf::Keyboard::Equal;
        const std::string name = selectedTrackName(studio);
        command.kind = StudioCommand::keysAdd;
        // One amount goes to the whole selection: the step of the picked track, even where
        // selected keys belong to other tracks.
        command.value = trackStep(selectedTrack(studio), studio.edits.notes, name) * (up ? 1.0f : -1.0f);
    } else {
        return false;
    }
    runCommand(studio, command);
    return true;
}

// Keys of the selection and of time that need no selection: select, copy, paste, rows.
bool selectionKey(Studio& studio, const sf::Event::KeyEvent& key)
{
    // Snapping is set free here, so this is the nearest whole row; the beat length passed as 1
    // plays no part in the choice.
    const int32_t playhead = snapRow(studio.transport.row, true, 1);
    StudioCommand command;
    if (key.code == sf::Keyboard::A) {
        // Shift adds only without Ctrl: Ctrl+Shift+A still replaces the selection with the keys in
        // the loop range.
        command = selectCommand(studio, key.control, key.shift && !key.control);
    } else if (key.control && key.code == sf::Keyboard::C) {
        command.kind = StudioCommand::keysCopy;
    } else if (key.control && key.code == sf::Keyboard::V) {
        command.kind = StudioCommand::keysPaste;
        command.keyRow = playhead;
    } else if (key.code == sf::Keyboard::Insert || key.code == sf::Keyboard::Backspace) {
        command.kind = key.code == sf::Keyboard::Insert ? StudioCommand::rowsInsert : StudioCommand::rowsRemove;
        command.keyRow = playhead;
        // With 8 rows to a beat this inserts or removes 8 rows at the playhead, or 1 with Shift.
        command.count = key.shift ? 1 : tempoOf(studio).rowsPerBeat;
    } else {
        return false;
    }
    runCommand(studio, command);
    return true;
}

// While the value entry is open, keys go to it; in a caption's text Shift+Return is a new line.
void entryKey(Studio& studio, const sf::Event::KeyEvent& key)
{
    const bool caption = studio.selection.entryFor == Selection::EntryFor::caption;
    if (key.code == sf::Keyboard::Escape) closeEntry(studio.selection);
    // This has to come before the plain Return, which would apply the text. Ordinary characters do
    // not pass through here: they reach the entry as TextEntered events in `handleEvents`.
    if (key.code == sf::Keyboard::Return && caption && key.shift)
        typeIntoEntry(studio.selection, '\n');
    else if (key.code == sf::Keyboard::Return)
        applyEntry(studio);
}

// True when a press at (x, y) is the second of a double click: soon after the one before, near
// where it was.
bool doubleClick(Pointer& pointer, double x, double y)
{
    // A steady clock is used because setting the system's time must not make or break a double
    // click.
    const auto now = std::chrono::steady_clock::now();
    // A second press 400 ms later and 3 pixels away counts; one 5 pixels away on either axis does
    // not, however soon it comes.
    const bool twice = now - pointer.lastPress < std::chrono::milliseconds(500) &&
        std::fabs(x - pointer.lastPressX) <= 4.0 && std::fabs(y - pointer.lastPressY) <= 4.0;
    // A third press starts counting again.
    pointer.lastPress = twice ? std::chrono::steady_clock::time_point{} : now;
    pointer.lastPressX = x;
    pointer.lastPressY = y;
    return twice;
}

// Offers the key to one taker after another: the open entry, the help, the track keys, the
// selection, the keys of time, the Ctrl shortcuts and last the switch. The order settles keys with
// several meanings: Delete removes the track with Ctrl, else the selected keys if there are any,
// else the key at the playhead.
void handleKey(Studio& studio, const sf::Event::KeyEvent& key)
{
    Transport& transport = studio.transport;
    const double row = transport.row;
    const double fine = key.shift ? 1.0 : tempoOf(studio).rowsPerBeat;
    const double bar = rowsPerBarOf(tempoOf(studio));
    // While an entry is open it swallows every key, even those it has no use for, so that typing
    // "k" sets no key and Escape closes the entry rather than the studio.
    if (studio.selection.entering) {
        entryKey(studio, key);
        return;
    }
    if (key.code == sf::Keyboard::F1) {
        showHelp(studio.hud, !studio.hud.help);
        return;
    }
    if (key.control && key.code == sf::Keyboard::N) {
        openEntry(studio.selection, Selection::EntryFor::trackAdd);
        return;
    }
    if (key.code == sf::Keyboard::F2) {
        openEntry(studio.selection, Selection::EntryFor::trackRename);
        return;
    }
    // This must stay ahead of `editSelectionByKey`, which takes Delete without looking at Ctrl and
    // would delete the selected keys instead.
    if (key.control && key.code == sf::Keyboard::Delete) {
        StudioCommand command = commandOf(StudioCommand::trackRemove);
        command.track = selectedTrackName(studio);
        runCommand(studio, command);
        return;
    }
    // `selectionKey` is asked only when `editSelectionByKey` has refused the key, so one press
    // never runs both.
    if (editSelectionByKey(studio, key) || selectionKey(studio, key)) return;
    if (key.control) {
        if (key.code == sf::Keyboard::Z)
            runCommand(studio, commandOf(key.shift ? StudioCommand::redo : StudioCommand::undo));
        if (key.code == sf::Keyboard::S) runCommand(studio, commandOf(StudioCommand::save));
        if (key.code == sf::Keyboard::R) {
            // The whole show's video, "show.mp4" beside the script (or where the studio started).
            StudioCommand render = commandOf(StudioCommand::render);
            const std::string& script = studio.options.scriptPath;
            // The script's path is cut before its last slash: "/demo/a.txt" gives
            // "/demo/show.mp4".
            render.path =
                (script.empty() ? studio.startDirectory : script.substr(0, script.find_last_of('/'))) + "/show.mp4";
            runCommand(studio, render);
        }
        // Only the plus and minus keys go on to the switch with Ctrl held, where `editAtPlayhead`
        // makes their step a tenth. Any other key stops here, so Ctrl+Left with nothing selected
        // does not seek and Ctrl+H does not toggle the HUD.
        if (key.code != sf::Keyboard::Add && key.code != sf::Keyboard::Equal && key.code != sf::Keyboard::Subtract &&
            key.code != sf::Keyboard::Hyphen)
            return;
    }
    switch (key.code) {
        case sf::Keyboard::Escape:
            // The help closes first, then the selection empties; with neither, Escape ends the studio.
            if (studio.hud.help)
                showHelp(studio.hud, false);
            else if (!clearSelection(studio))
                quit(studio.session, std::nullopt);
            break;
        case sf::Keyboard::Space:
            runCommand(studio, commandOf(transport.playing ? StudioCommand::pause : StudioCommand::play));
            break;
        case sf::Keyboard::Left: seek(studio, row - fine); break;
        case sf::Keyboard::Right: seek(studio, row + fine); break;
        // Up goes later in the show and Down earlier.
        case sf::Keyboard::Up: seek(studio, row + bar); break;
        case sf::Keyboard::Down: seek(studio, row - bar); break;
        case sf::Keyboard::PageUp: seek(studio, row + 8 * bar); break;
        case sf::Keyboard::PageDown: seek(studio, row - 8 * bar); break;
        case sf::Keyboard::Home: seek(studio, 0.0); break;
        case sf::Keyboard::LBracket:
            // The loop's ends are set straight on the transport rather than through a command, so
            // the status event has to be sent here.
            setLoopStart(transport, row);
            emit(studio, statusEvent(studio));
            break;
        case sf::Keyboard::RBracket:
            setLoopEnd(transport, row);
            emit(studio, statusEvent(studio));
            break;
        case sf::Keyboard::L: {
            // The command carries the bounds the transport still holds, so switching the loop off
            // and on again brings back the same range. For `loopOff` they are not read.
            StudioCommand command = commandOf(transport.looping ? StudioCommand::loopOff : StudioCommand::loop);
            command.from = transport.loopFrom;
            command.to = transport.loopTo;
            runCommand(studio, command);
            break;
        }
        case sf::Keyboard::H: showHud(studio.hud, !studio.hud.shown); break;
        case sf::Keyboard::T: showTimeline(studio.timeline, !studio.timeline.shown); break;
        case sf::Keyboard::G: showGraph(studio.timeline, !studio.timeline.shape.graph); break;
        case sf::Keyboard::Tab: {
            const int count = trackCount(studio.show.tracks);
            // Going back is done by adding `count - 1`, which keeps the sum from going negative:
            // with 5 tracks, Shift+Tab on track 0 gives 4 % 5 = 4, and Tab on track 4 gives 0.
            selectTrack(studio.timeline, (studio.timeline.selected + (key.shift ? count - 1 : 1)) % count);
            break;
        }
        case sf::Keyboard::K:
        case sf::Keyboard::I:
        case sf::Keyboard::Delete:
        case sf::Keyboard::Add:
        case sf::Keyboard::Equal:
        case sf::Keyboard::Subtract:
        case sf::Keyboard::Hyphen: editAtPlayhead(studio, key); break;
        case sf::Keyboard::F12: {
            char name[64];
            // The floor names the row the playhead is in: row 37.8 gives "row37", where "%.0f"
            // alone would round it to 38.
            std::snprintf(name, sizeof name, "planetshow_studio_row%.0f.png", std::floor(row));
            screenshot(studio, name);
            break;
        }
        default: break;
    }
}

// The key point under the pointer moves to the row (snapped to a beat unless Shift is held)
// and value under it, its value rounded to a tenth of the track's step.
void dragKeyTo(Studio& studio, double x, double y)
{
    Pointer& pointer = studio.pointer;
    const TimelineView& view = studio.timeline.view;
    const TimelineLayout layout = timelineLayoutNow(studio.timeline);
    const Track* track = selectedTrack(studio);
    const CurveScale scale = curveScale(track, view, layout.graph);
    // Only the pointer's copy of the key changes while it is dragged; the script is edited once,
    // by `dropKey` on release.
    pointer.row = snapRow(rowAtX(view, layout.graph, x), studio.pointer.shift, tempoOf(studio).rowsPerBeat);
    const double fine = trackStep(track, studio.edits.notes, selectedTrackName(studio)) / 10.0;
    // With a track step of 0.5 `fine` is 0.05, so 1.234 under the pointer becomes 25 * 0.05 =
    // 1.25.
    pointer.value = static_cast<float>(std::round(valueAtY(scale, layout.graph, y) / fine) * fine);
}

// A press in a track row: on a mark it selects the mark's keys (Shift: adds or takes them
// out) and a drag moves the selection; away from the marks it starts a rectangle.
void pressOnTrackRow(Studio& studio, const TimelineLayout& layout, double x, double y)
{
    Pointer& pointer = studio.pointer;
    const bool shift = studio.pointer.shift;
    // The place of the press is kept as one corner of the rectangle that the release turns into a
    // selection.
    pointer.pressX = x;
    pointer.pressY = y;
    const std::optional<MarkHit> mark = keyMarkAt(studio.show.tracks, studio.timeline.view, layout, x, y);
    if (!mark) {
        pointer.drag = Drag::box;
        // Shift is remembered as it was at the press, so letting it go during the drag does not
        // change what the rectangle does.
        pointer.adding = shift;
        return;
    }
    const KeySelection& selection = studio.selection.keys;
    // One mark can stand for several keys and counts as selected only when all of them are. The
    // lambda looks at the live selection, so it gives a new answer after the calls below have
    // changed it.
    auto allSelected = [&] {
        return std::all_of(mark->keys.begin(), mark->keys.end(),
                           [&](const KeyRef& key) { return selection.count(key) > 0; });
    };
    // A plain press on a mark already selected leaves the selection as it is; otherwise a group
    // could not be dragged by one of its marks.
    if (shift)
        selectFromWindow(studio, mark->keys, true, true);
    else if (!allSelected())
        selectFromWindow(studio, mark->keys, false, false);
    // When Shift has just taken the mark's keys out, the press must not start to drag the rest.
    if (!allSelected()) return;
    pointer.drag = Drag::keys;
    pointer.anchorRow = mark->row;
    pointer.movingRows = 0;
}

// The row a bound of a scene window dragged to `x` goes to: the nearest beat (Shift: row); a
// window's last row the row before a beat, so that it holds whole beats.
int32_t windowBoundRow(const Studio& studio, const TimelineLayout& layout, double x, bool last)
{
    const bool free = studio.pointer.shift;
    const int32_t row = snapRow(rowAtX(studio.timeline.view, layout.windows, x), free, tempoOf(studio).rowsPerBeat);
    // With 8 rows to a beat, a bound let go near row 16 becomes 16 as a first row but 15 as a last
    // row, so that a window from row 8 holds exactly one beat. The result is held at row 0 or
    // later.
    return std::max(0, last && !free ? row - 1 : row);
}

// A press in the lane of the logotype and the clears: with Ctrl, a clear removed (on one) or
// added (a beat long, from the nearest beat); on a window's bound, a drag of that bound. False
// when it does neither (the lane then seeks, as every lane does).
bool pressOnWindows(Studio& studio, const TimelineLayout& layout, double x, double y)
{
    Pointer& pointer = studio.pointer;
    const SceneRows& scenes = studio.show.settings.time.scenes;
    const TimelineView& view = studio.timeline.view;
    if (pointer.control) {
        const std::optional<SceneWindowRef> on = windowAt(scenes, view, layout, x, y);
        StudioCommand command;
        // Ctrl on the logotype's window does not remove it: the press goes on to the other branch
        // and asks for a clear there.
        if (on && !on->logotype) {
            command = commandOf(StudioCommand::clearRemove);
            command.keyRow = static_cast<int32_t>(scenes.clears[static_cast<size_t>(on->clear)].first);
        } else {
            command = commandOf(StudioCommand::clearAdd);
            command.fromRow = windowBoundRow(studio, layout, x, false);
            // Both ends belong to the window, hence the minus one: from row 16 with 8 rows to a
            // beat it runs from 16 to 23.
            command.toRow = command.fromRow + tempoOf(studio).rowsPerBeat - 1;
        }
        runCommand(studio, command);
        return true;
    }
    const std::optional<SceneWindowRef> bound = windowBoundAt(scenes, view, layout, x, y);
    if (!bound) return false;
    const RowWindow window = bound->logotype ? *scenes.logotype : scenes.clears[static_cast<size_t>(bound->clear)];
    pointer.drag = Drag::window;
    pointer.window = *bound;
    // `row` will follow the pointer while `keyRow` keeps the bound as it was, so that
    // `dropWindowBound` can tell whether it moved.
    pointer.row = static_cast<int32_t>(bound->last ? window.last : window.first);
    pointer.keyRow = pointer.row;
    return true;
}

// A bound of a scene window let go: the window with it moved, one edit.
void dropWindowBound(Studio& studio)
{
    Pointer& pointer = studio.pointer;
    const SceneRows& scenes = studio.show.settings.time.scenes;
    // A bound put back where it was makes no edit, and so no step of undo.
    if (pointer.row == pointer.keyRow) return;
    // The window was picked at the press, and a command or a reload may have changed the scenes
    // during the drag. So the logotype or the clear's index is checked again before it is used.
    if (pointer.window.logotype ? !scenes.logotype : pointer.window.clear >= static_cast<int>(scenes.clears.size()))
        return;
    const RowWindow moved = windowWithBound(scenes, pointer.window, pointer.row);
    StudioCommand command = commandOf(pointer.window.logotype ? StudioCommand::logotype : StudioCommand::clearMove);
    // A clear is named by a row it holds, so the command needs its first row from before the move
    // beside the new bounds.
    if (!pointer.window.logotype)
        command.keyRow = static_cast<int32_t>(scenes.clears[static_cast<size_t>(pointer.window.clear)].first);
    command.fromRow = static_cast<int32_t>(moved.first);
    command.toRow = static_cast<int32_t>(moved.last);
    runCommand(studio, command);
}

// Tries the parts of the timeline in turn, and the first to take the press ends the search. The
// scene windows come before the seek because they lie in lanes that also seek: a press there that
// hits no bound falls through to it.
void pressOnTimeline(Studio& studio, double x, double y)
{
    Pointer& pointer = studio.pointer;
    const TimelineView& view = studio.timeline.view;
    const TimelineLayout layout = timelineLayoutNow(studio.timeline);
    if (onBandEdge(layout, x, y)) {
        pointer.drag = Drag::edge;
        return;
    }
    const int track = trackAtPoint(layout, x, y);
    if (track >= 0) {
        selectTrack(studio.timeline, track);
        // Shift+click on a name: every key of the track added to the selection.
        if (studio.pointer.shift) runCommand(studio, selectCommand(studio, false, true));
        return;
    }
    const auto in = [&](const sf::IntRect& r) { return r.contains(static_cast<int>(x), static_cast<int>(y)); };
    if (in(layout.rows)) {
        pressOnTrackRow(studio, layout, x, y);
        return;
    }
    if (in(layout.graph)) {
        const Track* selected = selectedTrack(studio);
        const int32_t key = keyAtPoint(selected, view, layout, curveScale(selected, view, layout.graph), x, y);
        // A press on an empty spot of the graph does nothing; it does not seek.
        if (key < 0) return;
        const TrackKey& picked = selected->keys[static_cast<size_t>(key)];
        pointer.drag = Drag::key;
        // The old and the new row and value start out equal, so a press let go without moving
        // makes no edit. The interpolation is kept beside them because a drag does not change it,
        // yet `dropKey` needs the whole key.
        pointer.keyRow = pointer.row = picked.row;
        pointer.interpolation = picked.interpolation;
        pointer.keyValue = pointer.value = picked.value;
        return;
    }
    // A double click on a caption's span: its text, to type anew.
    if (doubleClick(pointer, x, y) && in(layout.captions)) {
        // Spans are measured in columns from the sheet's left edge. `x0` belongs to a span and
        // `x1` does not, so of two spans that touch only one can match.
        const int column = static_cast<int>(x) - layout.sheet.left;
        for (const LaneSpan& span : captionSpans(studio.show.tracks.textindex, view, layout.sheet)) {
            if (column < span.x0 || column >= span.x1) continue;
            const std::vector<std::string>& texts = studio.story.captionTexts;
            // Captions count from 1. A value of 0 would turn into a huge index, which fails the
            // size test below and opens an empty entry.
            const auto index = static_cast<size_t>(span.value - 1);
            openCaptionEntry(studio.selection, span.value, index < texts.size() ? texts[index] : "");
            return;
        }
    }
    if (in(layout.windows) && pressOnWindows(studio, layout, x, y)) return;
    // The ruler and the lanes seek, and a drag along them scrubs.
    if (!in(layout.ruler) && !in(layout.lanes)) return;
    // The press only notes where to go; `handleEvents` does the seek after the queue is drained.
    // Adding 0.5 aims at the middle of the pixel column rather than its left edge.
    pointer.drag = Drag::seek;
    pointer.seekPending = true;
    pointer.pendingRow = rowAtX(view, layout.sheet, x + 0.5);
}

void handlePointer(Studio& studio, const sf::Event& event)
{
    Pointer& pointer = studio.pointer;
    // The layout is worked out anew for each event, because an event just before it may have moved
    // the band's edge or scrolled the rows.
    const TimelineLayout layout = timelineLayoutNow(studio.timeline);
    switch (event.type) {
        case sf::Event::MouseMoved:
            pointer.in = true;
            pointer.x = event.mouseMove.x;
            pointer.y = event.mouseMove.y;
            if (pointer.drag == Drag::seek) {
                // Beyond the sheet's sides the drag stays on its outermost columns: with the left
                // edge at 100 and a width of 800, an x of 950 counts as 899.
                const double x = std::clamp<double>(event.mouseMove.x, layout.sheet.left,
                                                    layout.sheet.left + layout.sheet.width - 1);
                pointer.seekPending = true;
                pointer.pendingRow = rowAtX(studio.timeline.view, layout.sheet, x + 0.5);
            }
            if (pointer.drag == Drag::key) dragKeyTo(studio, event.mouseMove.x, event.mouseMove.y);
            if (pointer.drag == Drag::keys) {
                // The distance is snapped, not the row arrived at, so keys off the beat keep their
                // offset: with 8 rows to a beat, a key on row 5 moved by one beat lands on row 13.
                const double rows = rowAtX(studio.timeline.view, layout.sheet, event.mouseMove.x) - pointer.anchorRow;
                pointer.movingRows = snapRow(rows, studio.pointer.shift, tempoOf(studio).rowsPerBeat);
            }
            if (pointer.drag == Drag::edge) dragBandEdge(studio.timeline, event.mouseMove.y);
            if (pointer.drag == Drag::window)
                pointer.row = windowBoundRow(studio, layout, event.mouseMove.x, pointer.window.last);
            break;
        case sf::Event::MouseLeft: pointer.in = false; break;
        case sf::Event::MouseButtonPressed:
            // The edge is tested besides the band, so that it can also be grabbed from just
            // outside the band.
            if (studio.timeline.shown && event.mouseButton.button == sf::Mouse::Left &&
                (layout.band.contains(event.mouseButton.x, event.mouseButton.y) ||
                 onBandEdge(layout, event.mouseButton.x, event.mouseButton.y)))
                pressOnTimeline(studio, event.mouseButton.x, event.mouseButton.y);
            break;
        case sf::Event::MouseButtonReleased:
            // Letting go of another button must not end a drag made with the left one.
            if (event.mouseButton.button != sf::Mouse::Left) break;
            // Either a new row or a new value is enough for an edit; a key let go with both
            // unchanged leaves the script alone.
            if (pointer.drag == Drag::key && (pointer.row != pointer.keyRow || pointer.value != pointer.keyValue))
                dropKey(studio, pointer.keyRow, TrackKey{pointer.row, pointer.value, pointer.interpolation});
            if (pointer.drag == Drag::keys && pointer.movingRows != 0) {
                StudioCommand command = commandOf(StudioCommand::keysMove);
                command.count = pointer.movingRows;
                runCommand(studio, command);
            }
            // A rectangle let go selects the keys whose marks it touches (added with Shift); a
            // click away from the marks, the smallest rectangle, selects none.
            if (pointer.drag == Drag::box)
                selectFromWindow(studio,
                                 keysInRectangle(studio.show.tracks, studio.timeline.view, layout, pointer.pressX,
                                                 pointer.pressY, event.mouseButton.x, event.mouseButton.y),
                                 pointer.adding, false);
            // The height has already followed the pointer during the drag; its status event is
            // sent once, at the end.
            if (pointer.drag == Drag::edge) emit(studio, statusEvent(studio));
            if (pointer.drag == Drag::window) dropWindowBound(studio);
            // The drag is cleared last because each test above reads it.
            pointer.drag = Drag::none;
            break;
        case sf::Event::MouseWheelScrolled: {
            const sf::Event::MouseWheelScrollEvent& wheel = event.mouseWheelScroll;
            if (!studio.timeline.shown) break;
            // A horizontal wheel scrolls along the show without Shift.
            const bool shift = studio.pointer.shift || wheel.wheel == sf::Mouse::HorizontalWheel;
            if (layout.names.contains(wheel.x, wheel.y) && !shift) {
                // Over the names the wheel scrolls the track rows, a row a notch.
                scrollTrackRows(studio.timeline, static_cast<int>(std::lround(-wheel.delta)));
            } else if (layout.sheet.contains(wheel.x, wheel.y)) {
                // One notch scrolls by a tenth of what is visible: 20 rows for a view from 0 to
                // 200. When zooming, a notch gives a factor of 0.8 and a notch the other way 1.25,
                // so the two cancel out.
                const TimelineView& view = studio.timeline.view;
                if (shift)
                    scrollView(studio.timeline, -wheel.delta * (view.to - view.from) * 0.1);
                else
                    zoomView(studio.timeline, layout.sheet, wheel.x + 0.5, std::pow(0.8, wheel.delta));
            } else {
                // Elsewhere the wheel changes nothing, so the status event below is skipped.
                break;
            }
            emit(studio, statusEvent(studio));
            break;
        }
        default: break;
    }
}

// Reads lines of standard input into `queue` until it ends.
void readCommands(CommandQueue* queue)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        // The lock is taken only after `getline` has returned. Held while waiting for a line, it
        // would block `takeCommands` and with it the studio's frames.
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->lines.push_back(line);
    }
    // The mark for the end of input is set under the same mutex as the lines, as another thread
    // may be reading the queue.
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->closed = true;
}

// Sends each kind to the function that carries it out. For switches such as play, loop or the HUD
// the status event is sent here, after the change, so that it reports the new state. A new kind
// needs its own case: there is no default, so without one it would do nothing.
void dispatchCommand(Studio& studio, const StudioCommand& command)
{
    switch (command.kind) {
        case StudioCommand::seek: seek(studio, command.row); break;
        case StudioCommand::play:
            play(studio, true);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::pause:
            play(studio, false);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::loop:
            loop(studio, command.from, command.to);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::loopOff:
            stopLooping(studio.transport);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::hud:
            showHud(studio.hud, command.on);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::help:
            showHelp(studio.hud, command.on);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::timeline:
            showTimeline(studio.timeline, command.on);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::graph:
            showGraph(studio.timeline, command.on);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::bake:
            setBake(studio, command.on);
            emit(studio, statusEvent(studio));
            break;
        case StudioCommand::screenshot: screenshotWhenSettled(studio, command.path); break;
        case StudioCommand::reload: reloadEverything(studio); break;
        case StudioCommand::keySet:
        case StudioCommand::keyDelete: editKey(studio, command); break;
        case StudioCommand::trackAdd:
        case StudioCommand::trackRemove:
        case StudioCommand::trackRename: editTrack(studio, command); break;
        case StudioCommand::captionSet:
        case StudioCommand::captionPlace:
        case StudioCommand::captionAdd: editCaption(studio, command); break;
        case StudioCommand::captionsImport: importCaptions(studio, command); break;
        case StudioCommand::clearAdd:
        case StudioCommand::clearRemove:
        case StudioCommand::clearMove:
        case StudioCommand::logotype:
        case StudioCommand::logotypeOff: editScenes(studio, command); break;
        case StudioCommand::tempo: editTempo(studio, command); break;
        case StudioCommand::select:
        case StudioCommand::selectAdd:
        case StudioCommand::selectNone: selectKeys(studio, command); break;
        case StudioCommand::keysMove:
        case StudioCommand::keysSet:
        case StudioCommand::keysAdd:
        case StudioCommand::keysScale:
        case StudioCommand::keysInterpolation:
        case StudioCommand::keysDelete:
        case StudioCommand::keysCopy:
        case StudioCommand::keysPaste:
        case StudioCommand::rowsInsert:
        case StudioCommand::rowsRemove: editSelection(studio, command); break;
        case StudioCommand::undo: undoOrRedo(studio, true); break;
        case StudioCommand::redo: undoOrRedo(studio, false); break;
        case StudioCommand::save: save(studio, command.path); break;
        case StudioCommand::recover: recover(studio); break;
        case StudioCommand::recoverDiscard: discardRecovery(studio); break;
        case StudioCommand::status:
            // Its `pending` then holds every file changed before the status was asked for.
            noteChangedFiles(studio);
            emit(studio, statusEvent(studio));
            break;
        // The request is handed on to be kept in the session, while Escape and closing the window,
        // which answer no request, pass none.
        case StudioCommand::quit: quit(studio.session, studio.events.request); break;
        case StudioCommand::render: startRender(studio, command); break;
        case StudioCommand::renderCancel: cancelRender(studio); break;
    }
}

}  // namespace

const std::vector<std::string>& helpLines()
{
    return helpText;
}

void startReadingCommands(Session& session)
{
    // The thread is detached because it may sit in `getline` for as long as the input stays open,
    // so a join could wait forever. It keeps a pointer to `session.commands`, which therefore has
    // to outlive it.
    std::thread(readCommands, &session.commands).detach();
}

void quit(Session& session, RequestId request)
{
    // Nothing is torn down here: `takeCommands` and `handleEvents` see the flag and return early,
    // leaving the end to their caller.
    session.quit = true;
    session.quitRequest = request;
}

void runCommand(Studio& studio, const StudioCommand& command)
{
    guarded(studio, "command", "the command", [&] { dispatchCommand(studio, command); });
}

void takeCommands(Studio& studio)
{
    std::deque<std::string> lines;
    {
        // The lock covers only the swap, so the reader can go on adding lines while these run.
        // What arrives meanwhile waits for the next call.
        std::lock_guard<std::mutex> lock(studio.session.commands.mutex);
        lines.swap(studio.session.commands.lines);
    }
    for (const std::string& line : lines) {
        // Blank lines are passed over without an error; "\r" is in the set because a line ended
        // with "\r\n" still carries it after `getline`.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        RequestId id;
        std::string text;
        std::string error;
        if (!splitRequestId(line, id, text, error)) {
            commandError(studio, error);
            continue;
        }
        // This object lives for one pass of the loop, so both the command's own events and a parse
        // error are sent while it holds this line's id.
        const Answering answering(studio.events, id);
        const std::optional<StudioCommand> command = parseStudioCommand(text, error);
        if (command)
            runCommand(studio, *command);
        else
            commandError(studio, error);
        // Lines after a quit are dropped, as they have already been taken out of the queue.
        if (studio.session.quit) return;
    }
}

void handleEvents(Studio& studio)
{
    sf::Event event;
    int resizedWidth = 0, resizedHeight = 0;
    // The whole queue is drained before the resize and the seek below, so a burst of events costs
    // at most one of each.
    while (studio.out.window->pollEvent(event)) {
        if (event.type == sf::Event::Closed) quit(studio.session, std::nullopt);
        // The modifiers are noted before the handlers run, so that a press sees Shift and Ctrl as
        // they stood at its place in the queue.
        noteHeldKeys(studio.pointer, event);
        // The entry takes characters from text events, not key codes, so they follow the user's
        // keyboard layout.
        if (event.type == sf::Event::TextEntered && studio.selection.entering)
            typeIntoEntry(studio.selection, event.text.unicode);
        if (event.type == sf::Event::KeyPressed) handleKey(studio, event.key);
        handlePointer(studio, event);
        // Of several resizes in a row, the last counts.
        if (event.type == sf::Event::Resized) {
            resizedWidth = static_cast<int>(event.size.width);
            resizedHeight = static_cast<int>(event.size.height);
        }
        if (studio.session.quit) return;
    }
    // A zero here means that no resize came, or that the last one left the window without an area;
    // neither is passed on.
    if (resizedWidth > 0 && resizedHeight > 0) resize(studio, resizedWidth, resizedHeight);
    // A drag along the timeline seeks once a frame, to where the pointer is now.
    Pointer& pointer = studio.pointer;
    if (pointer.seekPending && !studio.session.quit) {
        // The flag is cleared before the seek, so later frames do not repeat it until the pointer
        // asks again.
        pointer.seekPending = false;
        seek(studio, pointer.pendingRow);
    }
}
