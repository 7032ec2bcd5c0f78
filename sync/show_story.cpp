#include "show_story.h"

#include "show_settings.h"

bool readCaptionsLine(ShowSettings& settings, const std::vector<SettingsField>&, int, std::string& error)
{
    settings.story.ownCaptions = true;
    error = "captions of one's own are not read yet";
    return false;
}

bool readPicturesLine(ShowSettings& settings, const std::vector<SettingsField>&, int, std::string& error)
{
    settings.story.ownPictures = true;
    error = "pictures of one's own are not read yet";
    return false;
}

bool finishStory(ShowStory&, ScriptError&)
{
    return true;
}
