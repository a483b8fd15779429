// The sysop's LEAGUE words, run in the game directory:
//
//   LEAGUE HOST <league-name> <address> <inbound> <outbound>
//   LEAGUE ADD <member-address>
//   LEAGUE JOIN <invitation> <address> <inbound> <outbound>
//   LEAGUE TOSS
//   LEAGUE STATUS
//   LEAGUE LEAVE
//
// Each prints what it did on out and returns 0, or prints what is wrong on err and
// returns 1 with nothing changed.
#pragma once

#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"

namespace quandrix {

// Where the words print: straight to a descriptor. Not an std::ostream: a program that
// uses the standard streams links their locale machinery, which every node maps at its
// start, for words that only the sysop runs.
class TextOut {
public:
    explicit TextOut(int fd) : fd_(fd) {}
    TextOut& operator<<(std::string_view text);
    TextOut& operator<<(const char* text) { return *this << std::string_view(text); }
    TextOut& operator<<(const std::string& text) { return *this << std::string_view(text); }
    template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) TextOut& operator<<(
        Number number) {
        return *this << std::string_view(std::to_string(number));
    }

private:
    int fd_;
};

// words: what follows LEAGUE on the command line.
int RunLeagueWords(const std::vector<std::string>& words, const std::filesystem::path& dir,
                   FileSystem& files, Clock& clock, SystemLog& log, TextOut& out, TextOut& err);

}  // namespace quandrix
