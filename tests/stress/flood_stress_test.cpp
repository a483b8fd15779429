// Callers who misbehave, against build/quandrix: one who floods a megabyte of random
// bytes, escape sequences and (on the socket) telnet commands, and one who never reads,
// so that the door's output blocks. The door never crashes, its memory stays bounded,
// and the limits still end the visit: the time left for the flooding caller, the stall
// of the line for the one who never reads (in the short form, a hangup ends that one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <iostream>
#include <random>
#include <thread>

#include "stress_level.h"
#include "stress_node.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Steady = std::chrono::steady_clock;
using test::PtyTerminal;
using test::SocketCaller;
using test::StressNode;

constexpr long kMemoryBoundKb = 16 * 1024;

// A vault that noise does not crack: with numbers up to 10, a flood that types digits and
// Enter for a minute can guess all four, and a crack ends the visit before its time limit.
void NineDigitVault(StressNode& node) {
    VaultConfig config = ReadVaultConfig(node.dir.path(), RealFileSystem::Instance());
    config.highNumber = 999999999;
    config.combination = {123456789, 987654321, 192837465, 564738291};
    WriteVaultConfig(node.dir.path(), config, RealFileSystem::Instance());
}

// A megabyte (about) of what a line noise or a hostile caller sends: random bytes (no Q,
// so that the caller does not simply quit), escape sequences whole, cut short and
// overlong, and for a telnet line its commands, among them a subnegotiation that never
// ends.
std::string Flood(std::mt19937_64& random, size_t size, bool telnet) {
    std::string bytes;
    bytes.reserve(size + 4096);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    while (bytes.size() < size) {
        const int kind = pick(10);
        if (kind < 6) {
            for (int i = pick(200); i > 0; --i) {
                char c = static_cast<char>(random());
                if (c == 'q' || c == 'Q') c = '.';
                bytes += c;
            }
        } else if (kind < 8) {
            static const char* const kSequences[] = {"\x1b[A",  "\x1b[1;5C",   "\x1bOP",
                                                     "\x1b[",   "\x1b",        "\x1b[200~",
                                                     "\x1b[6n", "\x1b[12;40R", "\x1b]0;x\x07"};
            bytes += kSequences[pick(9)];
            if (pick(4) == 0) {
                bytes += "\x1b[";
                for (int i = pick(2000); i > 0; --i) bytes += (i % 3 ? '9' : ';');
                bytes += 'm';
            }
        } else if (telnet) {
            static const char kVerbs[] = {'\xfb', '\xfc', '\xfd', '\xfe'};
            switch (pick(4)) {
                case 0:
                    bytes += std::string("\xff") + kVerbs[pick(4)] + static_cast<char>(random());
                    break;
                case 1: bytes += "\xff\xff"; break;
                case 2: bytes += "\xff\xfa\x18\x00VT100\xff\xf0"s; break;
                default:  // a subnegotiation that runs on and on
                    bytes += "\xff\xfa\x1f";
                    for (int i = pick(5000); i > 0; --i) bytes += static_cast<char>('a' + i % 16);
                    break;
            }
        } else {
            bytes += "\r\n";
        }
    }
    return bytes;
}

// A door and its misbehaving caller, with the door's peak memory watched all along.
class Visit {
public:
    Visit(StressNode& node, bool onSocket, bool smallBuffers = false) {
        if (onSocket) {
            const auto [callerEnd, doorEnd] = StressNode::SocketPair();
            if (smallBuffers) {
                const int small = 4096;
                setsockopt(doorEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
                setsockopt(callerEnd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            }
            caller_.emplace(callerEnd);
            door_ = node.Start(doorEnd);
        } else {
            door_ = node.Start();
            fcntl(door_->MasterFd(), F_SETFL, fcntl(door_->MasterFd(), F_GETFL) | O_NONBLOCK);
        }
    }

    PtyTerminal& door() { return *door_; }
    SocketCaller* caller() { return caller_ ? &*caller_ : nullptr; }
    long peakKb() const { return peakKb_; }

    // Reads the door's output (unless told the caller never reads) for a moment.
    void Pump(std::chrono::milliseconds wait, bool callerReads = true) {
        Watch();
        if (caller_) {
            if (callerReads) {
                caller_->Poll(wait);
            } else {
                std::this_thread::sleep_for(wait);
            }
            door_->Pump(1ms);
        } else if (callerReads) {
            door_->Pump(wait);
        } else {
            std::this_thread::sleep_for(wait);
        }
    }
    // Sends what the line takes now; returns how many bytes it took.
    size_t Send(std::string_view bytes) {
        if (caller_) return caller_->Send(bytes);
        if (door_->MasterFd() < 0) return 0;
        const ssize_t n = write(door_->MasterFd(), bytes.data(), bytes.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Sends all of bytes, reading the door's output meanwhile; false if the door ended.
    bool SendAll(std::string_view bytes, std::chrono::milliseconds limit) {
        const auto until = Steady::now() + limit;
        while (!bytes.empty() && Steady::now() < until) {
            bytes.remove_prefix(Send(bytes.substr(0, 4096)));
            Pump(bytes.empty() ? 0ms : 1ms);
            if (Ended()) return bytes.empty();
        }
        return bytes.empty();
    }
    bool Ended() {
        Watch();
        return door_->WaitForExit(0ms).has_value();
    }
    // How many cursor-position requests the door sent (each answered).
    size_t AnsiRequests() const {
        size_t count = 0;
        const std::string seen = Seen();
        for (size_t at = 0; (at = seen.find("\x1b[6n", at)) != std::string::npos; at += 4) ++count;
        return count;
    }
    // What the caller received, or saw on the terminal.
    std::string Seen() const { return caller_ ? caller_->Received() : door_->RawOutput(); }

private:
    void Watch() { peakKb_ = std::max(peakKb_, test::PeakResidentKb(door_->Pid())); }

    std::optional<SocketCaller> caller_;
    std::unique_ptr<PtyTerminal> door_;
    long peakKb_ = -1;
};

// What the door's terminal shows, and the last of what the caller received.
std::string Story(Visit& visit) {
    const std::string seen = visit.Seen();
    return "terminal:\n" + visit.door().ScreenText() + "\nthe caller's last bytes:\n" +
           seen.substr(seen.size() - std::min<size_t>(seen.size(), 600)) + "\npeak " +
           std::to_string(visit.peakKb()) + " kB";
}

// Waits for the door's first screen, answering its requests.
void ToTheTitle(Visit& visit) {
    const auto until = Steady::now() + 10s;
    while (visit.Seen().find("to Continue") == std::string::npos && Steady::now() < until) {
        visit.Pump(10ms);
    }
}

class FloodStress : public ::testing::TestWithParam<bool> {};  // on the socket, or the terminal

TEST_P(FloodStress, AMegabyteOfNoiseIsReadInBoundedMemoryAndAHangupStillEndsTheVisit) {
    const uint64_t seed = test::StressSeed();
    std::cout << "flood: QUANDRIX_STRESS_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);
    StressNode node;
    node.AgeDropFile();
    Visit visit(node, GetParam());
    ToTheTitle(visit);
    const int megabytes = test::StressCount(1, 8);
    for (int i = 0; i < megabytes; ++i) {
        ASSERT_TRUE(visit.SendAll(Flood(random, 1 << 20, GetParam()), 60s))
            << "the door stopped reading the flood (megabyte " << i << "):\n"
            << Story(visit);
    }
    // The door works through what it took in at the pace of the line (each key echoed,
    // each attempt's meters drawn); the caller hangs up meanwhile, and the door ends as
    // at any hangup.
    visit.Pump(500ms);
    ASSERT_FALSE(visit.Ended()) << Story(visit);
    const auto hungUp = Steady::now();
    kill(visit.door().Pid(), SIGHUP);
    const std::optional<int> status = visit.door().WaitForExit(3s);
    ASSERT_TRUE(status.has_value()) << "the door did not end at the hangup:\n" << Story(visit);
    EXPECT_LT(Steady::now() - hungUp, 1s);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(node.DropFileWrittenBack());
    EXPECT_EQ(node.UnreadableFiles(), "");
    std::cout << "flood: peak resident " << visit.peakKb() << " kB\n";
    EXPECT_GT(visit.peakKb(), 0);
    EXPECT_LT(visit.peakKb(), kMemoryBoundKb);
}

TEST_P(FloodStress, TheTimeLimitEndsAVisitUnderAFlood) {
    // One minute left is used up at the first prompt; with two (the long form), the limit
    // falls at the next turn of the minute, while the flood goes on.
    const int minutesLeft = test::FullStress() ? 2 : 1;
    const uint64_t seed = test::StressSeed();
    std::cout << "time limit under a flood: QUANDRIX_STRESS_SEED=" << seed << "\n";
    std::mt19937_64 random(seed);
    StressNode node(minutesLeft);
    NineDigitVault(node);
    node.AgeDropFile();
    Visit visit(node, GetParam());
    // The flood starts once the door has its answers to the ANSI request and the UTF-8
    // probe (a flood before them is a terminal without ANSI, a visit of its own).
    const auto asked = Steady::now() + 10s;
    while (visit.AnsiRequests() < 2 && !visit.Ended() && Steady::now() < asked) visit.Pump(5ms);
    const auto until = Steady::now() + (minutesLeft == 1 ? 15s : 75s);
    std::string flood;
    size_t sent = 0;
    while (!visit.Ended() && Steady::now() < until) {
        if (sent == flood.size()) {
            flood = Flood(random, 1 << 16, GetParam());
            sent = 0;
        }
        sent += visit.Send(std::string_view(flood).substr(sent, 4096));
        visit.Pump(1ms);
    }
    const std::optional<int> status = visit.door().WaitForExit(1s);
    ASSERT_TRUE(status.has_value()) << "the time limit did not end the visit:\n" << Story(visit);
    EXPECT_EQ(*status, 0);
    // What the caller was told. The door may end before the test has read its last
    // screen (it writes it at once, then exits): what is still in the line is read first.
    for (int i = 0;
         i < 20 && visit.Seen().find("Sorry, but your time has expired!") == std::string::npos;
         ++i) {
        visit.Pump(10ms);
    }
    EXPECT_NE(visit.Seen().find("Sorry, but your time has expired!"), std::string::npos)
        << Story(visit);
    EXPECT_TRUE(node.DropFileWrittenBack());
    std::cout << "time limit under a flood: peak resident " << visit.peakKb() << " kB\n";
    EXPECT_LT(visit.peakKb(), kMemoryBoundKb);
}

TEST_P(FloodStress, ACallerWhoNeverReadsIsLetGo) {
    StressNode node;
    node.AgeDropFile();
    // On the socket, small buffers, so that the door's output blocks within its first
    // screen.
    std::optional<Visit> visit;
    visit.emplace(node, GetParam(), true);
    // The caller answers the ANSI request blind, then types on and never reads a byte.
    std::this_thread::sleep_for(200ms);
    visit->Send("\x1b[1;1R\x1b[1;3R");
    const auto blockedFor = test::FullStress() ? 90s : 2s;
    const auto until = Steady::now() + blockedFor;
    while (!visit->Ended() && Steady::now() < until) {
        visit->Send("\r");
        visit->Pump(50ms, false);
    }
    std::cout << "never reads: peak resident " << visit->peakKb() << " kB\n";
    EXPECT_LT(visit->peakKb(), kMemoryBoundKb);
    if (!test::FullStress()) {
        ASSERT_FALSE(visit->Ended()) << "the door ended before its line stalled for long";
        const auto hungUp = Steady::now();
        kill(visit->door().Pid(), SIGHUP);
        ASSERT_TRUE(visit->door().WaitForExit(3s).has_value());
        EXPECT_LT(Steady::now() - hungUp, 1s)
            << "a door blocked on its output did not see the hangup";
    } else {
        // The line's stall limit lets the caller go.
        ASSERT_TRUE(visit->door().WaitForExit(1s).has_value())
            << "still blocked after " << blockedFor.count() << " s";
    }
    EXPECT_TRUE(node.DropFileWrittenBack());
    EXPECT_EQ(node.UnreadableFiles(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, FloodStress, ::testing::Values(false, true), [](const auto& info) {
    return std::string(info.param ? "Socket" : "Terminal");
});

}  // namespace
}  // namespace quandrix
