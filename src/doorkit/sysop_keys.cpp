// The sysop's function keys, handed over by InputLine for keys of the local keyboard
// only: a caller can never reach them, whatever they send. Chat and the shell run inside
// the InputLine that received the key.
#include <string>

#include "console/keys.h"
#include "doorkit/door_endings.h"
#include "doorkit/door_input.h"
#include "doorkit/door_screens.h"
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
bool SysopDesk::SysopKey(uint16_t code) {
    const bool pcboard = PcboardFamily(state.dropFileKind);
    switch (code) {
        case kHome: ToggleStatusHelp(); break;
        case kF3:
        case kF4:
        case kF7: {
            bool& flag = code == kF3   ? state.printerOn
                         : code == kF4 ? state.pageBell
                                       : state.callerAlarm;
            flag = !flag;
            state.statusHelpShown = false;
            ToggleStatusHelp();
            break;
        }
        case kF5: DosShell(); break;
        case kF8:  // send the caller back to the BBS
            endingWhy_ = "the sysop sent the caller back (F8)";
            endings_.ExitToBbs(Goodbye::Say);
        case kF9: ToggleLocalDisplay(); break;
        case kF10:
            if (!state.chatActive) SysopChat();
            break;
        case kCursorUp:  // five more minutes for the caller
            state.sysopTimeAdjust = static_cast<int16_t>(state.sysopTimeAdjust - 5);
            DrawStatusLine(StatusLines::TimeFields);
            break;
        case kCursorDown:  // five fewer
            state.sysopTimeAdjust = static_cast<int16_t>(state.sysopTimeAdjust + 5);
            DrawStatusLine(StatusLines::TimeFields);
            break;
        case kCursorLeft:
            --state.securityLevel;
            DrawStatusLine(StatusLines::All);
            break;
        case kCursorRight:
            ++state.securityLevel;
            DrawStatusLine(StatusLines::All);
            break;
        case kAltX:
        case kAltN: {
            const std::string mark = code == kAltX ? "X" : "N";
            if (pcboard) state.pcbSysopFlag = state.pcbSysopFlag == mark ? " " : mark;
            if (state.localDisplay) DrawStatusLine(StatusLines::All);
            break;
        }
        case kEsc:
            if (state.chatActive) {
                state.inputText = "\x1b";
                return true;  // ends the chat's input
            }
            break;
        default: break;  // other keys have no sysop function
    }
    return false;
}

void SysopDesk::ToggleLocalDisplay() {
    if (state.localDisplay) {
        // Off: the local screen goes blank and stays so; the caller is served as before.
        state.localDisplay = false;
        console_.SetAttribute(0x07);
        console_.ClearAll();
        console_.ShowCursor(false);
    } else {
        state.localDisplay = true;
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetCursor(1, 1);
        console_.ShowCursor(true);
        DrawStatusLine(StatusLines::All);
    }
}

void SysopDesk::SysopChat() {
    state.lastKeySecond = input_.SecondsSinceMidnight();
    const bool display = state.localDisplay;
    state.localDisplay = true;
    screens_.ClearScreen();
    const LocalTime start = clock_.Now();
    screens_.PrintColor("Sysop CHAT active at " + HourMinuteText(start), {.newLine = true});
    state.chatActive = true;
    state.cursorRow = 3;
    state.cursorCol = 1;
    for (;;) {
        console_.SetCursor(state.cursorRow, state.cursorCol);
        if (state.inputText == "\x1b") break;
        input_.InputLine(0, 0, Color::LightGreen);
    }
    state.inputText.clear();
    state.lastKeySecond = input_.SecondsSinceMidnight();
    input_.CheckTimeLimits(state.lastKeySecond);
    screens_.NewLines(2);
    const LocalTime end = clock_.Now();
    screens_.PrintColor("Sysop CHAT ended at " + HourMinuteText(end), {.newLine = true});
    // The chat's minutes are given back to the caller.
    int chatMinutes = (end.hour * 60 + end.minute) - (start.hour * 60 + start.minute);
    if (chatMinutes < 0) chatMinutes += 1440;
    state.sysopTimeAdjust = static_cast<int16_t>(state.sysopTimeAdjust - chatMinutes);
    DrawStatusLine(StatusLines::TimeFields);
    state.chatActive = false;
    state.localDisplay = display;
    if (!state.localDisplay) {
        console_.SetAttribute(0x07);
        console_.ClearAll();
    }
}

void SysopDesk::DosShell() {
    screens_.NewLines(1);
    screens_.PrintColor("Sysop has exited to DOS ...", {.fg = Color::LightRed, .newLine = true});
    screens_.NewLines(1);
    console_.ClearAll();
    screens_.FlushOutput();  // the caller reads the message while the sysop is away
    console_.RunShell();
    console_.ClearAll();
    state.lastKeySecond = input_.SecondsSinceMidnight();
    screens_.ClearScreen();
    screens_.NewLines(2);
    screens_.PrintColor("I'm back. Thanks for waiting!",
                        {.fg = Color::LightCyan, .newLine = true, .centre = true});
    screens_.NewLines(1);
    screens_.PrintColor("Press ENTER to continue",
                        {.fg = Color::LightCyan, .newLine = true, .centre = true});
}

}  // namespace quandrix
