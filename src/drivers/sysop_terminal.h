// The sysop's real terminal under the local console: shows the 80 x 25 DOS screen on a
// Linux terminal (xterm, the Linux console, an ssh session) and reads its keyboard.
//
// While a RealSysopTerminal exists its terminal is in raw mode: no echo, no line editing,
// and no signals from keys, so Ctrl-C, Ctrl-Z and Ctrl-\ reach the door as bytes 3, 26
// and 28 instead of killing it mid-visit without writing the drop file back. The old
// settings come back when it goes, or earlier from RestoreSysopTerminal(), which the
// door's signal handlers and fatal paths call.
//
// Drawing diffs against what the terminal already shows: each Render sends only the
// changed cells, in one write. The picture sits at the top left of a terminal of 80 x 25
// or more; a smaller terminal shows the bottom of the picture (the status lines on its
// last two rows, the lowest door rows above them), clipped at its right edge.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen_model.h"
#include "console/sysop_console.h"

namespace quandrix {

// How the code page 437 characters of the screen are sent to the terminal.
enum class GlyphEncoding {
    FromLocale,  // UTF-8 when the environment's locale uses UTF-8 (LocaleUsesUtf8), else RawBytes
    Utf8,        // the Unicode character a PC shows for each byte, as UTF-8
    RawBytes,    // the bytes themselves; control bytes, which a terminal would act on, as '?'
};

class RealSysopTerminal : public SysopTerminal {
public:
    // Takes over the terminal on fd (the sysop's stdin/stdout, or /dev/tty), which stays
    // the caller's to close. Only one RealSysopTerminal may hold a terminal at a time.
    // Throws Error when fd is not a terminal.
    explicit RealSysopTerminal(int fd, GlyphEncoding encoding = GlyphEncoding::FromLocale);
    // Restores the terminal's settings, resets its colours, shows its cursor and leaves
    // the cursor below the picture.
    ~RealSysopTerminal() override;
    RealSysopTerminal(const RealSysopTerminal&) = delete;
    RealSysopTerminal& operator=(const RealSysopTerminal&) = delete;

    // How the screen's characters are sent from now on (not FromLocale).
    void SetGlyphEncoding(GlyphEncoding encoding) { utf8_ = encoding == GlyphEncoding::Utf8; }
    // A question to the terminal itself: sends request, then hands each byte the terminal
    // sends back to take until take says the answer is whole or the time is up, and then
    // sends after (which wipes the request's traces). Whether the answer came whole. Keys
    // the sysop types meanwhile go with the answer.
    bool Ask(std::string_view request, std::string_view after, std::chrono::milliseconds timeout,
             const std::function<bool(char)>& take);

    void Render(const ScreenModel& screen, bool cursorVisible) override;
    std::string ReadInput() override;
    void Beep() override;
    int WaitHandle() const override { return fd_; }
    uint8_t EraseByte() const override { return eraseByte_; }
    // $SHELL (else /bin/sh) on the terminal with its settings as they were before raw
    // mode; the door ignores SIGINT and SIGQUIT meanwhile, as system() does, so a Ctrl-C
    // in the shell does not stop the door. Raw mode comes back afterwards.
    void RunShell() override;
    // Puts the settings found back without writing anything; the object then neither
    // draws nor reads, and its destructor does nothing more.
    void Release() override;

private:
    // Whether this object still holds the terminal (RestoreSysopTerminal gives it back).
    bool Holds() const;
    // Reads the terminal's size; a new size means drawing everything again.
    void UpdateSize();
    void MoveTo(std::string& out, int row, int col);
    void SetPen(std::string& out, uint8_t attribute);
    void AppendGlyph(std::string& out, uint8_t ch) const;
    // Where RestoreSysopTerminal leaves the cursor: below the picture of the given height.
    void SetExitPosition(int pictureRows) const;
    // Writes everything; on failure the next Render draws everything again.
    void Send(const std::string& out);

    int fd_;
    uint8_t eraseByte_ = 127;
    bool utf8_ = false;
    int rows_ = 0;  // the terminal's size
    int cols_ = 0;
    bool redrawAll_ = true;
    std::vector<ScreenCell> shown_;  // what the terminal shows, cell by cell of the model
    int shownCols_ = 0;
    int penRow_ = -1;  // the terminal's cursor (0-based on the terminal), -1 unknown
    int penCol_ = -1;
    int penAttribute_ = -1;  // the terminal's colours as a PC attribute, -1 unknown
    int cursorShown_ = -1;   // whether the terminal shows its cursor, -1 unknown
};

// Gives the terminal held by the RealSysopTerminal back as it was: the old settings,
// default colours, the cursor shown and below the picture. Async-signal-safe (it only
// calls write and tcsetattr); does nothing when no terminal is held. Afterwards the
// RealSysopTerminal draws and reads nothing.
void RestoreSysopTerminal();

}  // namespace quandrix
