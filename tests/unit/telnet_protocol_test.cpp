// The telnet layer on its bytes: what the caller typed, what goes back to the client.
#include "protocol/telnet_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace quandrix {
namespace {

using namespace std::string_literals;

constexpr char IAC = '\xff', WILL = '\xfb', WONT = '\xfc', DO = '\xfd', DONT = '\xfe', SB = '\xfa',
               SE = '\xf0';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34;

// Cmd(WILL, ECHO_) is ff fb 01. The braced list makes a string of exactly three chars, so the zero
// of BINARY is kept where a C string would end at it.
std::string Cmd(char verb, char option) { return {IAC, verb, option}; }

TEST(TelnetProtocol, OffersEchoAndCharacterModeAndAsksForBinaryBothWays) {
    TelnetProtocol telnet;
    telnet.Start();
    EXPECT_EQ(telnet.TakeToSend(),
              Cmd(WILL, ECHO_) + Cmd(WILL, SGA) + Cmd(WILL, BINARY) + Cmd(DO, BINARY));
    // The client agreeing needs no more answers.
    telnet.Receive(Cmd(DO, ECHO_) + Cmd(DO, SGA) + Cmd(DO, BINARY) + Cmd(WILL, BINARY));
    EXPECT_EQ(telnet.TakeToSend(), "");
    EXPECT_EQ(telnet.TakeTyped(), "");
}

TEST(TelnetProtocol, RefusesEveryOtherOption) {
    TelnetProtocol telnet;
    telnet.Start();
    // Takes the opening offers out of the way, so the next TakeToSend holds the answers alone.
    telnet.TakeToSend();
    // WILL is refused with DONT and DO with WONT. The client's WILL ECHO_ is refused too, although
    // the door itself offers echo: each direction of an option is agreed separately.
    telnet.Receive(Cmd(WILL, TTYPE) + Cmd(WILL, NAWS) + Cmd(DO, LINEMODE) + Cmd(WILL, ECHO_));
    EXPECT_EQ(telnet.TakeToSend(),
              Cmd(DONT, TTYPE) + Cmd(DONT, NAWS) + Cmd(WONT, LINEMODE) + Cmd(DONT, ECHO_));
    EXPECT_EQ(telnet.TakeTyped(), "");
}

TEST(TelnetProtocol, AClientAskingFirstGetsTheDoorsOptions) {
    TelnetProtocol telnet;
    // Start is not called, so these three requests alone bring out the answers.
    telnet.Receive(Cmd(DO, ECHO_) + Cmd(DO, SGA) + Cmd(WILL, BINARY));
    EXPECT_EQ(telnet.TakeToSend(), Cmd(WILL, ECHO_) + Cmd(WILL, SGA) + Cmd(DO, BINARY));
}

TEST(TelnetProtocol, DoublesEveryIacSentAndPassesAllOtherBytes) {
    TelnetProtocol telnet;
    std::string all;
    // Byte 255 comes last, so its doubling shows as one more \xff at the end: 256 bytes in, 257
    // out. CR must pass without a NUL added after it.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    telnet.Send(all);
    std::string expected = all;
    expected += '\xff';
    EXPECT_EQ(telnet.TakeToSend(), expected);
}

TEST(TelnetProtocol, EachEnterIsOneCr) {
    // The fourth row holds CR, CR LF, CR NUL and CR, hence four CRs. The s suffix on the last row
    // keeps the NUL inside the literal.
    const struct {
        std::string in, typed;
    } cases[] = {
        {"ab\r\ncd", "ab\rcd"}, {"ab\r"s + '\0' + "cd", "ab\rcd"},
        {"ab\rcd", "ab\rcd"},   {"\r\r\n\r"s + '\0' + "\r", "\r\r\r\r"},
        {"a\n\0b"s, "a\n\0b"s},  // LF and NUL alone are the caller's own
    };
    for (const auto& c : cases) {
        TelnetProtocol telnet;
        telnet.Receive(c.in);
        EXPECT_EQ(telnet.TakeTyped(), c.typed) << c.in;
    }
    // Split across reads, and with a command between.
    TelnetProtocol telnet;
    telnet.Receive("x\r");
    // This LF completes the CR of the previous read and is dropped. The NUL two reads later
    // belongs to the CR after y, since the command between them is not typed data.
    telnet.Receive("\ny\r");
    telnet.Receive(Cmd(WONT, TTYPE));
    telnet.Receive("\0z"s);
    EXPECT_EQ(telnet.TakeTyped(), "x\ry\rz");
}

TEST(TelnetProtocol, ADoubledIacIsTypedByte255AndCommandsAreNotTyped) {
    TelnetProtocol telnet;
    telnet.Receive("a"s + IAC + IAC + "b" + IAC + '\xf1' /* NOP */ + IAC + '\xf4' /* IP */ +
                   Cmd(WILL, NAWS) + IAC + SB + NAWS + '\0' + '\x50' + '\0' + '\x19' + IAC + SE +
                   "c");
    // The literal is split because \xffbc would be read as a single hex escape.
    EXPECT_EQ(telnet.TakeTyped(),
              "a\xff"
              "bc");
}

TEST(TelnetProtocol, PartialSequencesAcrossReadsAreNotTyped) {
    TelnetProtocol telnet;
    const std::string stream =
        "k"s + IAC + SB + TTYPE + '\0' + "xterm" + IAC + SE + "l" + IAC + IAC + Cmd(DO, SGA) + "m";
    for (char c : stream) telnet.Receive(std::string(1, c));
    EXPECT_EQ(telnet.TakeTyped(), "kl\xffm");
}

TEST(TelnetProtocol, AnOverlongSubnegotiationIsDroppedUntilItEnds) {
    TelnetProtocol telnet;
    telnet.Receive("a"s + IAC + SB + TTYPE);
    const std::string junk(1000, '\x9b');
    for (int i = 0; i < 100; ++i) telnet.Receive(junk);  // 100 KB, more than libtelnet keeps
    telnet.Receive(""s + IAC + SE + "b");
    // EXPECT_TRUE with the size keeps a failure from printing some 100,000 bytes.
    const std::string typed = telnet.TakeTyped();
    EXPECT_TRUE(typed == "ab") << typed.size() << " bytes typed";
}

// The door never agrees to compression, yet libtelnet would start inflating the client's
// stream at its marker, IAC SB COMPRESS2 IAC SE: what follows would be lost or read as typed.
TEST(TelnetProtocol, AClientsCompressionMarkerIsAnIgnoredSubnegotiation) {
    // 86 is the letter V in ASCII, which is why the last two rows expect Vb. There SB and 86 are
    // plain data, because the IAC before them is used up as WILL's option byte or as the second
    // half of a doubled IAC.
    constexpr char COMPRESS2 = 86, NOP = '\xf1';
    struct Case {
        const char* what;
        std::string stream;
        std::string typed;
    };
    const Case cases[] = {
        {"marker between typing", "ab"s + IAC + SB + COMPRESS2 + IAC + SE + "cd", "abcd"},
        {"marker with a body", "a"s + IAC + SB + COMPRESS2 + "\x9b\x9b" + IAC + SE + "b", "ab"},
        {"marker ended by another command", "a"s + IAC + SB + COMPRESS2 + '\x9b' + IAC + NOP + "b",
         "ab"},
        {"the same bytes as an option and data", "a"s + IAC + WILL + IAC + SB + COMPRESS2 + "b",
         "a\xfa"
         "Vb"},
        {"the same bytes after a doubled IAC", "a"s + IAC + IAC + SB + COMPRESS2 + "b",
         "a\xff\xfa"
         "Vb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool byteByByte : {false, true}) {
            TelnetProtocol telnet;
            if (byteByByte) {
                for (const char b : c.stream) telnet.Receive(std::string(1, b));
            } else {
                telnet.Receive(c.stream);
            }
            // Typed after the case's stream to show that the layer still passes data on and is not
            // stuck in a subnegotiation.
            telnet.Receive("later");
            EXPECT_EQ(telnet.TakeTyped(), c.typed + "later") << (byteByByte ? "byte by byte" : "");
        }
    }
}

}  // namespace
}  // namespace quandrix
