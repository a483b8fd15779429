// Input and its time limits: every key the door reads, from the caller's line and from the
// sysop's keyboard, and every wait of the door. While InputLine waits it watches the time
// limits and the carrier, keeps the status lines fresh and hands the sysop's keys to the
// SysopDesk, carrying out what the key asks (the chat runs here); every wait sleeps in the
// kernel until input may have arrived. When the visit is over (the caller gone, a time
// limit, the sysop's F8) the input throws VisitEnds, which Door hands to DoorEndings.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "doorkit/caller_keys.h"
#include "doorkit/display/text_style.h"
#include "doorkit/door_core.h"
#include "doorkit/door_line.h"
#include "doorkit/door_screens.h"
#include "doorkit/sysop_desk.h"
#include "doorkit/terminal_answer.h"
#include "doorkit/time_account.h"
#include "doorkit/visit_ends.h"

namespace quandrix {

// The lock a wait was for stayed held by another process for kLockWaitLimit.
class LockWaitExpired : public Error {
public:
    using Error::Error;
};

// What the input keeps from one call to the next.
struct InputState {
    std::string text;               // the last InputLine's text
    int32_t lastKeySecond = 0;      // second of the day of the caller's or sysop's last key
    bool swallowLineBreak = false;  // the next end of input sends no line break
    bool chatActive = false;        // the sysop's chat is under way
};

class DoorInput {
public:
    DoorInput(DoorState& record, Clock& clock, SysopConsole& console, InputWait& wait,
              DoorLine& line, SystemLog& log, FileSystem& files, TimeAccount& time,
              DoorScreens& screens, SysopDesk& desk)
        : record_(record),
          clock_(clock),
          console_(console),
          wait_(wait),
          line_(line),
          log_(log),
          files_(files),
          time_(time),
          screens_(screens),
          desk_(desk) {}

    // Reads one line into State().text: up to maxLength characters (0: no limit),
    // echoed in echoFg on echoBg; "-1" when more than timeout seconds passed (0: none).
    void InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg = Color::Black);
    InputState& State() { return state_; }
    const InputState& State() const { return state_; }
    // The keyboard time-out and the time left: either may end the door.
    void CheckTimeLimits(int32_t lastKey);
    int32_t SecondsSinceMidnight() const;
    // Throws VisitEnds when the caller is gone; InputLine calls it on every pass, and the
    // start-up after each answer it waits for.
    void CheckCarrier();
    // Whether a hangup or stop signal came, or the caller's line lost its carrier.
    bool CallerGone();
    // A pause of the given seconds that sleeps as input does: a hangup, a stop signal or
    // a lost carrier ends the visit at once (VisitEnds) instead of after the pause.
    void Pause(int seconds);
    // Takes the lock on path (FileLock), waiting while another process holds it as every
    // wait of the door waits: a hangup, a stop signal or a lost carrier ends the door
    // (VisitEnds). Throws LockWaitExpired when the lock is still held after
    // kLockWaitLimit, and Error when the lock file cannot be opened.
    std::unique_ptr<FileLock> WaitForLock(const std::filesystem::path& path);
    // Waits the given seconds; when keyEndsWait, a key on the local keyboard ends it early.
    // A hangup, a stop signal or a lost carrier ends it early too: then it returns false
    // and leaves the ending to the caller (a pause on the way out must not start another
    // way out).
    bool WaitOrKey(int seconds, bool keyEndsWait);
    // Reads the caller's answer to a position request until it ends in a whole report,
    // the time is up (whatever keeps arriving) or the caller is gone; it ends nothing
    // itself, so that the way out may use it too.
    void GatherPositionReport(TerminalAnswer& answer, std::chrono::milliseconds within);
    // Every wait of the door: sends the gathered output, then sleeps until input may have
    // arrived or the timeout. Returns at once when that output found the caller gone, so
    // the waiting loop sees the hangup on its next look; and, for a wait for the caller's
    // input, when a byte from the caller is already in (a pause lets keys wait).
    void AwaitInput(std::chrono::milliseconds timeout, bool forCallersInput);

private:
    // Seconds from `from` to `to` on the clock of the day, across midnight too.
    static int32_t SecondsBetween(int32_t from, int32_t to);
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
    // Carries out what a sysop's key asks; true when it ends the input.
    bool CarryOut(SysopAction action);
    // The sysop's chat with the caller, until the sysop's Esc; its minutes are given back.
    void SysopChat();
    // The caller is gone: the visit ends, with why for the log when it was not said.
    [[noreturn]] static void CallerIsGone();

    DoorState& record_;
    Clock& clock_;
    SysopConsole& console_;
    InputWait& wait_;
    DoorLine& line_;
    SystemLog& log_;
    FileSystem& files_;
    TimeAccount& time_;
    DoorScreens& screens_;
    SysopDesk& desk_;
    InputState state_;
    // The caller's escape sequence being read, across passes and inputs.
    CallerKeys callerKeys_;
};

}  // namespace quandrix
