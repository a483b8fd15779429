#include "drivers/setup_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace quandrix {

StdioSetupConsole::StdioSetupConsole() {
    std::setlocale(LC_CTYPE, "");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    outputIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
}

void StdioSetupConsole::ClearScreen() {
    if (outputIsTerminal_) Write("\x1b[2J\x1b[H");
}

void StdioSetupConsole::Write(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
}

std::optional<std::string> StdioSetupConsole::ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Input piped from a DOS-style file ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace quandrix
