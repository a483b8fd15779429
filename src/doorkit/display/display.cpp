// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console; and the flush of
// what both gathered, and the prints for the local screen only.
#include <string>

#include "doorkit/display/render.h"
#include "doorkit/door_screens.h"

namespace quandrix {

std::string DoorScreens::ColorPair(Color fg, Color bg, bool blink) const {
    return quandrix::ColorPair(fg, bg, blink, record_.colorMode);
}

void DoorScreens::PrintColor(std::string_view text, const TextStyle& style) {
    // Put together in the room the last print left (taken out while in use).
    Rendered shown = Render(text, style, cursor_,
                            {.ansi = record_.ansiMode, .color = record_.colorMode, .echo = echo_},
                            std::move(printed_));
    cursor_ = shown.at;
    if (record_.localDisplay) {
        console_.SetCursor(cursor_.row, cursor_.col);
        console_.Write(shown.bytes);
    }
    if (!record_.localMode) {
        if (style.beep) shown.bytes += '\a';  // the caller's bell only
        SendToCaller(shown.bytes);
    }
    cursor_ = shown.after;
    printed_ = std::move(shown.bytes);
    if (style.newLine) NewLines(1);
    console_.SetAttribute(0x0F);
    echo_ = false;
}

void DoorScreens::PrintEcho(std::string_view text, const TextStyle& style) {
    echo_ = true;
    PrintColor(text, style);
}

void DoorScreens::NewLines(int count) {
    if (count < 1) return;
    std::string toCaller;
    for (int i = 0; i < count; ++i) {
        toCaller += "\r\n";
        if (record_.localDisplay) console_.Write("\r\n");
        if (++cursor_.row > 23) {
            toCaller += "\r\n";
            cursor_.row = 23;
        }
    }
    if (!record_.localMode) SendToCaller(toCaller);
    cursor_.col = 1;
}

void DoorScreens::ClearScreen(Color bgColor) {
    cursor_.row = 1;
    cursor_.col = 1;
    int bg = ColorNumber(bgColor);
    if (bg >= 8 && bg <= 31) bg %= 8;
    if (bg >= 32 || bg < 0) bg = 0;
    const std::string clear =
        ColorPair(Color::BrightWhite, static_cast<Color>(bg), false) + "\x1b[2J";
    if (!record_.localMode) SendToCaller(record_.ansiMode ? clear : "\f");
    if (record_.localDisplay) {
        console_.SetCursor(1, 1);
        console_.Write(clear);
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetAttribute(0x07);
        console_.SetCursor(1, 1);
        DrawStatus(StatusLines::All);
    } else {
        status_.CountTime();
    }
}

void DoorScreens::SendToCaller(std::string_view bytes) {
    if (line_.Connected()) line_->SendString(bytes);
}

void DoorScreens::FlushOutput() {
    if (line_.Made()) line_->Flush();
    console_.Flush();
}

void DoorScreens::LocalPrint(std::string_view text, uint8_t attribute) {
    console_.SetAttribute(attribute);
    console_.Write(text);
}

}  // namespace quandrix
