// DOOR.SYS: the 52-line text drop file. Reading fills the caller record and keeps every
// line as read; the write-back rewrites the fields the door may change (time left, the
// caller's settings) and returns every other line as read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Reads the DOOR.SYS at path (the real file name, letter case resolved) into s and sets
// the kind to DoorSys. Throws DropFileProblem for a file shorter than 12 bytes, Error
// InputPastEnd for one of fewer than 52 lines, Error when it cannot be read
// (FileNotFound when missing).
void ReadDoorSys(DoorState& s, const std::filesystem::path& path, FileSystem& files);
// The same, from the file's bytes; fileName is the name the "Error reading" message shows.
void ParseDoorSys(DoorState& s, std::string_view bytes, std::string_view fileName);

// The bytes of the DOOR.SYS to write back: 52 lines (and any lines the host wrote past
// line 52, as read), each ended with the line end the file was read with.
std::string FormatDoorSys(const DoorState& s);

// Rewrites the host's file at path with FormatDoorSys(s) in place through files
// (WriteInPlace: the same file through links, its owner, group, mode and links kept).
// Throws Error on failure: FileNotFound when the file is gone, PermissionDenied when it may
// not be written.
void WriteDoorSys(const DoorState& s, const std::filesystem::path& path, FileSystem& files);

}  // namespace quandrix
