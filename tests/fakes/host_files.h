// The drop files real BBS hosts wrote, kept as fixtures, and the verbs the tests of their
// readers share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dropfiles/door_state.h"

namespace quandrix::test {

// A host's file under the fixtures' dropfiles directory ("enigma/DOOR.SYS").
inline std::filesystem::path Fixture(const std::string& relative) {
    return std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles" / relative;
}

// The lines, each ended with end.
inline std::string Join(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + std::string(end);
    return bytes;
}

// A text as Dump writes it: in quotes, with CR and LF spelt out so that the dump stays one
// line a field.
inline std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    return out + "\"";
}

// Every field of a DoorState, one "name=value" line each in declaration order (texts in
// quotes, lists as their length; the two binary PCBoard records are left to their
// own tests), so that a test compares a whole record read from a
// host's file with one golden text.
inline std::string Dump(const DoorState& s) {
    const auto q = Quoted;
    std::string out;
    out += "doorName=" + q(s.doorName) + "\n";
    out += "doorVersion=" + q(s.doorVersion) + "\n";
    out += "doorId=" + q(s.doorId) + "\n";
    out += "keyboardTimeout=" + std::to_string(s.keyboardTimeout) + "\n";
    out += "bbsName=" + q(s.bbsName) + "\n";
    out += "sysopFirstName=" + q(s.sysopFirstName) + "\n";
    out += "sysopLastName=" + q(s.sysopLastName) + "\n";
    out += "sysopName=" + q(s.sysopName) + "\n";
    out += "irq=" + std::to_string(s.irq) + "\n";
    out += "userName=" + q(s.userName) + "\n";
    out += "firstName=" + q(s.firstName) + "\n";
    out += "lastName=" + q(s.lastName) + "\n";
    out += "alias=" + q(s.alias) + "\n";
    out += "userRecord=" + std::to_string(s.userRecord) + "\n";
    out += "isSysop=" + std::to_string(s.isSysop) + "\n";
    out += "securityLevel=" + std::to_string(s.securityLevel) + "\n";
    out += "password=" + q(s.password) + "\n";
    out += "city=" + q(s.city) + "\n";
    out += "homePhone=" + q(s.homePhone) + "\n";
    out += "dataPhone=" + q(s.dataPhone) + "\n";
    out += "userComment=" + q(s.userComment) + "\n";
    out += "expirationDate=" + q(s.expirationDate) + "\n";
    out += "lastDateOn=" + q(s.lastDateOn) + "\n";
    out += "lastScanDate=" + q(s.lastScanDate) + "\n";
    out += "timesOn=" + std::to_string(s.timesOn) + "\n";
    out += "uploads=" + std::to_string(s.uploads) + "\n";
    out += "downloads=" + std::to_string(s.downloads) + "\n";
    out += "uploadK=" + std::to_string(s.uploadK) + "\n";
    out += "downloadK=" + std::to_string(s.downloadK) + "\n";
    out += "dailyDownloadK=" + std::to_string(s.dailyDownloadK) + "\n";
    out += "maxDailyDownloadK=" + std::to_string(s.maxDailyDownloadK) + "\n";
    out += "filesToday=" + std::to_string(s.filesToday) + "\n";
    out += "expertMode=" + q(s.expertMode) + "\n";
    out += "protocol=" + q(s.protocol) + "\n";
    out += "ansiNgText=" + q(s.ansiNgText) + "\n";
    out += "messagesLeft=" + std::to_string(s.messagesLeft) + "\n";
    out += "localMode=" + std::to_string(s.localMode) + "\n";
    out += "baudRate=" + q(s.baudRate) + "\n";
    out += "portRate=" + q(s.portRate) + "\n";
    out += "comPort=" + std::to_string(s.comPort) + "\n";
    out += "comPortName=" + q(s.comPortName) + "\n";
    out += "node=" + std::to_string(s.node) + "\n";
    out += "colorMode=" + std::to_string(s.colorMode) + "\n";
    out += "graphicsMode=" + q(s.graphicsMode) + "\n";
    out += "ansiMode=" + std::to_string(s.ansiMode) + "\n";
    out += "pageLength=" + std::to_string(s.pageLength) + "\n";
    out += "errorCorrecting=" + std::to_string(s.errorCorrecting) + "\n";
    out += "localDisplay=" + std::to_string(s.localDisplay) + "\n";
    out += "printerOn=" + std::to_string(s.printerOn) + "\n";
    out += "pageBell=" + std::to_string(s.pageBell) + "\n";
    out += "callerAlarm=" + std::to_string(s.callerAlarm) + "\n";
    out += "pcbSysopFlag=" + q(s.pcbSysopFlag) + "\n";
    out += "minutesLeftAtEntry=" + std::to_string(s.minutesLeftAtEntry) + "\n";
    out += "timeLeftMinutes=" + std::to_string(s.timeLeftMinutes) + "\n";
    out += "logonTimeText=" + q(s.logonTimeText) + "\n";
    out += "logonMinute=" + std::to_string(s.logonMinute) + "\n";
    out += "minutesUsed=" + std::to_string(s.minutesUsed) + "\n";
    out += "secondsOnline=" + std::to_string(s.secondsOnline) + "\n";
    out += "bbsMinutesCounted=" + std::to_string(s.bbsMinutesCounted) + "\n";
    out += "sysopTimeAdjust=" + std::to_string(s.sysopTimeAdjust) + "\n";
    out += "dropFilePath=" + q(s.dropFilePath) + "\n";
    out += "dropFilePathAsWritten=" + q(s.dropFilePathAsWritten) + "\n";
    out += "dropFileOnDisk=" + q(s.dropFileOnDisk) + "\n";
    out += "dropFileKind=" + std::to_string(static_cast<int>(s.dropFileKind)) + "\n";
    out += "dropFileLines=" + std::to_string(s.dropFileLines.size()) + " lines\n";
    out += "dropFileLineEnd=" + q(s.dropFileLineEnd) + "\n";
    out += "usersFilePath=" + q(s.usersFilePath) + "\n";
    out += "dropFileNotes=" + std::to_string(s.dropFileNotes.size()) + " lines\n";
    return out;
}

// Field values as Dump writes them, by field name ({"node", "2"}, {"city", "\"X\""}).
using Fields = std::vector<std::pair<std::string, std::string>>;

// A golden dump with the given fields' values replaced: how one host's record differs from
// another's, every other field compared as it is. A name the dump does not have adds a
// line saying so, which no record's dump matches.
inline std::string DumpWith(const std::string& dump, const Fields& fields) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = dump.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(dump.substr(start, end - start));
    }
    for (const auto& [name, value] : fields) {
        bool found = false;
        for (std::string& line : lines) {
            if (line.starts_with(name + "=")) {
                line = name + "=" + value;
                found = true;
            }
        }
        if (!found) lines.push_back("no field " + name + " in the golden dump");
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace quandrix::test
