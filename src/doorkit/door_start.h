// Start-up: how the door was started (the command line's words), the kit configuration
// file, the drop file, the caller's line, and what the caller's terminal speaks (ANSI, and
// code page 437 or UTF-8).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doorkit/door_core.h"

namespace quandrix {

class DoorStart : DoorPart {
public:
    using DoorPart::DoorPart;

    // Takes the command line's words, reads the kit configuration file and the drop file,
    // opens the caller's line and clears the screens. May end the program; throws Error
    // for a SOCKET= word without a descriptor number and for a configuration or drop file
    // it cannot read.
    void DoorStartup(const CommandLine& commandLine);
    // Asks the caller's terminal for its cursor position; an answer means ANSI. Then
    // finds whether the terminal decodes UTF-8 (ChooseCharacterSet).
    void DetectAnsi();
    // Makes and opens the caller's line of lineKind (DoorStartup does, and a failure
    // before it does, to tell the caller). Throws Error when it cannot be opened.
    void OpenCallerLine();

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
};

}  // namespace quandrix
