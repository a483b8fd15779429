// The ends of the program: ExitToBbs for every regular end, ReportError for a run-time
// failure, OnCarrierLost for a caller who is gone.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "base/errors.h"
#include "doorkit/door_endings.h"
#include "doorkit/terminal_answer.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "drivers/signals.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// A number as the kit's text files print it: a blank (or the minus sign) before the
// digits and a blank after them.
std::string PrintedNumber(int value) {
    return (value < 0 ? "" : " ") + std::to_string(value) + " ";
}

// The blanks that centre a text on a screen without cursor positioning.
std::string CentringBlanks(size_t length) {
    const size_t counted = std::min<size_t>(length, 78);
    return std::string((80 - counted) / 2, ' ');
}

}  // namespace

void DoorEndings::Begin(bool localVisit) {
    localVisit_ = localVisit;
    playing_ = false;
    endingNoted_ = false;
    endingWhy_.clear();
}

void DoorEndings::EndVisit(const VisitEnds& end) {
    if (end.how == VisitEnds::How::Goodbye) {
        endingWhy_ = end.why;
        ExitToBbs(Goodbye::Say);
    }
    if (endingWhy_.empty()) endingWhy_ = end.why;
    OnCarrierLost();
}

void DoorEndings::LocalLastWords(const std::string& line, uint8_t attribute) {
    screens_.LocalPrint(line + "\r\n", attribute);
    if (!TrimBlanks(line).empty()) lastWords_.push_back(line);
}

void DoorEndings::NoteEnding(std::string_view text) {
    if (endingNoted_) return;
    if (!text.empty()) log_.Note(text);
    endingNoted_ = true;
}

void DoorEndings::NoteUnplayedEnding() {
    if (playing_) return;
    const std::string who = record_.userName.empty() ? "The caller" : record_.userName;
    NoteEnding(who + " left before the game began: " +
               (endingWhy_.empty() ? std::string("the door was ended") : endingWhy_));
}

void DoorEndings::ExitToBbs(Goodbye goodbye, int status) {
    if (localVisit_) {
        screens_.LocalPrint("\r\nReturning you to DOS\r\n", 0x07);
        NoteUnplayedEnding();
        EndProgram(status);
    }
    if (goodbye == Goodbye::Say) {
        screens_.NewLines(1);
        const std::string thanks = "Thank you for using ^" + record_.doorName + "^";
        const std::string bbs = TrimBlanks(record_.bbsName);
        const std::string wait = "Please wait while |" + bbs + "| reloads.";
        if (record_.ansiMode) {
            screens_.PrintColor(thanks, {.fg = Color::Yellow, .newLine = true, .centre = true});
            screens_.NewLines(1);
            screens_.PrintColor(wait, {.fg = Color::LightCyan, .centre = true});
        } else {
            screens_.PrintColor(
                CentringBlanks(("Thank YOU FOR USING " + record_.doorName).size()) + thanks,
                {.fg = Color::Yellow, .newLine = true});
            screens_.NewLines(1);
            screens_.PrintColor(
                CentringBlanks(("PLEASE WAIT WHILE " + bbs + " RELOADS.").size()) + wait,
                {.fg = Color::LightCyan});
        }
        screens_.PrintColor(" ", {.newLine = true});
    }
    if (record_.dropFileKind != DropFileKind::None) {
        // The BBS learns the time left from the file: count it up to this moment, not up
        // to the last status-line refresh.
        time_.Count(clock_.Now(), record_);
        try {
            WriteDropFile(record_, clock_.Now(), files_);
        } catch (const Error& e) {
            // Some hosts clear the node directory as soon as the caller hangs up: there
            // is nothing left to give back, and the visit still ended as it should.
            if (e.code() != ErrorCode::FileNotFound) ReportError(e);
            SystemLogNote(std::string(e.what()) +
                          "; the host removed the drop file, nothing was written back");
        }
    } else {
        console_.Beep();
        LocalLastWords("Error writing System File!!", 0x07);
        log_.Note("Error writing System File!! No drop file was read, so none can be written back" +
                  (record_.dropFilePathAsWritten.empty()
                       ? std::string()
                       : " (the drop file named is " + record_.dropFilePathAsWritten + ")"));
        input_.WaitOrKey(4, false);
    }
    // Last: a write-back that fails ends in ReportError, whose line says it all.
    NoteUnplayedEnding();
    EndProgram(status);
}

void DoorEndings::LogError(int line, int code) {
    const LocalTime now = clock_.Now();
    const std::string entry = "Lintix: ERROR # " + PrintedNumber(code) + " in Line" +
                              PrintedNumber(line) + " ON " + DateText(now) + " AT " +
                              TimeText(now) + "\r\n";
    try {
        files_.OpenForAppend(workDir_ / "LINTIX.ERR")->Write(entry);
    } catch (const Error& e) {
        // The error log itself cannot be written: the message on the screen and the
        // system log must do.
        log_.Note("The error log cannot be written: " + std::string(e.what()));
    }
}

void DoorEndings::ConsoleNote(std::string_view text, std::string_view logText, NoteKind kind) {
    CursorPlace& cursor = screens_.Cursor();
    console_.SetCursor(cursor.row, 1);
    screens_.LocalPrint("\r\n" + std::string(text) + "\r\n", 0x07);
    const std::string_view words = logText.empty() ? text : logText;
    if (kind == NoteKind::Failure) {
        log_.Write(words);
    } else {
        log_.Note(words);
    }
    // What the door prints next goes below the note, so that the note stays readable (the
    // goodbye text would otherwise land on the note's row).
    if (record_.localDisplay) cursor = {static_cast<int16_t>(console_.CursorRow()), 1};
}

void DoorEndings::ReportError(int line, int code) { ReportFailure(line, code, ""); }

void DoorEndings::ReportError(const Error& error) {
    ReportFailure(error.line(), static_cast<int>(error.code()), error.what());
}

void DoorEndings::ReportFailure(int line, int code, std::string_view detail) {
    console_.SetAttribute(0x8C);  // light red, blinking
    console_.Beep();
    console_.Write("\r\n");
    console_.Write(ErrorText(code));
    console_.SetAttribute(0x0F);
    console_.Write("  Aborting.......\r\n");
    console_.Beep();
    lastWords_.push_back(std::string(ErrorText(code)) + "  Aborting.......");
    // What failed, in words, for the sysop watching the console, and for the one who
    // reads the system log.
    if (!detail.empty()) LocalLastWords(std::string(detail), 0x07);
    std::string words = std::string(ErrorText(code)) + " (error " + std::to_string(code) + ")";
    if (!detail.empty()) words += ": " + std::string(detail);
    log_.Write(words);
    endingNoted_ = true;

    LogError(line, code);
    TellCallerOfFailure();
    EndProgram(1);
}

void DoorEndings::TellCallerOfFailure() {
    if (localVisit_ || record_.localMode) return;
    if (!line_.Made()) {
        // Not opened yet (the failure came before it): the line the command line names
        // can still carry the one line. A drop file's port is not known to be the
        // caller's until the drop file was read.
        if (line_.kind == CallerLineKind::DropFilePort) return;
        try {
            line_.Open(record_);
        } catch (const Error&) {
            return;
        }
    }
    if (!line_.Connected()) return;  // the line itself failed to open, or the caller is gone
    // No file, no path and no reason: those are for the sysop.
    screens_.SendToCaller(playing_
                              ? "\r\nThe door has stopped on an error; the SysOp has been told.\r\n"
                              : "\r\nThe door cannot start now; the SysOp has been told.\r\n");
}

void DoorEndings::OnCarrierLost() {
    if (endingWhy_.empty()) {
        endingWhy_ = HangupRequested()
                         ? "the door was told to stop (a hangup or stop signal)"
                         : "the caller's line was gone (a hangup, the end of its input or a "
                           "line error); if that happens on every visit, the host may not "
                           "have connected the caller to the line the door was given";
    }
    if (record_.localDisplay) {
        screens_.ClearScreen();
        console_.SetCursor(10, 20);
        screens_.LocalPrint("Carrier lost ...", 0x0C);
        screens_.LocalPrint(" Loading " + record_.bbsName + "\r\n", 0x0B);
    }
    ExitToBbs(Goodbye::Skip);
}

void DoorEndings::AwaitDelivery() {
    if (!line_.Connected() || record_.localMode) return;
    screens_.FlushOutput();
    if (input_.CallerGone()) return;
    const auto deadline = clock_.Monotonic() + kDeliveryBound;
    std::optional<size_t> unread = line_->UnreadOutput();
    if (!unread) {
        if (record_.ansiMode) {
            screens_.SendToCaller("\x1b[6n");
            TerminalAnswer answer;
            input_.GatherPositionReport(answer, kDeliveryBound);
        } else {
            // A terminal without ANSI cannot be asked (it would show the request): a
            // quarter of the bound gives a host reading byte by byte time for a screen.
            const auto settled = clock_.Monotonic() + kDeliveryBound / 4;
            while (!input_.CallerGone()) {
                const auto left = settled - clock_.Monotonic();
                if (left.count() <= 0) return;
                console_.GatherTyped();
                wait_.WaitForInput(left);
            }
        }
        return;
    }
    // Looked at in small steps: the count wakes nobody when it falls.
    constexpr std::chrono::milliseconds kStep{10};
    while (*unread > 0 && !input_.CallerGone()) {
        const auto left = deadline - clock_.Monotonic();
        if (left.count() <= 0) return;
        console_.GatherTyped();
        wait_.WaitForInput(std::min(kStep, left));
        unread = line_->UnreadOutput();
        if (!unread) return;
    }
}

void DoorEndings::EndProgram(int status) {
    screens_.FlushOutput();
    if (line_.Made()) {
        AwaitDelivery();
        line_->Close();
    }
    throw DoorExit{status};
}

}  // namespace quandrix
