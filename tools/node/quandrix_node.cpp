// One caller of the direct service (no BBS), on any of its three doors:
//
//   quandrix-node telnet|ssh|web GAME_DIRECTORY KIT_CONFIGURATION SERVICE_DIRECTORY
//   quandrix-telnet-node GAME_DIRECTORY KIT_CONFIGURATION SERVICE_DIRECTORY
//
// It takes the first free node, learns who the caller is (a name and its password over
// telnet; the key over SSH, from sshd's SSH_USER_AUTH; the page's secret over the web),
// asking a name on the first visit and binding it in the names store, writes the caller's
// DOOR.SYS into the node's directory, emptied first, and replaces itself with the door
// (STDIO) in the game directory, so that the door is the process on the connection and
// hears the hangup itself. Only the telnet door speaks telnet.
//
// Environment: QUANDRIX (the door program), QUANDRIX_NODES (callers at once, default 8),
// QUANDRIX_MINUTES (minutes per visit, default 60), QUANDRIX_IDLE_SECONDS (how long a
// caller may take over one answer before the call ends, default 60).
#include <sodium.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "caller.h"
#include "line_editor.h"
#include "name_store.h"
#include "service_directory.h"

namespace quandrix::node {
namespace {

using namespace std::chrono_literals;
using Echo = LineEditor::Echo;

constexpr const char* kMe = "quandrix-node";
constexpr int kNameTries = 5;
constexpr int kPasswordTries = 3;

enum class Door { kTelnet, kSsh, kWeb };

Caller* caller = nullptr;

// Ends the call; the pause lets the last words reach the caller before the line closes.
[[noreturn]] void HangUp(int status) {
    if (caller != nullptr) caller->Restore();
    std::this_thread::sleep_for(1s);
    std::exit(status);
}

// A failure reaches the sysop in the system log and on standard error; the caller hears
// that the game is closed, and no path.
[[noreturn]] void Fail(const std::string& what) {
    ::openlog(kMe, LOG_PID, LOG_USER);
    ::syslog(LOG_ERR, "%s", what.c_str());
    std::cerr << kMe << ": " << what << std::endl;
    if (caller != nullptr)
        caller->Say("Sorry, the game cannot start now. The sysop has been told.\n");
    HangUp(1);
}

int Number(const char* variable, int fallback, int low, int high) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < low || value > high) {
        Fail(std::string(variable) + " must be a number from " + std::to_string(low) + " to " +
             std::to_string(high));
    }
    return static_cast<int>(value);
}

// A path made absolute: the door starts in the game directory.
std::string Absolute(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) Fail("cannot find the current directory");
    return std::string(here) + "/" + path;
}

// The door program: QUANDRIX, else the quandrix installed beside this program, else the
// one on PATH.
std::string FindDoorProgram(const char* argv0);
std::string DoorProgram(const char* argv0) { return Absolute(FindDoorProgram(argv0)); }

std::string FindDoorProgram(const char* argv0) {
    if (const char* set = std::getenv("QUANDRIX"); set != nullptr && *set != '\0') {
        if (::access(set, X_OK) != 0) Fail(std::string("cannot run the door program ") + set);
        return set;
    }
    const std::string self = argv0;
    if (const size_t slash = self.rfind('/'); slash != std::string::npos) {
        const std::string beside = self.substr(0, slash + 1) + "quandrix";
        if (::access(beside.c_str(), X_OK) == 0) return beside;
    }
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/quandrix";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    Fail("cannot find the door program quandrix (set QUANDRIX)");
}

// The caller's address for DOOR.SYS, as the bridge in front tells it; anything but an
// address (these are only environment variables) gives the door's name instead.
std::string Address(Door door) {
    std::string address;
    for (const char* variable : {"SOCAT_PEERADDR", "REMOTE_ADDR", "SSH_CLIENT"}) {
        if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') {
            address = value;
            break;
        }
    }
    address = address.substr(0, address.find(' '));  // SSH_CLIENT: address, port, port
    const bool plain = !address.empty() && address.size() <= 45 &&
                       address.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos;
    if (plain) return address;
    return door == Door::kTelnet ? "telnet" : door == Door::kSsh ? "ssh" : "web";
}

// The sysop's name: lines 3 and 4 of the kit configuration.
std::string SysopName(const std::string& config) {
    std::ifstream in(config, std::ios::binary);
    std::string line, first, last;
    for (int n = 1; n <= 4 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (n == 3) first = line;
        if (n == 4) last = line;
    }
    std::string name = first + " " + last;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

std::string DoorSys(const Node& node, const std::string& name, const std::string& address,
                    const std::string& game, const std::string& sysop, int minutes) {
    const std::time_t now = std::time(nullptr);
    char today[16], time[16];
    std::strftime(today, sizeof today, "%m/%d/%y", std::localtime(&now));
    std::strftime(time, sizeof time, "%H:%M", std::localtime(&now));
    const std::string n = std::to_string(node.number);
    const std::vector<std::string> lines = {"COM1:",
                                            "38400",
                                            "8",
                                            n,
                                            "38400",
                                            "Y",
                                            "N",
                                            "N",
                                            "N",
                                            name,
                                            address,
                                            "",
                                            "",
                                            "",
                                            "10",
                                            "1",
                                            today,
                                            std::to_string(minutes * 60),
                                            std::to_string(minutes),
                                            "GR",
                                            "24",
                                            "N",
                                            "",
                                            "",
                                            "12/31/99",
                                            "0",
                                            "Z",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            node.path + "/",
                                            game + "/",
                                            sysop,
                                            name,
                                            "00:00",
                                            "Y",
                                            "N",
                                            "Y",
                                            "7",
                                            "0",
                                            today,
                                            time,
                                            "00:00",
                                            "0",
                                            "0",
                                            "0",
                                            "0",
                                            "",
                                            "0",
                                            "0"};
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    return bytes;
}

// One answer, or the end of the call when the caller hangs up or says nothing.
std::string Ask(const std::string& prompt, Echo echo) {
    caller->Say(prompt);
    std::string line;
    switch (caller->Read(echo, &line)) {
        case Caller::Got::kLine: return line;
        case Caller::Got::kHangUp: std::exit(0);
        case Caller::Got::kIdle: caller->Say("\nNo answer came. Goodbye.\n"); HangUp(0);
    }
    return line;
}

// Asks the password of a name up to three times; the third wrong one ends the call.
void ProvePassword(const std::string& hash) {
    for (int try_ = 1; try_ <= kPasswordTries; ++try_) {
        if (PasswordMatches(hash, Ask("Password: ", Echo::kStars))) return;
        caller->Say(try_ < kPasswordTries ? "Wrong password.\n"
                                          : "Three wrong passwords. Goodbye.\n");
    }
    HangUp(0);
}

// A new telnet player's password, typed twice.
std::string ChoosePassword() {
    for (int try_ = 1; try_ <= kPasswordTries; ++try_) {
        const std::string password =
            Ask("A new player. Choose a password (4 characters or more): ", Echo::kStars);
        if (password.size() < 4) {
            caller->Say("That is too short.\n");
            continue;
        }
        if (Ask("The same password again: ", Echo::kStars) == password) {
            const std::string hash = HashPassword(password);
            if (hash.empty()) Fail("cannot hash a password (out of memory?)");
            return hash;
        }
        caller->Say("The two passwords differ.\n");
    }
    caller->Say("Goodbye.\n");
    HangUp(0);
}

// Who the caller is: the name the caller plays under, bound in the store as needed.
// credential is the SSH key or the web secret's hash (kind "ssh" or "web"); empty over
// telnet, where the password is the proof.
std::string Identify(const NameStore& store, const std::string& kind,
                     const std::string& credential) {
    std::string error;
    std::vector<Binding> bindings;
    if (!store.Load(&bindings, &error)) Fail(error);
    if (!credential.empty()) {
        if (auto name = NameOf(bindings, kind, credential)) {
            caller->Say("Welcome back, " + *name + ".\n");
            return *name;
        }
    }
    for (int try_ = 1; try_ <= kNameTries; ++try_) {
        std::string why;
        const auto name = TidyName(Ask("Your name: ", Echo::kTyped), &why);
        if (!name) {
            caller->Say(why + "\n");
            continue;
        }
        if (!store.Load(&bindings, &error)) Fail(error);
        const auto stored = StoredName(bindings, *name);
        const auto hash = PasswordOf(bindings, *name);
        Binding binding{kind, credential, *name};
        if (stored && !hash) {
            // Bound through a key or a web page alone: nothing here can prove it.
            caller->Say("That name is taken. Please choose another.\n");
            continue;
        }
        if (stored) {
            ProvePassword(*hash);
            if (credential.empty()) return *stored;
            binding.name = *stored;
        } else if (credential.empty()) {
            binding = {"password", ChoosePassword(), *name};
        }
        switch (store.Add(binding, !stored, &error)) {
            case NameStore::Added::kAdded: return binding.name;
            case NameStore::Added::kTaken:
                caller->Say("Another caller just took that name. Please choose another.\n");
                continue;
            case NameStore::Added::kFailed: Fail(error);
        }
    }
    caller->Say("Goodbye.\n");
    HangUp(0);
}

// The key the caller logged in with, from the file sshd names in SSH_USER_AUTH
// (ExposeAuthInfo): its last "publickey TYPE KEY" line.
std::string SshKey() {
    const char* file = std::getenv("SSH_USER_AUTH");
    if (file == nullptr || *file == '\0') {
        Fail("SSH_USER_AUTH is not set: the sshd configuration needs ExposeAuthInfo yes");
    }
    std::ifstream in(file);
    std::string line, key;
    while (std::getline(in, line)) {
        if (line.rfind("publickey ", 0) == 0) key = line.substr(10);
    }
    // TYPE KEY, without any comment; no tab or line end can reach the store.
    const size_t blank = key.find(' ');
    if (blank != std::string::npos) key = key.substr(0, key.find(' ', blank + 1));
    if (blank == std::string::npos || key.find_first_of("\t\r\n") != std::string::npos) {
        Fail(std::string("no public key in ") + file +
             ": the sshd configuration must let only keys in (AuthenticationMethods publickey)");
    }
    return key;
}

// The web page's secret, the first line it sends (never shown).
std::string WebSecret() {
    const std::string secret = Ask("", Echo::kNone);
    if (secret.size() < 16 || secret.size() > LineEditor::kMaxBytes ||
        secret.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") !=
            std::string::npos) {
        caller->Say("This page did not identify itself; please reload it.\n");
        HangUp(0);
    }
    return WebSecretKey(secret);
}

int Run(int argc, char** argv) {
    const std::string self = argv[0];
    const std::string base = self.substr(self.rfind('/') + 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    Door door = Door::kTelnet;
    if (base != "quandrix-telnet-node") {
        const std::string word = args.empty() ? "" : args.front();
        if (word == "ssh")
            door = Door::kSsh;
        else if (word == "web")
            door = Door::kWeb;
        else if (word != "telnet")
            args.clear();
        if (!args.empty()) args.erase(args.begin());
    }
    const int idle = Number("QUANDRIX_IDLE_SECONDS", 60, 1, 3600);
    Caller line(door == Door::kTelnet, std::chrono::seconds(idle));
    caller = &line;
    if (args.size() != 3) {
        Fail(
            "usage: quandrix-node telnet|ssh|web GAME_DIRECTORY KIT_CONFIGURATION "
            "SERVICE_DIRECTORY");
    }
    // Absolute: the door runs in the game directory, and DOOR.SYS names the directories.
    const std::string game = Absolute(args[0]);
    const std::string config = Absolute(args[1]);
    const std::string service = Absolute(args[2]);
    if (sodium_init() < 0) Fail("cannot start libsodium");
    struct stat st {};
    if (::stat(game.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        Fail("the game directory " + game + " does not exist");
    }
    if (::stat(config.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail("the kit configuration " + config + " does not exist");
    }
    // The door's command line parts its words at blanks.
    if ((config + service).find(' ') != std::string::npos) {
        Fail("the kit configuration and service directory paths may contain no blank");
    }
    const std::string program = DoorProgram(argv[0]);
    const int nodes = Number("QUANDRIX_NODES", 8, 1, 999);
    const int minutes = Number("QUANDRIX_MINUTES", 60, 1, 1440);

    // Telnet: the door echoes, and characters go one at a time (IAC WILL ECHO, IAC WILL
    // SUPPRESS-GO-AHEAD); the editor drops the client's answers.
    if (door == Door::kTelnet) line.SayRaw("\377\373\001\377\373\003");

    std::string error;
    const int dir = OpenServiceDirectory(service, &error);
    if (dir < 0) Fail(error);
    Node node;
    if (!TakeNode(dir, service, nodes, &node, &error)) Fail(error);
    if (node.number == 0) {
        line.Say("All " + std::to_string(nodes) + " nodes are busy, try again later\n");
        HangUp(0);
    }

    const NameStore store(dir, service);
    std::string name;
    switch (door) {
        case Door::kTelnet: name = Identify(store, "password", ""); break;
        case Door::kSsh: name = Identify(store, "ssh", SshKey()); break;
        case Door::kWeb: name = Identify(store, "web", WebSecret()); break;
    }

    if (!EmptyNode(node, &error)) Fail(error);
    if (!WriteDropFile(node, DoorSys(node, name, Address(door), game, SysopName(config), minutes),
                       &error)) {
        Fail(error);
    }
    if (::chdir(game.c_str()) != 0) Fail("cannot enter the game directory " + game);
    line.Restore();
    const std::string dropFile = "DROPFILE=" + node.path + "/DOOR.SYS";
    ::execl(program.c_str(), program.c_str(), config.c_str(), "STDIO", dropFile.c_str(),
            static_cast<char*>(nullptr));
    Fail("cannot start the door program " + program);
}

}  // namespace
}  // namespace quandrix::node

int main(int argc, char** argv) { return quandrix::node::Run(argc, argv); }
