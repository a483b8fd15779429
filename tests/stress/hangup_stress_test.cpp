// The caller goes at a random moment of a visit of build/quandrix: the door gets SIGHUP,
// its terminal is closed, or the caller's socket is closed. Each time the door ends within
// a second, writes the drop file back, leaves no process behind and leaves the game's
// files readable. The moments come from a seed that is printed; QUANDRIX_STRESS_SEED
// repeats a run.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "stress_level.h"
#include "stress_node.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using test::PtyTerminal;
using test::SocketCaller;
using test::StressNode;

enum class Hangup { Signal, TerminalClosed, SocketClosed };

const char* HangupName(Hangup how) {
    switch (how) {
        case Hangup::Signal: return "SIGHUP";
        case Hangup::TerminalClosed: return "terminal closed";
        case Hangup::SocketClosed: return "socket closed";
    }
    return "";
}

// What a caller types: through the title and the statistics, then attempt after
// attempt (the vault's limits let it go on for ever).
const std::vector<std::string> kKeys = {"\r", "\r", "t", "5\r", "6\r", "1\r", "2\r"};

// What is wrong once the door was hung up: it ran on, took over a second to end, was
// killed, kept the drop file, left processes behind or files others cannot read. Each
// fault after "; ", nothing when all is well. Reaps the door.
std::string WrongAfterHangup(StressNode& node, std::unique_ptr<PtyTerminal>& door,
                             const std::optional<int>& status, std::chrono::milliseconds took) {
    std::string wrong;
    if (!status) {
        wrong += "; still running 3 s later";
    } else if (took > 1s) {
        wrong += "; took " + std::to_string(took.count()) + " ms to end";
    }
    if (status && *status >= 128) wrong += "; killed by signal " + std::to_string(*status - 128);
    if (!node.DropFileWrittenBack()) wrong += "; the drop file was not written back";
    const pid_t pid = door->Pid();
    door.reset();  // reaps it if it is still there
    if (status) {
        const std::string left = test::ProcessesLeftBy(pid);
        if (!left.empty()) wrong += "; left behind: " + left;
    }
    if (const std::string bad = node.UnreadableFiles(); !bad.empty()) wrong += "; " + bad;
    return wrong;
}

// One visit hung up after a random delay from the door's first byte. Returns what went
// wrong, or nothing.
std::string HangUpOnce(StressNode& node, Hangup how, uint64_t seed, bool& atTheMenu) {
    std::mt19937_64 random(seed);
    const auto delay =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 1500)(random));
    const auto keyEvery =
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(random));
    const std::string run = std::string(HangupName(how)) + " after " +
                            std::to_string(delay.count()) + " ms (seed " + std::to_string(seed) +
                            ")";
    node.AgeDropFile();

    std::optional<SocketCaller> caller;
    std::unique_ptr<PtyTerminal> door;
    if (how == Hangup::SocketClosed) {
        const auto [callerEnd, doorEnd] = StressNode::SocketPair();
        caller.emplace(callerEnd);
        door = node.Start(doorEnd);
    } else {
        door = node.Start();
    }
    const auto type = [&](const std::string& keys) {
        if (caller) {
            caller->Send(keys);
        } else {
            try {
                door->Type(keys);
            } catch (const std::exception&) {
                // The door has gone already; the checks below say whether it should have.
            }
        }
    };
    const auto pump = [&](std::chrono::milliseconds wait) {
        if (caller) {
            caller->Poll(wait);
            door->Pump(1ms);
        } else {
            door->Pump(wait);
        }
    };
    const auto started = [&] {
        return caller ? !caller->Received().empty() : !door->RawOutput().empty();
    };

    const auto giveUp = Steady::now() + 5s;
    while (!started() && Steady::now() < giveUp) pump(10ms);
    if (!started()) return run + ": the door never wrote";
    const auto hangupAt = Steady::now() + delay;
    size_t key = 0;
    auto nextKey = Steady::now() + keyEvery;
    while (Steady::now() < hangupAt) {
        if (Steady::now() >= nextKey) {
            type(kKeys[key < kKeys.size() ? key : 2 + (key - 2) % (kKeys.size() - 2)]);
            ++key;
            nextKey += keyEvery;
        }
        pump(5ms);
    }

    atTheMenu = (caller ? caller->Received() : door->RawOutput()).find("Quandrix was reset on") !=
                std::string::npos;
    const auto hungUp = Steady::now();
    switch (how) {
        case Hangup::Signal: kill(door->Pid(), SIGHUP); break;
        case Hangup::TerminalClosed: door->HangUp(); break;
        case Hangup::SocketClosed: caller->Close(); break;
    }
    const std::optional<int> status = door->WaitForExit(3s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - hungUp);
    const std::string wrong = WrongAfterHangup(node, door, status, took);
    return wrong.empty() ? "" : run + wrong;
}

TEST(HangupStress, TheDoorEndsWithinASecondWritesBackAndLeavesNothingBehind) {
    const int runs = test::StressCount(21, 1000);
    const int workers = std::min(runs, test::FullStress() ? 6 : 4);
    const uint64_t seed = test::StressSeed();
    std::cout << "hangups: " << runs << " runs on " << workers
              << " nodes, QUANDRIX_STRESS_SEED=" << seed << "\n";
    std::atomic<int> next{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    int counts[3] = {0, 0, 0};
    int atTheMenu = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            StressNode node;
            for (int i; (i = next++) < runs;) {
                const Hangup how = static_cast<Hangup>(i % 3);
                std::string wrong;
                bool menu = false;
                try {
                    wrong = HangUpOnce(node, how, seed + static_cast<uint64_t>(i), menu);
                } catch (const std::exception& e) {
                    wrong = std::string(HangupName(how)) + ": " + e.what();
                }
                std::lock_guard<std::mutex> hold(failuresLock);
                ++counts[i % 3];
                atTheMenu += menu ? 1 : 0;
                if (!wrong.empty()) failures.push_back("run " + std::to_string(i) + ": " + wrong);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::cout << "hangups: " << counts[0] << " SIGHUP, " << counts[1] << " terminal closed, "
              << counts[2] << " socket closed; " << atTheMenu
              << " of them at the game's menu or later; " << failures.size() << " failed\n";
    for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << runs << " runs failed";
}

}  // namespace
}  // namespace quandrix
