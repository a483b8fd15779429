// DOOR32.SYS: the 11-line text drop file today's hosts write for socket and stdio doors.
// Its first two lines say how the caller is connected (comm type and handle); the rest
// describe the caller. The BBS never reads it back, so nothing is written at exit.
#pragma once

#include <filesystem>
#include <string_view>

#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of a DOOR32.SYS and sets the kind to Door32Sys. Throws Error
// (Device unavailable) when the comm type is not 0 (local), 1 (serial) or 2 (telnet).
// The comm type and handle are kept for the door to choose the caller's line with
// (ChooseLine, doorkit/line_choice.h): they never make a local visit. Line 9 is minutes
// left, or seconds when line 4 names WWIV, which writes seconds there.
void ParseDoor32Sys(DoorState& s, std::string_view bytes);

// Reads the DOOR32.SYS at path (the real file name). Throws Error when it cannot be read
// (FileNotFound when missing) or its comm type is bad.
void ReadDoor32Sys(DoorState& s, const std::filesystem::path& path, FileSystem& files);

}  // namespace quandrix
