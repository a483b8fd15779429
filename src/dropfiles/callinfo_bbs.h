// CALLINFO.BBS: the text drop file of up to 36 lines that RBBS-style hosts write, with the
// connection speed as a one-digit code. Reading fills the caller record and keeps every
// line as read; the write-back rewrites the fields the door may change (time left,
// minutes used, security level, node) and returns every other line as read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of a CALLINFO.BBS and sets the kind to CallInfoBbs. Any bytes are
// accepted: lines the file lacks read as empty (a missing node is node 1).
void ParseCallInfo(DoorState& s, std::string_view bytes);

// Reads the CALLINFO.BBS at path (the real file name). Throws DropFileProblem for a file
// shorter than 12 bytes (in red, with a 3-second pause), Error when it cannot be read
// (FileNotFound when missing).
void ReadCallInfo(DoorState& s, const std::filesystem::path& path, FileSystem& files);

// The bytes to write back: 36 lines (and any lines the host wrote past line 36, as
// read), each ended with the line end the file was read with.
std::string FormatCallInfo(const DoorState& s);

// Rewrites the host's file at path with FormatCallInfo(s) in place through files
// (WriteInPlace: the same file through links, its owner, group, mode and links kept).
// Throws Error on failure: FileNotFound when the file is gone, PermissionDenied when it may
// not be written.
void WriteCallInfo(const DoorState& s, const std::filesystem::path& path, FileSystem& files);

}  // namespace quandrix
