// The door kit's front: the calls the game and the program's entry make, each done by one
// of the parts. The parts form a tree, each given in its constructor only what it uses,
// and each calls only the parts made before it:
//
//   TimeAccount (the minutes, pure)   DoorLine (the caller's line)
//   StatusRows (the console's status lines)
//   DoorScreens (both screens, the cursor)
//   SysopDesk (the sysop's keys, returned as actions)
//   DoorInput (keys, waits, time limits, carrier, chat; throws VisitEnds)
//   DoorPrompts (key prompts, screen files)   DoorEndings (the ends of the program)
//   DoorStart (start-up)
//
// Door catches the VisitEnds of a wait and hands it to DoorEndings.
#pragma once

#include <utility>

#include "doorkit/door_endings.h"
#include "doorkit/door_input.h"
#include "doorkit/door_line.h"
#include "doorkit/door_prompts.h"
#include "doorkit/door_screens.h"
#include "doorkit/door_start.h"
#include "doorkit/status_rows.h"
#include "doorkit/sysop_desk.h"
#include "doorkit/time_account.h"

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

    void PrintColor(std::string_view text, const TextStyle& style = {});
    void ClearScreen(Color bg = Color::Black);
    void ClearToEol(int row, int col, Color bg = Color::Black);
    void NewLines(int count);
    void ShowFile(std::string_view fileName, FileLayout layout = FileLayout::AsWritten,
                  AfterFile after = AfterFile::Return);

    void InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg = Color::Black);
    void PressEnter();
    void PressEnterOrExit();
    int32_t SecondsSinceMidnight() const;
    void Pause(int seconds);
    std::unique_ptr<FileLock> WaitForLock(const std::filesystem::path& path);
    void DrawStatusLine(StatusLines lines);

    [[noreturn]] void ExitToBbs(Goodbye goodbye, int status = 0);
    [[noreturn]] void ReportError(int line, int code);
    [[noreturn]] void ReportError(const Error& error);
    void LogError(int line, int code);
    void ConsoleNote(std::string_view text, std::string_view logText = {},
                     NoteKind kind = NoteKind::Notice);
    void SystemLogNote(std::string_view text);
    void NoteEnding(std::string_view text);
    const std::vector<std::string>& LastWords() const;

    // The caller as the game sees them: the drop file's name (or none), the last
    // InputLine's text, an ANSI terminal, colours shown (the game may switch them on).
    const std::string& CallerName() const { return core_.state.userName; }
    const std::string& LastEntry() const { return input_.State().text; }
    bool CallerHasAnsi() const { return core_.state.ansiMode; }
    bool ColorOn() const { return core_.state.colorMode; }
    void SwitchColorOn() { core_.state.colorMode = true; }

    Clock& clock() { return core_.services.clock; }  // the game's dates and times too
    FileSystem& files() { return core_.services.files; }
    bool SysopKeysAllowed() const { return line_.sysopKeys; }
    // The record, the services and the parts themselves: for the kit and its tests only.
    DoorCore& core() { return core_; }
    DoorScreens& screens() { return screens_; }
    DoorInput& input() { return input_; }
    StatusRows& statusRows() { return status_; }
    TimeAccount& timeAccount() { return time_; }

private:
    // Runs a call that waits; a visit it finds over goes to the endings.
    template <typename F>
    decltype(auto) Waiting(F call) {
        try {
            return call();
        } catch (const VisitEnds& end) {
            endings_.EndVisit(end);
        }
    }

    DoorCore core_;
    TimeAccount time_;
    DoorLine line_;
    StatusRows status_;
    DoorScreens screens_;
    SysopDesk desk_;
    DoorInput input_;
    DoorPrompts prompts_;
    DoorEndings endings_;
    DoorStart start_;
};

}  // namespace quandrix
