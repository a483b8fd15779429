/*
 * Feeds the settings parser whole texts and looks at what comes back: a filled settings object, or
 * nothing and an error in words. Names missing from the text keep their defaults, and one bad line
 * refuses the whole text.
 */
#include "service/settings.h"

#include <gtest/gtest.h>

namespace quandrix::service {
namespace {

TEST(Settings, ReadsEveryNameAndKeepsTheDefaultsOfTheRest) {
    std::string error;
    // Comments and empty lines alone are a valid text, so every value read here is a default.
    const auto defaults = ParseSettings("# nothing but a comment\n\n", &error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->telnet, (Listen{"0.0.0.0", 2323}));
    EXPECT_EQ(defaults->nodes, 8);
    EXPECT_EQ(defaults->signInSeconds, 60);
    EXPECT_EQ(defaults->connectionsPerAddress, 3);

    // Also covers a comment after a value, an IPv6 address in brackets, which are stripped, and
    // lists separated by blanks.
    const auto s = ParseSettings(
        "telnet = 127.0.0.1:2323\n"
        "web = [::]:8080   # every address\n"
        "ssh_socket = /run/quandrix/ssh.socket\n"
        "ssh_account = quandrix\n"
        "user = quandrix-node\n"
        "door_user = quandrix-door\n"
        "nodes = 50\n"
        "sign_in_seconds = 2\n"
        "connections_per_address = 4\n"
        "connections = 100\n"
        "new_names_per_hour = 0\n"
        "password_checks = 1\n"
        "origin = https://bbs.example.org http://bbs.example.org:8080/\n"
        "proxy = 127.0.0.1 ::1\n"
        "proxy_header = X-Real-IP\n",
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->web, (Listen{"::", 8080}));
    EXPECT_EQ(s->sshSocket, "/run/quandrix/ssh.socket");
    EXPECT_EQ(s->doorUser, "quandrix-door");
    EXPECT_EQ(s->nodes, 50);
    EXPECT_EQ(s->signInSeconds, 2);
    // Zero is a valid value here, while nodes = 0 is refused below.
    EXPECT_EQ(s->newNamesPerHour, 0);
    // The slash that ends the second origin in the text is dropped.
    EXPECT_EQ(s->origins,
              (std::vector<std::string>{"https://bbs.example.org", "http://bbs.example.org:8080"}));
    EXPECT_EQ(s->proxies, (std::vector<std::string>{"127.0.0.1", "::1"}));
    EXPECT_EQ(ParseSettings("telnet = off\n", &error)->telnet.On(), false);
}

TEST(Settings, SaysWhichLineIsWrongAndHow) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"nodes = 0\n", "line 1: nodes must be a whole number from 1 to 999"},
        {"\nnodes = 8x\n", "line 2: nodes must be a whole number from 1 to 999"},
        {"node = 8\n", "line 1: no setting is called node"},
        {"nodes\n", "line 1: not of the form name = value"},
        {"telnet = 2323\n",
         "line 1: telnet must be ADDRESS:PORT (for example 0.0.0.0:2323) or off"},
        {"web = host:8080\n", "line 1: web must be ADDRESS:PORT"},
        {"origin = bbs.example.org\n", "line 1: an origin is http://HOST[:PORT]"},
        {"door = /usr/bin/quandrix now\n", "line 1: door may contain no blank"},
        {"proxy = 127.0.0.1\n", "proxy_header must then name its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseSettings(c.text, &error).has_value());
        // The expected text may stand anywhere in the error, so a case can give just a part of it.
        EXPECT_EQ(error.rfind(c.error, 0) == 0 || error.find(c.error) != std::string::npos, true)
            << error;
    }
}

}  // namespace
}  // namespace quandrix::service
