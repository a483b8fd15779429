/*
 * Walks the command line word by word, split at spaces and tabs, until one starts with SOCKET=,
 * and turns the rest of that word into a descriptor number or throws.
 */
#include "doorkit/line_words.h"

#include <charconv>
#include <string>

#include "base/errors.h"
#include "dropfiles/values.h"

namespace quandrix {

std::optional<int> SocketWord(std::string_view commandLine) {
    constexpr std::string_view kBlanks = " \t";
    constexpr std::string_view kPrefix = "SOCKET=";
    size_t pos = 0;
    while ((pos = commandLine.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
        size_t end = commandLine.find_first_of(kBlanks, pos);
        if (end == std::string_view::npos) end = commandLine.size();
        const std::string_view word = commandLine.substr(pos, end - pos);
        // Moved past the word before the prefix test, so that the continue below goes on to the
        // next word instead of finding this one again.
        pos = end;
        if (word.size() < kPrefix.size() || UpperAscii(word.substr(0, kPrefix.size())) != kPrefix) {
            continue;
        }
        const std::string_view number = word.substr(kPrefix.size());
        int fd = -1;
        const auto [rest, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        // The number must fill the word: SOCKET=5x stops at the x and is refused, as are a bare
        // SOCKET=, SOCKET=-1 and a value too large for int.
        if (number.empty() || error != std::errc() || rest != number.data() + number.size() || fd < 0) {
            throw Error(ErrorCode::BadFileNumber,
                        "the command line's " + std::string(word) +
                            " names no descriptor: SOCKET= takes the number of the caller's "
                            "telnet socket");
        }
        return fd;
    }
    return std::nullopt;
}

}  // namespace quandrix
