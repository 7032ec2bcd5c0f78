#include "history/keys.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "gl.h"

namespace {

// XXH3-128 over a run of pieces.
struct Hasher {
    XXH3_state_t* state = XXH3_createState();
    Hasher() { XXH3_128bits_reset(state); }
    ~Hasher() { XXH3_freeState(state); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    void add(const void* data, size_t size) { XXH3_128bits_update(state, data, size); }
    template <typename T>
    void add(const T& value)
    {
        add(&value, sizeof value);
    }
    // A text with its length, so that no two runs of texts hash alike.
    void addText(const std::string& text)
    {
        add(static_cast<uint64_t>(text.size()));
        add(text.data(), text.size());
    }
    Digest digest() const
    {
        const XXH128_hash_t hash = XXH3_128bits_digest(state);
        return {hash.low64, hash.high64};
    }
};

bool readFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

template <typename T>
void put(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

std::string digestText(const Digest& digest)
{
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(digest.high),
                  static_cast<unsigned long long>(digest.low));
    return text;
}

std::string captionStateBytes(const CaptionState& c)
{
    std::string out;
    put(out, c.previousTextIndex);
    put(out, c.shownTextIndex);
    put(out, c.width);
    put(out, c.height);
    return out;
}

Digest historyBase(const ShaderTextOf& textOf, int width, int height, const ReleaseRate& rate)
{
    Hasher hasher;
    // 4: the rows a second and each frame's scene joined the keys, and the captions' state
    // holds no texts.
    hasher.addText("planetshow release render history 4");
    hasher.addText(PLANETSHOW_VERSION);
    for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        hasher.addText(text != nullptr ? text : "");
    }
    hasher.add(width);
    hasher.add(height);
    hasher.add(rate.fps);
    hasher.add(rate.rowsPerSecond);
    hasher.add(historySpacing);
    for (const ProgramEntry& entry : programTable) {
        if (!entry.drawsHistory) continue;
        hasher.addText(entry.definitions != nullptr ? entry.definitions : "");
        hasher.addText(entry.vertexSource != nullptr ? textOf(entry.vertexSource) : "");
        hasher.addText(textOf(entry.fragmentSource));
    }
    for (const char* font : {"gfx/CAMCORDER_INV.ttf", "gfx/CAMCORDER_REG.ttf"}) {
        std::string bytes;
        hasher.add(readFile(font, bytes));
        hasher.addText(bytes);
    }
    return hasher.digest();
}

Digest checkpointDigest(const HistoryCheckpoint& checkpoint)
{
    Hasher hasher;
    hasher.add(checkpoint.side);
    hasher.add(checkpoint.latestImage.data(), checkpoint.latestImage.size());
    hasher.addText(captionStateBytes(checkpoint.captions));
    return hasher.digest();
}

Digest historyKey(const Digest& base, const Digest& fromBytes, const ShowTracks& tracks, const SceneRows& scenes,
                  const ReleaseRate& rate, int64_t from, int64_t to, const std::vector<std::string>& historyUniforms)
{
    Hasher hasher;
    hasher.add(base);
    hasher.add(to);
    hasher.add(from);
    hasher.add(fromBytes);
    // A show without uniforms of its own in the history keeps the keys it always had.
    std::vector<const Track*> own;
    if (!historyUniforms.empty()) {
        hasher.add(static_cast<uint64_t>(historyUniforms.size()));
        for (const std::string& name : historyUniforms) {
            hasher.addText(name);
            own.push_back(ownTrackNamed(tracks, name));  // none: the uniform reads 0, as a track without keys
        }
    }
    for (int64_t frame = from; frame < to; ++frame) {
        // The row itself is read too (the feedback pass's turn), and the scene it is: a clear
        // empties the image, the logotype's rows draw no tower.
        const double row = releaseRow(rate, frame);
        const FrameScene scene = frameSceneAt(scenes, row);
        hasher.add(row);
        hasher.add(static_cast<uint8_t>((scene.clearsFeedback ? 1 : 0) | (scene.logotype ? 2 : 0)));
        for (const ShowTrackEntry& entry : showTrackTable)
            if (entry.readByHistory) hasher.add(trackValue(tracks.*entry.field, row));
        // As the passes set them: the single-precision value.
        for (const Track* track : own) hasher.add(static_cast<float>(trackValue(track, row)));
    }
    return hasher.digest();
}

std::vector<std::string> historyUniformsOf(const GpuResources& gpu)
{
    std::vector<std::string> names;
    for (const OwnUniform& uniform : gpu.ownUniforms)
        if (uniform.history) names.push_back(uniform.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
