/*
 * Turns the settings text into a Settings, or into a message naming the first bad line.
 * ParseSettings cuts each line into a name and a value, and ApplySetting checks the value and
 * stores it over the default. The helpers at the top check whole values, so trailing rubbish is an
 * error and not ignored. Nothing is returned from a text that is partly good.
 */
#include "service/settings.h"

#include <charconv>
#include <functional>
#include <map>
#include <sstream>

namespace quandrix::service {
namespace {

// Dropping '\r' as well lets a file with CR LF line ends read like any other.
std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t\r") - start + 1);
}

// The whole text must be the number: "80x", "+80", an empty text and a value too big for an int
// all give nullopt, as does one outside low to high.
std::optional<int> Number(const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

}  // namespace

// Splits at the last colon, since an IPv6 address holds colons itself: "[::]:2323" gives "[::]"
// and 2323, and the brackets then go, leaving "::". An empty address is refused before front()
// looks at it.
std::optional<Listen> ParseListen(const std::string& text) {
    if (text == "off") return Listen{};
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string address = text.substr(0, colon);
    if (address.front() == '[') {
        if (address.back() != ']') return std::nullopt;
        address = address.substr(1, address.size() - 2);
    }
    // Port 0 is out of range because it means "off" in a Listen. Only numeric addresses pass:
    // "localhost" fails at its first letter.
    const auto port = Number(text.substr(colon + 1), 1, 65535);
    if (!port || address.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos) {
        return std::nullopt;
    }
    return Listen{address, *port};
}

namespace {

// Sets the setting `name` of a line to `value`; returns what is wrong with the line when it
// cannot (no such setting, or a value out of its form).
std::optional<std::string> ApplySetting(Settings& settings, const std::string& name,
                                        const std::string& value) {
    struct Range {
        int* value;
        int low, high;
    };
    // Both tables point into the settings of this call, so they are built anew each time. A new
    // number or text setting needs only its row here, with its lowest and highest value; when a
    // line repeats one of these names, the later value replaces the earlier.
    const std::map<std::string, Range> numbers = {
        {"nodes", {&settings.nodes, 1, 999}},
        {"minutes", {&settings.minutes, 1, 1440}},
        {"sign_in_seconds", {&settings.signInSeconds, 1, 3600}},
        {"connections_per_address", {&settings.connectionsPerAddress, 1, 1000}},
        {"connections", {&settings.connections, 1, 100000}},
        {"new_names_per_hour", {&settings.newNamesPerHour, 0, 100000}},
        {"password_checks", {&settings.passwordChecks, 1, 64}},
        {"ping_seconds", {&settings.pingSeconds, 1, 3600}},
    };
    const std::map<std::string, std::string*> texts = {
        {"ssh_socket", &settings.sshSocket},
        {"ssh_account", &settings.sshAccount},
        {"user", &settings.user},
        {"door_user", &settings.doorUser},
        {"door", &settings.door},
        {"web_directory", &settings.webDirectory},
        {"proxy_header", &settings.proxyHeader},
    };
    if (const auto it = numbers.find(name); it != numbers.end()) {
        const auto parsed = Number(value, it->second.low, it->second.high);
        if (!parsed) {
            return name + " must be a whole number from " + std::to_string(it->second.low) +
                   " to " + std::to_string(it->second.high);
        }
        *it->second.value = *parsed;
    } else if (const auto text = texts.find(name); text != texts.end()) {
        // The value arrives trimmed, so a blank found here lies inside it. An empty value passes
        // and clears the setting.
        if (value.find_first_of(" \t") != std::string::npos) return name + " may contain no blank";
        *text->second = value;
    } else if (name == "telnet" || name == "web") {
        const auto listen = ParseListen(value);
        if (!listen) {
            return name + " must be ADDRESS:PORT (for example 0.0.0.0:" +
                   (name == "telnet" ? "2323" : "8080") + ") or off";
        }
        (name == "telnet" ? settings.telnet : settings.web) = *listen;
    } else if (name == "origin") {
        // Origins add up, over the words of a line and over several lines, as the proxies do
        // below. A bad word ends the reading with an error.
        for (const auto& origin : Words(value)) {
            if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) {
                return "an origin is http://HOST[:PORT] or https://HOST[:PORT], not " + origin;
            }
            // A browser sends Origin without a closing slash, so one typed here is cut off;
            // otherwise the two would not compare equal.
            settings.origins.push_back(origin.back() == '/' ? origin.substr(0, origin.size() - 1)
                                                            : origin);
        }
    } else if (name == "proxy") {
        for (const auto& address : Words(value)) settings.proxies.push_back(address);
    } else {
        return "no setting is called " + name;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Settings> ParseSettings(const std::string& text, std::string* error) {
    Settings settings;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Blank and comment lines count too, so that the number in a message is the one an editor
        // shows.
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // A line without '#' is kept whole, as find then gives npos. A '#' starts a comment even
        // inside a value, so no value can hold one.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        // The first '=' divides the line and later ones belong to the value: "minutes = 90 # long"
        // gives "minutes" and "90".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = where + "not of the form name = value";
            return std::nullopt;
        }
        const auto wrong =
            ApplySetting(settings, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
        if (wrong) {
            *error = where + *wrong;
            return std::nullopt;
        }
    }
    // Checked after the last line, so that proxy and proxy_header may come in either order.
    if (!settings.proxies.empty() && settings.proxyHeader.empty()) {
        *error = "proxy names the proxy's addresses, and proxy_header must then name its header";
        return std::nullopt;
    }
    return settings;
}

}  // namespace quandrix::service
