#include "edited_script.h"

#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

bool hasUnsavedEdits(const EditedScript& script)
{
    return script.text != script.saved;
}

ScriptFileChange judgeScriptFile(EditedScript& script, const std::string& bytes, bool force)
{
    if (force) {
        script.seen = bytes;
        return ScriptFileChange::take;
    }
    if (bytes == script.seen) return ScriptFileChange::none;
    // Noted before the verdict, so the same conflict or broken file is reported once, not at every
    // read.
    script.seen = bytes;
    if (!hasUnsavedEdits(script)) return ScriptFileChange::take;
    return bytes == script.saved ? ScriptFileChange::restored : ScriptFileChange::conflict;
}

void takeScriptFile(EditedScript& script, const std::string& bytes, bool undoable)
{
    // Recording needs the old text, so it comes before any overwriting; equal bytes add no undo
    // step.
    if (undoable && bytes != script.text)
        recordScriptEdit(script, bytes);
    else
        script.text = bytes;
    script.saved = bytes;
}

namespace {

size_t changeBytes(const TextChange& change)
{
    size_t bytes = sizeof(TextChange) + change.packed.size();
    for (const TextStretch& stretch : change.stretches)
        bytes += sizeof(TextStretch) + stretch.before.size() + stretch.after.size();
    return bytes;
}

// The packed form before compression: for each stretch its `at` and the sizes of its two sides
// (three 64-bit numbers), then the two sides' bytes.
void appendNumber(std::string& out, uint64_t number)
{
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    out.append(bytes, sizeof number);
}

uint64_t readNumber(std::string_view& in)
{
    uint64_t number = 0;
    if (in.size() < sizeof number) throw std::logic_error("a packed edit ends early");
    std::memcpy(&number, in.data(), sizeof number);
    in.remove_prefix(sizeof number);
    return number;
}

std::string_view readBytes(std::string_view& in, uint64_t size)
{
    if (in.size() < size) throw std::logic_error("a packed edit ends early");
    const std::string_view bytes = in.substr(0, size);
    in.remove_prefix(size);
    return bytes;
}

// The stretches of a packed change. The history packed them itself, so a frame that does not
// unpack is a fault of the program, not of any input.
std::vector<TextStretch> unpackedStretches(const std::string& packed)
{
    const unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw std::logic_error("a packed edit is not a zstd frame");
    std::string plain(size, '\0');
    const size_t unpacked = ZSTD_decompress(plain.data(), plain.size(), packed.data(), packed.size());
    if (ZSTD_isError(unpacked) != 0 || unpacked != size) throw std::logic_error("a packed edit does not unpack");
    std::vector<TextStretch> stretches;
    std::string_view in(plain);
    while (!in.empty()) {
        TextStretch stretch;
        stretch.at = readNumber(in);
        const uint64_t before = readNumber(in);
        const uint64_t after = readNumber(in);
        stretch.before = readBytes(in, before);
        stretch.after = readBytes(in, after);
        stretches.push_back(std::move(stretch));
    }
    return stretches;
}

// How many items (bytes, lines) `a` and `b` share at their start, and then at their end, no
// item counted twice.
template <typename Sequence>
std::pair<size_t, size_t> commonEnds(const Sequence& a, const Sequence& b)
{
    size_t start = 0;
    while (start < a.size() && start < b.size() && a[start] == b[start]) ++start;
    size_t end = 0;
    while (end < a.size() - start && end < b.size() - start && a[a.size() - 1 - end] == b[b.size() - 1 - end]) ++end;
    return {start, end};
}

// The stretch that turns `before` into `after` at `at`, less their common start and end.
TextStretch trimmedStretch(size_t at, std::string_view before, std::string_view after)
{
    const auto [start, end] = commonEnds(before, after);
    return {at + start, std::string(before.substr(start, before.size() - start - end)),
            std::string(after.substr(start, after.size() - start - end))};
}

// The lines of `text`, each with its newline (the last without one when the text does not end
// in one).
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t newline = text.find('\n', start);
        const size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(start, next - start));
        start = next;
    }
    return lines;
}

// What a line diff does with one line: keeps it (a line of both), removes it (of `a`) or adds
// it (of `b`).
enum class LineStep { keep, remove, add };

// The fewest lines removed from `a` and added from `b` that turn `a` into `b`, as the steps
// from the first line on (Myers' greedy search for the shortest edit script, which walks the
// diagonals of the edit graph once for every line changed); nothing when more than `most`
// lines would change.
std::optional<std::vector<LineStep>> lineSteps(const std::vector<std::string_view>& a,
                                               const std::vector<std::string_view>& b, size_t most)
{
    const auto n = static_cast<ptrdiff_t>(a.size());
    const auto m = static_cast<ptrdiff_t>(b.size());
    const auto limit = static_cast<ptrdiff_t>(std::min(most, a.size() + b.size()));
    // reach[k + limit + 1]: the furthest line of `a` reached on diagonal k (a's line less b's)
    // with the lines changed so far. Before round d, its diagonals -d - 1 to d + 1 are kept for
    // the walk back (the rounds hold some d x d numbers).
    std::vector<ptrdiff_t> reach(static_cast<size_t>(2 * limit + 3), 0);
    std::vector<std::vector<ptrdiff_t>> rounds;
    const auto slot = [limit](ptrdiff_t k) { return static_cast<size_t>(k + limit + 1); };
    // Round d reaches diagonal k by a line removed from diagonal k - 1 or one added from k + 1,
    // whichever reached further; `before(k)` is where a diagonal stood before the round.
    const auto byAdding = [](ptrdiff_t d, ptrdiff_t k, auto before) {
        return k == -d || (k != d && before(k - 1) < before(k + 1));
    };
    bool done = false;
    for (ptrdiff_t d = 0; d <= limit && !done; ++d) {
        rounds.emplace_back(reach.begin() + static_cast<ptrdiff_t>(slot(-d - 1)),
                            reach.begin() + static_cast<ptrdiff_t>(slot(d + 1)) + 1);
        const auto before = [&](ptrdiff_t k) { return reach[slot(k)]; };
        for (ptrdiff_t k = -d; k <= d && !done; k += 2) {
            ptrdiff_t x = byAdding(d, k, before) ? reach[slot(k + 1)] : reach[slot(k - 1)] + 1;
            ptrdiff_t y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
            reach[slot(k)] = x;
            done = x >= n && y >= m;
        }
    }
    if (!done) return std::nullopt;
    std::vector<LineStep> steps;
    ptrdiff_t x = n;
    ptrdiff_t y = m;
    for (auto d = static_cast<ptrdiff_t>(rounds.size()) - 1; d >= 0; --d) {
        const std::vector<ptrdiff_t>& round = rounds[static_cast<size_t>(d)];
        const auto before = [&round, d](ptrdiff_t k) { return round[static_cast<size_t>(k + d + 1)]; };
        const ptrdiff_t k = x - y;
        const ptrdiff_t previous = byAdding(d, k, before) ? k + 1 : k - 1;
        const ptrdiff_t px = before(previous);
        const ptrdiff_t py = px - previous;
        for (; x > px && y > py; --x, --y) steps.push_back(LineStep::keep);
        if (d > 0) steps.push_back(x > px ? LineStep::remove : LineStep::add);
        x = px;
        y = py;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// Steps that turn `a` into `b` found without a search, for changes too large for lineSteps:
// the lines that stand once in each text pin them together, taken in the order of `a` while
// they come later in `b` too (a line moved further is passed over), and between two pins the
// lines of `a` are removed and those of `b` added. Not the fewest steps, but each run between
// pins is one stretch (less what it starts and ends with), so that lines changed in far parts
// of a script (a track's section header stands once) are kept apart.
std::vector<LineStep> pinnedSteps(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
{
    std::unordered_map<std::string_view, size_t> inA;
    for (const std::string_view line : a) ++inA[line];
    // A line of `b` that stands once: its index, else b.size().
    std::unordered_map<std::string_view, size_t> onceInB;
    for (size_t i = 0; i < b.size(); ++i) {
        const auto [place, added] = onceInB.try_emplace(b[i], i);
        if (!added) place->second = b.size();
    }
    std::vector<LineStep> steps;
    size_t next = 0;  // the first line of `b` after the last pin
    for (const std::string_view line : a) {
        const auto inB = onceInB.find(line);
        if (inA[line] != 1 || inB == onceInB.end() || inB->second >= b.size() || inB->second < next) {
            steps.push_back(LineStep::remove);
            continue;
        }
        steps.insert(steps.end(), inB->second - next, LineStep::add);
        steps.push_back(LineStep::keep);
        next = inB->second + 1;
    }
    steps.insert(steps.end(), b.size() - next, LineStep::add);
    return steps;
}

}  // namespace

TextChange textChange(const std::string& from, const std::string& to)
{
    // The lines both start and end with are left out of the search.
    const std::vector<std::string_view> all = linesOf(from);
    const std::vector<std::string_view> allTo = linesOf(to);
    const auto [head, tail] = commonEnds(all, allTo);
    const std::vector<std::string_view> a(all.begin() + static_cast<ptrdiff_t>(head),
                                          all.end() - static_cast<ptrdiff_t>(tail));
    const std::vector<std::string_view> b(allTo.begin() + static_cast<ptrdiff_t>(head),
                                          allTo.end() - static_cast<ptrdiff_t>(tail));
    // Where the changed lines start, in both texts.
    size_t fromAt = 0;
    for (size_t i = 0; i < head; ++i) fromAt += all[i].size();
    size_t toAt = fromAt;
    TextChange change;
    std::optional<std::vector<LineStep>> steps = lineSteps(a, b, maxChangedLines);
    if (!steps) steps = pinnedSteps(a, b);
    // Each run of lines removed and added is one stretch, from where it stands in `to`.
    size_t ai = 0;
    size_t bi = 0;
    for (size_t s = 0; s < steps->size();) {
        if ((*steps)[s] == LineStep::keep) {
            toAt += b[bi++].size();
            ++ai;
            ++s;
            continue;
        }
        std::string before;
        std::string after;
        const size_t at = toAt;
        for (; s < steps->size() && (*steps)[s] != LineStep::keep; ++s) {
            if ((*steps)[s] == LineStep::remove) {
                before += a[ai++];
            } else {
                after += b[bi];
                toAt += b[bi++].size();
            }
        }
        TextStretch stretch = trimmedStretch(at, before, after);
        if (!stretch.before.empty() || !stretch.after.empty()) change.stretches.push_back(std::move(stretch));
    }
    return change;
}

std::string applyChange(const std::string& text, const TextChange& change, bool forward)
{
    const std::vector<TextStretch> unpacked =
        change.packed.empty() ? std::vector<TextStretch>{} : unpackedStretches(change.packed);
    const std::vector<TextStretch>& stretches = change.packed.empty() ? change.stretches : unpacked;
    std::string result = text;
    if (forward) {
        for (const TextStretch& stretch : stretches) result.replace(stretch.at, stretch.before.size(), stretch.after);
    } else {
        for (auto stretch = stretches.rbegin(); stretch != stretches.rend(); ++stretch)
            result.replace(stretch->at, stretch->after.size(), stretch->before);
    }
    return result;
}

TextChange packedChange(TextChange change)
{
    size_t bytes = 0;
    for (const TextStretch& stretch : change.stretches) bytes += stretch.before.size() + stretch.after.size();
    if (bytes < packFromBytes) return change;
    std::string plain;
    plain.reserve(bytes + change.stretches.size() * 3 * sizeof(uint64_t));
    for (const TextStretch& stretch : change.stretches) {
        appendNumber(plain, stretch.at);
        appendNumber(plain, stretch.before.size());
        appendNumber(plain, stretch.after.size());
        plain += stretch.before;
        plain += stretch.after;
    }
    std::string packed(ZSTD_compressBound(plain.size()), '\0');
    // The fastest level: an edit is packed as it is made, and key lines shrink some tenfold.
    const size_t packedBytes = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 1);
    if (ZSTD_isError(packedBytes) != 0 || packedBytes >= plain.size()) return change;
    packed.resize(packedBytes);
    // The history holds it for long: its block no larger than its bytes.
    change.packed = std::string(packed);
    change.stretches.clear();
    change.stretches.shrink_to_fit();
    return change;
}

void recordScriptEdit(EditedScript& script, const std::string& edited)
{
    for (const TextChange& undone : script.redo) script.historyBytes -= changeBytes(undone);
    script.redo.clear();
    script.undo.push_back(packedChange(textChange(script.text, edited)));
    script.historyBytes += changeBytes(script.undo.back());
    script.text = edited;
    // The oldest edits are forgotten past the bounds; the latest one always stays.
    while (script.undo.size() > 1 && (script.undo.size() > undoSteps || script.historyBytes > undoBytes)) {
        script.historyBytes -= changeBytes(script.undo.front());
        script.undo.pop_front();
    }
}

std::optional<std::string> scriptHistoryText(const EditedScript& script, bool undo)
{
    const std::deque<TextChange>& from = undo ? script.undo : script.redo;
    if (from.empty()) return std::nullopt;
    return applyChange(script.text, from.back(), !undo);
}

bool stepScriptHistory(EditedScript& script, bool undo)
{
    std::deque<TextChange>& from = undo ? script.undo : script.redo;
    std::deque<TextChange>& to = undo ? script.redo : script.undo;
    if (from.empty()) return false;
    script.text = applyChange(script.text, from.back(), !undo);
    to.push_back(std::move(from.back()));
    from.pop_back();
    return true;
}

void scriptWasSaved(EditedScript& script)
{
    // Setting `seen` too makes the studio's own save read back as no change.
    script.saved = script.seen = script.text;
}

std::string recoveryPathFor(const std::string& scriptPath)
{
    return scriptPath + ".recover";
}

bool writeFileThroughRename(const std::string& path, const std::string& text)
{
    const std::string temporary = path + ".planetshow_studio.tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered output may fail only when flushed, so the stream is tested afterwards; the
        // block's end closes it before the rename.
        out.flush();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
