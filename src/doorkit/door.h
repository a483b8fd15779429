// The door kit's front: the calls the game and the program's entry make on one door, each
// done by one of the kit's parts. DoorStart starts the door, DoorScreens shows text and
// files on both screens, DoorInput reads keys and watches the time limits and the carrier,
// SysopDesk serves the sysop's keys and status lines, and DoorEndings ends the program
// (door_core.h holds what they share). The door reaches the operating system only through
// the services it is given, so that tests drive it with fakes.
#pragma once

#include "doorkit/door_core.h"
#include "doorkit/door_endings.h"
#include "doorkit/door_input.h"
#include "doorkit/door_screens.h"
#include "doorkit/door_start.h"
#include "doorkit/sysop_desk.h"

namespace quandrix {

class Door {
public:
    using LineKind = CallerLineKind;
    using Services = DoorServices;

    explicit Door(Services services, const DoorIdentity& identity = {});
    Door(const Door&) = delete;  // the parts hold on to the core and to each other

    void DoorStartup(const CommandLine& commandLine);
    void DoorStartup(std::string_view commandLine) { DoorStartup(ParseCommandLine(commandLine)); }
    void DetectAnsi();
    void BeginPlay();

    void PrintColor(std::string_view text, int fg, int bg, int blink, int beep, int row, int col,
                    int newLine, int centre, int caseMode);
    void ClearScreen(int bg);
    void ClearToEol(int row, int col, int bg);
    void NewLines(int count);
    void ShowFile(std::string_view fileName, int pause, int mode);

    void InputLine(int maxLength, int32_t timeout, int echoFg, int echoBg);
    void PressEnter();
    void PressEnterOrExit();
    int32_t SecondsSinceMidnight() const;
    void CheckCarrier();
    void Pause(int seconds);
    std::unique_ptr<FileLock> WaitForLock(const std::filesystem::path& path);
    void DrawStatusLine(int mode);

    [[noreturn]] void ExitToBbs(std::string_view mode, int status = 0);
    [[noreturn]] void ReportError(int line, int code);
    [[noreturn]] void ReportError(const Error& error);
    void LogError(int line, int code);
    void ConsoleNote(std::string_view text, std::string_view logText = {});
    void SystemLogNote(std::string_view text);
    void NoteEnding(std::string_view text);
    const std::vector<std::string>& LastWords() const;

    Clock& clock() { return core_.services.clock; }  // the game's dates and times too
    FileSystem& files() { return core_.services.files; }
    bool SysopKeysAllowed() const { return core_.sysopKeys; }
    // The record and the services themselves: for the kit and its tests only.
    DoorCore& core() { return core_; }

private:
    DoorCore core_;
    DoorScreens screens_;
    DoorInput input_;
    DoorStart start_;
    SysopDesk desk_;
    DoorEndings endings_;
};

}  // namespace quandrix
