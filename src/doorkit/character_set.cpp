// DoorStart::ChooseCharacterSet: whether the caller's terminal shows code page 437 or decodes
// UTF-8, and the UTF-8 view of the line for the second kind.
#include <chrono>
#include <optional>
#include <string>

#include "doorkit/door_start.h"
#include "doorkit/terminal_answer.h"

namespace quandrix {
namespace {

// "é" in UTF-8: one column on a terminal that decodes UTF-8, two on one that shows bytes.
constexpr std::string_view kProbe = "\xc3\xa9";

}  // namespace

void DoorStart::ChooseCharacterSet(std::optional<int> before) {
    if (line_.SeenAsUtf8() || record_.localMode || !line_.Made()) return;
    if (commandLine_.characterSet == CharacterSetWord::Cp437) return;
    bool utf8 = commandLine_.characterSet == CharacterSetWord::Utf8;
    if (!utf8 && record_.ansiMode && before) {
        line_->SendString(std::string(kProbe) + "\x1b[6n");
        TerminalAnswer answer;
        input_.GatherPositionReport(answer, std::chrono::seconds(1));
        input_.CheckCarrier();
        const std::optional<int> after = answer.Column();
        utf8 = after && *after - *before == 1;
        // The probe's traces off the screen, and the answer off the input.
        line_->SendString("\r\x1b[K");
        line_->FlushInput();
    }
    if (!utf8) return;
    record_.utf8Terminal = true;
    line_.SeeAsUtf8();
}

}  // namespace quandrix
