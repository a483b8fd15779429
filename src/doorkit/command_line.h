// The door's command line, read once at the program's entry: which program runs (the
// game or the setup program), the kit configuration file, a local visit or a caller, how
// the caller's line is reached, the character set and the serial IRQ. The value is pure;
// the entry hands it to the runner, and the runner's body to DoorStartup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrix {

// How the caller's line is reached: the drop file's serial port unless a word says
// otherwise (STDIO: standard input and output; SOCKET=n: an inherited telnet socket;
// CONNECT=port: a raw TCP connection the door makes to the host on the loopback address).
enum class CallerLineKind { DropFilePort, Stdio, Socket, Connect };

// The terminal's character set when the command line names one.
enum class CharacterSetWord { None, Cp437, Utf8 };

// A "/" word after the first: the serial IRQ, its one digit or the environment's IRQ.
struct IrqWord {
    bool fromEnvironment = false;  // the word holds %IRQ%: the variable IRQ gives it
    int16_t number = 0;            // else the numeric value of the character after "/"
};

struct CommandLine {
    // The line with the blanks before it dropped, letter case kept: messages quote it.
    std::string text;
    // Exactly SETUP in any letter case (a blank after it makes it a game's command line).
    bool setup = false;
    // The first word, the kit configuration file's path as written; empty when there is no
    // first word, or when it is STDIO or a DROPFILE= word, which name no configuration.
    std::string configurationPath;
    // LOCAL: the sysop plays at the console, with no configuration, drop file or line.
    bool local = false;
    // CONSOLE: the sysop says that the terminal the door runs on is theirs, so it shows the
    // console and its keys are the sysop's keys. Nothing else but LOCAL makes it so.
    bool console = false;
    // STDIO: the caller is on standard input and output, so the terminal the door runs on
    // is not the sysop's console (even when SOCKET= then gives the line).
    bool stdioWord = false;
    CallerLineKind line = CallerLineKind::DropFilePort;
    int socket = -1;  // the descriptor of SOCKET=n
    // The first SOCKET= word when it names no descriptor (in capitals, as the error says
    // it); start-up refuses such a line.
    std::string badSocketWord;
    int connectPort = 0;  // the port of CONNECT=port (1-65535)
    // The first CONNECT= word when it names no port (in capitals); start-up refuses it.
    std::string badConnectWord;
    CharacterSetWord characterSet = CharacterSetWord::None;
    // DROPFILE=path after the first word: the drop file in place of the configuration's
    // first line, so that one configuration serves every node. As written, letter case
    // and all (blanks part the words, so it holds none).
    std::optional<std::string> dropFile;
    std::optional<IrqWord> irq;  // the last "/" word after the first
};

// The command line's words. Leading blanks are dropped and a-z made capitals for every
// test of a word; the words LOCAL, CONSOLE, STDIO, CP437, UTF8, SOCKET= and CONNECT= are parted by
// blanks or tabs (CONNECT= before SOCKET= before STDIO for the line), the first word, DROPFILE= and
// the "/" words by blanks only. Never fails: a word that cannot be used is kept for start-up to
// refuse in words.
CommandLine ParseCommandLine(std::string_view text);

// The command line as the door reads it: the arguments after the program's name, joined
// by blanks.
std::string JoinArguments(int argc, char** argv);

}  // namespace quandrix
