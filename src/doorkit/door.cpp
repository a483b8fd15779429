// The Door's calls, each handed to the part that does it, and the making of the core and
// the parts, each from the core and the parts made before it.
#include "doorkit/door.h"

#include <utility>

namespace quandrix {

// The services are moved into the core first, then the identity's four values are copied into the
// record, so both are complete before a Door hands out references to them.
DoorCore::DoorCore(DoorServices servicesIn, const DoorIdentity& identity)
    : services(std::move(servicesIn)) {
    state.doorName = identity.name;
    state.doorVersion = identity.version;
    state.doorId = identity.id;
    state.keyboardTimeout = identity.keyboardTimeout;
}

// Members are built in the order door.h declares them, not the order written here, so a part must
// be declared after all it is given. time_ is default-made between core_ and line_. The parts take
// core_.services, because the services parameter has already been moved from.
Door::Door(Services services, const DoorIdentity& identity)
    : core_(std::move(services), identity),
      line_(core_.services.openLine),
      status_(core_.state, time_, core_.services.clock, core_.services.console, line_),
      screens_(core_.state, core_.services.console, line_, status_),
      desk_(core_.state, core_.services.console, screens_),
      input_(core_.state, core_.services.clock, core_.services.console, core_.services.wait, line_,
             core_.services.log, core_.services.files, time_, screens_, desk_),
      prompts_(core_.state, core_.services.console, core_.services.log, core_.services.files,
               screens_, input_),
      endings_(core_.state, core_.services.clock, core_.services.console, core_.services.wait,
               core_.services.log, core_.services.files, core_.services.workDir, line_, time_,
               screens_, input_),
      start_(core_.state, core_.services.clock, core_.services.console, core_.services.environment,
             core_.services.files, core_.services.log, core_.services.describeDescriptor, line_,
             time_, screens_, input_, endings_) {}

// Waiting turns a VisitEnds thrown inside the call into EndVisit, which never returns; a DoorExit
// passes through it untouched.
void Door::DoorStartup(const CommandLine& commandLine) {
    Waiting([&] { start_.DoorStartup(commandLine); });
}
void Door::DetectAnsi() {
    Waiting([&] { start_.DetectAnsi(); });
}
void Door::BeginPlay() { endings_.BeginPlay(); }

// The cursor stops at the last column: ten characters printed from column 75 leave it at 80, not
// 85.
void Door::PrintColor(std::string_view text, const TextStyle& style) {
    screens_.PrintColor(text, style);
}
// Backgrounds 8 to 31 fold onto the dim eight (12 becomes 4, red); a negative number or one from
// 32 up gives black.
void Door::ClearScreen(Color bg) { screens_.ClearScreen(bg); }
// Does nothing outside rows 1-23 and columns 1-79; otherwise the cursor stays at the given place.
void Door::ClearToEol(int row, int col, Color bg) { screens_.ClearToEol(row, col, bg); }
// Past row 23 the caller gets an extra line break: two new lines from row 22 send three to the
// caller and two to the console.
void Door::NewLines(int count) { screens_.NewLines(count); }
void Door::ShowFile(std::string_view fileName, FileLayout layout, AfterFile after) {
    Waiting([&] { prompts_.ShowFile(fileName, layout, after); });
}

void Door::InputLine(int maxLength, int32_t timeout, Color echoFg, Color echoBg) {
    Waiting([&] { input_.InputLine(maxLength, timeout, echoFg, echoBg); });
}
void Door::PressEnter() {
    Waiting([&] { prompts_.PressEnter(); });
}
void Door::PressEnterOrExit() {
    Waiting([&] { prompts_.PressEnterOrExit(); });
}
int32_t Door::SecondsSinceMidnight() const { return input_.SecondsSinceMidnight(); }
void Door::Pause(int seconds) {
    Waiting([&] { input_.Pause(seconds); });
}
// The lock's ownership passes to whoever called.
std::unique_ptr<FileLock> Door::WaitForLock(const std::filesystem::path& path) {
    return Waiting([&] { return input_.WaitForLock(path); });
}
void Door::DrawStatusLine(StatusLines lines) { screens_.DrawStatus(lines); }

// Leaves by throwing DoorExit, so a catch-all around this call would keep the program from ending.
void Door::ExitToBbs(Goodbye goodbye, int status) { endings_.ExitToBbs(goodbye, status); }
void Door::ReportError(int line, int code) { endings_.ReportError(line, code); }
void Door::ReportError(const Error& error) { endings_.ReportError(error); }
void Door::LogError(int line, int code) { endings_.LogError(line, code); }
void Door::ConsoleNote(std::string_view text, std::string_view logText, NoteKind kind) {
    endings_.ConsoleNote(text, logText, kind);
}
void Door::SystemLogNote(std::string_view text) { endings_.SystemLogNote(text); }
void Door::NoteEnding(std::string_view text) { endings_.NoteEnding(text); }
// Refers to the endings' own list, which later failures extend and which lasts only as long as the
// Door.
const std::vector<std::string>& Door::LastWords() const { return endings_.LastWords(); }

}  // namespace quandrix
