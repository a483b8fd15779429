// The command line's words, read once at the entry.
#include "doorkit/command_line.h"

#include <gtest/gtest.h>

#include <string>

namespace quandrix {
namespace {

// The parsed line in one string: the text in brackets, then each field that is not its
// default.
std::string Summary(const CommandLine& c) {
    std::string out = "[" + c.text + "]";
    if (c.setup) out += " setup";
    if (!c.configurationPath.empty()) out += " path=" + c.configurationPath;
    if (c.local) out += " local";
    if (c.stdioWord) out += " stdio-word";
    if (c.line == CallerLineKind::Stdio) out += " line=stdio";
    if (c.line == CallerLineKind::Socket) out += " line=socket";
    if (c.line == CallerLineKind::Connect) out += " line=connect";
    if (c.connectPort != 0) out += " port=" + std::to_string(c.connectPort);
    if (!c.badConnectWord.empty()) out += " bad=" + c.badConnectWord;
    if (c.socket >= 0) out += " socket=" + std::to_string(c.socket);
    if (!c.badSocketWord.empty()) out += " bad=" + c.badSocketWord;
    if (c.characterSet == CharacterSetWord::Cp437) out += " cp437";
    if (c.characterSet == CharacterSetWord::Utf8) out += " utf8";
    if (c.dropFile) out += " drop=" + *c.dropFile;
    if (c.irq && c.irq->fromEnvironment) out += " irq=env";
    if (c.irq && !c.irq->fromEnvironment) out += " irq=" + std::to_string(c.irq->number);
    return out;
}

TEST(ParseCommandLine, ReadsEveryWord) {
    const struct {
        const char* text;
        const char* parsed;
    } cases[] = {
        {"", "[]"},
        {"   ", "[]"},
        {"  /srv/BBS/Door.cfg", "[/srv/BBS/Door.cfg] path=/srv/BBS/Door.cfg"},
        // SETUP alone in any case, blanks before it; anything after it, even a blank, is
        // a game's command line.
        {"setup", "[setup] setup path=setup"},
        {"  SeTuP", "[SeTuP] setup path=SeTuP"},
        {"SETUP ", "[SETUP ] path=SETUP"},
        {"SETUP X", "[SETUP X] path=SETUP"},
        // "/" words after the first: one digit, or %IRQ% in any case; the last counts.
        {"door.cfg /5", "[door.cfg /5] path=door.cfg irq=5"},
        {"door.cfg /%irq%", "[door.cfg /%irq%] path=door.cfg irq=env"},
        {"door.cfg /57 /3", "[door.cfg /57 /3] path=door.cfg irq=3"},
        {"door.cfg /%IRQ% /", "[door.cfg /%IRQ% /] path=door.cfg irq=env"},
        {"door.cfg /x", "[door.cfg /x] path=door.cfg irq=0"},
        {"door.cfg/5", "[door.cfg/5] path=door.cfg/5"},
        {"/5 door.cfg", "[/5 door.cfg] path=/5"},
        // LOCAL, STDIO, CP437 and UTF8 as whole words, parted by blanks or tabs; the
        // first word and the "/" words are parted by blanks only.
        {"door.cfg local", "[door.cfg local] path=door.cfg local"},
        {"/usr/local/door.cfg", "[/usr/local/door.cfg] path=/usr/local/door.cfg"},
        {"door.cfg\tLOCAL", "[door.cfg\tLOCAL] path=door.cfg\tLOCAL local"},
        {"LOCAL", "[LOCAL] path=LOCAL local"},
        {"stdio", "[stdio] stdio-word line=stdio"},
        {"door.cfg Stdio Local",
         "[door.cfg Stdio Local] path=door.cfg local stdio-word line=stdio"},
        {"door.cfg utf8", "[door.cfg utf8] path=door.cfg utf8"},
        {"door.cfg UTF8 cp437", "[door.cfg UTF8 cp437] path=door.cfg cp437"},
        {"door.cfg UTF-8", "[door.cfg UTF-8] path=door.cfg"},
        // SOCKET=n over STDIO; the first SOCKET= word counts, and one without a
        // descriptor number is kept for start-up to refuse.
        {"door.cfg STDIO socket=7",
         "[door.cfg STDIO socket=7] path=door.cfg stdio-word line=socket socket=7"},
        {"door.cfg\tSOCKET=0", "[door.cfg\tSOCKET=0] path=door.cfg\tSOCKET=0 line=socket socket=0"},
        {"door.cfg socket=3a socket=4",
         "[door.cfg socket=3a socket=4] path=door.cfg line=socket bad=SOCKET=3A"},
        {"door.cfg SOCKET=-1", "[door.cfg SOCKET=-1] path=door.cfg line=socket bad=SOCKET=-1"},
        {"door.cfg SOCKET=", "[door.cfg SOCKET=] path=door.cfg line=socket bad=SOCKET="},
        // CONNECT=port over SOCKET= and STDIO; the first counts; a port from 1 to 65535.
        {"door.cfg connect=2323", "[door.cfg connect=2323] path=door.cfg line=connect port=2323"},
        {"door.cfg STDIO\tCONNECT=1 SOCKET=5",
         "[door.cfg STDIO\tCONNECT=1 SOCKET=5] path=door.cfg stdio-word line=connect port=1 "
         "socket=5"},
        {"door.cfg CONNECT=65535 CONNECT=x",
         "[door.cfg CONNECT=65535 CONNECT=x] path=door.cfg line=connect port=65535"},
        {"door.cfg CONNECT=65536",
         "[door.cfg CONNECT=65536] path=door.cfg line=connect bad=CONNECT=65536"},
        {"door.cfg CONNECT=0", "[door.cfg CONNECT=0] path=door.cfg line=connect bad=CONNECT=0"},
        {"door.cfg CONNECT=", "[door.cfg CONNECT=] path=door.cfg line=connect bad=CONNECT="},
        {"door.cfg connect=127.0.0.1:2323",
         "[door.cfg connect=127.0.0.1:2323] path=door.cfg line=connect bad=CONNECT=127.0.0.1:2323"},
        {"door.cfg CONNECTED", "[door.cfg CONNECTED] path=door.cfg"},
        // DROPFILE= after the first word, as written; the first counts. As the first
        // word, like STDIO, it names no configuration.
        {"door.cfg dropfile=/Node1/Door.Sys DROPFILE=/x",
         "[door.cfg dropfile=/Node1/Door.Sys DROPFILE=/x] path=door.cfg drop=/Node1/Door.Sys"},
        {"door.cfg DROPFILE=", "[door.cfg DROPFILE=] path=door.cfg drop="},
        {"DROPFILE=/n1/DOOR.SYS STDIO", "[DROPFILE=/n1/DOOR.SYS STDIO] stdio-word line=stdio"},
        {"STDIO door.cfg", "[STDIO door.cfg] stdio-word line=stdio"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Summary(ParseCommandLine(c.text)), c.parsed) << '"' << c.text << '"';
    }
}

TEST(JoinArguments, JoinsTheArgumentsAfterTheProgramsNameByBlanks) {
    char program[] = "quandrix", first[] = "/srv/door.cfg", second[] = "", third[] = "STDIO";
    char* argv[] = {program, first, second, third, nullptr};
    EXPECT_EQ(JoinArguments(1, argv), "");
    EXPECT_EQ(JoinArguments(4, argv), "/srv/door.cfg  STDIO");
}

}  // namespace
}  // namespace quandrix
