// The sysop's local console as the door sees it: a 25 x 80 PC text screen whose rows 1-23
// take the door's output (ANSI text, shown the way a DOS ANSI driver shows it, scrolling
// within those rows) and whose rows 24-25 hold the status lines, plus the local keyboard.
//
// The picture lives in a ScreenModel; a SysopTerminal, when there is one, draws it on
// the sysop's real terminal and delivers the keys typed there. The model changes at once;
// the terminal is brought up to date at Flush, which the door calls before it waits, so
// a screen costs one drawing instead of one per piece. Without a terminal (the
// door runs under a BBS with no console) the picture is shown nowhere and there are no
// keys; the changes to it are then kept in order and interpreted only when something
// reads the model (the cursor, a row, the screen), so that a visit nobody watches does
// not pay for interpreting every byte it sends. What a reader sees is the same either
// way.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "console/key_decoder.h"
#include "console/screen_model.h"

namespace quandrix {

// A real terminal that shows the console's screen and reads its keyboard.
class SysopTerminal {
public:
    virtual ~SysopTerminal() = default;
    // Brings the terminal up to date with the screen (drawing only what changed).
    virtual void Render(const ScreenModel& screen, bool cursorVisible) = 0;
    // The bytes typed since the last call; empty when none (never blocks).
    virtual std::string ReadInput() = 0;
    virtual void Beep() = 0;
    // The file descriptor that becomes readable when a key is typed, or -1.
    virtual int WaitHandle() const = 0;
    // The byte the terminal sends for its erase key (usually 127 or 8).
    virtual uint8_t EraseByte() const = 0;
    // Runs the sysop's command interpreter on the terminal, in its normal (cooked) mode,
    // and waits until the sysop leaves it; the next Render draws everything again.
    virtual void RunShell() {}
    // Gives the terminal back as it was found, quietly (nothing is written to it): for a
    // terminal that turned out to be the caller's. Nothing is drawn or read after.
    virtual void Release() {}
};

class SysopConsole {
public:
    // terminal may be null (no console); it is not owned. The clock tells a lone ESC key
    // from the start of an escape sequence.
    SysopConsole(SysopTerminal* terminal, const Clock& clock);
    ~SysopConsole();  // defined where the interpreter is complete

    bool HasTerminal() const { return terminal_ != nullptr; }
    // Lets go of the terminal for good (see SysopTerminal::Release): from then on the
    // console is one without a terminal, keeping its model.
    void ReleaseTerminal();

    // Door output: text and ANSI sequences (cursor position, colours, clear screen and
    // line, save and restore cursor), interpreted as ANSI.SYS does, confined to rows 1-23.
    // ESC[2J clears rows 1-23 and homes the cursor. Bytes are code page 437.
    void Write(std::string_view bytes);
    // Writes text at a fixed place in the given PC attribute, outside the door's cursor
    // and scrolling: for the status lines on rows 24-25. Clipped at column 80.
    void WriteAt(int row, int col, std::string_view text, uint8_t attribute);
    // Moves the cursor (1-based; clamped to the door area rows 1-23).
    void SetCursor(int row, int col);
    // The cursor, 1-based.
    int CursorRow() const;
    int CursorCol() const;
    // The colour for the following output, as a PC attribute (for example 0x0F: bright
    // white on black).
    void SetAttribute(uint8_t attribute);
    void ShowCursor(bool visible);
    // Draws what changed first, so the bell comes after the text before it.
    void Beep();
    // Clears the whole screen, status rows included, and homes the cursor.
    void ClearAll();
    // The sysop's shell on the terminal (nothing without one); the screen is drawn again
    // at the next Flush.
    void RunShell();
    // Draws on the terminal what changed since the last Flush (nothing when nothing did).
    void Flush();

    // The next local key, never waiting: "" when none; one byte for a plain key (the
    // terminal's erase key arrives as 8); byte 0 and the scan code for an extended key
    // (cursor keys, Home, F3-F10, Alt-X, Alt-N).
    std::string PollKey();
    // Takes what was typed on the terminal into the key queue without handing out a key,
    // so that the terminal stops reporting input while the door pauses; PollKey gives
    // the keys later, in order.
    void GatherTyped();
    // Whether typed bytes wait to be decoded (an ESC that may start a sequence): the
    // caller should poll again shortly.
    bool KeyPending() const { return keys_.Pending(); }
    // Keys as if typed on the terminal (for tests and for the fake console).
    void Type(std::string_view bytes);

    ScreenModel& Screen() {
        Settle();
        return screen_;
    }
    const ScreenModel& Screen() const {
        Settle();
        return screen_;
    }
    int WaitHandle() const;

    // The text of a row (1-based), each cell's byte, trailing blanks removed; for tests
    // and diagnostics.
    std::string RowText(int row) const;

private:
    // Notes that the picture changed; Flush draws it.
    void Render() { changed_ = true; }

    // Changes to the model not yet made (only without a terminal). The door's usual
    // print (place the cursor, write, set the colour) is kept as one Print: a move, then
    // the text, then the colour, each when there is one. A move or a colour that a later
    // one of the same kind replaces before anything is written is not kept.
    struct Deferred {
        enum class Kind : uint8_t { Print, WriteAt, ClearAll } kind = Kind::Print;
        bool moves = false;    // Print: the cursor is put at row, col first
        bool colours = false;  // Print: the attribute is set last
        uint8_t attribute = 0;
        int row = 0, col = 0;
        uint32_t textAt = 0, textSize = 0;  // in deferredText_
    };
    enum class Change : uint8_t { Move, Write, Colour, WriteAt, ClearAll };
    // Keeps a change for later when there is no terminal; false when it is to be made now.
    bool Defer(Change change, std::string_view text = {}, int row = 0, int col = 0,
               uint8_t attribute = 0);
    // Makes the kept changes, in order.
    void Settle() const;
    void DoWrite(std::string_view bytes);
    void DoWriteAt(int row, int col, std::string_view text, uint8_t attribute);
    void DoSetCursor(int row, int col);

    SysopTerminal* terminal_;
    const Clock& clock_;
    // The model is brought up to date when it is read, also through const members.
    mutable ScreenModel screen_;
    class AnsiParser;
    std::unique_ptr<AnsiParser> parser_;
    mutable std::vector<Deferred> deferred_;
    mutable std::string deferredText_;
    KeyDecoder keys_;
    std::chrono::milliseconds lastKeyByteAt_{0};  // when the decoder last got a byte
    bool cursorVisible_ = true;
    bool changed_ = false;  // since the last Flush
};

}  // namespace quandrix
