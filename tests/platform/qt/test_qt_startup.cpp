// Tests of the Qt host's start-up, each in a child process of its own: a display that cannot be
// opened ends the process with one line on standard error, a platform chosen in the environment
// is kept, the command line is read with no display at all, and the session's end ends the
// message loop.
#include "host.h"

#include "pm/pmres.h"
#include "pm/pmwin.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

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

// Called in a death test's child before the host starts any thread, so that changing the
// environment races with nothing.
void SetEnvironment(std::initializer_list<Environment> variables)
{
    for (const Environment& variable : variables) {
        if (variable.value != nullptr) {
            setenv(variable.name, variable.value, 1); // NOLINT(concurrency-mt-unsafe)
        } else {
            unsetenv(variable.name); // NOLINT(concurrency-mt-unsafe)
        }
    }
}

// An empty runtime directory: no Wayland compositor's socket in it.
const char* EmptyRuntimeDirectory()
{
    static const std::string path = [] {
        std::string made = testing::TempDir() + "qt-startup-XXXXXX";
        if (mkdtemp(made.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder like " << made;
        }
        return made;
    }();
    return path.c_str();
}

// A Wayland "socket" that no compositor answers: a plain file.
const char* DeadWaylandSocket()
{
    static const std::string path = [] {
        std::string made = std::string(EmptyRuntimeDirectory()) + "/dead-wayland";
        std::FILE* file = std::fopen(made.c_str(), "w");
        if (file == nullptr) {
            ADD_FAILURE() << "cannot make " << made;
        } else {
            std::fclose(file);
        }
        return made;
    }();
    return path.c_str();
}

TEST(QtStartupDeathTest, DisplayThatCannotBeOpenedEndsWithOneLineSayingWhatIsMissing)
{
    const struct {
        const char* what;
        std::initializer_list<Environment> environment;
        const char* line;
    } cases[] = {
        {"X chosen, no X server",
         {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":4711"}},
         "the X display :4711 did not answer"},
        {"nothing at all",
         {{"QT_QPA_PLATFORM", nullptr},
          {"DISPLAY", nullptr},
          {"WAYLAND_DISPLAY", nullptr},
          {"XDG_RUNTIME_DIR", EmptyRuntimeDirectory()}},
         "no X display is set and no Wayland compositor runs"},
        {"neither answers",
         {{"QT_QPA_PLATFORM", nullptr},
          {"DISPLAY", ":4711"},
          {"WAYLAND_DISPLAY", DeadWaylandSocket()}},
         "the X display :4711 did not answer, and no Wayland compositor answered"},
        {"only a compositor that does not answer",
         {{"QT_QPA_PLATFORM", nullptr},
          {"DISPLAY", nullptr},
          {"WAYLAND_DISPLAY", DeadWaylandSocket()}},
         "no Wayland compositor answered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                SetEnvironment(c.environment);
                pm::ActiveHost().Initialize();
                std::_Exit(0);
            },
            testing::ExitedWithCode(EXIT_FAILURE),
            "^[^\n]*: cannot open the display: " + std::string(c.line) + "\n$");
    }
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

// What the program hands over; its name is the test's own.
pm::CommandLineRequest Request(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program_invocation_name);
    return {std::move(arguments), "1.2.3", "Paints maps.", "MAP", "The map file to load at start."};
}

// Help and version go to standard output; the child sends it where the death test reads.
TEST(QtCommandLineDeathTest, HelpAndVersionPrintAndExitZero)
{
    const std::string name = program_invocation_short_name;
    const struct {
        const char* argument;
        std::string printed;
    } cases[] = {
        {"--help", "^Usage: " + name +
                       " \\[options\\] \\[MAP\\]\nPaints maps\\.\n\nOptions:\n.*-h, --help .*"
                       "-v, --version .*Arguments:\n +MAP +The map file to load at start\\.\n$"},
        {"-h", "^Usage: " + name + " "},
        {"--version", "^" + name + " 1\\.2\\.3\n$"},
        {"-v", "^" + name + " 1\\.2\\.3\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EXIT(
            {
                SetEnvironment({{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}});
                dup2(STDERR_FILENO, STDOUT_FILENO);
                pm::ActiveHost().CommandLine(Request({"some.map", c.argument}));
                std::_Exit(3);
            },
            testing::ExitedWithCode(0), c.printed);
    }
}

// Read once Qt has taken its own options, so on a display.
TEST(QtCommandLineDeathTest, UnknownOptionOrASecondFileIsRefusedWithTheUsageAndCodeTwo)
{
    const std::string name = program_invocation_short_name;
    const std::string usage = "Usage: " + name + " \\[options\\] \\[MAP\\]\n$";
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--frobnicate"}, "^" + name + ": Unknown option 'frobnicate'\\.\n" + usage},
        {{"-x", "a.map"}, "^" + name + ": Unknown option 'x'\\.\n" + usage},
        {{"a.map", "b.map"}, "^" + name + ": only one file can be opened\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EXIT(
            {
                SetEnvironment({{"QT_QPA_PLATFORM", "offscreen"},
                                {"XDG_RUNTIME_DIR", EmptyRuntimeDirectory()}});
                pm::ActiveHost().CommandLine(Request(c.arguments));
                std::_Exit(0);
            },
            testing::ExitedWithCode(2), c.said);
    }
}

// The file comes back with the bytes it was given, whatever their encoding, once Qt has taken
// its own options, as a session manager's restart and a person's choice of display give them.
TEST(QtCommandLineDeathTest, FileNamedIsGivenBackByteForByteBesidesQtsOwnOptions)
{
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> file;
    } cases[] = {
        {{}, std::nullopt},
        {{"maps/hill.map"}, "maps/hill.map"},
        {{"caf\xe9-\xff.map"}, "caf\xe9-\xff.map"},
        {{"--", "-dash.map"}, "-dash.map"},
        {{"-"}, "-"},
        {{"-session", "10a2b3c_17"}, std::nullopt},
        {{"-platform", "offscreen", "maps/hill.map"}, "maps/hill.map"},
        {{"-style", "fusion", "-session", "10a2b3c_17", "-reverse", "hill.map"}, "hill.map"},
        {{"hill.map", "-platform", "offscreen"}, "hill.map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "no argument" : c.arguments.front());
        // Each in a process of its own: Qt reads the options when its application is made.
        EXPECT_EXIT(
            {
                SetEnvironment({{"QT_QPA_PLATFORM", "offscreen"}});
                const bool same = pm::ActiveHost().CommandLine(Request(c.arguments)) == c.file;
                std::_Exit(same ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

// The session manager's end of the session reaches the application as Qt's Quit event: the
// program's message loop ends at once. A watchdog ends a child whose loop waits on.
TEST(QtSessionDeathTest, SessionsEndEndsTheMessageLoop)
{
    EXPECT_EXIT(
        {
            SetEnvironment({{"QT_QPA_PLATFORM", "offscreen"}});
            alarm(20);
            pm::ActiveHost().CommandLine(Request({}));
            const HAB hab = WinInitialize(0);
            WinCreateMsgQueue(hab, 0);
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
            QMSG qmsg{};
            const bool ended = WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0) == FALSE;
            std::_Exit(ended ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
