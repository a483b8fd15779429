// DoorStartup and DetectAnsi: how the door was started, the kit configuration file, the
// drop file, the caller's line, and whether the caller's terminal speaks ANSI.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "doorkit/door_start.h"
#include "doorkit/terminal_answer.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "dropfiles/door32_sys.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// Replaces the first occurrence of a %NAME% marker in the upper-cased path by the
// variable's value, as it is, and the same characters of the path as the sysop wrote it
// (the two have the same length up to there, so the marker is found in any case).
void ExpandFirst(std::string& upper, std::string& asWritten, std::string_view marker,
                 const Environment& env, std::string_view name) {
    const size_t at = upper.find(marker);
    if (at == std::string::npos) return;
    const std::string value = env.Get(name).value_or("");
    upper.replace(at, marker.size(), value);
    asWritten.replace(at, marker.size(), value);
}

// The system log's line for a drop file the door cannot start with: the path as the
// sysop wrote it (or the file it found, in its own letter case) and what the screen said. Only a
// drop file with no connect speed (no caller on the line) shows nothing.
std::string DropFileProblemWords(const std::string& path, const DropFileProblem& problem) {
    std::string shown;
    for (const std::string& line : problem.lines) {
        const std::string text = TrimBlanks(line);
        if (text.empty()) continue;
        if (!shown.empty()) shown += ' ';
        shown += text;
    }
    std::string words = "cannot start with the drop file " + path;
    words += ": " + (shown.empty() ? "it gives no connect speed, so there is no caller" : shown);
    return words;
}

}  // namespace

void DoorStart::DoorStartup(const CommandLine& commandLine) {
    commandLine_ = commandLine;
    endings_.Begin(commandLine_.local);
    StartVisitClock();
    TakeLineWords();
    if (commandLine_.local) {
        LocalVisitDefaults(record_, clock_.Now());
    } else {
        ReadCallerFiles();
    }
    SettleLineKind();
    if (!record_.localMode) line_.Open(record_);
    screens_.ClearScreen();
}

void DoorStart::TakeLineWords() {
    if (const std::optional<IrqWord> irq = commandLine_.irq) {
        record_.irq = irq->fromEnvironment ? NumberValue16(environment_.Get("IRQ").value_or(""))
                                           : irq->number;
    }
    if (!commandLine_.badSocketWord.empty()) {
        throw Error(ErrorCode::BadFileNumber,
                    "the command line's " + commandLine_.badSocketWord +
                        " names no descriptor: SOCKET= takes the number of the caller's "
                        "telnet socket");
    }
    if (!commandLine_.badConnectWord.empty()) {
        throw Error(ErrorCode::BadFileNumber,
                    "the command line's " + commandLine_.badConnectWord +
                        " names no port: CONNECT= takes the number of the TCP port the BBS "
                        "listens on for the door (1 to 65535)");
    }
    line_.kind = commandLine_.line;
    if (line_.kind == CallerLineKind::Socket) record_.socketHandle = commandLine_.socket;
}

void DoorStart::ReadCallerFiles() {
    if (commandLine_.configurationPath.empty()) StopWithoutConfiguration(commandLine_.text);
    std::vector<std::string> extraLines;
    ReadKitConfiguration(commandLine_.configurationPath, extraLines);
    if (const std::optional<std::string>& dropFile = commandLine_.dropFile) {
        record_.dropFilePath = UpperAscii(*dropFile);
        record_.dropFilePathAsWritten = *dropFile;
    }
    ReadDropFileOrStop(extraLines);
}

void DoorStart::SettleLineKind() {
    const bool door32 = !commandLine_.local && record_.dropFileKind == DropFileKind::Door32Sys;
    const DescriptorKind handleKind = door32 && describeDescriptor_ && record_.commHandle >= 0
                                          ? describeDescriptor_(record_.commHandle)
                                          : DescriptorKind::Unusable;
    const LineChoice choice = ChooseLine(commandLine_, record_, handleKind);
    if (!choice.refusal.empty()) {
        // The terminal may be the caller's: the error is not drawn there.
        console_.ReleaseTerminal();
        throw Error(ErrorCode::IllegalFunctionCall, choice.refusal);
    }
    line_.kind = choice.line;
    if (choice.socketHandle >= 0) record_.socketHandle = choice.socketHandle;
    if (!choice.serialDevice.empty()) record_.serialDevice = choice.serialDevice;
    // A caller on a line is always on it, whatever the drop file says about its port and
    // speed (Linux hosts fill them with values that mean nothing here).
    record_.localMode = choice.localVisit;
    line_.sysopKeys = choice.sysopKeys;
    // Without the sysop's word the door's terminal may be the caller's: it shows no
    // console and gives no keys (the runner does not take it in the first place).
    if (!line_.sysopKeys) console_.ReleaseTerminal();
}

void DoorStart::StartVisitClock() {
    record_.sysopTimeAdjust = 0;
    const LocalTime now = clock_.Now();
    time_.Start(now);
    input_.State().lastKeySecond = SecondsOfDay(now);
}

void DoorStart::StopWithoutConfiguration(const std::string& commandLine) {
    console_.ClearAll();
    console_.Beep();
    console_.SetCursor(20, 20);
    console_.SetAttribute(0x07);
    console_.Write("No Configuration file has been specified!");
    log_.Write("No Configuration file has been specified! The command line \"" + commandLine +
               "\" names no kit configuration file");
    endings_.FailureShown("No Configuration file has been specified!");
    endings_.TellCallerOfFailure();
    input_.WaitOrKey(3, false);
    endings_.EndProgram(1);
}

void DoorStart::ReadDropFileOrStop(const std::vector<std::string>& extraLines) {
    try {
        ReadDropFile(record_, extraLines, environment_, clock_.Now(), files_);
    } catch (const DropFileProblem& problem) {
        if (problem.beep) console_.Beep();
        for (const std::string& line : problem.lines) {
            endings_.LocalLastWords(line, problem.red ? 0x0C : 0x07);
        }
        log_.Write(DropFileProblemWords(DropFileOnDisk(record_).string(), problem));
        endings_.EndingNoted();
        endings_.TellCallerOfFailure();
        input_.WaitOrKey(problem.waitSeconds, problem.keyEndsWait);
        endings_.EndProgram(1);
    }
    for (const std::string& note : record_.dropFileNotes) endings_.SystemLogNote(note);
}

void DoorStart::ReadKitConfiguration(const std::string& path,
                                     std::vector<std::string>& extraLines) {
    const std::vector<std::string> lines =
        SplitTextLines(files_.ReadWhole(ResolvePathCaseInsensitive(path))).lines;
    if (lines.size() < 4) {
        throw Error(ErrorCode::InputPastEnd, path + " has " + std::to_string(lines.size()) +
                                                 " lines; the kit configuration needs 4");
    }
    // The kind is chosen from the path in capitals; the file is opened by the path as
    // the sysop wrote it first.
    std::string asWritten = TrimBlanks(lines[0]);
    std::string dropPath = UpperAscii(asWritten);
    ExpandFirst(dropPath, asWritten, "%PCBDRIVE%", environment_, "PCBDRIVE");
    ExpandFirst(dropPath, asWritten, "%PCBDIR%", environment_, "PCBDIR");
    record_.dropFilePath = dropPath;
    record_.dropFilePathAsWritten = asWritten;
    record_.bbsName = TrimBlanks(lines[1]);
    record_.sysopFirstName = TrimBlanks(lines[2]);
    record_.sysopLastName = TrimBlanks(lines[3]);
    record_.sysopName = record_.sysopFirstName + " " + record_.sysopLastName;
    for (size_t i = 4; i < lines.size() && i < 6; ++i) extraLines.push_back(lines[i]);
}

void DoorStart::DetectAnsi() {
    if (record_.localMode) {
        record_.ansiMode = true;
        return;
    }
    input_.CheckCarrier();
    line_->FlushInput();
    screens_.SendToCaller(" \x1b[6n");

    // Waits up to 2 seconds, but no longer than the terminal takes to answer.
    TerminalAnswer answer;
    input_.GatherPositionReport(answer, std::chrono::seconds(2));
    input_.CheckCarrier();
    if (answer.SawBracket()) {
        record_.ansiMode = true;
        line_->FlushInput();
    }
    ChooseCharacterSet(answer.Column());
}

}  // namespace quandrix
