// SFDOORS.DAT: the 32-line text drop file of Spitfire-style hosts. It gives the logon
// time as seconds since midnight and no date; the door takes today's date. The write-back
// rewrites the fields the door may change (time left, security level, name, port, node)
// and returns every other line as read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of an SFDOORS.DAT and sets the kind to SfDoorsDat; now gives the
// last date on and the logon minute. Any bytes are accepted: lines the file lacks read as
// empty, there is no size check.
void ParseSfDoors(DoorState& s, std::string_view bytes, const LocalTime& now);

// Reads the SFDOORS.DAT at path (the real file name). Throws Error when it cannot be read
// (FileNotFound when missing).
void ReadSfDoors(DoorState& s, const std::filesystem::path& path, const LocalTime& now);

// The bytes to write back: 32 lines (and any lines the host wrote past line 32, as
// read), each ended with the line end the file was read with.
std::string FormatSfDoors(const DoorState& s);

// Rewrites the host's file at path with FormatSfDoors(s) in place (WriteFileInPlace: the same
// file through links, its owner, group, mode and links kept). Throws Error on failure:
// FileNotFound when the file is gone, PermissionDenied when it may not be written.
void WriteSfDoors(const DoorState& s, const std::filesystem::path& path);

}  // namespace quandrix
