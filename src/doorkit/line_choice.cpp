#include "doorkit/line_choice.h"

#include <string>

namespace quandrix {
namespace {

// Where the caller is, from the words and the drop file; the console is decided apart.
LineChoice CallersLine(const CommandLine& words, const DoorState& dropFile,
                       DescriptorKind handleKind) {
    LineChoice choice;
    if (words.line != CallerLineKind::DropFilePort) {
        choice.line = words.line;
        return choice;
    }
    if (dropFile.dropFileKind == DropFileKind::Door32Sys) {
        // Whatever its comm type says (hosts write 0, "local", for remote callers): an
        // open socket is the caller's connection, a serial device the caller's port, and
        // anything else leaves the caller on standard input and output.
        if (handleKind == DescriptorKind::StreamSocket) {
            choice.line = CallerLineKind::Socket;
            choice.socketHandle = dropFile.commHandle;
        } else if (handleKind == DescriptorKind::SerialDevice && dropFile.commType == 1) {
            choice.serialDevice = "/proc/self/fd/" + std::to_string(dropFile.commHandle);
        } else {
            choice.line = CallerLineKind::Stdio;
        }
        return choice;
    }
    // The drop file's own port; when the file says the caller is local, a visit on the
    // console if the sysop named it theirs, else a caller on the door's terminal, which
    // is its standard input and output.
    if (dropFile.localMode) {
        if (words.console) {
            choice.localVisit = true;
        } else {
            choice.line = CallerLineKind::Stdio;
        }
    }
    return choice;
}

}  // namespace

LineChoice ChooseLine(const CommandLine& words, const DoorState& dropFile,
                      DescriptorKind handleKind) {
    if (words.local) {
        LineChoice choice;
        choice.localVisit = true;
        choice.sysopKeys = true;
        return choice;
    }
    LineChoice choice = CallersLine(words, dropFile, handleKind);
    // With STDIO among the words the door's terminal is the caller's, even when SOCKET=
    // or CONNECT= then gives the line.
    const bool callerOnTerminal = choice.line == CallerLineKind::Stdio || words.stdioWord;
    if (words.console && callerOnTerminal) {
        choice.refusal =
            "the command line says CONSOLE, but the caller is on the door's standard input "
            "and output (" +
            std::string(words.stdioWord ? "STDIO" : "the drop file names no other line") +
            "), which cannot be the sysop's console too: leave CONSOLE out";
        return choice;
    }
    choice.sysopKeys = words.console;
    return choice;
}

}  // namespace quandrix
