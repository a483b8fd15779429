// The DOOR.SYS the service writes for a caller before it starts the door: 52 lines, CR
// LF, as a BBS writes it (the node, the name, the address as the town, the minutes,
// ANSI graphics, the node's and the game's directories, the sysop's name).
#pragma once

#include <string>

#include "base/clock.h"

namespace quandrix::service {

struct DoorSysCaller {
    int node = 1;
    std::string name;
    std::string address;
    std::string nodeDirectory;  // absolute, without the last slash
    std::string gameDirectory;  // absolute, without the last slash
    std::string sysop;
    int minutes = 60;
};

std::string DoorSysText(const DoorSysCaller& caller, const LocalTime& now);

// The sysop's name: lines 3 and 4 of the kit configuration, joined by a blank.
std::string SysopNameOf(const std::string& kitConfiguration);

}  // namespace quandrix::service
