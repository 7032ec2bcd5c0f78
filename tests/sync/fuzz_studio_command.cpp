// Fuzz target for one line of the studio's standard input, through the command reader and the
// event writer. Whatever bytes the line holds, the reader returns (a refusal with a reason);
// the event that answers it (an error quoting the line, or the command with its texts) is one
// line of valid JSON, and every text in it that was valid UTF-8 reads back as it was.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands.h"

namespace {

bool validUtf8(const std::string& text)
{
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    RequestId id;
    std::string text;
    std::string error;
    nlohmann::json event;
    if (!splitRequestId(line, id, text, error)) {
        if (error.empty()) std::abort();
        event = studioEvent("error", {{"message", error}});
    } else {
        const std::optional<StudioCommand> command = parseStudioCommand(text, error);
        if (command && command->path.find('\0') != std::string::npos) std::abort();
        if (!command && error.empty()) std::abort();
        event = command
            ? studioEvent("command", {{"kind", command->kind}, {"track", command->track}, {"path", command->path}})
            : studioEvent("error", {{"message", error}});
        if (id) {
            if (*id < 0 || *id > largestRequestId) std::abort();
            event["id"] = *id;
        }
    }
    const std::string written = eventLine(event);
    if (written.find('\n') != std::string::npos) std::abort();
    const nlohmann::json read = nlohmann::json::parse(written, nullptr, false);
    if (read.is_discarded() || !read.is_object()) std::abort();
    for (const auto& [key, value] : event.items()) {
        if (!read.contains(key)) std::abort();
        if (value.is_string() && validUtf8(value.get<std::string>()) && read[key] != value) std::abort();
        if (value.is_number() && read[key] != value) std::abort();
    }
    return 0;
}
