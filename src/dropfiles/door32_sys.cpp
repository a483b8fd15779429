#include "dropfiles/door32_sys.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// Whether line 4, the BBS software's name, is WWIV's ("WWIV 5.9.0").
bool WrittenByWwiv(const std::string& software) {
    return UpperAscii(TrimBlanks(software).substr(0, 4)) == "WWIV";
}

}  // namespace

void ParseDoor32Sys(DoorState& s, std::string_view bytes) {
    s.dropFileKind = DropFileKind::Door32Sys;
    LoadDropFileLines(s, bytes);
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };
    auto number16 = [&](int n) { return NumberValue16(LineAt(s.dropFileLines, n)); };
    auto number32 = [&](int n) { return NumberValue32(LineAt(s.dropFileLines, n)); };

    const std::string commType = text(1);
    if (commType != "0" && commType != "1" && commType != "2") {
        throw Error(ErrorCode::DeviceUnavailable,
                    "DOOR32.SYS gives comm type \"" + commType +
                        "\"; it must be 0 (local), 1 (serial) or 2 (telnet)");
    }
    s.commType = static_cast<int16_t>(commType[0] - '0');
    const std::string handle = text(2);
    s.commHandle = handle.empty() ? -1 : NumberValue32(handle);
    if (handle.find_first_not_of("-0123456789") != std::string::npos) s.commHandle = -1;
    // Comm type 0 says "local", but Linux hosts write it for remote callers too: the file
    // never makes a local visit, so its speed is read as for any caller.
    s.baudRate = text(3);
    if (s.baudRate.empty() || s.baudRate == "0") s.baudRate = "38400";
    s.portRate = s.baudRate;
    s.userRecord = number16(5);
    s.userName = text(6);
    s.alias = text(7);
    s.securityLevel = number32(8);
    // Minutes, except that WWIV (its name on line 4) writes the seconds left there: whole
    // minutes of them, so the door never keeps a caller past WWIV's own limit.
    s.minutesLeftAtEntry =
        WrittenByWwiv(text(4))
            ? static_cast<int16_t>(std::clamp<int32_t>(number32(9) / 60, -32768, 32767))
            : number16(9);
    // Emulation: 0 plain text, 1 ANSI, 2 Avatar, 3 RIP, 4 more: all but 0 have colour.
    s.colorMode = number16(10) >= 1;
    s.node = number16(11);
    s.localDisplay = true;
}

void ReadDoor32Sys(DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    s.dropFileKind = DropFileKind::Door32Sys;
    ParseDoor32Sys(s, ReadDropFileBytes(path, files));
}

}  // namespace quandrix
