#include "show_time.h"

#include "show_settings.h"

bool readScenesLine(ShowSettings& settings, const std::vector<SettingsField>&, int, std::string& error)
{
    settings.time.ownScenes = true;
    error = "scene rows of one's own are not read yet";
    return false;
}

bool readTempoLine(ShowSettings& settings, const std::vector<SettingsField>&, int, std::string& error)
{
    settings.time.ownTempo = true;
    error = "a tempo of one's own is not read yet";
    return false;
}

bool finishTime(ShowTime&, ScriptError&)
{
    return true;
}
