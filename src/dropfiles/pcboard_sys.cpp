#include "dropfiles/pcboard_sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "base/errors.h"
#include "drivers/paths.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// Error 63, "Bad record number": the door's error table has it, the ErrorCode names do not.
constexpr ErrorCode kBadRecordNumber = ErrorCode::BadRecordNumber;

constexpr int kUserFileLine = 29;  // the line of the BBS configuration file naming the user file

// --- Fields of a fixed-size record. The callers check the record's size first.

std::string_view Bytes(std::string_view rec, size_t offset, size_t width) {
    return rec.substr(offset, width);
}

// A text field: NUL bytes read as blanks (hosts pad with either, and C hosts end the text
// with a NUL), then surrounding blanks are removed.
std::string Text(std::string_view rec, size_t offset, size_t width) {
    std::string text(Bytes(rec, offset, width));
    std::replace(text.begin(), text.end(), '\0', ' ');
    return TrimBlanks(text);
}

uint8_t Byte(std::string_view rec, size_t offset) { return static_cast<uint8_t>(rec[offset]); }

// Little-endian two's complement.
int16_t Int16(std::string_view rec, size_t offset) {
    return static_cast<int16_t>(Byte(rec, offset) | (Byte(rec, offset + 1) << 8));
}

template <size_t N>
void PutInt16(std::array<uint8_t, N>& rec, size_t offset, int value) {
    const auto bits = static_cast<uint16_t>(value);
    rec[offset] = static_cast<uint8_t>(bits & 0xFF);
    rec[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

template <size_t N>
void PutText(std::array<uint8_t, N>& rec, size_t offset, std::string_view text) {
    std::copy(text.begin(), text.end(), rec.begin() + static_cast<ptrdiff_t>(offset));
}

// A two-byte toggle: "-1" for on, " 0" for off.
template <size_t N>
void PutToggle(std::array<uint8_t, N>& rec, size_t offset, bool value) {
    PutText(rec, offset, value ? "-1" : " 0");
}

// A one-character field from a text value: its first character; an empty value writes a
// blank, except that a byte already reading as empty (blank or NUL) stays as the host wrote it.
uint8_t OneCharacter(std::string_view value, uint8_t old) {
    if (!value.empty()) return static_cast<uint8_t>(value[0]);
    return old == 0 ? old : ' ';
}

// yymmdd as mm-dd-yy; an empty date stays empty.
std::string DashedFromYymmdd(std::string_view t) {
    if (t.empty()) return {};
    auto part = [&](size_t pos, size_t len) {
        return pos < t.size() ? std::string(t.substr(pos, len)) : std::string();
    };
    return part(2, 2) + "-" + std::string(t.substr(t.size() - std::min<size_t>(2, t.size()))) +
           "-" + part(0, 2);
}

// --- Files.

// Rewrites the first bytes of an existing file in place, flushed to disk: the file is
// neither created nor truncated, so whatever follows the record stays as it is.
template <size_t N>
void WriteRecordInPlace(const std::filesystem::path& path, const std::array<uint8_t, N>& rec,
                        FileSystem& files) {
    files.OverwriteAt(path, 0, std::string_view(reinterpret_cast<const char*>(rec.data()), N));
}

// The PCBOARD.SYS that comes with a USERS.SYS: the configured path with its last 9 characters
// (the name USERS.SYS) replaced, found as the drop file is.
std::filesystem::path PcboardSysBeside(const DoorState& s, const std::filesystem::path& usersSys) {
    if (s.dropFilePath.empty()) {
        DoorState real;
        real.dropFilePath = usersSys.string();
        return BesideDropFile(real, 9, "PCBOARD.SYS");
    }
    return BesideDropFile(s, 9, "PCBOARD.SYS");
}

// The bytes of a file the caller's record may do without, or nothing when it does not
// exist (noted for the sysop); read is the reading step, which throws Error.
template <typename Read>
std::optional<std::string> ReadIfThere(DoorState& s, const std::filesystem::path& path,
                                       std::string_view what, Read read) {
    try {
        return read();
    } catch (const Error& e) {
        if (e.code() != ErrorCode::FileNotFound) throw;
        s.dropFileNotes.push_back(std::string(what) + " " + path.string() +
                                  " does not exist; the caller is read from PCBOARD.SYS alone");
        return std::nullopt;
    }
}

// The steps both kinds share after PCBOARD.SYS: the BBS configuration file gives the user
// file, which gives the caller's record. Hosts that write PCBOARD.SYS for a door of their
// own (WWIV, Synchronet) write neither: a missing one leaves the caller as PCBOARD.SYS
// (and USERS.SYS) gave it, with a note for the system log. One that is there but cannot
// be used is still an error.
void ReadConfigurationAndUserRecord(DoorState& s, const std::filesystem::path& dropFile,
                                    const Environment& env, bool pcboardKind, FileSystem& files) {
    const std::filesystem::path datPath =
        ResolveAsWritten(PcboardDatPath(s, env, dropFile.string()));
    const std::optional<std::string> config =
        ReadIfThere(s, datPath, "The BBS configuration file",
                    [&] { return ReadDropFileBytes(datPath, files); });
    if (!config) return;
    std::optional<std::string> userFile = UserFileFromPcboardDat(*config);
    if (!userFile) {
        throw Error(ErrorCode::InputPastEnd, datPath.string() + " has fewer than " +
                                                 std::to_string(kUserFileLine) + " lines; line " +
                                                 std::to_string(kUserFileLine) +
                                                 " names the BBS user file");
    }
    s.usersFilePath = std::move(*userFile);

    if (s.userRecord < 1) {
        throw Error(kBadRecordNumber, "user record " + std::to_string(s.userRecord) +
                                          " in PCBOARD.SYS: records count from 1");
    }
    const uint64_t offset = static_cast<uint64_t>(s.userRecord - 1) * kPcbUserRecordSize;
    const std::filesystem::path usersFile = ResolveAsWritten(s.usersFilePath);
    const std::optional<std::string> record = ReadIfThere(s, usersFile, "The BBS user file", [&] {
        return files.ReadAt(usersFile, offset, kPcbUserRecordSize);
    });
    if (record) ParseUserRecord(s, *record, pcboardKind);
}

}  // namespace

void ParsePcboardRecord(DoorState& s, std::string_view bytes, bool pcboardKind,
                        std::string_view fileName) {
    if (bytes.size() < kPcboardRecordSize) {
        throw DropFileProblem{{"Error reading " + std::string(fileName)}, true, 0, false};
    }
    const std::string_view rec = bytes.substr(0, kPcboardRecordSize);
    std::copy(rec.begin(), rec.end(), s.pcbRecord.begin());

    // The speeds come first: without a connect speed there is no caller to serve.
    s.baudRate = UpperAscii(Text(rec, 18, 5));
    s.portRate = Text(rec, 13, 5);
    if (s.baudRate.empty()) throw DropFileProblem{};

    auto toggle = [&](size_t offset) { return Bytes(rec, offset, 2) == "-1"; };
    s.localDisplay = toggle(0);
    s.printerOn = toggle(2);
    s.pageBell = toggle(4);
    s.callerAlarm = toggle(6);
    s.pcbSysopFlag = Text(rec, 8, 1);
    s.errorCorrecting = toggle(9);
    const bool colour = rec[11] == 'Y';
    s.graphicsMode = colour ? "Y" : "N";
    s.colorMode = colour;
    s.userRecord = Int16(rec, 23);
    s.isSysop = s.userRecord == 1;
    s.firstName = Text(rec, 25, 15);
    s.logonMinute = Int16(rec, 52);
    s.logonTimeText = std::string(Bytes(rec, 56, 5));
    s.minutesLeftAtEntry = Int16(rec, 109);
    s.node = Byte(rec, 111);
    s.comPort = rec[125] >= '0' && rec[125] <= '9' ? static_cast<int16_t>(rec[125] - '0') : 0;
    if (pcboardKind) {
        s.password = Text(rec, 40, 12);
        s.minutesUsed = Int16(rec, 54);
        s.userName = Text(rec, 84, 25);
    }
}

void ParseUserRecord(DoorState& s, std::string_view record, bool pcboardKind) {
    if (record.size() < kPcbUserRecordSize) return;
    s.lastDateOn = DashedFromYymmdd(Text(record, 87, 6));
    s.lastScanDate = std::string(Bytes(record, 101, 6));
    s.expirationDate = std::string(Bytes(record, 185, 6));
    if (!pcboardKind) return;
    s.city = Text(record, 25, 24);
    s.dataPhone = Text(record, 61, 13);
    s.homePhone = Text(record, 74, 13);
    s.expertMode = Text(record, 98, 1);
    s.protocol = Text(record, 99, 1);
    s.securityLevel = Byte(record, 107);
    s.timesOn = Int16(record, 108);
    s.pageLength = Byte(record, 110);
    s.uploads = Int16(record, 111);
    s.downloads = Int16(record, 113);
    s.userComment = std::string(Bytes(record, 123, 30));
}

void ParseUsersSysHeader(DoorState& s, std::string_view bytes) {
    if (bytes.size() < kUsersSysHeaderSize) {
        throw DropFileProblem{{"Error reading USERS.SYS"}, true, 0, false};
    }
    const std::string_view rec = bytes.substr(0, kUsersSysHeaderSize);
    std::copy(rec.begin(), rec.end(), s.usersSysHeader.begin());
    s.userName = Text(rec, 40, 26);
    s.city = Text(rec, 66, 25);
    s.password = Text(rec, 91, 13);
    s.dataPhone = Text(rec, 104, 14);
    s.homePhone = Text(rec, 118, 14);
    s.expertMode = Byte(rec, 140) == 1 ? "Y" : "N";
    s.protocol = Text(rec, 141, 1);
    s.securityLevel = Int16(rec, 145);
    s.timesOn = Int16(rec, 147);
    s.pageLength = Byte(rec, 149);
    s.uploads = Int16(rec, 150);
    s.downloads = Int16(rec, 152);
    s.userComment = Text(rec, 158, 31);
    s.bbsMinutesCounted = Int16(rec, 220);
}

std::optional<std::string> UserFileFromPcboardDat(std::string_view configBytes) {
    TextLines text = SplitTextLines(configBytes);
    if (text.lines.size() < static_cast<size_t>(kUserFileLine)) return std::nullopt;
    return std::move(text.lines[kUserFileLine - 1]);
}

std::filesystem::path PcboardDatPath(const DoorState& s, const Environment& env,
                                     std::string_view fallback) {
    if (std::optional<std::string> pcbdat = env.Get("PCBDAT"); pcbdat && !pcbdat->empty()) {
        return *pcbdat;
    }
    const std::string& configured =
        s.dropFilePathAsWritten.empty() ? s.dropFilePath : s.dropFilePathAsWritten;
    std::string path = TrimBlanks(configured.empty() ? fallback : configured);
    const size_t at = path.size() - std::min<size_t>(3, path.size());
    // In the letter case of the sysop's name: "pcboard.sys" comes with "pcboard.dat".
    const bool small =
        at < path.size() && std::none_of(path.begin() + static_cast<ptrdiff_t>(at), path.end(),
                                         [](char c) { return c >= 'A' && c <= 'Z'; });
    path.replace(at, std::string::npos, small ? "dat" : "DAT");
    return path;
}

std::array<uint8_t, kPcboardRecordSize> FormatPcboardRecord(const DoorState& s, bool pcboardKind) {
    std::array<uint8_t, kPcboardRecordSize> rec = s.pcbRecord;
    PutToggle(rec, 0, s.localDisplay);
    PutToggle(rec, 2, s.printerOn);
    PutToggle(rec, 4, s.pageBell);
    PutToggle(rec, 6, s.callerAlarm);
    rec[8] = OneCharacter(s.pcbSysopFlag, rec[8]);
    if (!s.graphicsMode.empty()) rec[11] = static_cast<uint8_t>(s.graphicsMode[0]);
    PutInt16(rec, 54, s.minutesUsed);
    PutInt16(rec, 109, s.timeLeftMinutes);
    if (pcboardKind) {
        const std::string old(rec.begin() + 80, rec.begin() + 84);
        std::string text = TrimBlanks(old);
        text.resize(4, ' ');
        PutText(rec, 80, text);
    }
    return rec;
}

std::array<uint8_t, kUsersSysHeaderSize> FormatUsersSysHeader(const DoorState& s,
                                                              const LocalTime& now) {
    std::array<uint8_t, kUsersSysHeaderSize> rec = s.usersSysHeader;
    rec[39] = 1;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d ", std::clamp(now.hour, 0, 99),
                  std::clamp(now.minute, 0, 99));
    PutText(rec, 134, std::string_view(time, 6));
    rec[141] = OneCharacter(s.protocol, rec[141]);
    PutInt16(rec, 145, static_cast<int>(s.securityLevel & 0xFFFF));
    rec[149] = static_cast<uint8_t>(std::clamp<int>(s.pageLength, 0, 255));
    PutInt16(rec, 150, static_cast<int>(s.uploads & 0xFFFF));
    PutInt16(rec, 152, static_cast<int>(s.downloads & 0xFFFF));
    // The BBS adds the minutes of this call it has not counted yet: the sysop's adjustment.
    PutInt16(rec, 220, std::clamp(s.bbsMinutesCounted + s.sysopTimeAdjust, -32768, 32767));
    return rec;
}

void ReadPcboardSys(DoorState& s, const std::filesystem::path& path, const Environment& env,
                    FileSystem& files) {
    s.dropFileKind = DropFileKind::PcboardSys;
    ParsePcboardRecord(s, files.ReadAt(path, 0, kPcboardRecordSize), true, path.string());
    ReadConfigurationAndUserRecord(s, path, env, true, files);
}

void ReadUsersSys(DoorState& s, const std::filesystem::path& usersSysPath, const Environment& env,
                  FileSystem& files) {
    s.dropFileKind = DropFileKind::UsersSys;
    const std::filesystem::path pcboardSys = PcboardSysBeside(s, usersSysPath);
    ParsePcboardRecord(s, files.ReadAt(pcboardSys, 0, kPcboardRecordSize), false, "PCBOARD.SYS");
    ReadConfigurationAndUserRecord(s, usersSysPath, env, false, files);
    ParseUsersSysHeader(s, files.ReadAt(usersSysPath, 0, kUsersSysHeaderSize));
}

void WritePcboardSys(const DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    WriteRecordInPlace(path, FormatPcboardRecord(s, true), files);
}

void WriteUsersSys(const DoorState& s, const std::filesystem::path& usersSysPath,
                   const LocalTime& now, FileSystem& files) {
    WriteRecordInPlace(PcboardSysBeside(s, usersSysPath), FormatPcboardRecord(s, false), files);
    WriteRecordInPlace(usersSysPath, FormatUsersSysHeader(s, now), files);
}

}  // namespace quandrix
