// Door::ChooseCharacterSet: whether the caller's terminal shows code page 437 or decodes
// UTF-8, and the UTF-8 view of the line for the second kind.
#include <chrono>
#include <optional>
#include <string>

#include "doorkit/door.h"
#include "protocol/utf8_line.h"

namespace quandrix {
namespace {

// The column of a cursor-position report (ESC [ row ; column R) in the bytes, if whole.
std::optional<int> ReportedColumn(const std::string& bytes) {
    const size_t start = bytes.find("\x1b[");
    if (start == std::string::npos) return std::nullopt;
    const size_t semicolon = bytes.find(';', start);
    if (semicolon == std::string::npos) return std::nullopt;
    int column = 0;
    size_t i = semicolon + 1;
    for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && column < 10000; ++i) {
        column = column * 10 + (bytes[i] - '0');
    }
    if (i == semicolon + 1 || i >= bytes.size() || bytes[i] != 'R') return std::nullopt;
    return column;
}

// "é" in UTF-8: one column on a terminal that decodes UTF-8, two on one that shows bytes.
constexpr std::string_view kProbe = "\xc3\xa9";

}  // namespace

void Door::ChooseCharacterSet(const std::string& ansiAnswer) {
    if (utf8Line_ || state.localMode == 1 || line_ == nullptr) return;
    if (commandLine_.characterSet == CharacterSetWord::Cp437) return;
    bool utf8 = commandLine_.characterSet == CharacterSetWord::Utf8;
    const std::optional<int> before = ReportedColumn(ansiAnswer);
    if (!utf8 && state.ansiMode == -1 && before) {
        line_->SendString(std::string(kProbe) + "\x1b[6n");
        std::string answer;
        const auto deadline = clock_.Monotonic() + std::chrono::seconds(1);
        while (!ReportedColumn(answer)) {
            CheckCarrier();
            if (line_->CharReady()) {
                if (answer.size() < 64)
                    answer += static_cast<char>(line_->ReadChar());
                else
                    answer.clear();
                continue;
            }
            const auto left = deadline - clock_.Monotonic();
            if (left.count() <= 0) break;
            AwaitInput(std::chrono::duration_cast<std::chrono::milliseconds>(left), true);
        }
        const std::optional<int> after = ReportedColumn(answer);
        utf8 = after && *after - *before == 1;
        // The probe's traces off the screen, and the answer off the input.
        line_->SendString("\r\x1b[K");
        line_->FlushInput();
    }
    if (!utf8) return;
    state.utf8Terminal = true;
    utf8Line_ = std::make_unique<Utf8Line>(*line_);
    line_ = utf8Line_.get();
}

}  // namespace quandrix
