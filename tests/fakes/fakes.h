// Test doubles for the outside services: a clock that moves only when told, a console
// that answers from a script and records what it was sent, and a temporary directory.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/caller_line.h"
#include "base/clock.h"
#include "base/errors.h"
#include "base/input_wait.h"
#include "drivers/setup_console.h"
#include "drivers/system_log.h"

namespace quandrix::test {

// A system log that keeps what it was told, one entry per message.
class FakeSystemLog : public SystemLog {
public:
    void Write(std::string_view message) override { lines.emplace_back(message); }
    // A note is a line too, and is also kept apart: what a sysop must act on is not one.
    void Note(std::string_view message) override {
        lines.emplace_back(message);
        notes.emplace_back(message);
    }
    // Whether some message contains the text.
    bool Has(std::string_view text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    std::vector<std::string> lines;
    std::vector<std::string> notes;
};

// A clock standing still at a set moment. Sleep and Advance move it forward, across
// midnight and year ends as a real clock would.
class FakeClock : public Clock {
public:
    explicit FakeClock(LocalTime start = {1994, 6, 14, 21, 7, 33}) { Set(start); }

    void Set(const LocalTime& t) {
        seconds_ = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
                   t.second;
    }
    void Advance(std::chrono::milliseconds d) {
        elapsed_ += d;
        subSecond_ += d.count();
        seconds_ += subSecond_ / 1000;
        subSecond_ %= 1000;
    }

    LocalTime Now() const override {
        int64_t days = seconds_ / 86400, rest = seconds_ % 86400;
        LocalTime t = CivilFromDays(days);
        t.hour = static_cast<int>(rest / 3600);
        t.minute = static_cast<int>(rest / 60 % 60);
        t.second = static_cast<int>(rest % 60);
        return t;
    }
    std::chrono::milliseconds Monotonic() const override { return elapsed_; }
    void Sleep(std::chrono::milliseconds d) override {
        if (d.count() > 0) {
            slept_ += d;
            Advance(d);
        }
    }
    std::chrono::milliseconds TotalSlept() const { return slept_; }

private:
    // Days since 1970-01-01 of a proleptic Gregorian date, and back.
    static int64_t DaysFromCivil(int64_t y, int m, int d) {
        y -= m <= 2;
        const int64_t era = (y >= 0 ? y : y - 399) / 400;
        const int64_t yoe = y - era * 400;
        const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe - 719468;
    }
    static LocalTime CivilFromDays(int64_t z) {
        z += 719468;
        const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const int64_t doe = z - era * 146097;
        const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const int64_t mp = (5 * doy + 2) / 153;
        const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        return LocalTime{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d, 0, 0, 0};
    }

    int64_t seconds_ = 0;
    int64_t subSecond_ = 0;
    std::chrono::milliseconds elapsed_{0};
    std::chrono::milliseconds slept_{0};
};

// A console that answers each ReadLine with the next scripted line (then: input ended),
// and keeps a transcript of everything written, with "<CLS>\n" for each screen clear.
class ScriptedConsole : public SetupConsole {
public:
    explicit ScriptedConsole(std::vector<std::string> answers, bool utf8 = false)
        : answers_(answers.begin(), answers.end()), utf8_(utf8) {}

    void ClearScreen() override { transcript_ += "<CLS>\n"; }
    void Write(std::string_view text) override { transcript_ += text; }
    std::optional<std::string> ReadLine() override {
        if (answers_.empty()) return std::nullopt;
        std::string line = answers_.front();
        answers_.pop_front();
        transcript_ += line + "\n";  // a terminal echoes what was typed
        return line;
    }
    bool TypesUtf8() const override { return utf8_; }

    const std::string& Transcript() const { return transcript_; }
    size_t AnswersLeft() const { return answers_.size(); }

private:
    std::deque<std::string> answers_;
    bool utf8_;
    std::string transcript_;
};

// A caller's line in memory: bytes "arrive" when a test says so, every SendString is
// recorded, and the carrier is a switch.
class FakeLine : public CallerLine {
public:
    void Open() override {
        if (openFails) throw Error(ErrorCode::FileNotFound, "cannot open serial port /dev/ttyS1");
        open_ = true;
        ++opens;
    }
    void Close() override {
        open_ = false;
        ++closes;
    }
    bool IsOpen() const override { return open_; }
    bool CanReopen() const override { return canReopen; }
    void SendString(std::string_view bytes) override {
        if (carrierLost) return;
        sends.emplace_back(bytes);
        sent += bytes;
        unflushed += bytes.size();
    }
    void Flush() override {
        ++flushes;
        unflushed = 0;
    }
    bool CharReady() override { return !carrierLost && (!input_.empty() || !flood.empty()); }
    uint8_t ReadChar() override {
        if (!CharReady()) return 0;
        if (input_.empty()) input_.insert(input_.end(), flood.begin(), flood.end());
        const auto byte = static_cast<uint8_t>(input_.front());
        input_.pop_front();
        ++bytesRead;
        if (onRead) onRead();
        return byte;
    }
    void FlushInput() override { input_.clear(); }
    bool CarrierLost() override { return carrierLost; }
    int WaitHandle() const override { return -1; }
    std::optional<size_t> UnreadOutput() override {
        ++unreadAsked;
        return carrierLost ? std::optional<size_t>(0) : unreadOutput;
    }

    // Bytes from the caller, readable from now on.
    void Arrive(std::string_view bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
    size_t Waiting() const { return input_.size(); }

    // A caller who never stops sending: once the bytes that arrived are read, the line
    // repeats these for ever (a flush does not stop them). onRead runs after every byte
    // read, so that a test can move the clock as bytes take their time to arrive.
    std::string flood;
    std::function<void()> onRead;
    size_t bytesRead = 0;

    std::string sent;                // every byte sent, in order
    std::vector<std::string> sends;  // one entry per SendString call
    size_t unflushed = 0;            // bytes sent since the last Flush
    int flushes = 0;
    bool carrierLost = false;
    bool canReopen = true;
    bool openFails = false;  // Open throws, as for a device that went with the caller
    int opens = 0;
    int closes = 0;
    // What the other side has not read yet (nullopt: the line cannot tell), and how often
    // the door asked.
    std::optional<size_t> unreadOutput = 0;
    int unreadAsked = 0;

private:
    bool open_ = false;
    std::deque<char> input_;
};

// Waiting on the fake clock: a wait moves the clock forward to the next scheduled event
// (a caller's key, a hangup, ...) or by the whole timeout, whichever comes first, and
// runs the events that are due. So a test of a 4-minute time-out takes no time at all.
class FakeWait : public InputWait {
public:
    explicit FakeWait(FakeClock& clock) : clock_(clock) {}

    // Runs action when the fake clock's monotonic count reaches at.
    void At(std::chrono::milliseconds at, std::function<void()> action) {
        events_.emplace(at, std::move(action));
    }
    // Runs action after the given time from now.
    void After(std::chrono::milliseconds delay, std::function<void()> action) {
        At(clock_.Monotonic() + delay, std::move(action));
    }

    void WaitForInput(std::chrono::milliseconds timeout) override {
        ++waits;
        timeouts.push_back(timeout);
        if (timeout.count() < 0) timeout = std::chrono::milliseconds(0);
        std::chrono::milliseconds until = clock_.Monotonic() + timeout;
        if (!events_.empty() && events_.begin()->first < until) until = events_.begin()->first;
        if (until > clock_.Monotonic()) clock_.Advance(until - clock_.Monotonic());
        RunDue();
    }
    // Runs the events that are due now without moving the clock.
    void RunDue() {
        while (!events_.empty() && events_.begin()->first <= clock_.Monotonic()) {
            auto action = std::move(events_.begin()->second);
            events_.erase(events_.begin());
            action();
        }
    }
    size_t EventsLeft() const { return events_.size(); }

    int waits = 0;
    std::vector<std::chrono::milliseconds> timeouts;  // what each wait asked for

private:
    FakeClock& clock_;
    std::multimap<std::chrono::milliseconds, std::function<void()>> events_;
};

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandrix-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    void Write(std::string_view name, std::string_view bytes) const {
        std::ofstream(path_ / name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    std::string Read(std::string_view name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Copies every file of a directory (a new game directory from share/quandrix).
    void CopyFilesFrom(const std::filesystem::path& from) const {
        for (const auto& entry : std::filesystem::directory_iterator(from)) {
            if (entry.is_regular_file()) {
                std::filesystem::copy_file(entry.path(), path_ / entry.path().filename());
            }
        }
    }
    bool Exists(std::string_view name) const { return std::filesystem::exists(path_ / name); }
    // The names of every entry in the directory, sorted.
    std::vector<std::string> Names() const { return NamesIn(path_); }
    static std::vector<std::string> NamesIn(const std::filesystem::path& dir) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// The kit configuration file the tests' door reads: the drop file's path, the BBS's
// name and the sysop's first and last names, each line ended with end.
inline std::string KitConfiguration(const std::string& dropFile, std::string_view end = "\r\n") {
    const std::string e(end);
    return dropFile + e + "Prairie Node BBS" + e + "Sam" + e + "Sysop" + e;
}

}  // namespace quandrix::test
