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
// The handle is only checked when the door uses it (Door32LineChoice).
void ParseDoor32Sys(DoorState& s, std::string_view bytes);

// Reads the DOOR32.SYS at path (the real file name). Throws Error when it cannot be read
// (FileNotFound when missing) or its comm type is bad.
void ReadDoor32Sys(DoorState& s, const std::filesystem::path& path, FileSystem& files);

// For a door whose command line chose no line: what the file's comm type and handle
// say. Comm type 0 makes the visit local; 1 puts the caller on the serial device the
// host left open as descriptor <handle> (reached as /proc/self/fd/<handle>, in
// s.serialDevice); 2 on the telnet socket <handle> (s.socketHandle). Returns whether the
// caller is on a socket. Throws Error (Bad file number) for a handle below 0 on a
// serial or telnet line.
bool Door32LineChoice(DoorState& s);

}  // namespace quandrix
