/*
 * Fills DoorState from two drop files, the second laid over the first. ReadUserInfo loads the
 * DOOR.SYS and then lets ParseUserInfo replace a few values, so swapping the two steps would let
 * DOOR.SYS win.
 */
#include "dropfiles/userinfo_dat.h"

#include <algorithm>

#include "drivers/paths.h"
#include "dropfiles/door_sys.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr size_t kLineCount = 19;

}  // namespace

std::string DoorSysBesideUserInfo(std::string_view userInfoPath) {
    // The minimum keeps the subtraction below from wrapping on a short path, which becomes plain
    // "DOOR.SYS". "/bbs/USERINFO.DAT" has 17 characters and keeps its first 5.
    const size_t nameLength = std::min<size_t>(userInfoPath.size(), 12);
    return std::string(userInfoPath.substr(0, userInfoPath.size() - nameLength)) + "DOOR.SYS";
}

void ParseUserInfo(DoorState& s, std::string_view bytes) {
    s.dropFileKind = DropFileKind::UserInfoDat;
    // Split into a local list because LoadDropFileLines would overwrite the DOOR.SYS lines held in
    // s.
    const std::vector<std::string> raw = SplitTextLines(bytes).lines;
    const size_t count = std::min(raw.size(), kLineCount);
    for (size_t i = 0; i < count; ++i) {
        const std::string line = TrimBlanks(raw[i]);
        switch (i + 1) {
            case 1: s.userName = line; break;
            case 2:
                s.baudRate = line;  // "LOCAL" or a speed, whatever DOOR.SYS said
                break;
            case 4: s.ansiNgText = line; break;
            // Only a capital Y sets this; an empty line that is present clears it.
            case 5: s.errorCorrecting = line == "Y"; break;
            case 6:
                s.logonTimeText = TrimBlanks(line.substr(0, 5));
                s.logonMinute = MinuteOfDayText(s.logonTimeText);
                break;
            case 8: s.minutesLeftAtEntry = NumberValue16(line); break;
            case 15: s.alias = line; break;
            case 19: s.lastScanDate = line; break;
            default: break;  // the other lines are not used
        }
    }
}

void ReadUserInfo(DoorState& s, const std::filesystem::path& userInfoPath, FileSystem& files) {
    ReadDoorSys(s, BesideDropFile(s, 12, "DOOR.SYS"), files);
    s.dropFileKind = DropFileKind::UserInfoDat;
    ParseUserInfo(s, ReadDropFileBytes(userInfoPath, files));
}

}  // namespace quandrix
