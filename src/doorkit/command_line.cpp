#include "doorkit/command_line.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "drivers/paths.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// The words of the line parted by blanks only (a tab stays inside its word).
std::vector<std::string> BlankSeparatedWords(const std::string& line) {
    std::vector<std::string> words;
    for (size_t i = 0; i < line.size();) {
        const size_t end = line.find(' ', i);
        const size_t stop = end == std::string::npos ? line.size() : end;
        if (stop > i) words.push_back(line.substr(i, stop - i));
        i = stop + 1;
    }
    return words;
}

// The first word names the kit configuration file, unless it is a word of its own.
std::string ConfigurationPath(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const std::string path = TrimBlanks(words[0]);
    const std::string upper = UpperAscii(path);
    if (path.empty() || upper == "STDIO" || upper.starts_with("DROPFILE=")) return {};
    return path;
}

// The last "/n" or "/%IRQ%" word after the first (in capitals).
std::optional<IrqWord> Irq(const std::vector<std::string>& upperWords) {
    std::optional<IrqWord> irq;
    for (size_t w = 1; w < upperWords.size(); ++w) {
        const std::string& word = upperWords[w];
        if (word[0] != '/') continue;
        if (word.find("%IRQ%") != std::string::npos) {
            irq = IrqWord{true, 0};
        } else if (word.size() >= 2) {
            irq = IrqWord{false, NumberValue16(word.substr(1, 1))};
        }
    }
    return irq;
}

// The path of the first DROPFILE= word after the first, as written.
std::optional<std::string> DropFile(const std::vector<std::string>& words) {
    constexpr std::string_view kPrefix = "DROPFILE=";
    for (size_t w = 1; w < words.size(); ++w) {
        if (UpperAscii(std::string_view(words[w]).substr(0, kPrefix.size())) == kPrefix) {
            return words[w].substr(kPrefix.size());
        }
    }
    return std::nullopt;
}

// The first word (parted by blanks or tabs) that starts with prefix, if there is one.
std::optional<std::string_view> FirstWordWith(std::string_view upper, std::string_view prefix) {
    constexpr std::string_view kBlanks = " \t";
    size_t pos = 0;
    while ((pos = upper.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
        size_t end = upper.find_first_of(kBlanks, pos);
        if (end == std::string_view::npos) end = upper.size();
        const std::string_view word = upper.substr(pos, end - pos);
        pos = end;
        if (word.starts_with(prefix)) return word;
    }
    return std::nullopt;
}

// What follows prefix in word, when it is a whole number from low to high.
std::optional<int> NumberAfter(std::string_view word, std::string_view prefix, int low, int high) {
    const std::string_view number = word.substr(prefix.size());
    const char* const numberEnd = number.data() + number.size();
    int value = 0;
    const auto [rest, error] = std::from_chars(number.data(), numberEnd, value);
    if (number.empty() || error != std::errc() || rest != numberEnd || value < low ||
        value > high) {
        return std::nullopt;
    }
    return value;
}

// The first SOCKET=n word: its descriptor, or the word itself in badSocketWord when n is
// not a descriptor number.
void SocketWord(std::string_view upper, CommandLine& out) {
    constexpr std::string_view kPrefix = "SOCKET=";
    const std::optional<std::string_view> word = FirstWordWith(upper, kPrefix);
    if (!word) return;
    const std::optional<int> fd = NumberAfter(*word, kPrefix, 0, std::numeric_limits<int>::max());
    if (fd) {
        out.socket = *fd;
    } else {
        out.badSocketWord = std::string(*word);
    }
}

// The first CONNECT=port word: its port, or the word itself in badConnectWord when the
// port is not a number from 1 to 65535.
void ConnectWord(std::string_view upper, CommandLine& out) {
    constexpr std::string_view kPrefix = "CONNECT=";
    const std::optional<std::string_view> word = FirstWordWith(upper, kPrefix);
    if (!word) return;
    const std::optional<int> port = NumberAfter(*word, kPrefix, 1, 65535);
    if (port) {
        out.connectPort = *port;
    } else {
        out.badConnectWord = std::string(*word);
    }
}

}  // namespace

CommandLine ParseCommandLine(std::string_view text) {
    CommandLine line;
    line.text = std::string(text);
    line.text.erase(0, line.text.find_first_not_of(' '));
    const std::string upper = UpperAscii(line.text);
    const std::vector<std::string> words = BlankSeparatedWords(line.text);

    line.setup = upper == "SETUP";
    line.configurationPath = ConfigurationPath(words);
    line.local = ContainsWord(upper, "LOCAL");
    line.console = ContainsWord(upper, "CONSOLE");
    line.stdioWord = ContainsWord(upper, "STDIO");
    SocketWord(upper, line);
    ConnectWord(upper, line);
    if (line.connectPort > 0 || !line.badConnectWord.empty()) {
        line.line = CallerLineKind::Connect;
    } else if (line.socket >= 0 || !line.badSocketWord.empty()) {
        line.line = CallerLineKind::Socket;
    } else if (line.stdioWord) {
        line.line = CallerLineKind::Stdio;
    }
    if (ContainsWord(upper, "CP437")) {
        line.characterSet = CharacterSetWord::Cp437;
    } else if (ContainsWord(upper, "UTF8")) {
        line.characterSet = CharacterSetWord::Utf8;
    }
    line.dropFile = DropFile(words);
    line.irq = Irq(BlankSeparatedWords(upper));
    return line;
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

}  // namespace quandrix
