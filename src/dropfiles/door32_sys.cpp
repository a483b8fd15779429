#include "dropfiles/door32_sys.h"

#include <string>

#include "base/errors.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {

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
    s.baudRate = s.commType == 0 ? "LOCAL" : text(3);
    if (s.baudRate.empty() || s.baudRate == "0") s.baudRate = s.commType == 0 ? "LOCAL" : "38400";
    s.portRate = s.baudRate;
    s.userRecord = number16(5);
    s.userName = text(6);
    s.alias = text(7);
    s.securityLevel = number32(8);
    s.minutesLeftAtEntry = number16(9);
    // Emulation: 0 plain text, 1 ANSI, 2 Avatar, 3 RIP, 4 more: all but 0 have colour.
    s.colorMode = number16(10) >= 1 ? -1 : 0;
    s.node = number16(11);
    s.localDisplay = -1;
}

void ReadDoor32Sys(DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    s.dropFileKind = DropFileKind::Door32Sys;
    ParseDoor32Sys(s, ReadDropFileBytes(path, files));
}

bool Door32LineChoice(DoorState& s) {
    if (s.commType == 0) {
        s.localMode = 1;
        return false;
    }
    if (s.commHandle < 0) {
        throw Error(ErrorCode::BadFileNumber,
                    "DOOR32.SYS gives comm handle " + std::to_string(s.commHandle) + " for a " +
                        (s.commType == 1 ? "serial" : "telnet") +
                        " caller; it must be the number of a descriptor the BBS left open");
    }
    s.localMode = 0;
    if (s.commType == 1) {
        s.serialDevice = "/proc/self/fd/" + std::to_string(s.commHandle);
        return false;
    }
    s.socketHandle = s.commHandle;
    return true;
}

}  // namespace quandrix
