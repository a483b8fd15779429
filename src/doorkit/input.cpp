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
#include "doorkit/door_endings.h"
#include "doorkit/door_input.h"
#include "doorkit/door_screens.h"
#include "doorkit/input_pass.h"
#include "doorkit/sysop_desk.h"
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

void DoorInput::CheckCarrier() {
    // A hangup or stop signal ends a local visit too: the sysop or the system wants the
    // door gone.
    if (HangupRequested()) endings_.OnCarrierLost();
    if (!state.localMode && line_ != nullptr && line_->CarrierLost()) endings_.OnCarrierLost();
}

bool DoorInput::CallerGone() {
    if (HangupRequested()) return true;
    // The line's own check also takes in what the caller typed meanwhile, so a waiting
    // byte does not wake every wait at once.
    return !state.localMode && line_ != nullptr && line_->CarrierLost();
}

void DoorInput::Pause(int seconds) {
    if (!WaitOrKey(seconds, false)) endings_.OnCarrierLost();
}

std::unique_ptr<FileLock> DoorInput::WaitForLock(const std::filesystem::path& path) {
    // Saves hold the lock for a moment: a short look between tries finds it free soon
    // after it is let go, and costs nothing worth measuring while it is not.
    constexpr milliseconds kRetryInterval{50};
    const milliseconds start = clock_.Monotonic();
    for (;;) {
        if (std::unique_ptr<FileLock> lock = files_.TryLock(path)) return lock;
        if (CallerGone()) endings_.OnCarrierLost();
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
    state.inputText.clear();
    // The keyboard idle time runs on from the last key, whichever prompt it was typed at:
    // a new prompt is no sign of life, or a caller who walked away in the middle of an
    // attempt would be asked again and again and never let go.
    const int32_t start = SecondsSinceMidnight();
    int32_t lastRefreshSecond = -1;
    for (;;) {
        // Without a console no status refresh keeps the time accounting current, and the
        // door sleeps until the time left runs out: it is counted afresh on every pass.
        if (!console_.HasTerminal()) desk_.UpdateTimeAccounting();
        CheckTimeLimits(state.lastKeySecond);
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
            state.lastKeySecond = SecondsSinceMidnight();
            if (sysopKeys_ && desk_.SysopKey(KeyCode(local))) return;
        }
        if (timeout != 0 && SecondsBetween(start, SecondsSinceMidnight()) > std::abs(timeout)) {
            state.inputText = "-1";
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
        desk_.DrawStatusLine(StatusLines::TimeFields);
    } else if (now % 181 == 0) {
        desk_.DrawStatusLine(StatusLines::All);
    }
}

std::optional<uint8_t> DoorInput::ReadCallerByte() {
    // Called right after CheckCarrier, whose look at the line took in what it had: a byte
    // that comes after it wakes the wait that follows, and is read on the next pass.
    if (state.localMode || line_ == nullptr || !line_->CharTakenIn()) return std::nullopt;
    const uint8_t byte = line_->ReadChar();
    // Any byte the caller sends is a sign of life, Enter and Backspace included.
    state.lastKeySecond = SecondsSinceMidnight();
    return byte;
}

void DoorInput::EraseInputChar() {
    if (state.inputText.empty()) return;
    if (state.localDisplay) {
        console_.SetCursor(state.cursorRow, state.cursorCol);
        const BackspaceResult erased = LocalBackspace(console_.Screen());
        state.cursorRow = static_cast<int16_t>(erased.row);
        state.cursorCol = static_cast<int16_t>(erased.col);
    } else if (state.cursorCol > 1) {
        // The same cell the local screen would erase: one to the left, or the end of the
        // row above from column 1.
        --state.cursorCol;
    } else if (state.cursorRow > 1) {
        --state.cursorRow;
        state.cursorCol = 80;
    }
    if (!state.localMode) screens_.SendToCaller("\b \b");
    state.inputText.pop_back();
    console_.SetCursor(state.cursorRow, state.cursorCol);
}

void DoorInput::EndInputLine() {
    if (state.swallowLineBreak) {
        state.swallowLineBreak = false;
    } else {
        screens_.NewLines(1);
    }
}

bool DoorInput::AddInputKey(const std::string& key, int maxLength, Color echoFg, Color echoBg) {
    state.lastKeySecond = SecondsSinceMidnight();
    state.echoMode = true;
    screens_.PrintColor(key, {.fg = echoFg, .bg = echoBg});
    state.inputText += key;

    if (state.cursorCol >= 80) {
        const size_t blank = state.inputText.rfind(' ');
        if (blank != std::string::npos) {
            // Word wrap: the last word moves to the next line, and the input ends.
            const std::string tail = state.inputText.substr(blank + 1);
            state.cursorCol = static_cast<int16_t>(state.cursorCol - tail.size());
            state.echoMode = true;
            screens_.PrintColor(std::string(tail.size(), ' '), {.fg = echoFg, .bg = echoBg});
            screens_.NewLines(1);
            state.echoMode = true;
            screens_.PrintColor(tail, {.fg = echoFg, .bg = echoBg});
            return true;
        }
    }
    if (maxLength > 0 && state.inputText.size() >= static_cast<size_t>(maxLength)) {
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
    const int32_t lastKey = state.lastKeySecond <= 0 ? now : state.lastKeySecond;
    const int32_t idle = SecondsBetween(lastKey, now);
    limitIn(state.keyboardTimeout + 1 - idle);
    // The input's own time-out, once more than its seconds have passed.
    if (timeout != 0) limitIn(std::abs(timeout) + 1 - SecondsBetween(inputStart, now));
    // The time left: it runs out (below 2 minutes) at the start of a minute of the clock.
    const int left = state.minutesLeftAtEntry - state.sysopTimeAdjust - state.minutesInDoor;
    limitIn((left - 1) * 60 - clock_.Now().second);
    // The port reset of the idle windows, on every pass inside them.
    if (Connected() && line_->CanReopen()) {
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
    if (forCallersInput && !state.localMode && line_ != nullptr && line_->CharTakenIn()) return;
    wait_.WaitForInput(timeout);
}

void DoorInput::CheckTimeLimits(int32_t lastKey) {
    const int32_t now = SecondsSinceMidnight();
    if (lastKey <= 0) lastKey = now;
    const int32_t idle = SecondsBetween(lastKey, now);
    if (state.keyboardTimeout < 60) state.keyboardTimeout = 300;

    if (idle > state.keyboardTimeout) {
        screens_.NewLines(2);
        const int minutes = state.keyboardTimeout / 60;
        const int hundredths = state.keyboardTimeout % 60 * 100 / 60;
        screens_.PrintColor("Keyboard timeout after " + std::to_string(minutes) + "." +
                                std::to_string(hundredths) + " minutes . . .",
                            {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        endingWhy_ = "the keyboard timeout (no key for " + std::to_string(state.keyboardTimeout) +
                     " seconds)";
        Pause(3);
        endings_.ExitToBbs(Goodbye::Say);
    }
    if (state.timeLeftMinutes < 2) {
        screens_.NewLines(1);
        screens_.PrintColor("Sorry, but your time has expired!",
                            {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        endingWhy_ = "the caller's time had expired";
        endings_.ExitToBbs(Goodbye::Say);
    }
    console_.SetCursor(state.cursorRow, state.cursorCol);

    // The port reset of the idle windows, for lines that give the same caller back when
    // reopened (a serial port). Stdio and sockets cannot be reopened: there it would only
    // lose the caller, so it is skipped.
    const bool inWindow = (idle >= 50 && idle <= 55) || (idle >= 110 && idle <= 115);
    if (inWindow && Connected() && line_->CanReopen()) {
        line_->Close();
        Pause(2);
        try {
            line_->Open();
        } catch (const Error& e) {
            // The device went with the caller (a modem or USB adapter unplugged, a
            // pseudo-terminal whose other side closed): the caller is gone, not the door
            // broken.
            endings_.SystemLogNote(std::string(e.what()) + "; taken as carrier lost");
            endings_.OnCarrierLost();
        }
        if (line_->CarrierLost()) endings_.OnCarrierLost();
        state.localMode = false;
    }
}

void DoorInput::PressEnter() {
    KeyPrompt(" Press <%}ENTER}> to Continue ", std::string(27, ' ') + "Press <ENTER> to Continue");
}

void DoorInput::PressEnterOrExit() {
    KeyPrompt(" Press <%}ENTER}> to Continue or <%}E}> to Exit ",
              std::string(20, ' ') + "Press <ENTER> to Continue or <E> to Exit");
}

void DoorInput::KeyPrompt(std::string_view ansiPrompt, std::string_view plainPrompt) {
    if (state.cursorRow == 23) {
        screens_.NewLines(1);
    } else {
        screens_.ClearToEol(23, 1);
    }
    const int16_t row = state.cursorRow, col = state.cursorCol;
    if (state.ansiMode) {
        screens_.PrintColor(ansiPrompt,
                            {.fg = Color::LightRed, .row = 23, .col = 1, .centre = true});
    } else {
        if (state.cursorRow < 23) screens_.NewLines(1);
        screens_.PrintColor(plainPrompt, {.newLine = true});
    }
    state.swallowLineBreak = true;
    InputLine(1, 0, Color::LightGreen);
    if (state.ansiMode) {
        screens_.ClearToEol(23, 1);
        state.cursorRow = row;
        state.cursorCol = col;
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

}  // namespace quandrix
