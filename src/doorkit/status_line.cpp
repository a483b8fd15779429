// The two status lines at the bottom of the sysop's console.
#include <cstdio>
#include <string>

#include "doorkit/status_rows.h"
#include "dropfiles/drop_file.h"

namespace quandrix {
namespace {

constexpr uint8_t kBlackOnWhite = 0x70;
constexpr uint8_t kYellowOnRed = 0x4E;
constexpr uint8_t kBlinkingBlackOnWhite = 0xF0;

// Times on as the status line shows it: grouped thousands, or a small number between blanks.
std::string TimesOnText(int value) {
    char text[32];
    if (value > 999) {
        std::snprintf(text, sizeof text, "%d,%03d", value / 1000, value % 1000);
    } else if (value > 9) {
        std::snprintf(text, sizeof text, "%d", value);
    } else {
        std::snprintf(text, sizeof text, " %d ", value);
    }
    return text;
}

}  // namespace

// Longer than most: one write per field of the two status lines, in screen order.
void StatusRows::Draw(StatusLines lines, const CursorPlace& cursor) {
    CountTime();
    if (!record_.localDisplay) return;
    if (helpShown_) {
        // A refresh brings the status lines back in place of the help.
        helpShown_ = false;
        lines = StatusLines::All;
    }

    // A minutes value right-aligned in 3 cells from column 71, or 4 from 70 when larger.
    const auto minutesAt = [&](int row, int value) {
        const std::string text = std::to_string(value);
        if (value > 999) {
            console_.WriteAt(row, 70,
                             std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text,
                             kBlackOnWhite);
        } else {
            console_.WriteAt(row, 71,
                             std::string(text.size() < 3 ? 3 - text.size() : 0, ' ') + text,
                             kBlackOnWhite);
        }
    };
    const LocalTime now = clock_.Now();
    const std::string clock = HourMinuteText(now);

    if (lines == StatusLines::All) {
        console_.WriteAt(24, 1, std::string(80, ' '), kBlackOnWhite);
        console_.WriteAt(25, 1, std::string(80, ' '), kBlackOnWhite);

        console_.WriteAt(24, 1, std::to_string(record_.node) + (record_.node < 10 ? " " : ""),
                         kYellowOnRed);
        const bool errorCorrecting = line_.Connected() && record_.errorCorrecting;
        const std::string who =
            "(" + record_.baudRate + (errorCorrecting ? "E" : "") + ") " + record_.userName;
        console_.WriteAt(24, 3, who, kBlackOnWhite);
        const std::string door = record_.doorName + record_.doorVersion;
        int doorCol = (79 - static_cast<int>(door.size())) / 2;
        const int whoEnd = 3 + static_cast<int>(who.size());  // first column after the name
        if (whoEnd > doorCol) doorCol = whoEnd + 2;
        console_.WriteAt(24, doorCol, door, kBlackOnWhite);
        const bool pcboard = PcboardFamily(record_.dropFileKind);
        if (pcboard) {
            console_.WriteAt(24, 74,
                             record_.pcbSysopFlag.empty() ? " " : record_.pcbSysopFlag.substr(0, 1),
                             kBlinkingBlackOnWhite);
        }
        console_.WriteAt(24, 75, record_.logonTimeText.substr(0, 5), kBlackOnWhite);

        console_.WriteAt(25, 1, record_.ansiMode ? "G" : "A", kBlackOnWhite);
        console_.WriteAt(25, 3, "(" + record_.lastDateOn + ")  ", kBlackOnWhite);
        console_.WriteAt(25, 15, "Sec(0)=" + std::to_string(record_.securityLevel), kBlackOnWhite);
        console_.WriteAt(25, 27,
                         "Times On=" + TimesOnText(record_.timesOn) +
                             "  Up:Dn=" + std::to_string(record_.uploads) + ":" +
                             std::to_string(record_.downloads),
                         kBlackOnWhite);
        console_.WriteAt(25, 60, "HOME=Help", kBlackOnWhite);
    }
    minutesAt(24, record_.minutesUsed);
    minutesAt(25, record_.timeLeftMinutes);
    console_.WriteAt(25, 75, clock, kBlackOnWhite);

    console_.SetCursor(cursor.row, cursor.col);
    console_.SetAttribute(0x07);
}

void StatusRows::ToggleHelp(CursorPlace& cursor) {
    if (!helpShown_) {
        helpShown_ = true;
        if (!record_.localDisplay) return;
        console_.WriteAt(24, 1, std::string(80, ' '), kBlackOnWhite);
        console_.WriteAt(25, 1, std::string(80, ' '), kBlackOnWhite);
        console_.WriteAt(24, 1, std::to_string(record_.node) + (record_.node < 10 ? " " : ""),
                         kYellowOnRed);
        const bool pcboard = PcboardFamily(record_.dropFileKind);
        // The arrows are the PC characters 24 (up), 25 (down), 26 (right) and 27 (left).
        const std::string help =
            pcboard ? "ALT-N = NEXT   ALT-X = DOS     = Time+    = Time-    = Level+   "
                      " = Level-"
                    : "  = Add Time      = Subtract Time      = Add Level      = "
                      "Subtract Level ";
        console_.WriteAt(24, 3, help, kBlackOnWhite);
        console_.WriteAt(25, 1,
                         "  F3=Print[ ]  F4=Page[ ]  F5=Shell  F7=Alarm[ ]  F8=Dump  F9=Display  "
                         "F10=Chat",
                         kBlackOnWhite);
        const auto yesNo = [](bool flag) { return flag ? "Y" : "N"; };
        console_.WriteAt(25, 12, yesNo(record_.printerOn), kBlackOnWhite);
        console_.WriteAt(25, 24, yesNo(record_.pageBell), kBlackOnWhite);
        console_.WriteAt(25, 47, yesNo(record_.callerAlarm), kBlackOnWhite);
        if (cursor.row > 23) cursor.row = 23;
        console_.SetCursor(cursor.row, cursor.col);
        console_.ShowCursor(true);
        console_.SetAttribute(0x07);
    } else {
        helpShown_ = false;
        if (!record_.localDisplay) return;
        Draw(StatusLines::All, cursor);
    }
}

}  // namespace quandrix
