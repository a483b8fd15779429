// The two PCBoard-style binary drop-file kinds, PCBOARD.SYS and USERS.SYS.
//
// The PCBOARD.SYS kind reads the 128-byte PCBOARD.SYS record, the BBS configuration file it
// comes with (line 29 names the BBS user file) and the caller's 400-byte record in that user
// file. The USERS.SYS kind reads the same PCBOARD.SYS (beside USERS.SYS), the configuration
// and user file, then the 258-byte first record of USERS.SYS, which gives most of the caller.
// The write-back rewrites the records in place, keeping every byte the door does not own;
// the user file is never written. Each reader is a thin file step around a pure parse step
// over bytes, so that any bytes can be fed to the parsers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "drivers/environment.h"
#include "dropfiles/door_state.h"

namespace quandrix {

constexpr size_t kPcboardRecordSize = 128;
constexpr size_t kUsersSysHeaderSize = 258;
constexpr size_t kPcbUserRecordSize = 400;

// PCBOARD.SYS kind: reads the 128-byte record at path, the BBS configuration file (PCBDAT, or the
// path with its last three characters replaced by "DAT") and the caller's record in the user file.
// A configuration file or user file that does not exist is done without: the caller comes from
// the drop files alone, and s.dropFileNotes says which file was missing. Throws Error for one
// that exists but cannot be used (too short, unreadable, not a regular file).
void ReadPcboardSys(DoorState& s, const std::filesystem::path& path, const Environment& env);
// USERS.SYS kind: usersSysPath names USERS.SYS; PCBOARD.SYS is beside it.
void ReadUsersSys(DoorState& s, const std::filesystem::path& usersSysPath, const Environment& env);
// Write-back of the PCBOARD.SYS kind (the record at path) and of the USERS.SYS kind (the
// PCBOARD.SYS beside it, then USERS.SYS's first record); now gives the time of day written into
// USERS.SYS.
void WritePcboardSys(const DoorState& s, const std::filesystem::path& path);
void WriteUsersSys(const DoorState& s, const std::filesystem::path& usersSysPath,
                   const LocalTime& now);

// --- The pure steps.

// Reads PCBOARD.SYS bytes (the first 128; any bytes past them stay in the file) into s,
// pcbRecord included. pcboardKind adds the fields only the PCBOARD.SYS kind takes from here
// (password, minutes used, full name). Throws DropFileProblem: "Error reading <fileName>"
// with the bell for fewer than 128 bytes, and one without lines (a silent end) when the
// connect speed is empty.
void ParsePcboardRecord(DoorState& s, std::string_view bytes, bool pcboardKind,
                        std::string_view fileName);

// Reads the caller's user-file record into s: the dates for both kinds, and for the
// PCBOARD.SYS kind also the rest of the caller. A record of fewer than 400 bytes (the record
// number lies beyond the end of the user file) gives nothing: those fields stay as they are.
void ParseUserRecord(DoorState& s, std::string_view record, bool pcboardKind);

// Reads USERS.SYS bytes (the first 258) into s, usersSysHeader included. Throws
// DropFileProblem "Error reading USERS.SYS" with the bell for fewer than 258 bytes.
void ParseUsersSysHeader(DoorState& s, std::string_view bytes);

// Line 29 of the BBS configuration file (the user file's path, exactly as read), or nothing
// when the file has fewer lines.
std::optional<std::string> UserFileFromPcboardDat(std::string_view configBytes);

// Where the BBS configuration file is: PCBDAT when set and not empty, else the configured
// drop-file path in the sysop's spelling (s.dropFilePathAsWritten, else s.dropFilePath, or
// fallback when both are empty) trimmed, with its last three characters replaced by "DAT"
// ("dat" when they had no capitals). Not yet resolved for letter case.
std::filesystem::path PcboardDatPath(const DoorState& s, const Environment& env,
                                     std::string_view fallback);

// The records to write back: the bytes read at entry with the door's fields stored into them.
std::array<uint8_t, kPcboardRecordSize> FormatPcboardRecord(const DoorState& s, bool pcboardKind);
std::array<uint8_t, kUsersSysHeaderSize> FormatUsersSysHeader(const DoorState& s,
                                                              const LocalTime& now);

}  // namespace quandrix
