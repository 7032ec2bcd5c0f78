// The folders of the show's files watched with inotify: each saved file names the reload it
// asks for, and a burst of saves comes out as that reload once, when it has been quiet.

#include "watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include "frame.h"
#include "gpu_resources.h"

namespace {

// A change passes through two steps, both to be called regularly. pollWatcher empties the inotify
// queue, finds each event's folder by its watch descriptor, has reloadFor turn folder and file
// name into a Reload, and notes the time in firstChange and lastChange. dueReloads then removes
// and returns the entries whose wait is over. Paths are compared as plain text, so folders must be
// given to watchDirectory spelled as in the options.
std::string baseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "show.txt" gives ".", "/show.txt" gives "/" and "/a/show.txt" gives "/a".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Reload reloadFor(const std::string& directory, const std::string& fileName, const StudioOptions& options,
                 const std::vector<std::string>& pictureFiles)
{
    if (!options.scriptPath.empty() && directory == directoryOf(options.scriptPath) &&
        fileName == baseName(options.scriptPath))
        return Reload::script;
    if (!options.shaderDirectory.empty() && directory == options.shaderDirectory &&
        (fileName.ends_with(".frag") || fileName.ends_with(".vert")))
        return Reload::shaders;
    const std::string& data = options.dataDirectory;
    // Compared by full path, so the show's own pictures may lie in any watched folder. When there
    // are some, the built-in table below is not consulted.
    for (const std::string& picture : pictureFiles)
        if (directory + "/" + fileName == picture) return Reload::pictures;
    if (directory == data + "/gfx") {
        for (const PictureEntry& picture : pictureTable)
            if (pictureFiles.empty() && "gfx/" + fileName == picture.file) return Reload::pictures;
        if (fileName.ends_with(".ttf")) return Reload::fonts;
        return Reload::none;
    }
    if (directory != data) return Reload::none;
    if (fileName == meshFile) return Reload::mesh;
    if (fileName == musicFile) return Reload::music;
    // Track files count only when no script is given. The rfind from position 0 tests for a
    // prefix.
    if (options.scriptPath.empty() && fileName.rfind(std::string(trackSetName) + "_", 0) == 0 &&
        fileName.ends_with(".track"))
        return Reload::tracks;
    return Reload::none;
}

bool openWatcher(Watcher& watcher)
{
    // Non-blocking, so that the read in pollWatcher fails at once on an empty queue instead of
    // waiting.
    watcher.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return watcher.fd >= 0;
}

void closeWatcher(Watcher& watcher)
{
    if (watcher.fd >= 0) close(watcher.fd);
    // Closing the descriptor ends its watches, so the map goes too, along with pictureFiles and
    // pending changes.
    watcher = Watcher{};
}

void watchDirectory(Watcher& watcher, const std::string& directory)
{
    if (watcher.fd < 0 || directory.empty()) return;
    for (const auto& [wd, path] : watcher.directories)
        if (path == directory) return;
    const int wd = inotify_add_watch(watcher.fd, directory.c_str(),
                                     IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM);
    // A folder that could not be watched is not entered, so a later call tries it again.
    if (wd >= 0) watcher.directories[wd] = directory;
}

void pollWatcher(Watcher& watcher, const StudioOptions& options)
{
    if (watcher.fd < 0) return;
    // Events are read in place through a cast, so the buffer needs their alignment.
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(watcher.fd, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event is its header plus len bytes of name. Stepping on before the checks lets
            // each continue below reach the next event.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const auto directory = watcher.directories.find(event->wd);
            if (event->len == 0 || directory == watcher.directories.end()) continue;
            // A file being written is reloaded when it is closed or renamed into place.
            if (event->mask & IN_CREATE) continue;
            const Reload reload = reloadFor(directory->second, event->name, options, watcher.pictureFiles);
            if (reload == Reload::none) continue;
            const Watcher::Clock::time_point now = Watcher::Clock::now();
            // The first time stays for the whole burst, while the last one moves with each change.
            if (!watcher.firstChange.count(reload)) watcher.firstChange[reload] = now;
            watcher.lastChange[reload] = now;
        }
    }
}

// The reloads whose burst of changes is over.
std::vector<Reload> dueReloads(Watcher& watcher)
{
    using namespace std::chrono_literals;
    std::vector<Reload> due;
    const Watcher::Clock::time_point now = Watcher::Clock::now();
    for (auto it = watcher.firstChange.begin(); it != watcher.firstChange.end();) {
        const Reload reload = it->first;
        // Saves every 50 ms never leave 100 ms of quiet, so the second condition releases them
        // after one second.
        if (now - watcher.lastChange[reload] >= 100ms || now - it->second >= 1s) {
            due.push_back(reload);
            watcher.lastChange.erase(reload);
            // With both times erased, the next change starts a new burst.
            it = watcher.firstChange.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}
