// The program's command line, read the same way by every host: -h or --help, -v or --version,
// short options run together ("-hv"), "--" ending the options, and at most one file.
#pragma once

#include "host.h"

#include <optional>
#include <string>
#include <vector>

namespace pm {

// What a command line says. The arguments are read as given: the program's name first, then
// options and files in any order.
struct CommandLineReading {
    bool help = false;
    bool version = false;
    std::vector<std::string> files; // every argument that is no option, byte for byte
    std::string error;              // why the line is refused; empty when it is not
};

// Reads arguments: a long option is "--name" or "--name=value"; "-abc" is the short options a, b
// and c; "-" and every argument after the first "--" are files. An option that is not known, or a
// value given to an option that takes none, makes error say so, as "Unknown option 'x'.",
// "Unknown options: x, y." or "Unexpected value after '--help'." (the last such value wins over
// options not known).
CommandLineReading ReadCommandLine(const std::vector<std::string>& arguments);

// Ends the process when one of the request's arguments before "--" is exactly -h or --help (the
// help on standard output) or -v or --version (the version): code 0, or 1 when standard output
// could not take it. Meant for before a display is opened, while the arguments still hold the
// host's own options, so that help and version need no display.
void AnswerHelpOrVersion(const CommandLineRequest& request);

// Answers arguments, the request's arguments once the host has taken its own options from them:
// help or version as above; an error, or a second file, ends the process with code 2, the reason
// and the usage line on standard error. Otherwise returns the file named, or nothing.
std::optional<std::string> AnswerCommandLine(const CommandLineRequest& request,
                                             const std::vector<std::string>& arguments);

} // namespace pm
