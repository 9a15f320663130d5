// Tests of the Qt host's start-up, each in a child process of its own: a display that cannot be
// opened ends the process with one line on standard error, and a platform chosen in the
// environment is kept.
#include "host.h"

#include "pm/pmres.h"

#include <gtest/gtest.h>

#include <cstdlib>

const RESOURCEMODULE& ProgramResources()
{
    static const RESOURCEMODULE none = {nullptr, 0};
    return none;
}

namespace {

struct Environment {
    const char* name;
    const char* value; // unset when null
};

void SetEnvironment(std::initializer_list<Environment> variables)
{
    for (const Environment& variable : variables) {
        if (variable.value != nullptr) {
            setenv(variable.name, variable.value, 1);
        } else {
            unsetenv(variable.name);
        }
    }
}

TEST(QtStartupDeathTest, DisplayThatCannotBeOpenedEndsWithOneLine)
{
    EXPECT_EXIT(
        {
            SetEnvironment({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":4711"}});
            pm::ActiveHost().Initialize();
            std::_Exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE),
        "^[^\n]*cannot open the display: [^\n]*:4711[^\n]*\n$");
}

TEST(QtStartupDeathTest, PlatformChosenInTheEnvironmentIsKept)
{
    EXPECT_EXIT(
        {
            SetEnvironment({{"QT_QPA_PLATFORM", "offscreen"},
                            {"WAYLAND_DISPLAY", "wayland-4711"},
                            {"DISPLAY", ":4711"}});
            pm::ActiveHost().Initialize();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
