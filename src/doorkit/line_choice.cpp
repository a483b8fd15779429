#include "doorkit/line_choice.h"

#include <string>

namespace quandrix {

LineChoice ChooseLine(const CommandLine& words, const DoorState& dropFile,
                      DescriptorKind handleKind) {
    LineChoice choice;
    if (words.local) {
        choice.localVisit = true;
        choice.sysopKeys = true;
        return choice;
    }
    if (words.line != CallerLineKind::DropFilePort) {
        // A line word: with STDIO among the words the door's terminal is the caller's,
        // even when SOCKET= or CONNECT= then gives the line.
        choice.line = words.line;
        choice.sysopKeys = words.line != CallerLineKind::Stdio && !words.stdioWord;
        return choice;
    }
    if (dropFile.dropFileKind == DropFileKind::Door32Sys) {
        // Whatever its comm type says (hosts write 0, "local", for remote callers): an
        // open socket is the caller's connection, a serial device the caller's port, and
        // anything else leaves the caller on standard input and output.
        if (handleKind == DescriptorKind::StreamSocket) {
            choice.line = CallerLineKind::Socket;
            choice.socketHandle = dropFile.commHandle;
            choice.sysopKeys = true;
        } else if (handleKind == DescriptorKind::SerialDevice && dropFile.commType == 1) {
            choice.serialDevice = "/proc/self/fd/" + std::to_string(dropFile.commHandle);
            choice.sysopKeys = true;
        } else {
            choice.line = CallerLineKind::Stdio;
        }
        return choice;
    }
    // The drop file's own port: a serial line, whose caller cannot be on the door's
    // terminal; or, when the file says local, a visit on that terminal without the keys.
    choice.localVisit = dropFile.localMode;
    choice.sysopKeys = !choice.localVisit;
    return choice;
}

}  // namespace quandrix
