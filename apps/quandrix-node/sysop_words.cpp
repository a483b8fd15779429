/*
 * Connects an SSH caller with the running service, prints who is playing, and looks after the
 * store of names. SshClient and Who reach the service through a Unix socket opened by Connect, the
 * first carrying bytes both ways and the second only reading. Names opens the store itself and
 * does not use the socket, after giving up root for the store's owner. Each returns the process's
 * exit code and puts the reason for a failure on standard error.
 */
#include "sysop_words.h"

#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>

#include "base/errors.h"
#include "service/line_editor.h"
#include "service/sqlite_names.h"

namespace quandrix::node {
namespace {

constexpr const char* kServiceDir = "/var/lib/quandrix";

// Returns a connected descriptor the caller must close, or -1.
int Connect(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that the zeroed structure leaves a null after it.
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// A write may take only part of the bytes, so the rest is offered again; false means the other end
// is gone or failed.
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The key the caller logged in with, from the file sshd names in SSH_USER_AUTH
// (ExposeAuthInfo): its last "publickey TYPE KEY" line, without a comment.
std::string SshKey(std::string* why) {
    const char* file = std::getenv("SSH_USER_AUTH");
    if (file == nullptr || *file == '\0') {
        *why = "SSH_USER_AUTH is not set: the sshd configuration needs ExposeAuthInfo yes";
        return "";
    }
    std::ifstream in(file);
    std::string line, key;
    while (std::getline(in, line)) {
        // Tests only the start of the line; 10 is the length of "publickey ". Each match replaces
        // the one before, which is how the last line wins.
        if (line.rfind("publickey ", 0) == 0) key = line.substr(10);
    }
    const size_t blank = key.find(' ');
    // Cuts at the second blank: in "ssh-ed25519 AAAA me@home" the blanks are at 11 and 16, leaving
    // "ssh-ed25519 AAAA". With no second blank, find gives npos and the whole text stays.
    if (blank != std::string::npos) key = key.substr(0, key.find(' ', blank + 1));
    // The key travels in a header made of lines, so a line break inside it would start another
    // field. No blank also covers an unreadable file and one without a publickey line.
    if (blank == std::string::npos || key.find_first_of("\t\r\n") != std::string::npos) {
        *why = std::string("no public key in ") + file +
               ": the sshd configuration must let only keys in (AuthenticationMethods publickey)";
        return "";
    }
    return key;
}

}  // namespace

int SshClient(const std::vector<std::string>& args) {
    const auto say = [](const char* text) { WriteAll(STDOUT_FILENO, text, std::strlen(text)); };
    // Tells two readers different things: the log gets the reason, the caller a plain apology. It
    // returns 1 so that a failing step can simply return it.
    auto fail = [&](const std::string& why) {
        std::cerr << "quandrix-node: " << why << std::endl;  // sshd's log
        say("Sorry, the game cannot start now. The sysop has been told.\r\n");
        return 1;
    };
    if (args.size() != 1) return fail("usage: quandrix-node ssh SOCKET");
    std::string why;
    const std::string key = SshKey(&why);
    if (key.empty()) return fail(why);
    const char* client = std::getenv("SSH_CLIENT");
    std::string address = client != nullptr ? client : "";
    // SSH_CLIENT holds the address and then ports, divided by blanks. An unset variable gives an
    // empty address, which is sent as such.
    address = address.substr(0, address.find(' '));
    const int service = Connect(args[0]);
    if (service < 0)
        return fail("cannot reach the service at " + args[0] + ": " + ErrnoText(errno));
    // The empty line ends the header; from there on the socket carries the caller's own bytes.
    const std::string header = "key " + key + "\naddress " + address + "\n\n";
    if (!WriteAll(service, header.data(), header.size())) return fail("the service hung up");

    // The caller's terminal raw: the service echoes, and every key goes at once.
    termios saved{};
    // Fails when standard input is no terminal; then no mode is changed and none is put back at
    // the end.
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    bool callerOpen = true;
    for (;;) {
        // poll skips a negative descriptor. Without this, a caller who hung up would make poll
        // return at once for ever.
        pollfd fds[2] = {{callerOpen ? STDIN_FILENO : -1, POLLIN, 0}, {service, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char bytes[4096];
        // A hang-up is read as well, since bytes may still be queued before the end; read then
        // returns 0 and the loop stops.
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(service, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || !WriteAll(STDOUT_FILENO, bytes, static_cast<size_t>(n))) break;
        }
        if (callerOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // The caller hung up: the service hears it, and ends the door.
                ::shutdown(service, SHUT_WR);
                // Only the sending half was shut, so the loop goes on passing the service's output
                // until the service closes its side.
                callerOpen = false;
                continue;
            }
            if (!WriteAll(service, bytes, static_cast<size_t>(n))) break;
        }
    }
    // Every way out of the loop comes here, so the terminal is not left raw. The failures above
    // return before it was made raw.
    if (tty) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}

// Sends no request: connecting to the control socket is the question, and the service answers and
// closes.
int Who(const std::vector<std::string>& args) {
    const std::string dir = args.empty() ? kServiceDir : args[0];
    const int service = Connect(dir + "/control.socket");
    if (service < 0) {
        std::cerr << "quandrix-node: cannot reach the service in " << dir << ": "
                  << ErrnoText(errno) << " (is it running, and are you its user or root?)"
                  << std::endl;
        return 1;
    }
    char bytes[4096];
    bool any = false;
    for (ssize_t n; (n = ::read(service, bytes, sizeof bytes)) > 0;) {
        WriteAll(STDOUT_FILENO, bytes, static_cast<size_t>(n));
        any = true;
    }
    ::close(service);
    // A connection closed without a byte counts as a refusal, not as an empty list.
    if (!any) {
        std::cerr << "quandrix-node: the service in " << dir
                  << " did not answer (only its user and root may ask)" << std::endl;
        return 1;
    }
    return 0;
}

namespace {

// A name's line of `names list`.
void ShowName(const service::NameRecord& r) {
    // The dash stays when the record has no creation time (0 or less).
    char made[32] = "-";
    if (r.created > 0) {
        const std::time_t t = static_cast<std::time_t>(r.created);
        std::tm local{};
        ::localtime_r(&t, &local);
        std::strftime(made, sizeof made, "%Y-%m-%d %H:%M", &local);
    }
    int keys = 0, pages = 0;
    // The choice yields the counter itself, which is then raised. Every kind but "ssh" counts as a
    // web page: one ssh key and two others give keys 1, web 2.
    for (const auto& k : r.keys) (k.kind == "ssh" ? keys : pages)++;
    std::cout << r.name << "\tpassword " << (r.password ? "yes" : "no") << "\tkeys " << keys
              << "\tweb " << pages << "\tmade " << made << "\tfrom "
              << (r.address.empty() ? "-" : r.address) << "\n";
}

// The new password of `name`: one line on standard input, not echoed on a terminal.
std::string ReadNewPassword(const std::string& name) {
    termios saved{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        // Only the echo goes off; the terminal still edits the line, so backspace works. The Enter
        // is not shown either, hence the line end printed afterwards.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << "New password for " << name << ": " << std::flush;
    }
    std::string password;
    // End of input leaves the password empty, which Names refuses as too short.
    std::getline(std::cin, password);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << std::endl;
    }
    // Input piped from a file with CRLF line ends would otherwise put the carriage return into the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

}  // namespace

// Returns 2 for wrong words, 1 for a refusal or a store error and 0 when done.
int Names(const std::vector<std::string>& all) {
    std::string dir = kServiceDir;
    std::vector<std::string> args;
    for (const auto& arg : all) {
        // The option may stand anywhere, and the last one wins: "--dir=/x show Ann" leaves "show"
        // and "Ann" as the words.
        if (arg.rfind("--dir=", 0) == 0) {
            dir = arg.substr(6);
        } else {
            args.push_back(arg);
        }
    }
    const std::string word = args.empty() ? "" : args[0];
    // Counts the word itself, so rename needs 3. An unknown word gets 2 here and is caught by the
    // list below.
    const size_t wanted = word == "list" ? 1 : word == "rename" ? 3 : 2;
    if (word.empty() || args.size() != wanted ||
        (word != "list" && word != "show" && word != "rename" && word != "remove" &&
         word != "unbind" && word != "password")) {
        std::cerr << "usage: quandrix-node names list|show NAME|rename NAME NEW_NAME|remove "
                     "NAME|unbind NAME|password NAME [--dir=SERVICE_DIRECTORY]"
                  << std::endl;
        return 2;
    }
    auto nope = [&](const std::string& what) {
        std::cerr << "quandrix-node: " << what << std::endl;
        return 1;
    };
    // Root works on the store as its owner, so that no file of it becomes root's.
    struct stat st {};
    if (::geteuid() == 0 && ::stat(dir.c_str(), &st) == 0 && st.st_uid != 0) {
        // The group goes first, because after setuid the process may no longer change it. Both
        // must happen before the store is opened, or files made by the opening would be root's.
        if (::setgid(st.st_gid) != 0 || ::setuid(st.st_uid) != 0) {
            return nope("cannot become the owner of " + dir + ": " + ErrnoText(errno));
        }
    }
    try {
        service::SqliteNames names(dir);
        if (word == "list") {
            for (const auto& r : names.List()) ShowName(r);
            return 0;
        }
        const std::string& name = args[1];
        // Looked up before any change, so an unknown name stops here and the messages can show the
        // name as the record has it.
        const auto record = names.Find(name);
        if (!record) return nope("no name " + name + " in " + names.Path());
        if (word == "show") {
            ShowName(*record);
            for (const auto& k : record->keys) {
                // Only an ssh key is printed, being public; any other kind is a secret that lets a
                // browser in.
                std::cout << "  " << k.kind << " "
                          << (k.kind == "ssh" ? k.value : "(a browser's secret)") << "\n";
            }
            return 0;
        }
        if (word == "rename") {
            std::string why;
            // The new name is tidied before the store sees it, and the message shows the tidied
            // form, which may differ from what was typed.
            const auto to = service::TidyName(args[2], &why);
            if (!to) return nope(why);
            if (!names.Rename(name, *to)) return nope("the name " + *to + " is taken");
            std::cout << record->name << " is now " << *to << "\n";
            return 0;
        }
        if (word == "remove") {
            names.Remove(name);
            std::cout << record->name << " is removed\n";
            return 0;
        }
        if (word == "unbind") {
            names.Unbind(name);
            std::cout << record->name << " has no key or web page any more"
                      << (record->password ? "" : " (and no password: set one, or remove it)")
                      << "\n";
            return 0;
        }
        const std::string password = ReadNewPassword(record->name);
        if (password.size() < 8) return nope("a password has 8 characters or more");
        // libsodium must be started before its functions are used. It returns 1 when it was
        // started already, so only a negative result is a failure.
        if (sodium_init() < 0) return nope("cannot start libsodium");
        const std::string hash = service::HashPassword(password);
        // Tested before SetPassword, so a failed hash leaves the old password in force.
        if (hash.empty()) return nope("cannot hash the password (out of memory?)");
        names.SetPassword(name, hash);
        std::cout << record->name << " has a new password\n";
        return 0;
    } catch (const service::StoreError& e) {
        return nope(e.what());
    }
}

}  // namespace quandrix::node
