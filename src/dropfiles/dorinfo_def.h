// DORINFOx.DEF: the text drop file of 12 or 13 lines that RBBS/QuickBBS-style hosts write,
// x being the node's digit. It gives no logon time or date; the door takes the current
// time instead. The write-back rewrites the fields the door may change (time left,
// security level, name, a local visit's port) and returns every other line as read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of a DORINFOx.DEF and sets the kind to DorInfoDef. The node is
// the digit in s.dropFilePath's file name (node 1 when there is none); now is the logon
// time. Any bytes are accepted: lines the file lacks read as empty.
void ParseDorInfo(DoorState& s, std::string_view bytes, const LocalTime& now);

// Reads the DORINFOx.DEF at path (the real file name). Throws DropFileProblem for a file
// shorter than 12 bytes (in red, no pause), Error when it cannot be read (FileNotFound
// when missing).
void ReadDorInfo(DoorState& s, const std::filesystem::path& path, const LocalTime& now);

// The bytes to write back: 12 lines, line 13 when it is not empty (or lines follow it),
// and any lines the host wrote past line 13, as read; each ended with the line end the
// file was read with.
std::string FormatDorInfo(const DoorState& s);

// Rewrites the host's file at path with FormatDorInfo(s) in place (WriteFileInPlace: the same
// file through links, its owner, group, mode and links kept). Throws Error on failure:
// FileNotFound when the file is gone, PermissionDenied when it may not be written.
void WriteDorInfo(const DoorState& s, const std::filesystem::path& path);

}  // namespace quandrix
