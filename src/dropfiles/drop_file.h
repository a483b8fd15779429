// The drop file as a whole: which kind the configured path names, reading it into the
// door's record, the values of a local visit (no drop file), and the write-back at exit.
// Also the few pieces every text drop-file reader and writer shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "drivers/environment.h"
#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// A drop file the door cannot start with (unknown kind, unreadable contents). The kit
// shows the lines on the local screen and ends the program without writing anything
// back. Deliberately not an Error: it is no run-time failure with an error code, and it
// must not reach the error report.
struct DropFileProblem {
    std::vector<std::string> lines;  // text for the local screen, one entry a line
    bool beep = false;               // sound the bell first
    int waitSeconds = 0;             // pause after showing the lines
    bool red = false;                // show the lines in red
    bool keyEndsWait = false;        // a key on the local keyboard ends the pause early
};

// A drop file last written more than this before the door started is noted in the system
// log as perhaps not this visit's: hosts write it in the moment before they start the
// door, so a minute leaves room for a slow disk and a file server's clock, and a file of
// an earlier visit (a node directory the host never cleans, a kind the host does not
// write for this door) is older still.
inline constexpr int64_t kStaleDropFileSeconds = 60;

// Reads the drop file s.dropFilePath names (upper-cased by the caller; the file itself
// is found by DropFileOnDisk) with the reader its name selects, then derives
// firstName and localMode. kitConfigExtraLines are lines 5 and 6 of the kit configuration
// file, where present (GTUSER.BBS takes the COM port and node from them); env gives the
// BBS's variables (PCBOARD.SYS finds the BBS configuration through PCBDAT); now is the
// time of day the kinds without a logon time take instead. Throws DropFileProblem for a
// path that names no known kind or a file that cannot be used, Error when it cannot be
// read (FileNotFound when missing). The file found is kept in s.dropFileOnDisk for the
// write-back; what a reader noted for the sysop (a file it did without) is in
// s.dropFileNotes. Every file is read through files, as every drop-file reader here does.
void ReadDropFile(DoorState& s, const std::vector<std::string>& kitConfigExtraLines,
                  const Environment& env, const LocalTime& now, FileSystem& files);

// The caller record of a local visit by the sysop, when there is no drop file. The kind
// stays None.
void LocalVisitDefaults(DoorState& s, const LocalTime& now);

// Writes the caller record back into the drop file the BBS reads after the door (or
// nothing, for kinds the BBS never reads back and for a local visit). now is the time of
// day USERS.SYS records. The host's files are rewritten in place (the same file, owner,
// group, mode and links kept; only permission to write the file is needed). Failures
// throw Error: FileNotFound when the host removed the file, PermissionDenied when it
// may not be written, DiskFull (the old file intact) when the disk has no room for it.
// Every file is written through files.
void WriteDropFile(const DoorState& s, const LocalTime& now, FileSystem& files);

// Whether the kind is one of the PCBoard family (PCBOARD.SYS, USERS.SYS), whose sysop flag
// the sysop's console shows and toggles.
bool PcboardFamily(DropFileKind kind);

// The drop file on disk: s.dropFilePathAsWritten (s.dropFilePath when that is empty)
// found by ResolveAsWritten, so the name the sysop wrote wins over other spellings.
std::filesystem::path DropFileOnDisk(const DoorState& s);

// A file that comes with the drop file: its configured path with the last `replaced`
// characters replaced by name, found as DropFileOnDisk finds the drop file. The name
// takes small letters when the replaced part had none in the sysop's spelling
// ("node1/userinfo.dat" gives "node1/door.sys" first, "NODE1/USERINFO.DAT" gives
// "NODE1/DOOR.SYS").
std::filesystem::path BesideDropFile(const DoorState& s, size_t replaced, std::string_view name);

// --- Shared by the text drop-file readers and writers.

// hh:mm as minutes since midnight: the number value of the first two characters times
// 60 plus that of the last two ("21:07" is 1267, "9:5" is 545, "0" is 0).
int16_t MinuteOfDayText(std::string_view text);

// The date as "mm-dd-yy", as the drop files hold it.
std::string ShortDateText(const LocalTime& t);

// The full name from a first and a last name: "First Last", without the blanks around it
// when one of them is empty or blank (Synchronet leaves the last name empty), so that
// "JDOE" does not become "JDOE ".
std::string FullName(std::string_view first, std::string_view last);

// A drop file of fewer bytes than this cannot be one of the kinds that test their size.
constexpr size_t kShortestDropFile = 12;

// No text drop file of any kind is longer than a few kilobytes (DOOR.SYS, the longest, has
// 52 short lines): a longer one is refused unread rather than taken into memory.
constexpr size_t kLongestDropFile = 64 * 1024;

// The caller's names (full, first, last and alias) are cut to this many characters when
// read: no BBS gives a longer one (PCBoard 25, WWIV and Mystic 30), and no screen has room.
constexpr size_t kLongestName = 40;

// The bytes of a text drop file (or of a file read with it), read through files: Error as
// FileSystem::ReadAt throws, and the kind's read error, "Error reading " and the path, for
// a file longer than kLongestDropFile.
std::string ReadDropFileBytes(const std::filesystem::path& path, FileSystem& files);

// A drop file's text as the door shows and stores it: WithoutControls, then cut to longest
// characters.
std::string ShownText(std::string_view text, size_t longest = std::string::npos);

// The lines of a text drop file being written back. Each starts as the trimmed line read
// (empty past the end of the file); number lines the door gives back go back as their
// number value, never clamped to a field's range (KeepNumbers); Set puts a field's
// current value on its line. Bytes() ends every line with the line end
// the file was read with and adds the lines a host wrote past the format's last line, as
// read (the BBS may rely on them).
class WriteBackLines {
public:
    WriteBackLines(const DoorState& s, size_t formatLineCount);
    // The line as read, trimmed.
    std::string Read(int lineNumber) const;
    void Set(int lineNumber, std::string value);
    // Set for a text field read from this line: the line stays as the BBS wrote it, control
    // characters included, while the field holds what reading made of it (ShownText with
    // longest), so that only a value the door changed is written.
    void SetText(int lineNumber, std::string value, size_t longest = std::string::npos);
    void KeepNumbers(std::initializer_list<int> lineNumbers);
    // Leaves out the format's last line (DORINFOx.DEF's optional line 13).
    void OmitLast() { lines_.pop_back(); }
    std::string Bytes() const;

private:
    const DoorState& s_;
    size_t formatLineCount_;
    std::vector<std::string> lines_;
};

}  // namespace quandrix
