/*
 * Writes the text of a DOOR.SYS drop file for one caller, and separately reads a sysop's name out
 * of a configuration text. Both formats go by line position, with no keys, so the order and number
 * of lines carry the meaning. The functions share no state and touch no files.
 */
#include "service/door_sys.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace quandrix::service {

std::string DoorSysText(const DoorSysCaller& caller, const LocalTime& now) {
    char today[16], time[8];
    // The remainders keep every part to two digits, so 2026 becomes "26", and even a negative part
    // takes at most three characters. Both buffers therefore hold their text and its closing zero.
    std::snprintf(today, sizeof today, "%02d/%02d/%02d", now.month % 100, now.day % 100,
                  now.year % 100);
    std::snprintf(time, sizeof time, "%02d:%02d", now.hour % 100, now.minute % 100);
    const std::string n = std::to_string(caller.node);
    // 52 lines, each known to the reader only by its place: an empty entry still takes up a line,
    // and adding or removing one shifts all that follow. The caller's strings are written
    // unchanged, so they must hold no line ends. The time left appears twice, first in seconds and
    // then in minutes: 45 minutes gives "2700" and "45".
    const std::vector<std::string> lines = {"COM1:",
                                            "38400",
                                            "8",
                                            n,
                                            "38400",
                                            "Y",
                                            "N",
                                            "N",
                                            "N",
                                            caller.name,
                                            caller.address,
                                            "",
                                            "",
                                            "",
                                            "10",
                                            "1",
                                            today,
                                            std::to_string(caller.minutes * 60),
                                            std::to_string(caller.minutes),
                                            "GR",
                                            "24",
                                            "N",
                                            "",
                                            "",
                                            "12/31/99",
                                            "0",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            caller.nodeDirectory + "/",
                                            caller.gameDirectory + "/",
                                            caller.sysop,
                                            caller.name,
                                            "00:00",
                                            "Y",
                                            "N",
                                            "Y",
                                            "7",
                                            "0",
                                            today,
                                            time,
                                            "00:00",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            "0",
                                            "0"};
    std::string bytes;
    // The last line gets its CR LF as well.
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

std::string SysopNameOf(const std::string& kitConfiguration) {
    std::istringstream in(kitConfiguration);
    std::string line, first, last;
    for (int n = 1; n <= 4 && std::getline(in, line); ++n) {
        // getline cuts at LF only, so text with CR LF ends would otherwise leave a CR inside the
        // name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n == 3) first = line;
        if (n == 4) last = line;
    }
    std::string name = first + " " + last;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

}  // namespace quandrix::service
