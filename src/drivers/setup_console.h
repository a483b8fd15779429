// A plain line-oriented console: print text, clear the screen, read whole lines.
// Abstract so that tests can script it; the real one is StdioSetupConsole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quandrix {

class SetupConsole {
public:
    virtual ~SetupConsole() = default;

    virtual void ClearScreen() = 0;
    // Prints text as it is (no line end is added).
    virtual void Write(std::string_view text) = 0;
    // Reads one line as typed, without its line end. Nothing when input has ended.
    virtual std::optional<std::string> ReadLine() = 0;
    // Whether typed text arrives as UTF-8 (a UTF-8 terminal) rather than code page 437.
    virtual bool TypesUtf8() const = 0;

    void WriteLine(std::string_view text) {
        Write(text);
        Write("\n");
    }
};

// The process's standard input and output, with the terminal's own line editing.
// Clearing the screen sends the ANSI clear and home sequences when output is a terminal.
class StdioSetupConsole : public SetupConsole {
public:
    StdioSetupConsole();
    void ClearScreen() override;
    void Write(std::string_view text) override;
    std::optional<std::string> ReadLine() override;
    bool TypesUtf8() const override { return utf8_; }

private:
    bool utf8_;
    bool outputIsTerminal_;
};

}  // namespace quandrix
