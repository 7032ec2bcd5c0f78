#include "usage_error.h"

#include <cstdio>

int reportUsageError(const std::string& program, const std::string& message, const std::string& hint)
{
    const std::string text = program + ": " + message + "\n" +
        (hint.empty() ? "Try '" + program + " --help' for more information." : hint) + "\n";
    // One write, so that the two lines stay together beside another writer.
    std::fputs(text.c_str(), stderr);
    return usageErrorStatus;
}
