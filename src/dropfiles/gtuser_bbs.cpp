#include "dropfiles/gtuser_bbs.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/errors.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// The security level the line's first character encodes: "z" to "a" are 1 to 26, "Z" to
// "A" 27 to 52, "9" to "0" 53 to 62, anything else 63.
int32_t SecurityOfCharacter(char c) {
    if (c >= 'a' && c <= 'z') {
        return 123 - c;
    }
    if (c >= 'A' && c <= 'Z') {
        return 117 - c;
    }
    if (c >= '0' && c <= '9') {
        return 110 - c;
    }
    return 63;
}

// A kit configuration line's number, 1 when the line is missing or its value is not
// positive.
int16_t PositiveOrOne(const std::vector<std::string>& lines, size_t index) {
    const int16_t value = index < lines.size() ? NumberValue16(lines[index]) : int16_t{0};
    return value > 0 ? value : int16_t{1};
}

// The positions (0-based) of the nine blanks that part the line's words. Each is searched
// from the character after the one before, except the 7th, which is searched from two
// characters after the 6th. Throws when one is missing.
std::array<size_t, 9> BlankPositions(const std::string& line) {
    std::array<size_t, 9> blanks{};
    size_t from = 0;
    for (size_t k = 0; k < blanks.size(); ++k) {
        const size_t found = from < line.size() ? line.find(' ', from) : std::string::npos;
        if (found == std::string::npos) {
            throw Error(ErrorCode::IllegalFunctionCall, "GTUSER.BBS: the line has " +
                                                            std::to_string(k) +
                                                            " of the 9 blanks between its words");
        }
        blanks[k] = found;
        from = found + (k == 5 ? 2 : 1);
    }
    return blanks;
}

}  // namespace

// Longer than most: one line per field of the file, in the file's order.
void ParseGtUser(DoorState& s, std::string_view bytes,
                 const std::vector<std::string>& kitConfigExtraLines, const LocalTime& now) {
    s.dropFileKind = DropFileKind::GtUserBbs;
    // The port and node the kit configuration names for this kind.
    s.comPort = PositiveOrOne(kitConfigExtraLines, 0);
    if (!kitConfigExtraLines.empty()) {
        s.comPortName = TrimBlanks(kitConfigExtraLines[0]);
    }
    s.node = PositiveOrOne(kitConfigExtraLines, 1);

    LoadDropFileLines(s, bytes);
    if (s.dropFileLines.empty()) {
        throw Error(ErrorCode::InputPastEnd, "GTUSER.BBS: the file has no line");
    }
    const std::string& line = s.dropFileLines[0];
    if (line.empty()) {
        throw Error(ErrorCode::IllegalFunctionCall, "GTUSER.BBS: the first line is empty");
    }
    const std::array<size_t, 9> p = BlankPositions(line);
    // The word from blank a up to blank b (1 to 9), trimmed.
    auto word = [&](size_t a, size_t b) {
        return TrimBlanks(std::string_view(line).substr(p[a - 1], p[b - 1] - p[a - 1]));
    };

    s.securityLevel = SecurityOfCharacter(line[0]);
    s.firstName = word(1, 2);
    s.lastName = word(2, 3);
    if (s.lastName == ";") {
        s.lastName = " ";  // GT Power's mark for "no last name"
    }
    s.userName = FullName(s.firstName, s.lastName);
    if (line.find(" SY ") != std::string::npos) {
        s.isSysop = true;
    }

    const std::string speeds = word(4, 5);  // "19200,2400": port rate, connect speed
    const size_t comma = speeds.find(',');
    if (comma != std::string::npos) {
        s.portRate = speeds.substr(0, comma);
        s.baudRate = speeds.substr(comma + 1);
    } else {
        s.baudRate = speeds;
    }
    if (speeds.find("LOCAL") != std::string::npos) {
        s.baudRate = "LOCAL";
    }
    if (word(5, 6) == "ANSI") {
        s.colorMode = true;
    }
    s.lastDateOn = word(6, 7);
    const int64_t limitA = NumberValue32(word(7, 8));
    const int64_t limitB = NumberValue32(word(8, 9));

    s.logonTimeText = line.substr(line.size() - std::min<size_t>(line.size(), 5));
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    // The smaller limit less the minutes since logon (a logon before midnight counts
    // negative: the format gives no date to tell).
    const int64_t sinceLogon = now.hour * 60 + now.minute - s.logonMinute;
    s.minutesLeftAtEntry = static_cast<int16_t>(
        std::clamp<int64_t>(std::min(limitA, limitB) - sinceLogon, INT16_MIN, INT16_MAX));
    s.localDisplay = true;
}

void ReadGtUser(DoorState& s, const std::filesystem::path& path,
                const std::vector<std::string>& kitConfigExtraLines, const LocalTime& now,
                FileSystem& files) {
    s.dropFileKind = DropFileKind::GtUserBbs;
    const std::string bytes = ReadDropFileBytes(path, files);
    try {
        ParseGtUser(s, bytes, kitConfigExtraLines, now);
    } catch (const Error& e) {
        throw Error(e.code(), path.string() + ": " + e.what(), e.line());  // name the file
    }
}

}  // namespace quandrix
