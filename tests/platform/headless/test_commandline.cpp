// Tests of the command line's reading, and of its answers through the headless host, each answer
// that ends the process in a child of its own: help and version on standard output, a refusal
// with its reason and the usage on standard error, and the file named.
#include "cmdline.h"

#include "pm/pmres.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

using Strings = std::vector<std::string>;

// The arguments after the program's name, with the test's own name first.
Strings Arguments(Strings after)
{
    after.insert(after.begin(), program_invocation_name);
    return after;
}

pm::CommandLineRequest Request(const Strings& after)
{
    return {Arguments(after), "1.2.3", "Paints maps.", "MAP", "The map file to load at start."};
}

TEST(CommandLineReading, FindsTheOptionsTheFilesAndWhatIsWrong)
{
    const struct {
        Strings arguments;
        bool help;
        bool version;
        Strings files;
        std::string error;
    } cases[] = {
        {{}, false, false, {}, ""},
        {{"maps/hill.map"}, false, false, {"maps/hill.map"}, ""},
        {{"caf\xe9-\xff.map"}, false, false, {"caf\xe9-\xff.map"}, ""},
        {{"-h"}, true, false, {}, ""},
        {{"--version"}, false, true, {}, ""},
        {{"--h", "--v"}, true, true, {}, ""},
        {{"-vh"}, true, true, {}, ""},
        {{"a.map", "-h", "b.map"}, true, false, {"a.map", "b.map"}, ""},
        {{"-", "--", "-x", "--"}, false, false, {"-", "-x", "--"}, ""},
        {{"-x"}, false, false, {}, "Unknown option 'x'."},
        {{"--frobnicate=3"}, false, false, {}, "Unknown option 'frobnicate'."},
        {{"---x"}, false, false, {}, "Unknown option '-x'."},
        {{"--=x"}, false, false, {}, "Unknown option ''."},
        {{"-help"}, true, false, {}, "Unknown options: e, l, p."},
        {{"-x", "a.map", "-x"}, false, false, {"a.map"}, "Unknown options: x, x."},
        {{"-\xc3\xa9z"}, false, false, {}, "Unknown options: \xc3\xa9, z."},
        {{"-\xff"}, false, false, {}, "Unknown option '\xff'."},
        {{"--help=x"}, true, false, {}, "Unexpected value after '--help'."},
        {{"-h="}, true, false, {}, "Unexpected value after '-h'."},
        {{"-hv=1"}, true, true, {}, "Unexpected value after '-hv'."},
        // A value check is made for the last option of a run only, and wins over unknown ones.
        {{"-x=h"}, true, false, {}, "Unexpected value after '-x'."},
        {{"-hx=1"}, true, false, {}, "Unknown options: x, =, 1."},
        {{"-x", "--help=1", "--version=2"}, true, true, {}, "Unexpected value after '--version'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const pm::CommandLineReading reading = pm::ReadCommandLine(Arguments(c.arguments));
        EXPECT_EQ(reading.help, c.help);
        EXPECT_EQ(reading.version, c.version);
        EXPECT_EQ(reading.files, c.files);
        EXPECT_EQ(reading.error, c.error);
    }
}

// Help and version go to standard output, which the child sends where the death test reads.
TEST(CommandLineDeathTest, HelpAndVersionPrintAndExitZero)
{
    const std::string name = program_invocation_short_name;
    const std::string help = "^Usage: " + name +
                             " \\[options\\] \\[MAP\\]\n"
                             "Paints maps\\.\n"
                             "\n"
                             "Options:\n"
                             "  -h, --help     Show this help and exit\\.\n"
                             "  -v, --version  Show the version and exit\\.\n"
                             "\n"
                             "Arguments:\n"
                             "  MAP            The map file to load at start\\.\n$";
    const std::string version = "^" + name + " 1\\.2\\.3\n$";
    const struct {
        Strings arguments;
        std::string printed;
    } cases[] = {
        {{"--help"}, help},
        {{"a.map", "-h", "b.map"}, help},
        // Asked on its own, help comes before what the rest of the line would refuse.
        {{"--frobnicate", "--help"}, help},
        {{"-vh"}, help},
        {{"-v", "a.map", "b.map"}, version},
        {{"--version"}, version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                pm::ActiveHost().CommandLine(Request(c.arguments));
                std::_Exit(3);
            },
            testing::ExitedWithCode(0), c.printed);
    }
}

TEST(CommandLineDeathTest, HelpThatCannotBeWrittenEndsWithCodeOne)
{
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr) {
                std::_Exit(3);
            }
            pm::ActiveHost().CommandLine(Request({"--help"}));
            std::_Exit(4);
        },
        testing::ExitedWithCode(1), "");
}

TEST(CommandLineDeathTest, WhatIsWrongIsRefusedWithTheUsageAndCodeTwo)
{
    const std::string name = program_invocation_short_name;
    const std::string usage = "Usage: " + name + " \\[options\\] \\[MAP\\]\n$";
    const struct {
        Strings arguments;
        std::string said;
    } cases[] = {
        {{"--frobnicate"}, "^" + name + ": Unknown option 'frobnicate'\\.\n" + usage},
        {{"-hx"}, "^" + name + ": Unknown option 'x'\\.\n" + usage},
        {{"--version=2"}, "^" + name + ": Unexpected value after '--version'\\.\n" + usage},
        {{"a.map", "b.map"}, "^" + name + ": only one file can be opened\n" + usage},
        {{"--", "a.map", "-b.map"}, "^" + name + ": only one file can be opened\n" + usage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EXIT(
            {
                pm::ActiveHost().CommandLine(Request(c.arguments));
                std::_Exit(0);
            },
            testing::ExitedWithCode(2), c.said);
    }
}

// The file comes back with the bytes it was given, whatever their encoding.
TEST(CommandLine, AnswerIsTheFileNamedOrNothing)
{
    pm::Host& host = pm::ActiveHost();
    EXPECT_EQ(host.CommandLine(Request({})), std::nullopt);
    EXPECT_EQ(host.CommandLine(Request({"--", "-caf\xe9-\xff.map"})), "-caf\xe9-\xff.map");
}

} // namespace
