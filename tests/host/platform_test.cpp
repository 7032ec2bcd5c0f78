// The error box's fallback: with no display, or one that SDL cannot reach, the message goes
// to standard error, cut to 4095 characters; SDL never takes over the process's signals.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform.h"

namespace {

// Each test runs once per display case, unset, empty and unreachable, and checks what showError
// leaves on standard error. SetUp writes the case into the process environment before the test
// body runs, so SDL meets it at the first call. The bodies then capture standard error around
// showError and compare the text exactly, line feed included. The changed environment is not put
// back afterwards.
struct NoDisplayCase {
    const char* name;
    const char* display;  // nullptr: DISPLAY unset
};

void PrintTo(const NoDisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShowErrorWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {
protected:
    void SetUp() override
    {
        // With a Wayland display still set, SDL could open a box there whatever DISPLAY says.
        unsetenv("WAYLAND_DISPLAY");
        if (GetParam().display == nullptr) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", GetParam().display, 1);
        }
    }
};

TEST_P(ShowErrorWithoutDisplay, WritesTheMessageToStandardError)
{
    testing::internal::CaptureStderr();
    showError("failed to open tune");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "failed to open tune\n");

    testing::internal::CaptureStderr();
    showError("%s #%d", "box", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "box #7\n");
}

TEST_P(ShowErrorWithoutDisplay, KeepsAtMost4095Characters)
{
    // 4094 + 5 = 4099 characters: the cut keeps all the a's and the "b", then the line feed
    // follows as character 4096.
    const std::string longText = std::string(4094, 'a') + "bcdef";
    testing::internal::CaptureStderr();
    showError("%s", longText.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), longText.substr(0, 4095) + "\n");
}

TEST_P(ShowErrorWithoutDisplay, LeavesSignalHandlersAlone)
{
    struct sigaction before[2] = {};
    // A null new action makes sigaction report the current handler without changing it.
    sigaction(SIGINT, nullptr, &before[0]);
    sigaction(SIGTERM, nullptr, &before[1]);
    testing::internal::CaptureStderr();
    showError("out of memory?");
    testing::internal::GetCapturedStderr();
    struct sigaction after[2] = {};
    sigaction(SIGINT, nullptr, &after[0]);
    sigaction(SIGTERM, nullptr, &after[1]);
    EXPECT_EQ(after[0].sa_handler, before[0].sa_handler);
    EXPECT_EQ(after[1].sa_handler, before[1].sa_handler);
}

INSTANTIATE_TEST_SUITE_P(Displays, ShowErrorWithoutDisplay,
                         ::testing::Values(NoDisplayCase{"unset", nullptr}, NoDisplayCase{"empty", ""},
                                           NoDisplayCase{"unreachable", ":4711"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
