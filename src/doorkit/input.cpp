// InputLine and the two key prompts: all keyboard input of the door, from the caller's
// line and from the sysop's keyboard. While it waits, InputLine watches the time limits
// and the carrier, keeps the status lines fresh and serves the sysop's keys; between
// passes it sends what it gathered and sleeps in the kernel until a key may have arrived
// or the next second begins (without a console, until the next time limit). The door's
// other waits (pauses, the lock, the terminal's answers) wait the same way.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "console/keys.h"
#include "console/local_backspace.h"
#include "doorkit/door_input.h"
#include "doorkit/input_pass.h"
#include "drivers/signals.h"

namespace quandrix {
namespace {

using std::chrono::milliseconds;

// Time until the next whole second of the clock, when the status lines may need a redraw
// and the time limits a check.
milliseconds UntilNextSecond(const Clock& clock) {
    const auto ms = clock.Monotonic().count() % 1000;
    return milliseconds(1000 - ms);
}

}  // namespace

int32_t DoorInput::SecondsSinceMidnight() const { return SecondsOfDay(clock_.Now()); }

int32_t DoorInput::SecondsBetween(int32_t from, int32_t to) {
    // The clock of the day starts again from 0 at midnight; an interval that crosses it
    // is still counted forward.
    int32_t seconds = to - from;
    if (seconds < 0) seconds += 86400;
    return seconds;
}

void DoorInput::CallerIsGone() { throw VisitEnds{VisitEnds::How::CallerGone, {}}; }

void DoorInput::CheckCarrier() {
    // A hangup or stop signal ends a local visit too: the sysop or the system wants the
    // door gone.
    if (HangupRequested()) CallerIsGone();
    if (!record_.localMode && line_.Made() && line_->CarrierLost()) CallerIsGone();
}

bool DoorInput::CallerGone() {
    if (HangupRequested()) return true;
    // The line's own check also takes in what the caller typed meanwhile, so a waiting
    // byte does not wake every wait at once.
    return !record_.localMode && line_.Made() && line_->CarrierLost();
}

void DoorInput::Pause(int seconds) {
    if (!WaitOrKey(seconds, false)) CallerIsGone();
}

std::unique_ptr<FileLock> DoorInput::WaitForLock(const std::filesystem::path& path) {
    // Saves hold the lock for a moment: a short look between tries finds it free soon
    // after it is let go, and costs nothing worth measuring while it is not.
    constexpr milliseconds kRetryInterval{50};
    const milliseconds start = clock_.Monotonic();
    for (;;) {
        if (std::unique_ptr<FileLock> lock = files_.TryLock(path)) return lock;
        if (CallerGone()) CallerIsGone();
        // Keys typed meanwhile wait in the console's queue and do not wake every look.
        console_.GatherTyped();
        if (clock_.Monotonic() - start >= kLockWaitLimit) {
            throw LockWaitExpired(ErrorCode::PermissionDenied,
                                  path.string() + " stayed locked by another program for " +
                                      std::to_string(std::chrono::seconds(kLockWaitLimit).count()) +
                                      " seconds; the door gave up waiting for it");
        }
        AwaitInput(kRetryInterval, false);
    }
}

void DoorInput::InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg) {
    console_.ShowCursor(true);
    state_.text.clear();
    // The keyboard idle time runs on from the last key, whichever prompt it was typed at:
    // a new prompt is no sign of life, or a caller who walked away in the middle of an
    // attempt would be asked again and again and never let go.
    const int32_t start = SecondsSinceMidnight();
    int32_t lastRefreshSecond = -1;
    for (;;) {
        // Without a console no status refresh keeps the time accounting current, and the
        // door sleeps until the time left runs out: it is counted afresh on every pass.
        if (!console_.HasTerminal()) time_.Count(clock_.Now(), record_);
        CheckTimeLimits(state_.lastKeySecond);
        RefreshStatusLines(lastRefreshSecond);
        CheckCarrier();
        // One key a pass, the sysop's first: a caller's key that arrives meanwhile waits
        // on the line for the next pass, so neither is lost and an extended key of the
        // local keyboard is never taken for the caller's text.
        const std::string local = console_.PollKey();
        std::optional<uint8_t> remote = local.empty() ? ReadCallerByte() : std::optional<uint8_t>();
        const bool callerByteRead = remote.has_value();
        // The bytes of the caller's cursor and function keys are no typed text.
        if (remote && callerKeys_.Take(*remote, clock_.Monotonic())) {
            remote.reset();
        } else if (local.empty() && !callerByteRead) {
            callerKeys_.LineEmpty(clock_.Monotonic());
        }
        const InputPass pass = DecideInputPass(local, remote);
        switch (pass.action) {
            case InputAction::Erase: EraseInputChar(); break;
            case InputAction::Enter: EndInputLine(); return;
            case InputAction::Text:
                if (AddInputKey(pass.text, maxLength, echoFg, echoBg)) return;
                break;
            case InputAction::Nothing: break;
        }
        if (pass.sysopKey) {
            state_.lastKeySecond = SecondsSinceMidnight();
            if (line_.sysopKeys && CarryOut(desk_.SysopKey(KeyCode(local), state_.chatActive))) {
                return;
            }
        }
        if (timeout != 0 && SecondsBetween(start, SecondsSinceMidnight()) > std::abs(timeout)) {
            state_.text = "-1";
            return;
        }
        // A NUL from the caller (the one after CR, say) or a byte of an escape sequence is
        // no key, but more may wait behind it: look again at once rather than sleep.
        if (local.empty() && !callerByteRead) WaitForKeyOrLimit(start, timeout);
    }
}

void DoorInput::RefreshStatusLines(int32_t& lastRefreshSecond) {
    const int32_t now = SecondsSinceMidnight();
    if (now == lastRefreshSecond) return;
    // Once per second is enough for the status lines: the clock they show moves no faster.
    lastRefreshSecond = now;
    if (now % 30 == 0) {
        screens_.DrawStatus(StatusLines::TimeFields);
    } else if (now % 181 == 0) {
        screens_.DrawStatus(StatusLines::All);
    }
}

std::optional<uint8_t> DoorInput::ReadCallerByte() {
    // Called right after CheckCarrier, whose look at the line took in what it had: a byte
    // that comes after it wakes the wait that follows, and is read on the next pass.
    if (record_.localMode || !line_.Made() || !line_->CharTakenIn()) return std::nullopt;
    const uint8_t byte = line_->ReadChar();
    // Any byte the caller sends is a sign of life, Enter and Backspace included.
    state_.lastKeySecond = SecondsSinceMidnight();
    return byte;
}

void DoorInput::EraseInputChar() {
    if (state_.text.empty()) return;
    CursorPlace& cursor = screens_.Cursor();
    if (record_.localDisplay) {
        console_.SetCursor(cursor.row, cursor.col);
        const BackspaceResult erased = LocalBackspace(console_.Screen());
        cursor = {erased.row, erased.col};
    } else if (cursor.col > 1) {
        // The same cell the local screen would erase: one to the left, or the end of the
        // row above from column 1.
        --cursor.col;
    } else if (cursor.row > 1) {
        --cursor.row;
        cursor.col = 80;
    }
    if (!record_.localMode) screens_.SendToCaller("\b \b");
    state_.text.pop_back();
    console_.SetCursor(cursor.row, cursor.col);
}

void DoorInput::EndInputLine() {
    if (state_.swallowLineBreak) {
        state_.swallowLineBreak = false;
    } else {
        screens_.NewLines(1);
    }
}

bool DoorInput::AddInputKey(const std::string& key, int maxLength, Color echoFg, Color echoBg) {
    state_.lastKeySecond = SecondsSinceMidnight();
    screens_.PrintEcho(key, {.fg = echoFg, .bg = echoBg});
    state_.text += key;

    CursorPlace& cursor = screens_.Cursor();
    if (cursor.col >= 80) {
        const size_t blank = state_.text.rfind(' ');
        if (blank != std::string::npos) {
            // Word wrap: the last word moves to the next line, and the input ends.
            const std::string tail = state_.text.substr(blank + 1);
            cursor.col = static_cast<int16_t>(cursor.col - static_cast<int>(tail.size()));
            screens_.PrintEcho(std::string(tail.size(), ' '), {.fg = echoFg, .bg = echoBg});
            screens_.NewLines(1);
            screens_.PrintEcho(tail, {.fg = echoFg, .bg = echoBg});
            return true;
        }
    }
    if (maxLength > 0 && state_.text.size() >= static_cast<size_t>(maxLength)) {
        EndInputLine();
        return true;
    }
    return false;
}

void DoorInput::WaitForKeyOrLimit(int32_t inputStart, int32_t timeout) {
    // Nothing more to do until a key arrives or the next second begins (or, while an ESC
    // from the local keyboard waits for the rest of its sequence, until it can be told
    // from the Esc key). Without a console nobody sees the status lines: only the time
    // limits need a wake-up.
    milliseconds wait =
        console_.HasTerminal() ? UntilNextSecond(clock_) : UntilNextLimit(inputStart, timeout);
    if (console_.KeyPending()) {
        wait = std::min(wait, milliseconds(KeyDecoder::kEscapeTimeoutMs + 5));
    }
    // Likewise for the caller's ESC: once its wait is over, a key that comes is a key.
    if (callerKeys_.Pending()) {
        const milliseconds left = callerKeys_.Deadline() - clock_.Monotonic();
        wait = std::min(wait, std::max(left, milliseconds(0)) + milliseconds(1));
    }
    AwaitInput(wait, true);
}

milliseconds DoorInput::UntilNextLimit(int32_t inputStart, int32_t timeout) const {
    const int32_t now = SecondsSinceMidnight();
    // Whole seconds until the second in which a limit is reached; at least the next one.
    int32_t seconds = std::numeric_limits<int32_t>::max();
    const auto limitIn = [&](int32_t s) { seconds = std::min(seconds, std::max<int32_t>(s, 1)); };

    // The keyboard idle limit: it ends the visit once idle exceeds it (CheckTimeLimits
    // has just put a usable value in place).
    const int32_t lastKey = state_.lastKeySecond <= 0 ? now : state_.lastKeySecond;
    const int32_t idle = SecondsBetween(lastKey, now);
    limitIn(record_.keyboardTimeout + 1 - idle);
    // The input's own time-out, once more than its seconds have passed.
    if (timeout != 0) limitIn(std::abs(timeout) + 1 - SecondsBetween(inputStart, now));
    // The time left: it runs out (below 2 minutes) at the start of a minute of the clock.
    const int left = time_.MinutesLeft(record_);
    limitIn((left - 1) * 60 - clock_.Now().second);
    // The port reset of the idle windows, on every pass inside them.
    if (line_.Connected() && line_->CanReopen()) {
        if (idle < 50) {
            limitIn(50 - idle);
        } else if (idle > 55 && idle < 110) {
            limitIn(110 - idle);
        } else if (idle <= 115) {
            limitIn(1);
        }
    }
    return UntilNextSecond(clock_) + std::chrono::seconds(seconds - 1);
}

void DoorInput::AwaitInput(milliseconds timeout, bool forCallersInput) {
    screens_.FlushOutput();
    if (CallerGone()) return;
    // Looking at the carrier takes in what the line has ready: a key that came meanwhile
    // is then in the line's buffer, not in the kernel, and would not wake the wait.
    // (CallerGone has just looked, so only what it took in is asked for.)
    if (forCallersInput && !record_.localMode && line_.Made() && line_->CharTakenIn()) return;
    wait_.WaitForInput(timeout);
}

void DoorInput::CheckTimeLimits(int32_t lastKey) {
    const int32_t now = SecondsSinceMidnight();
    if (lastKey <= 0) lastKey = now;
    const int32_t idle = SecondsBetween(lastKey, now);
    if (record_.keyboardTimeout < 60) record_.keyboardTimeout = 300;

    if (idle > record_.keyboardTimeout) {
        screens_.NewLines(2);
        const int minutes = record_.keyboardTimeout / 60;
        const int hundredths = record_.keyboardTimeout % 60 * 100 / 60;
        screens_.PrintColor("Keyboard timeout after " + std::to_string(minutes) + "." +
                                std::to_string(hundredths) + " minutes . . .",
                            {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        const std::string why = "the keyboard timeout (no key for " +
                                std::to_string(record_.keyboardTimeout) + " seconds)";
        try {
            Pause(3);
        } catch (VisitEnds& gone) {
            gone.why = why;  // gone during the notice: the timeout still ended the visit
            throw;
        }
        throw VisitEnds{VisitEnds::How::Goodbye, why};
    }
    if (record_.timeLeftMinutes < 2) {
        screens_.NewLines(1);
        screens_.PrintColor("Sorry, but your time has expired!",
                            {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        throw VisitEnds{VisitEnds::How::Goodbye, "the caller's time had expired"};
    }
    console_.SetCursor(screens_.Cursor().row, screens_.Cursor().col);

    // The port reset of the idle windows, for lines that give the same caller back when
    // reopened (a serial port). Stdio and sockets cannot be reopened: there it would only
    // lose the caller, so it is skipped.
    const bool inWindow = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
    if (inWindow && line_.Connected() && line_->CanReopen()) {
        line_->Close();
        Pause(2);
        try {
            line_->Open();
        } catch (const Error& e) {
            // The device went with the caller (a modem or USB adapter unplugged, a
            // pseudo-terminal whose other side closed): the caller is gone, not the door
            // broken.
            log_.Note(std::string(e.what()) + "; taken as carrier lost");
            CallerIsGone();
        }
        if (line_->CarrierLost()) CallerIsGone();
        record_.localMode = false;
    }
}

bool DoorInput::WaitOrKey(int seconds, bool keyEndsWait) {
    const auto deadline = clock_.Monotonic() + std::chrono::seconds(seconds);
    for (;;) {
        if (CallerGone()) return false;
        if (keyEndsWait) {
            // A key on the local keyboard cuts the wait short.
            if (!console_.PollKey().empty()) return true;
        } else {
            // Keys typed meanwhile wait in the console's queue; taken off the terminal,
            // they no longer wake every wait at once.
            console_.GatherTyped();
        }
        const auto left = deadline - clock_.Monotonic();
        if (left.count() <= 0) return true;
        AwaitInput(std::chrono::duration_cast<std::chrono::milliseconds>(left), false);
    }
}

void DoorInput::GatherPositionReport(TerminalAnswer& answer, std::chrono::milliseconds within) {
    // The deadline is looked at before every byte: a line that never runs dry still ends
    // the wait in time.
    const auto deadline = clock_.Monotonic() + within;
    while (!CallerGone()) {
        const auto left = deadline - clock_.Monotonic();
        if (left.count() <= 0) return;
        // CallerGone has just looked at the line and taken in what it had: only that is
        // asked for, and a byte that comes after wakes the wait below.
        if (line_->CharTakenIn()) {
            // The bytes the line has taken in are read one after another, the deadline
            // looked at before each; the line itself is looked at again (for its carrier
            // and for more) once they are used up, not for every byte of the answer.
            do {
                if (answer.Take(static_cast<char>(line_->ReadChar()))) return;
            } while ((deadline - clock_.Monotonic()).count() > 0 && line_->CharTakenIn());
            continue;
        }
        AwaitInput(left, true);
    }
}

bool DoorInput::CarryOut(SysopAction action) {
    switch (action) {
        case SysopAction::None: return false;
        case SysopAction::EndInput: state_.text = "\x1b"; return true;
        case SysopAction::Chat: SysopChat(); return false;
        case SysopAction::Shell:
            desk_.Shell();
            state_.lastKeySecond = SecondsSinceMidnight();
            return false;
        case SysopAction::SendBack:
            throw VisitEnds{VisitEnds::How::Goodbye, "the sysop sent the caller back (F8)"};
    }
    return false;
}

void DoorInput::SysopChat() {
    state_.lastKeySecond = SecondsSinceMidnight();
    const bool display = record_.localDisplay;
    record_.localDisplay = true;
    screens_.ClearScreen();
    const LocalTime start = clock_.Now();
    screens_.PrintColor("Sysop CHAT active at " + HourMinuteText(start), {.newLine = true});
    state_.chatActive = true;
    CursorPlace& cursor = screens_.Cursor();
    cursor = {3, 1};
    for (;;) {
        console_.SetCursor(cursor.row, cursor.col);
        if (state_.text == "\x1b") break;
        InputLine(0, 0, Color::LightGreen);
    }
    state_.text.clear();
    state_.lastKeySecond = SecondsSinceMidnight();
    CheckTimeLimits(state_.lastKeySecond);
    screens_.NewLines(2);
    const LocalTime end = clock_.Now();
    screens_.PrintColor("Sysop CHAT ended at " + HourMinuteText(end), {.newLine = true});
    // The chat's minutes are given back to the caller.
    int chatMinutes = (end.hour * 60 + end.minute) - (start.hour * 60 + start.minute);
    if (chatMinutes < 0) chatMinutes += 1440;
    record_.sysopTimeAdjust = static_cast<int16_t>(record_.sysopTimeAdjust - chatMinutes);
    screens_.DrawStatus(StatusLines::TimeFields);
    state_.chatActive = false;
    record_.localDisplay = display;
    if (!record_.localDisplay) {
        console_.SetAttribute(0x07);
        console_.ClearAll();
    }
}

}  // namespace quandrix
