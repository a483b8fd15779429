// The direct service's settings: one file the sysop names on the command line, lines of
// `name = value`, `#` starting a comment. Every door reads the same settings, since one
// process serves them all. A setting left out keeps its default (below).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quandrix::service {

// Where a listener listens: an address and a port, or none ("off").
struct Listen {
    std::string address;
    int port = 0;  // 0: off
    bool On() const { return port != 0; }
    bool operator==(const Listen&) const = default;
};

struct Settings {
    Listen telnet{"0.0.0.0", 2323};
    Listen web{"0.0.0.0", 8080};
    // The Unix socket sshd's forced command hands its callers over (empty: none), and the
    // one account whose processes may use it.
    std::string sshSocket;
    std::string sshAccount = "quandrix";
    // Started as root: the service's own account and the doors' account (each required).
    std::string user;
    std::string doorUser;
    std::string door;          // the door program (empty: quandrix beside quandrix-node)
    std::string webDirectory;  // the page's files (empty: share/quandrix-web beside bin/)
    int nodes = 8;
    int minutes = 60;
    int signInSeconds = 60;
    int connectionsPerAddress = 3;  // not yet identified, per address
    int connections = 64;           // not yet identified, in all
    int newNamesPerHour = 3;        // per address
    int passwordChecks = 2;         // Argon2id checks at once (64 MiB each)
    int pingSeconds = 30;           // web callers who send nothing are pinged this often
    // The page's public addresses (scheme, host and port, as a browser sends Origin);
    // empty: the web listener's own address, http://ADDRESS:PORT.
    std::vector<std::string> origins;
    // A reverse proxy in front of the web door: its addresses, and the header in which it
    // names the caller's address (trusted from those addresses only).
    std::vector<std::string> proxies;
    std::string proxyHeader;
};

// Reads the settings text. Returns nullopt with *error in words (the line and what is
// wrong with it) for an unknown name or a bad value.
std::optional<Settings> ParseSettings(const std::string& text, std::string* error);

// "0.0.0.0:2323", "[::]:2323" or "off".
std::optional<Listen> ParseListen(const std::string& text);

}  // namespace quandrix::service
