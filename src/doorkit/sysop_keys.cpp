// The sysop's function keys, handed over by InputLine for keys of the local keyboard
// only: a caller can never reach them, whatever they send. Chat and the shell run inside
// the InputLine that received the key, as the action returned asks.
#include <string>

#include "console/keys.h"
#include "doorkit/sysop_desk.h"
#include "dropfiles/drop_file.h"

namespace quandrix {
namespace {

constexpr uint16_t kEsc = 27;
constexpr uint16_t kAltX = ExtendedCode(kLetterScan['X' - 'A']);
constexpr uint16_t kAltN = ExtendedCode(kLetterScan['N' - 'A']);
constexpr uint16_t kF3 = ExtendedCode(kScanF1 + 2);
constexpr uint16_t kF4 = ExtendedCode(kScanF1 + 3);
constexpr uint16_t kF5 = ExtendedCode(kScanF1 + 4);
constexpr uint16_t kF7 = ExtendedCode(kScanF1 + 6);
constexpr uint16_t kF8 = ExtendedCode(kScanF1 + 7);
constexpr uint16_t kF9 = ExtendedCode(kScanF1 + 8);
constexpr uint16_t kF10 = ExtendedCode(kScanF1 + 9);
constexpr uint16_t kHome = ExtendedCode(kScanHome);
constexpr uint16_t kCursorUp = ExtendedCode(kScanUp);
constexpr uint16_t kCursorLeft = ExtendedCode(kScanLeft);
constexpr uint16_t kCursorRight = ExtendedCode(kScanRight);
constexpr uint16_t kCursorDown = ExtendedCode(kScanDown);

}  // namespace

// Longer than most: one short case per sysop key, which reads best as one table.
SysopAction SysopDesk::SysopKey(uint16_t code, bool chatting) {
    const bool pcboard = PcboardFamily(record_.dropFileKind);
    switch (code) {
        case kHome: screens_.ToggleStatusHelp(); break;
        case kF3:
        case kF4:
        case kF7: {
            bool& flag = code == kF3   ? record_.printerOn
                         : code == kF4 ? record_.pageBell
                                       : record_.callerAlarm;
            flag = !flag;
            screens_.ShowStatusHelp();
            break;
        }
        case kF5: return SysopAction::Shell;
        case kF8: return SysopAction::SendBack;  // send the caller back to the BBS
        case kF9: ToggleLocalDisplay(); break;
        case kF10:
            if (!chatting) return SysopAction::Chat;
            break;
        case kCursorUp:  // five more minutes for the caller
            record_.sysopTimeAdjust = static_cast<int16_t>(record_.sysopTimeAdjust - 5);
            screens_.DrawStatus(StatusLines::TimeFields);
            break;
        case kCursorDown:  // five fewer
            record_.sysopTimeAdjust = static_cast<int16_t>(record_.sysopTimeAdjust + 5);
            screens_.DrawStatus(StatusLines::TimeFields);
            break;
        case kCursorLeft:
            --record_.securityLevel;
            screens_.DrawStatus(StatusLines::All);
            break;
        case kCursorRight:
            ++record_.securityLevel;
            screens_.DrawStatus(StatusLines::All);
            break;
        case kAltX:
        case kAltN: {
            const std::string mark = code == kAltX ? "X" : "N";
            if (pcboard) record_.pcbSysopFlag = record_.pcbSysopFlag == mark ? " " : mark;
            if (record_.localDisplay) screens_.DrawStatus(StatusLines::All);
            break;
        }
        case kEsc:
            if (chatting) return SysopAction::EndInput;  // ends the chat's input
            break;
        default: break;  // other keys have no sysop function
    }
    return SysopAction::None;
}

void SysopDesk::ToggleLocalDisplay() {
    if (record_.localDisplay) {
        // Off: the local screen goes blank and stays so; the caller is served as before.
        record_.localDisplay = false;
        console_.SetAttribute(0x07);
        console_.ClearAll();
        console_.ShowCursor(false);
    } else {
        record_.localDisplay = true;
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetCursor(1, 1);
        console_.ShowCursor(true);
        screens_.DrawStatus(StatusLines::All);
    }
}

void SysopDesk::Shell() {
    screens_.NewLines(1);
    screens_.PrintColor("Sysop has exited to DOS ...", {.fg = Color::LightRed, .newLine = true});
    screens_.NewLines(1);
    console_.ClearAll();
    screens_.FlushOutput();  // the caller reads the message while the sysop is away
    console_.RunShell();
    console_.ClearAll();
    screens_.ClearScreen();
    screens_.NewLines(2);
    screens_.PrintColor("I'm back. Thanks for waiting!",
                        {.fg = Color::LightCyan, .newLine = true, .centre = true});
    screens_.NewLines(1);
    screens_.PrintColor("Press ENTER to continue",
                        {.fg = Color::LightCyan, .newLine = true, .centre = true});
}

}  // namespace quandrix
