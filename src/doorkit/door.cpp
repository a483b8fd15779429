// The Door's calls, each handed to the part that does it, and the making of the core and
// the parts.
#include "doorkit/door.h"

#include <utility>

namespace quandrix {

DoorCore::DoorCore(DoorServices servicesIn, const DoorIdentity& identity)
    : services(std::move(servicesIn)) {
    state.doorName = identity.name;
    state.doorVersion = identity.version;
    state.doorId = identity.id;
    state.keyboardTimeout = identity.keyboardTimeout;
}

DoorPart::DoorPart(DoorCore& core, const DoorParts& parts)
    : state(core.state),
      clock_(core.services.clock),
      console_(core.services.console),
      wait_(core.services.wait),
      environment_(core.services.environment),
      openLine_(core.services.openLine),
      workDir_(core.services.workDir),
      log_(core.services.log),
      files_(core.services.files),
      line_(core.line),
      utf8Line_(core.utf8Line),
      lineKind_(core.lineKind),
      describeDescriptor_(core.services.describeDescriptor),
      sysopKeys_(core.sysopKeys),
      commandLine_(core.commandLine),
      lastWords_(core.lastWords),
      playing_(core.playing),
      endingNoted_(core.endingNoted),
      endingWhy_(core.endingWhy),
      screens_(parts.screens),
      input_(parts.input),
      start_(parts.start),
      desk_(parts.desk),
      endings_(parts.endings) {}

// The parts are bound to each other before they are made; none is used until all are.
Door::Door(Services services, const DoorIdentity& identity)
    : core_(std::move(services), identity),
      screens_(core_, {screens_, input_, start_, desk_, endings_}),
      input_(core_, {screens_, input_, start_, desk_, endings_}),
      start_(core_, {screens_, input_, start_, desk_, endings_}),
      desk_(core_, {screens_, input_, start_, desk_, endings_}),
      endings_(core_, {screens_, input_, start_, desk_, endings_}) {}

void Door::DoorStartup(const CommandLine& commandLine) { start_.DoorStartup(commandLine); }
void Door::DetectAnsi() { start_.DetectAnsi(); }
void Door::BeginPlay() { endings_.BeginPlay(); }

void Door::PrintColor(std::string_view text, const TextStyle& style) {
    screens_.PrintColor(text, style);
}
void Door::ClearScreen(Color bg) { screens_.ClearScreen(bg); }
void Door::ClearToEol(int row, int col, Color bg) { screens_.ClearToEol(row, col, bg); }
void Door::NewLines(int count) { screens_.NewLines(count); }
void Door::ShowFile(std::string_view fileName, FileLayout layout, AfterFile after) {
    screens_.ShowFile(fileName, layout, after);
}

void Door::InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg) {
    input_.InputLine(maxLength, timeout, echoFg, echoBg);
}
void Door::PressEnter() { input_.PressEnter(); }
void Door::PressEnterOrExit() { input_.PressEnterOrExit(); }
int32_t Door::SecondsSinceMidnight() const { return input_.SecondsSinceMidnight(); }
void Door::Pause(int seconds) { input_.Pause(seconds); }
std::unique_ptr<FileLock> Door::WaitForLock(const std::filesystem::path& path) {
    return input_.WaitForLock(path);
}
void Door::DrawStatusLine(StatusLines lines) { desk_.DrawStatusLine(lines); }

void Door::ExitToBbs(Goodbye goodbye, int status) { endings_.ExitToBbs(goodbye, status); }
void Door::ReportError(int line, int code) { endings_.ReportError(line, code); }
void Door::ReportError(const Error& error) { endings_.ReportError(error); }
void Door::LogError(int line, int code) { endings_.LogError(line, code); }
void Door::ConsoleNote(std::string_view text, std::string_view logText, NoteKind kind) {
    endings_.ConsoleNote(text, logText, kind);
}
void Door::SystemLogNote(std::string_view text) { endings_.SystemLogNote(text); }
void Door::NoteEnding(std::string_view text) { endings_.NoteEnding(text); }
const std::vector<std::string>& Door::LastWords() const { return endings_.LastWords(); }

}  // namespace quandrix
