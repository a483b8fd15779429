#include "drivers/setup_console.h"

#include <unistd.h>

#include <cstdio>

#include "drivers/environment.h"

namespace quandrix {

StdioSetupConsole::StdioSetupConsole() {
    // Typed text is decoded as the sysop's locale says; a locale that says nothing (none
    // named) is taken for the PC character set, as a line-by-line program cannot ask the
    // terminal.
    utf8_ = LocaleUsesUtf8(ProcessEnvironment()).value_or(false);
    outputIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
}

void StdioSetupConsole::ClearScreen() {
    if (outputIsTerminal_) Write("\x1b[2J\x1b[H");
}

void StdioSetupConsole::Write(std::string_view text) {
    // Through stdio, not iostream: a program that includes <iostream> sets up the standard
    // streams and their locale at every start, the game's included, which never uses them.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> StdioSetupConsole::ReadLine() {
    std::string line;
    int c = std::getchar();
    if (c == EOF) return std::nullopt;
    for (; c != EOF && c != '\n'; c = std::getchar()) line += static_cast<char>(c);
    // Input piped from a DOS-style file ends its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace quandrix
