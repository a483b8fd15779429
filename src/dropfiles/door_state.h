// DoorState: the caller's record for the whole run. The caller fields are filled once from
// the BBS's drop file (or the local-visit values), the visit changes what the BBS is told
// back (the minutes used and left, the sysop's time and flags), and the drop-file writer
// reads it at the end. The door kit's running state (cursor, input, status help, the
// minutes in the door) belongs to the kit's parts, not here.
//
// Every yes/no field is a bool. The drop files spell these their own ways ("-1" and " 0",
// "Y" and "N", "TRUE" and "FALSE", a number): each reader turns the file's text into the
// bool, and each writer turns the bool back into the file's own spelling.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quandrix {

// The drop-file kinds, each a row of the table in drop_file.cpp; 0 until a reader has run
// (a local visit keeps 0).
enum class DropFileKind : int16_t {
    None = 0,
    PcboardSys = 1,
    UsersSys = 2,
    DoorSys = 3,
    CallInfoBbs = 4,
    ChainTxt = 5,
    DorInfoDef = 6,
    SfDoorsDat = 7,
    UserInfoDat = 8,
    GtUserBbs = 9,
    Door32Sys = 10,
};

struct DoorState {
    // --- The door's identity, set by the game before start-up.
    std::string doorName;
    std::string doorVersion;
    std::string doorId;
    int16_t keyboardTimeout = 0;  // seconds of caller inactivity allowed

    // --- Configuration (kit configuration file and command line).
    std::string bbsName;
    std::string sysopFirstName;
    std::string sysopLastName;
    std::string sysopName;
    int16_t irq = 0;

    // --- Identity of the caller.
    std::string userName;
    std::string firstName;
    std::string lastName;
    std::string alias;
    int16_t userRecord = 0;
    bool isSysop = false;  // the drop file says the caller is the sysop
    int32_t securityLevel = 0;
    std::string password;  // kept only to be written back; never shown or logged
    std::string city;
    std::string homePhone;
    std::string dataPhone;
    std::string userComment;
    std::string expirationDate;
    std::string lastDateOn;  // mm-dd-yy
    std::string lastScanDate;
    int16_t timesOn = 0;
    int32_t uploads = 0;
    int32_t downloads = 0;
    int32_t uploadK = 0;
    int32_t downloadK = 0;
    int32_t dailyDownloadK = 0;
    int32_t maxDailyDownloadK = 0;
    int32_t filesToday = 0;
    std::string expertMode;
    std::string protocol;
    std::string ansiNgText;
    int16_t messagesLeft = 0;

    // --- Connection and terminal.
    bool localMode = false;  // the caller sits at the BBS console, no line is used
    std::string baudRate;    // "2400", "38400", ... or "LOCAL"
    std::string portRate;
    int16_t comPort = 0;  // 1-4, 0 when the drop file names none
    std::string comPortName;
    int socketHandle = -1;     // the caller's telnet socket, a descriptor the host left open
    int16_t commType = -1;     // DOOR32.SYS: 0 local, 1 serial, 2 telnet
    int32_t commHandle = -1;   // DOOR32.SYS: the descriptor of the serial device or socket
    std::string serialDevice;  // the caller's serial device when the host names it itself
    int16_t node = 0;
    bool colorMode = false;
    std::string graphicsMode;
    bool ansiMode = false;
    bool utf8Terminal = false;  // the caller's terminal decodes UTF-8, not code page 437
    int16_t pageLength = 0;
    bool errorCorrecting = false;  // the modem link corrects errors
    bool localDisplay = false;     // mirror the caller's screen on the local console
    bool printerOn = false;
    bool pageBell = false;
    bool callerAlarm = false;
    std::string pcbSysopFlag;  // " ", "N" or "X" (PCBOARD.SYS kinds)

    // --- Time.
    int16_t minutesLeftAtEntry = 0;
    int16_t timeLeftMinutes = 0;
    std::string logonTimeText;  // hh:mm
    int16_t logonMinute = 0;
    int16_t minutesUsed = 0;
    int32_t secondsOnline = 0;
    int16_t bbsMinutesCounted = 0;  // USERS.SYS
    int16_t sysopTimeAdjust = 0;    // minutes taken (positive) or given (negative) by the sysop

    // --- Drop-file bookkeeping.
    std::string dropFilePath;           // upper-cased: the kind is chosen from it
    std::string dropFilePathAsWritten;  // the same path in the sysop's letter case
    std::string dropFileOnDisk;         // the file the reader read, as found on disk
    DropFileKind dropFileKind = DropFileKind::None;
    std::vector<std::string> dropFileLines;  // as read, trimmed; [0] is line 1
    std::string dropFileLineEnd = "\r\n";    // the line end the file was read with
    std::array<uint8_t, 128> pcbRecord{};
    std::array<uint8_t, 258> usersSysHeader{};
    std::string usersFilePath;
    std::vector<std::string> dropFileNotes;  // what reading noted for the system log
};

}  // namespace quandrix
