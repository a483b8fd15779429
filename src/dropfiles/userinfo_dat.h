// USERINFO.DAT: a text file of up to 19 lines that comes with a DOOR.SYS in the same
// directory. The DOOR.SYS is read first; the few values USERINFO.DAT holds then replace
// DOOR.SYS's. At exit the DOOR.SYS is written back; USERINFO.DAT never is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// The DOOR.SYS that goes with the USERINFO.DAT at userInfoPath: the path with its last
// 12 characters ("USERINFO.DAT") replaced by "DOOR.SYS".
std::string DoorSysBesideUserInfo(std::string_view userInfoPath);

// Replaces s's values with those of the USERINFO.DAT bytes and sets the kind to
// UserInfoDat. Only the lines the file has count: a line it lacks leaves the DOOR.SYS
// value. The lines kept for the write-back (DOOR.SYS's) are not touched.
void ParseUserInfo(DoorState& s, std::string_view bytes);

// Reads the DOOR.SYS beside the configured path (BesideDropFile), then the
// USERINFO.DAT at userInfoPath (the real file name). Throws DropFileProblem for a
// DOOR.SYS shorter than 12 bytes, Error when a file cannot be read (FileNotFound when
// missing).
void ReadUserInfo(DoorState& s, const std::filesystem::path& userInfoPath, FileSystem& files);

}  // namespace quandrix
