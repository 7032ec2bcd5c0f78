/*
 * Maps the script's settings section names to the functions that start and read them, and cuts
 * their lines into fields. The table pairs each name with its reader, splitSettingsLine makes the
 * fields that such a reader takes, and finishSettings runs the story's and the time's closing
 * checks.
 */
#include "show_settings.h"

#include "quoted_text.h"

const SettingsSection settingsSections[4] = {
    {"captions", readCaptionsLine, startCaptions},
    {"pictures", readPicturesLine, startPictures},
    {"scenes", readScenesLine, startScenes},
    {"tempo", readTempoLine, startTempo},
};

const SettingsSection* settingsSectionNamed(std::string_view name)
{
    for (const SettingsSection& section : settingsSections)
        if (name == section.name) return &section;
    return nullptr;
}

bool splitSettingsLine(const std::string& line, std::vector<SettingsField>& fields, std::string& error)
{
    fields.clear();
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isScriptBlank(line[at])) ++at;
        // Reached only between fields, so 6 bottom "a # b" # note gives three fields and keeps the
        // quoted '#'.
        if (at >= line.size() || line[at] == '#') break;
        SettingsField field;
        if (line[at] == '"') {
            field.quoted = true;
            if (const char* problem = readQuotedText(line, at, field.text)) {
                error = problem;
                return false;
            }
            if (at < line.size() && !isScriptBlank(line[at]) && line[at] != '#') {
                error = "a quoted text must be followed by a blank";
                return false;
            }
        } else {
            const std::size_t start = at;
            while (at < line.size() && !isScriptBlank(line[at]) && line[at] != '#') ++at;
            field.text = line.substr(start, at - start);
        }
        fields.push_back(std::move(field));
    }
    return true;
}

bool finishSettings(ShowSettings& settings, ScriptError& error)
{
    // A fault in the story skips the time's check, so `error` keeps the first fault.
    return finishStory(settings.story, error) && finishTime(settings.time, error);
}
