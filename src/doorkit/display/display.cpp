// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console; and the flush of
// what both gathered, and the prints for the local screen only.
#include <string>

#include "doorkit/display/render.h"
#include "doorkit/door_screens.h"
#include "doorkit/sysop_desk.h"
#include "dropfiles/values.h"

namespace quandrix {

std::string DoorScreens::ColorPair(Color fg, Color bg, bool blink) const {
    return quandrix::ColorPair(fg, bg, blink, state.colorMode);
}

void DoorScreens::PrintColor(std::string_view text, const TextStyle& style) {
    // Put together in the room the last print left (taken out while in use).
    Rendered shown =
        Render(text, style, {state.cursorRow, state.cursorCol},
               {.ansi = state.ansiMode, .color = state.colorMode, .echo = state.echoMode},
               std::move(printed_));
    state.cursorRow = static_cast<int16_t>(shown.at.row);
    state.cursorCol = static_cast<int16_t>(shown.at.col);
    if (state.localDisplay) {
        console_.SetCursor(state.cursorRow, state.cursorCol);
        console_.Write(shown.bytes);
    }
    if (!state.localMode) {
        if (style.beep) shown.bytes += '\a';  // the caller's bell only
        SendToCaller(shown.bytes);
    }
    state.cursorCol = static_cast<int16_t>(shown.after.col);
    printed_ = std::move(shown.bytes);
    if (style.newLine) NewLines(1);
    console_.SetAttribute(0x0F);
    state.echoMode = false;
}

void DoorScreens::NewLines(int count) {
    if (count < 1) return;
    std::string toCaller;
    for (int i = 0; i < count; ++i) {
        toCaller += "\r\n";
        if (state.localDisplay) console_.Write("\r\n");
        if (++state.cursorRow > 23) {
            toCaller += "\r\n";
            state.cursorRow = 23;
        }
    }
    if (!state.localMode) SendToCaller(toCaller);
    state.cursorCol = 1;
}

void DoorScreens::ClearScreen(Color bgColor) {
    state.cursorRow = 1;
    state.cursorCol = 1;
    int bg = ColorNumber(bgColor);
    if (bg >= 8 && bg <= 31) bg %= 8;
    if (bg >= 32 || bg < 0) bg = 0;
    const std::string clear =
        ColorPair(Color::BrightWhite, static_cast<Color>(bg), false) + "\x1b[2J";
    if (!state.localMode) SendToCaller(state.ansiMode ? clear : "\f");
    if (state.localDisplay) {
        console_.SetCursor(1, 1);
        console_.Write(clear);
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetAttribute(0x07);
        console_.SetCursor(1, 1);
        desk_.DrawStatusLine(StatusLines::All);
    } else {
        desk_.UpdateTimeAccounting();
    }
}

void DoorScreens::SendToCaller(std::string_view bytes) {
    if (line_ != nullptr && line_->IsOpen()) line_->SendString(bytes);
}

void DoorScreens::FlushOutput() {
    if (line_ != nullptr) line_->Flush();
    console_.Flush();
}

void DoorScreens::LocalPrint(std::string_view text, uint8_t attribute) {
    console_.SetAttribute(attribute);
    console_.Write(text);
}

void DoorScreens::LocalLastWords(const std::string& line, uint8_t attribute) {
    LocalPrint(line + "\r\n", attribute);
    if (!TrimBlanks(line).empty()) lastWords_.push_back(line);
}

}  // namespace quandrix
