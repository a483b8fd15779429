// The door kit: everything between the game and the caller. One Door object owns the
// door's state (DoorState) for the whole run and reaches the operating system only
// through the interfaces it is given, so that tests drive it with fakes.
//
// Every screen of the game goes through these routines: output to the caller and the
// sysop's console (PrintColor and friends), input with time limits and carrier watch
// (InputLine), start-up (DoorStartup, DetectAnsi), file display (ShowFile) and the ends
// of the program (ExitToBbs, ReportError, OnCarrierLost). The routines that end the
// program throw DoorExit, which only the program's entry catches, so that destructors
// restore the terminal and release the line on every way out.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/caller_line.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/input_wait.h"
#include "console/keys.h"
#include "console/sysop_console.h"
#include "doorkit/command_line.h"
#include "doorkit/display/text_style.h"
#include "doorkit/line_choice.h"
#include "doorkit/terminal_answer.h"
#include "drivers/environment.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// How long the door waits at most, on its way out, for the other side to read what it
// wrote (Door::AwaitDelivery).
inline constexpr std::chrono::milliseconds kDeliveryBound{1000};

// Thrown to end the program with the given exit status; caught only by the entry.
struct DoorExit {
    int status;
};

// The lock a wait was for stayed held by another process for kLockWaitLimit.
class LockWaitExpired : public Error {
public:
    using Error::Error;
};

// Who the door is, handed to the kit by the game: its name and version in the kit's texts
// and the status line, its short id, and the seconds a caller may stay idle.
struct DoorIdentity {
    std::string name;
    std::string version;
    std::string id;
    int16_t keyboardTimeout = 0;
};

// Whether ExitToBbs says goodbye ("Thank you for using ..." and the BBS reloading) before
// it goes back to the BBS.
enum class Goodbye { Say, Skip };

// What DrawStatusLine draws: both status lines, or only their time fields (the minutes
// used and left, and the clock).
enum class StatusLines { All, TimeFields };

// How ShowFile shows a text file (an ANSI picture is always sent as it is): its lines as
// written from the top left of the screen, the same on a cleared screen, or each line
// through PrintColor with its colour codes applied.
enum class FileLayout { AsWritten, ClearScreenFirst, ColorCodes };

// What ShowFile does after the file: return at once, or wait for the caller's Enter.
enum class AfterFile { Return, PressEnter };

class Door {
public:
    // How the caller's line is reached: chosen by the command line's words (and a
    // DOOR32.SYS drop file).
    using LineKind = CallerLineKind;

    // Makes the caller's line once start-up knows the caller (the drop file's COM port);
    // the line must outlive the Door.
    using LineFactory = std::function<CallerLine&(const DoorState&, LineKind)>;

    struct Services {
        Clock& clock;
        SysopConsole& console;
        InputWait& wait;
        const Environment& environment;
        LineFactory openLine;
        std::filesystem::path workDir;  // where LINTIX.ERR goes
        SystemLog& log;                 // errors and refusals in words, for the sysop
        // The files the kit and the game read and write: the disk in the program, a failing
        // wrapper in the tests of failures.
        FileSystem& files;
        // What a descriptor a DOOR32.SYS names is (an open socket, a serial device, or
        // neither); without it, neither.
        std::function<DescriptorKind(int fd)> describeDescriptor = {};
    };

    // The identity goes into state (doorName, doorVersion, doorId, keyboardTimeout).
    explicit Door(Services services, const DoorIdentity& identity = {});

    DoorState state;

    // --- Start-up.
    // Takes the command line's words, reads the kit configuration file and the drop file,
    // opens the caller's line and clears the screens. May end the program; throws Error
    // for a SOCKET= word without a descriptor number and for a configuration or drop file
    // it cannot read.
    void DoorStartup(const CommandLine& commandLine);
    // The same for a door that has the text of the command line only.
    void DoorStartup(std::string_view commandLine) { DoorStartup(ParseCommandLine(commandLine)); }
    // Asks the caller's terminal for its cursor position; an answer means ANSI. Then
    // finds whether the terminal decodes UTF-8 (ChooseCharacterSet).
    void DetectAnsi();

    // --- Output to both screens.
    // Shows text as style says, with its colour codes (color_markup.h) applied; a keyboard
    // echo shows code characters as typed.
    void PrintColor(std::string_view text, const TextStyle& style = {});
    void ClearScreen(Color bg = Color::Black);
    void ClearToEol(int row, int col, Color bg = Color::Black);
    void NewLines(int count);
    // The ANSI sequences of a foreground ("\x1b[1;31;") and a background ("40m").
    static void AnsiColorCodes(Color fg, Color bg, std::string& fgSequence,
                               std::string& bgSequence);

    // --- Input and time.
    void InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg = Color::Black);
    void PressEnter();
    void PressEnterOrExit();
    void CheckTimeLimits(int32_t lastKey);
    int32_t SecondsSinceMidnight() const;
    // Draws the status lines (all, or their time fields), after the time accounting that
    // keeps DoorState.timeLeftMinutes current. With the help lines shown, all are drawn.
    void DrawStatusLine(StatusLines lines);
    // Switches the sysop's console between the status lines and the help lines.
    void ToggleStatusHelp();
    // Runs OnCarrierLost when the caller is gone; the game calls it between its steps.
    void CheckCarrier();
    // A pause of the given seconds that sleeps as input does: a hangup, a stop signal or
    // a lost carrier ends the door at once (OnCarrierLost) instead of after the pause.
    void Pause(int seconds);
    // Takes the lock on path (FileLock), waiting while another process holds it as every
    // wait of the door waits: a hangup, a stop signal or a lost carrier ends the door
    // (OnCarrierLost). Throws LockWaitExpired when the lock is still held after
    // kLockWaitLimit, and Error when the lock file cannot be opened.
    std::unique_ptr<FileLock> WaitForLock(const std::filesystem::path& path);

    // --- Text files.
    // Shows a screen file: an ANSI picture (an ESC[s in its first three lines) in one
    // piece, any other text in pages of 21 lines, each followed by the prompt for Enter or
    // E (which ends the file).
    void ShowFile(std::string_view fileName, FileLayout layout = FileLayout::AsWritten,
                  AfterFile after = AfterFile::Return);

    // --- The ends of the program.
    // Status 0 for a regular end; a game that stops for a failure the sysop must mend
    // still writes the drop file back, with status 1.
    [[noreturn]] void ExitToBbs(Goodbye goodbye, int status = 0);
    [[noreturn]] void ReportError(int line, int code);
    [[noreturn]] void ReportError(const Error& error);
    [[noreturn]] void OnCarrierLost();

    // Appends the error log's line for a failure the door survives (ReportError, which
    // ends the program, writes the same line).
    void LogError(int line, int code);

    // The clock the door runs on (the game's dates and times come from it too).
    Clock& clock() { return clock_; }
    FileSystem& files() { return files_; }

    // A note for the sysop about a failure the door survives: on the console and in the
    // system log (logText there when given, so the log line can say what the failure
    // meant for the visit), never sent to the caller.
    void ConsoleNote(std::string_view text, std::string_view logText = {});

    // Records a failure or refusal in words in the system log, where a sysop without a
    // console reads it ("cannot read /srv/bbs/node1/DOOR.SYS: Permission denied").
    void SystemLogNote(std::string_view text) { log_.Write(text); }

    // Whether the door's own terminal is the sysop's console, whose keys are the sysop's
    // keys (see ChooseLine): known once DoorStartup chose the line.
    bool SysopKeysAllowed() const { return sysopKeys_; }

    // The visit proper has begun (the game admitted the caller): from now on a regular
    // ending needs no line in the system log. Before it, every ending leaves one line
    // there: a refusal its own (NoteEnding), any other ending (a hangup, a time limit, the
    // sysop's F8) a line that ExitToBbs writes and that says why.
    void BeginPlay() { playing_ = true; }
    // The system log's line for a door that ends without playing, written when the
    // refusal is decided, so that a hangup during its screens adds no second one. An
    // empty text writes nothing: the line just written (a ConsoleNote) was the ending's.
    void NoteEnding(std::string_view text);

    // What the door showed the sysop as it ended in failure or refusal ("Error reading
    // ...", an error report), one entry a line. The console's picture can leave the
    // terminal's screen at the end (scrolled off by the line after it, or above a short
    // terminal's top), so the program prints these again on the sysop's terminal once it
    // is given back.
    const std::vector<std::string>& LastWords() const { return lastWords_; }

    // Whether the caller's line is open (false in local mode).
    bool Connected() const { return line_ != nullptr && line_->IsOpen(); }

    // --- The caller, as the game sees them.
    // The caller's name as the drop file gave it (empty when it gave none).
    const std::string& CallerName() const { return state.userName; }
    // The text of the last InputLine.
    const std::string& LastEntry() const { return state.inputText; }
    // Whether the caller's terminal answered as ANSI (DetectAnsi).
    bool CallerHasAnsi() const { return state.ansiMode; }
    // Whether the caller sees colours; the game may switch them on when the caller asks.
    bool ColorOn() const { return state.colorMode; }
    void SwitchColorOn() { state.colorMode = true; }

private:
    // The colour pair for fg on bg, blinking when asked, honouring the caller's colour mode.
    std::string ColorPair(Color fg, Color bg, bool blink) const;
    void SendToCaller(std::string_view bytes);
    void UpdateTimeAccounting();
    // Seconds from `from` to `to` on the clock of the day, across midnight too.
    static int32_t SecondsBetween(int32_t from, int32_t to);
    // The sysop's function keys, from the local keyboard only. Returns whether the key
    // ends the current input (Esc during a chat).
    bool SysopKey(uint16_t code);
    // The steps of DoorStartup: the visit's clock starts; the IRQ and line words are
    // taken (a SOCKET= word without a number throws Error); for a caller, the kit
    // configuration and the drop file are read (no configuration named ends the program
    // in words, and so does a drop file's problem) and the drop file may choose the line.
    void StartVisitClock();
    void TakeLineWords();
    void ReadCallerFiles();
    void SettleLineKind();
    [[noreturn]] void StopWithoutConfiguration(const std::string& commandLine);
    void ReadDropFileOrStop(const std::vector<std::string>& extraLines);
    // The steps of InputLine.
    void RefreshStatusLines(int32_t& lastRefreshSecond);
    std::optional<uint8_t> ReadCallerByte();  // and counts it as a sign of life
    void EraseInputChar();
    void EndInputLine();
    // Echoes and adds a typed key; true when that ended the line (word wrap, full).
    bool AddInputKey(const std::string& key, int maxLength, Color echoFg, Color echoBg);
    // Sleeps until a key may have arrived or InputLine has its next thing to do: with
    // the sysop's console, the next second (its status lines show a clock); without
    // one, the next moment a time limit can end the input or the visit. Sends the
    // gathered output first.
    void WaitForKeyOrLimit(int32_t inputStart, int32_t timeout);
    // Time from now to the start of the second in which the first time limit of an
    // InputLine begun at inputStart (seconds of the day) with this timeout ends it: the
    // input's time-out, the keyboard idle limit, the time left running out, and the
    // port-reset windows of a line that can be reopened. At least until the next second.
    std::chrono::milliseconds UntilNextLimit(int32_t inputStart, int32_t timeout) const;
    // Sends what the caller's line and the local console gathered. Called before every
    // wait and at the end, so both screens show everything before the door sleeps.
    void FlushOutput();
    // Every wait of the door: sends the gathered output, then sleeps until input may have
    // arrived or the timeout. Returns at once when that output found the caller gone, so
    // the waiting loop sees the hangup on its next look; and, for a wait for the caller's
    // input, when a byte from the caller is already in (a pause lets keys wait).
    void AwaitInput(std::chrono::milliseconds timeout, bool forCallersInput);
    void ToggleLocalDisplay();
    void SysopChat();
    void DosShell();
    // The two key prompts: the prompt on row 23, one key, and the row cleared again.
    void KeyPrompt(std::string_view ansiPrompt, std::string_view plainPrompt);
    // Waits the given seconds; when keyEndsWait, a key on the local keyboard ends it early.
    // A hangup, a stop signal or a lost carrier ends it early too: then it returns false
    // and leaves the ending to the caller (a pause on the way out must not start another
    // way out).
    bool WaitOrKey(int seconds, bool keyEndsWait);
    // Whether a hangup or stop signal came, or the caller's line lost its carrier.
    bool CallerGone();
    void ReadKitConfiguration(const std::string& path, std::vector<std::string>& extraLines);
    void OpenCallerLine();
    // After ANSI detection: the words CP437 or UTF8 decide; else, on an ANSI terminal,
    // one two-byte UTF-8 character and a second position request do: a one-column move
    // means UTF-8. A UTF-8 caller's line is then seen through Utf8Line.
    // before is the column the first request's answer reported, if it reported one.
    void ChooseCharacterSet(std::optional<int> before);
    // Reads the caller's answer to a position request until it ends in a whole report,
    // the time is up (whatever keeps arriving) or the caller is gone; it ends nothing
    // itself, so that the way out may use it too.
    void GatherPositionReport(TerminalAnswer& answer, std::chrono::milliseconds within);
    // Before the line is released at the end: waits, up to kDeliveryBound, until the
    // other side has read what the door wrote, so that a host that stops reading the
    // moment the door is gone still passes on the last screen. Where the line cannot
    // count what is unread (a pseudo-terminal), an ANSI caller is asked for the cursor
    // position, whose answer comes only after everything before it was read. At once
    // after a hangup.
    void AwaitDelivery();
    // Prints a text on the local screen only, at the console's cursor.
    void LocalPrint(std::string_view text, uint8_t attribute);
    // The same for a line of the ending's words, kept in LastWords too.
    void LocalLastWords(const std::string& line, uint8_t attribute);
    [[noreturn]] void ReportFailure(int line, int code, std::string_view detail);
    // ExitToBbs's line in the system log for an ending before BeginPlay that no refusal
    // noted: who left, and why (endingWhy_).
    void NoteUnplayedEnding();
    [[noreturn]] void EndProgram(int status);

    Clock& clock_;
    SysopConsole& console_;
    InputWait& wait_;
    const Environment& environment_;
    LineFactory openLine_;
    std::filesystem::path workDir_;
    SystemLog& log_;
    FileSystem& files_;
    CallerLine* line_ = nullptr;
    std::unique_ptr<CallerLine> utf8Line_;  // line_ for a UTF-8 caller, over the real line
    LineKind lineKind_ = LineKind::DropFilePort;
    std::function<DescriptorKind(int fd)> describeDescriptor_;
    bool sysopKeys_ = false;
    std::vector<std::string> lastWords_;  // see LastWords
    bool playing_ = false;                // BeginPlay was called
    bool endingNoted_ = false;            // the system log has this ending's line
    std::string endingWhy_;               // why the door ends, for that line, when no refusal said
    CommandLine commandLine_;             // as DoorStartup was given it
};

}  // namespace quandrix
