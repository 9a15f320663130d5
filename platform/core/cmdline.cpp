// The program's command line: read into what it asks for, and answered with the help, the
// version, a refusal on standard error, or the file to open.
#include "cmdline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace pm {

namespace {

struct Option {
    std::string_view shortName;
    std::string_view longName;
    std::string_view help;
};

constexpr Option kHelp{"h", "help", "Show this help and exit."};
constexpr Option kVersion{"v", "version", "Show the version and exit."};

// The reading so far: the options found, their errors, the files.
struct Reader {
    CommandLineReading reading;
    std::vector<std::string> unknown;

    // Marks the option called name as given; false when there is none of that name.
    bool Found(std::string_view name)
    {
        if (name == kHelp.shortName || name == kHelp.longName) {
            reading.help = true;
        } else if (name == kVersion.shortName || name == kVersion.longName) {
            reading.version = true;
        } else {
            unknown.emplace_back(name);
            return false;
        }
        return true;
    }

    // A known option given in argument with "=": none of the options takes a value.
    void ValueCheck(const std::string& argument)
    {
        const std::size_t assign = argument.find('=');
        if (assign != std::string::npos) {
            reading.error = "Unexpected value after '" + argument.substr(0, assign) + "'.";
        }
    }

    // "-abc": each character a short option; a known one followed by "=" ends the run, and the
    // value check is made for the last name read.
    void ShortOptions(const std::string& argument)
    {
        std::string_view name;
        for (std::size_t pos = 1; pos < argument.size();) {
            name = std::string_view(argument).substr(pos, CharacterLength(argument, pos));
            pos += name.size();
            if (Found(name) && pos < argument.size() && argument[pos] == '=') {
                break;
            }
        }
        if (name == kHelp.shortName || name == kVersion.shortName) {
            ValueCheck(argument);
        }
    }

    // The bytes of the UTF-8 character at pos; one for a byte that starts none.
    static std::size_t CharacterLength(const std::string& text, std::size_t pos)
    {
        const auto lead = static_cast<unsigned char>(text[pos]);
        std::size_t length = 1;
        if (lead >= 0xC0 && lead < 0xF8) {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        }
        for (std::size_t i = 1; i < length; i++) {
            if (pos + i >= text.size() ||
                (static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
                return 1;
            }
        }
        return length;
    }
};

const char* ProgramName()
{
    return program_invocation_short_name;
}

std::string UsageLine(const CommandLineRequest& request)
{
    return std::string("Usage: ") + ProgramName() + " [options] [" + request.fileName + "]";
}

// Ends the process once what was printed is written: 0, or 1 when it could not be written.
[[noreturn]] void EndPrinted()
{
    std::_Exit(std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : EXIT_FAILURE);
}

// The usage line, the summary, then the options and the file, each beside its help in one
// column.
[[noreturn]] void PrintHelp(const CommandLineRequest& request)
{
    const auto names = [](const Option& option) {
        return "-" + std::string(option.shortName) + ", --" + std::string(option.longName);
    };
    const std::size_t width =
        std::max({names(kHelp).size(), names(kVersion).size(), request.fileName.size()}) + 1;
    const auto line = [width](const std::string& name, std::string_view help) {
        std::string text = "  " + name;
        text.resize(2 + width, ' ');
        return text + " " + std::string(help) + "\n";
    };
    std::string text = UsageLine(request) + "\n";
    if (!request.summary.empty()) {
        text += request.summary + "\n";
    }
    text += "\nOptions:\n" + line(names(kHelp), kHelp.help) + line(names(kVersion), kVersion.help) +
            "\nArguments:\n" + line(request.fileName, request.fileHelp);
    std::fputs(text.c_str(), stdout);
    EndPrinted();
}

[[noreturn]] void PrintVersion(const CommandLineRequest& request)
{
    std::printf("%s %s\n", ProgramName(), request.version.c_str());
    EndPrinted();
}

[[noreturn]] void Refuse(const CommandLineRequest& request, const std::string& why)
{
    std::fprintf(stderr, "%s: %s\n%s\n", ProgramName(), why.c_str(), UsageLine(request).c_str());
    std::_Exit(2);
}

} // namespace

CommandLineReading ReadCommandLine(const std::vector<std::string>& arguments)
{
    Reader reader;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); i++) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            reader.reading.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with("--")) {
            if (reader.Found(argument.substr(2, argument.find('=') - 2))) {
                reader.ValueCheck(argument);
            }
        } else {
            reader.ShortOptions(argument);
        }
    }
    if (reader.reading.error.empty() && reader.unknown.size() == 1) {
        reader.reading.error = "Unknown option '" + reader.unknown.front() + "'.";
    } else if (reader.reading.error.empty() && !reader.unknown.empty()) {
        std::string names;
        for (const std::string& name : reader.unknown) {
            names += (names.empty() ? "" : ", ") + name;
        }
        reader.reading.error = "Unknown options: " + names + ".";
    }
    return reader.reading;
}

void AnswerHelpOrVersion(const CommandLineRequest& request)
{
    const auto optionsEnd = std::ranges::find(request.arguments, std::string("--"));
    const auto asked = [&request, optionsEnd](const Option& option) {
        return std::any_of(request.arguments.begin(), optionsEnd, [&option](const std::string& a) {
            const std::string_view argument(a);
            return (argument.starts_with("--") && argument.substr(2) == option.longName) ||
                   (argument.starts_with('-') && argument.substr(1) == option.shortName);
        });
    };
    if (asked(kHelp)) {
        PrintHelp(request);
    }
    if (asked(kVersion)) {
        PrintVersion(request);
    }
}

std::optional<std::string> AnswerCommandLine(const CommandLineRequest& request,
                                             const std::vector<std::string>& arguments)
{
    AnswerHelpOrVersion(request);
    const CommandLineReading reading = ReadCommandLine(arguments);
    if (!reading.error.empty()) {
        Refuse(request, reading.error);
    }
    if (reading.help) {
        PrintHelp(request);
    }
    if (reading.version) {
        PrintVersion(request);
    }
    if (reading.files.size() > 1) {
        Refuse(request, "only one file can be opened");
    }
    if (reading.files.empty()) {
        return std::nullopt;
    }
    return reading.files.front();
}

} // namespace pm
