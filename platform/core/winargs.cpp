// The command line: decoded for the host, which reads it, and the file it names kept for the
// program, which asks for it once its window is up.
#include "pm/pmwin.h"
#include "winstate.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

std::optional<std::string>& StartFile()
{
    static std::optional<std::string> file;
    return file;
}

} // namespace

void WinSetCommandLine(int argc, char* argv[], PCSZ pszVersion, PCSZ pszSummary, PCSZ pszFileName,
                       PCSZ pszFileHelp)
{
    pm::win::StartKeeping();
    pm::CommandLineRequest request;
    for (int i = 0; i < argc && argv[i] != nullptr; i++) {
        request.arguments.emplace_back(argv[i]);
    }
    request.version = pszVersion ? pszVersion : "";
    request.summary = pszSummary ? pszSummary : "";
    request.fileName = pszFileName ? pszFileName : "";
    request.fileHelp = pszFileHelp ? pszFileHelp : "";
    StartFile() = pm::ActiveHost().CommandLine(request);
}

LONG WinQueryStartFile(LONG cchBufferMax, PSZ pchBuffer)
{
    const std::optional<std::string>& file = StartFile();
    if (!file) {
        return 0;
    }
    if (pchBuffer != nullptr && cchBufferMax > 0) {
        const std::size_t cb = std::min(file->size(), static_cast<std::size_t>(cchBufferMax) - 1);
        std::memcpy(pchBuffer, file->data(), cb);
        pchBuffer[cb] = '\0';
    }
    return static_cast<LONG>(file->size());
}
