#include "dropfiles/drop_file.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "drivers/errors.h"
#include "drivers/paths.h"
#include "dropfiles/door_sys.h"

namespace quandrix {
namespace {

using Reader = void (*)(DoorState& s, const std::filesystem::path& file,
                        const std::vector<std::string>& kitConfigExtraLines);

// One drop-file kind: it is selected when the last `window` characters of the path
// contain `pattern` (for most kinds the window is the pattern's length: the path ends in
// the name). reader is null for the kinds not read yet.
struct KindEntry {
    std::string_view pattern;
    size_t window;
    DropFileKind kind;
    std::string_view displayName;
    Reader reader;
};

void ReadDoorSysKind(DoorState& s, const std::filesystem::path& file,
                     const std::vector<std::string>& /*kitConfigExtraLines*/) {
    ReadDoorSys(s, file);
}

// In this order; the first match wins.
constexpr KindEntry kKinds[] = {
    {"PCBOARD.SYS", 11, DropFileKind::PcboardSys, "PCBOARD.SYS", nullptr},
    {"USERS.SYS", 9, DropFileKind::UsersSys, "USERS.SYS", nullptr},
    {"DOOR.SYS", 8, DropFileKind::DoorSys, "DOOR.SYS", ReadDoorSysKind},
    {"CALLINFO.BBS", 12, DropFileKind::CallInfoBbs, "CALLINFO.BBS", nullptr},
    {"CHAIN.TXT", 9, DropFileKind::ChainTxt, "CHAIN.TXT", nullptr},
    {"DORINFO", 12, DropFileKind::DorInfoDef, "DORINFOx.DEF", nullptr},
    {"SFDOORS.DAT", 11, DropFileKind::SfDoorsDat, "SFDOORS.DAT", nullptr},
    {"USERINFO.DAT", 12, DropFileKind::UserInfoDat, "USERINFO.DAT", nullptr},
    {"GTUSER.BBS", 10, DropFileKind::GtUserBbs, "GTUSER.BBS", nullptr},
};

const KindEntry* SelectKind(std::string_view path) {
    for (const KindEntry& entry : kKinds) {
        const std::string_view tail =
            path.substr(path.size() - std::min(path.size(), entry.window));
        if (tail.find(entry.pattern) != std::string_view::npos) {
            return &entry;
        }
    }
    return nullptr;
}

// After every reader: the first name from the full name, and a local visit from the speed.
void DeriveCallerFields(DoorState& s) {
    const size_t blank = s.userName.find(' ');
    if (s.firstName.empty() && blank != std::string::npos) {
        s.firstName = s.userName.substr(0, blank);
    }
    s.localMode = s.baudRate == "LOCAL" ? 1 : 0;
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// The DOOR.SYS a USERINFO.DAT comes with: in the same directory.
std::filesystem::path DoorSysBeside(const std::filesystem::path& file) {
    return file.parent_path() / "DOOR.SYS";
}

}  // namespace

void ReadDropFile(DoorState& s, const std::vector<std::string>& kitConfigExtraLines) {
    const KindEntry* entry = SelectKind(s.dropFilePath);
    if (entry == nullptr) {
        throw DropFileProblem{
            {"", "Configuration error!  You must specify the path to one of the following:",
             "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
             "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or GTUSER.BBS."},
            true,
            3,
            false};
    }
    if (entry->reader == nullptr) {
        throw DropFileProblem{{"", std::string(entry->displayName) +
                                       " drop files are not supported yet; use DOOR.SYS."},
                              true,
                              3,
                              false};
    }
    // The name is compared upper-cased, but the file is opened by its real name.
    entry->reader(s, ResolvePathCaseInsensitive(s.dropFilePath), kitConfigExtraLines);
    DeriveCallerFields(s);
}

void LocalVisitDefaults(DoorState& s, const LocalTime& now) {
    s.userName = "SysOp";
    s.firstName = "SysOp";
    s.minutesLeftAtEntry = 999;
    s.timesOn = 1;
    s.comPort = 1;
    s.isSysop = 1;
    s.localMode = 1;
    s.node = 1;
    s.localDisplay = -1;
    s.logonTimeText = TwoDigits(now.hour) + ":" + TwoDigits(now.minute);
    s.logonMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
    s.lastDateOn =
        TwoDigits(now.month) + "-" + TwoDigits(now.day) + "-" + TwoDigits(now.year % 100);
    s.baudRate = "LOCAL";
    s.portRate = "LOCAL";
    s.ansiMode = -1;
    s.colorMode = -1;
    s.bbsName = "Local";
    DeriveCallerFields(s);
}

void WriteDropFile(const DoorState& s) {
    // The real file is found again by its name: the door never renames it, and DoorState
    // keeps only the upper-cased path the selection used.
    switch (s.dropFileKind) {
        case DropFileKind::DoorSys:
            WriteDoorSys(s, ResolvePathCaseInsensitive(s.dropFilePath));
            return;
        case DropFileKind::UserInfoDat:
            WriteDoorSys(s, ResolvePathCaseInsensitive(DoorSysBeside(s.dropFilePath)));
            return;
        case DropFileKind::None:  // a local visit has no drop file
        case DropFileKind::ChainTxt:
        case DropFileKind::GtUserBbs:  // the BBS never reads these back
            return;
        case DropFileKind::PcboardSys:
        case DropFileKind::UsersSys:
        case DropFileKind::CallInfoBbs:
        case DropFileKind::DorInfoDef:
        case DropFileKind::SfDoorsDat:
            break;
    }
    throw Error(ErrorCode::IllegalFunctionCall,
                "writing back " + s.dropFilePath + " is not supported yet (only DOOR.SYS is)");
}

}  // namespace quandrix
