// The ends of the program: ExitToBbs for every regular end, ReportError for a run-time
// failure, OnCarrierLost for a caller who is gone, EndVisit for a visit the input found
// over; the notes and logs the sysop reads
// about them; and the wait, on the way out, for the caller to receive the last screen.
// The routines that end the program throw DoorExit, which only the program's entry
// catches, so that destructors restore the terminal and release the line on every way out.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "doorkit/door_core.h"
#include "doorkit/door_input.h"
#include "doorkit/door_line.h"
#include "doorkit/door_screens.h"
#include "doorkit/time_account.h"
#include "doorkit/visit_ends.h"

namespace quandrix {

// How long the door waits at most, on its way out, for the other side to read what it
// wrote (DoorEndings::AwaitDelivery).
inline constexpr std::chrono::milliseconds kDeliveryBound{1000};

// Whether ExitToBbs says goodbye ("Thank you for using ..." and the BBS reloading) before
// it goes back to the BBS.
enum class Goodbye { Say, Skip };

// What a note on the console is for the system log: something the sysop may want to know
// (priority notice, never on standard error), or a failure that ends the visit and that
// the sysop must mend (priority error, on standard error too).
enum class NoteKind { Notice, Failure };

class DoorEndings {
public:
    DoorEndings(DoorState& record, Clock& clock, SysopConsole& console, InputWait& wait,
                SystemLog& log, FileSystem& files, const std::filesystem::path& workDir,
                DoorLine& line, TimeAccount& time, DoorScreens& screens, DoorInput& input)
        : record_(record),
          clock_(clock),
          console_(console),
          wait_(wait),
          log_(log),
          files_(files),
          workDir_(workDir),
          line_(line),
          time_(time),
          screens_(screens),
          input_(input) {}

    // A new start: nothing noted yet, nobody playing; a local visit (the command line's
    // LOCAL) ends without the goodbye and the write-back.
    void Begin(bool localVisit);
    // The end of a visit the input reported: the goodbye, or the caller gone.
    [[noreturn]] void EndVisit(const VisitEnds& end);

    // Status 0 for a regular end; a game that stops for a failure the sysop must mend
    // still writes the drop file back, with status 1.
    [[noreturn]] void ExitToBbs(Goodbye goodbye, int status = 0);
    [[noreturn]] void ReportError(int line, int code);
    [[noreturn]] void ReportError(const Error& error);
    // Sends what is gathered, waits for its delivery, releases the line and ends the
    // program with the given status.
    [[noreturn]] void EndProgram(int status);

    // Appends the error log's line for a failure the door survives (ReportError, which
    // ends the program, writes the same line).
    void LogError(int line, int code);

    // A note for the sysop: on the console and in the system log (logText there when
    // given, so the log line can say what the failure meant for the visit), never sent to
    // the caller.
    void ConsoleNote(std::string_view text, std::string_view logText = {},
                     NoteKind kind = NoteKind::Notice);

    // Records a note in words in the system log, where a sysop without a console reads it
    // ("cannot read /srv/bbs/node1/DOOR.SYS: Permission denied"): a failure the door
    // goes on after, or a refusal.
    void SystemLogNote(std::string_view text) { log_.Note(text); }

    // Tells the caller in one line that the door cannot go on and that the sysop has been
    // told, where there is a line to say it on: the line already open, or the one the
    // command line names, opened for it (nothing when it cannot be).
    void TellCallerOfFailure();

    // The visit proper has begun (the game admitted the caller): from now on a regular
    // ending needs no line in the system log. Before it, every ending leaves one line
    // there: a refusal its own (NoteEnding), any other ending (a hangup, a time limit, the
    // sysop's F8) a line that ExitToBbs writes and that says why.
    void BeginPlay() { playing_ = true; }
    bool Playing() const { return playing_; }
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
    // Prints a line of the ending's words on the local screen, and keeps it in LastWords.
    void LocalLastWords(const std::string& line, uint8_t attribute);
    // A failure shown on the console as its own words: kept in LastWords, and the system
    // log's line for this ending already written.
    void FailureShown(const std::string& words) {
        lastWords_.push_back(words);
        endingNoted_ = true;
    }
    void EndingNoted() { endingNoted_ = true; }

private:
    // The caller is gone: the console says so, and the door goes back without the goodbye.
    [[noreturn]] void OnCarrierLost();
    [[noreturn]] void ReportFailure(int line, int code, std::string_view detail);
    // ExitToBbs's line in the system log for an ending before BeginPlay that no refusal
    // noted: who left, and why (endingWhy_).
    void NoteUnplayedEnding();
    // Before the line is released at the end: waits, up to kDeliveryBound, until the
    // other side has read what the door wrote, so that a host that stops reading the
    // moment the door is gone still passes on the last screen. Where the line cannot
    // count what is unread (a pseudo-terminal), an ANSI caller is asked for the cursor
    // position, whose answer comes only after everything before it was read. At once
    // after a hangup.
    void AwaitDelivery();

    DoorState& record_;
    Clock& clock_;
    SysopConsole& console_;
    InputWait& wait_;
    SystemLog& log_;
    FileSystem& files_;
    const std::filesystem::path& workDir_;
    DoorLine& line_;
    TimeAccount& time_;
    DoorScreens& screens_;
    DoorInput& input_;
    bool localVisit_ = false;             // started with the command line's LOCAL
    std::vector<std::string> lastWords_;  // see LastWords
    bool playing_ = false;                // BeginPlay was called
    bool endingNoted_ = false;            // the system log has this ending's line
    std::string endingWhy_;               // why the door ends, for that line, when no refusal said
};

}  // namespace quandrix
