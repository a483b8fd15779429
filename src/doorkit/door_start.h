// Start-up: how the door was started (the command line's words), the kit configuration
// file, the drop file, the caller's line, and what the caller's terminal speaks (ANSI, and
// code page 437 or UTF-8).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/command_line.h"
#include "doorkit/door_core.h"
#include "doorkit/door_endings.h"
#include "doorkit/door_input.h"
#include "doorkit/door_line.h"
#include "doorkit/door_screens.h"
#include "doorkit/time_account.h"

namespace quandrix {

class DoorStart {
public:
    DoorStart(DoorState& record, Clock& clock, SysopConsole& console,
              const Environment& environment, FileSystem& files, SystemLog& log,
              const std::function<DescriptorKind(int fd)>& describeDescriptor, DoorLine& line,
              TimeAccount& time, DoorScreens& screens, DoorInput& input, DoorEndings& endings)
        : record_(record),
          clock_(clock),
          console_(console),
          environment_(environment),
          files_(files),
          log_(log),
          describeDescriptor_(describeDescriptor),
          line_(line),
          time_(time),
          screens_(screens),
          input_(input),
          endings_(endings) {}

    // Takes the command line's words, reads the kit configuration file and the drop file,
    // opens the caller's line and clears the screens. May end the program; throws Error
    // for a SOCKET= word without a descriptor number and for a configuration or drop file
    // it cannot read.
    void DoorStartup(const CommandLine& commandLine);
    // Asks the caller's terminal for its cursor position; an answer means ANSI. Then
    // finds whether the terminal decodes UTF-8 (ChooseCharacterSet).
    void DetectAnsi();

private:
    // The steps of DoorStartup: the visit's clock starts; the IRQ and line words are
    // taken (a SOCKET= word without a number throws Error); for a caller, the kit
    // configuration and the drop file are read (no configuration named ends the program
    // in words, and so does a drop file's problem) and the drop file may choose the line.
    void StartVisitClock();
    void TakeLineWords();
    void ReadCallerFiles();
    void SettleLineKind();
    [[noreturn]] void StopWithoutConfiguration(const std::string& commandLine);
    void ReadDropFileOrStop(const std::vector<std::string>& extraLines);
    void ReadKitConfiguration(const std::string& path, std::vector<std::string>& extraLines);
    // After ANSI detection: the words CP437 or UTF8 decide; else, on an ANSI terminal,
    // one two-byte UTF-8 character and a second position request do: a one-column move
    // means UTF-8. A UTF-8 caller's line is then seen through Utf8Line.
    // before is the column the first request's answer reported, if it reported one.
    void ChooseCharacterSet(std::optional<int> before);

    DoorState& record_;
    Clock& clock_;
    SysopConsole& console_;
    const Environment& environment_;
    FileSystem& files_;
    SystemLog& log_;
    const std::function<DescriptorKind(int fd)>& describeDescriptor_;
    DoorLine& line_;
    TimeAccount& time_;
    DoorScreens& screens_;
    DoorInput& input_;
    DoorEndings& endings_;
    CommandLine commandLine_;  // as DoorStartup was given it
};

}  // namespace quandrix
