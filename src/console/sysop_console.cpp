// SysopConsole: the door's output modelled as a DOS screen, drawn on the sysop's terminal,
// and the keys typed there.
#include "console/sysop_console.h"

#include <algorithm>
#include <limits>

#include "console/ansi_parser.h"

namespace quandrix {

SysopConsole::SysopConsole(SysopTerminal* terminal, const Clock& clock)
    : terminal_(terminal),
      clock_(clock),
      parser_(std::make_unique<AnsiParser>()),
      keys_(terminal != nullptr ? terminal->EraseByte() : 127) {}

SysopConsole::~SysopConsole() = default;

namespace {

// Kept changes are made once this much text waits, so that the memory stays small.
constexpr size_t kMostDeferredText = 64 * 1024;
constexpr size_t kMostDeferred = 4096;

}  // namespace

bool SysopConsole::Defer(Change change, std::string_view text, int row, int col,
                         uint8_t attribute) {
    if (terminal_ != nullptr) return false;
    if (text.size() > kMostDeferredText) {
        // Too long to keep: made now, after what was kept before it.
        Settle();
        return false;
    }
    if (deferred_.empty()) {
        // Room for what a visit usually keeps, taken once: the kept changes then grow
        // without being copied, and only the room they use is ever touched.
        deferred_.reserve(kMostDeferred + 1);
        deferredText_.reserve(kMostDeferredText + 4096);
    }
    Deferred* last = deferred_.empty() || deferred_.back().kind != Deferred::Kind::Print
                         ? nullptr
                         : &deferred_.back();
    const auto fresh = [this]() -> Deferred& { return deferred_.emplace_back(); };
    switch (change) {
        case Change::Move: {
            // A move may join a Print that has only moved so far: the later place wins.
            Deferred& d =
                last != nullptr && last->textSize == 0 && !last->colours ? *last : fresh();
            d.moves = true;
            d.row = row;
            d.col = col;
            break;
        }
        case Change::Write: {
            if (text.empty()) return true;  // writes nothing
            // Text joins a Print whose colour is not yet set: its text ends the kept text.
            Deferred& d = last != nullptr && !last->colours ? *last : fresh();
            if (d.textSize == 0) d.textAt = static_cast<uint32_t>(deferredText_.size());
            d.textSize += static_cast<uint32_t>(text.size());
            deferredText_ += text;
            break;
        }
        case Change::Colour: {
            // The colour ends a Print; a later one replaces it.
            Deferred& d = last != nullptr ? *last : fresh();
            d.colours = true;
            d.attribute = attribute;
            break;
        }
        case Change::WriteAt: {
            Deferred& d = fresh();
            d.kind = Deferred::Kind::WriteAt;
            d.row = row;
            d.col = col;
            d.attribute = attribute;
            d.textAt = static_cast<uint32_t>(deferredText_.size());
            d.textSize = static_cast<uint32_t>(text.size());
            deferredText_ += text;
            break;
        }
        case Change::ClearAll: fresh().kind = Deferred::Kind::ClearAll; break;
    }
    if (deferredText_.size() > kMostDeferredText || deferred_.size() > kMostDeferred) Settle();
    return true;
}

void SysopConsole::Settle() const {
    if (deferred_.empty()) return;
    // Made on the model only; without a terminal nothing is drawn or rung.
    auto& self = const_cast<SysopConsole&>(*this);
    for (const Deferred& d : deferred_) {
        const std::string_view text = std::string_view(deferredText_).substr(d.textAt, d.textSize);
        switch (d.kind) {
            case Deferred::Kind::Print:
                if (d.moves) self.DoSetCursor(d.row, d.col);
                if (!text.empty()) self.DoWrite(text);
                if (d.colours) screen_.SetAttribute(d.attribute);
                break;
            case Deferred::Kind::WriteAt: self.DoWriteAt(d.row, d.col, text, d.attribute); break;
            case Deferred::Kind::ClearAll: screen_.Clear(); break;
        }
    }
    deferred_.clear();
    deferredText_.clear();
    self.Render();
}

void SysopConsole::Write(std::string_view bytes) {
    if (Defer(Change::Write, bytes)) return;
    DoWrite(bytes);
}

void SysopConsole::DoWrite(std::string_view bytes) {
    const bool bell = parser_->Feed(bytes, screen_);
    Render();
    if (bell) Beep();
}

void SysopConsole::WriteAt(int row, int col, std::string_view text, uint8_t attribute) {
    if (Defer(Change::WriteAt, text, row, col, attribute)) return;
    DoWriteAt(row, col, text, attribute);
}

void SysopConsole::DoWriteAt(int row, int col, std::string_view text, uint8_t attribute) {
    if (row < 1 || row > screen_.Rows()) return;
    int c = col - 1;
    for (const char ch : text) {
        if (c >= screen_.Cols()) break;
        screen_.SetCell(row - 1, c++, {static_cast<uint8_t>(ch), attribute});
    }
    Render();
}

void SysopConsole::SetCursor(int row, int col) {
    if (Defer(Change::Move, {}, row, col)) return;
    DoSetCursor(row, col);
}

void SysopConsole::DoSetCursor(int row, int col) {
    const CellPosition to{std::clamp(row, 1, AnsiParser::kDoorRows) - 1, col - 1};
    // The door puts the cursor back on every pass of an input: only a move is a change.
    if (screen_.Cursor() == to) return;
    screen_.SetCursor(to);
    Render();
}

void SysopConsole::ShowCursor(bool visible) {
    if (visible == cursorVisible_) return;
    cursorVisible_ = visible;
    Render();
}

int SysopConsole::CursorRow() const {
    Settle();
    return screen_.Cursor().row + 1;
}

int SysopConsole::CursorCol() const {
    Settle();
    return screen_.Cursor().col + 1;
}

void SysopConsole::SetAttribute(uint8_t attribute) {
    if (Defer(Change::Colour, {}, 0, 0, attribute)) return;
    screen_.SetAttribute(attribute);
}

void SysopConsole::ReleaseTerminal() {
    if (terminal_ == nullptr) return;
    terminal_->Release();
    terminal_ = nullptr;
}

void SysopConsole::RunShell() {
    if (terminal_ == nullptr) return;
    terminal_->RunShell();
    Render();
}

void SysopConsole::Beep() {
    if (terminal_ == nullptr) return;
    Flush();
    terminal_->Beep();
}

void SysopConsole::ClearAll() {
    if (Defer(Change::ClearAll)) return;
    screen_.Clear();
    Render();
}

void SysopConsole::GatherTyped() {
    if (terminal_ != nullptr) {
        const std::string typed = terminal_->ReadInput();
        if (!typed.empty()) Type(typed);
    }
}

std::string SysopConsole::PollKey() {
    GatherTyped();
    if (keys_.Pending()) {
        const auto elapsed = (clock_.Monotonic() - lastKeyByteAt_).count();
        keys_.Timeout(static_cast<int>(
            std::clamp<decltype(elapsed)>(elapsed, 0, std::numeric_limits<int>::max())));
    }
    return keys_.Next();
}

void SysopConsole::Type(std::string_view bytes) {
    for (const char c : bytes) keys_.Add(static_cast<uint8_t>(c));
    lastKeyByteAt_ = clock_.Monotonic();
}

int SysopConsole::WaitHandle() const { return terminal_ != nullptr ? terminal_->WaitHandle() : -1; }

std::string SysopConsole::RowText(int row) const {
    Settle();
    if (row < 1 || row > screen_.Rows()) return {};
    std::string text;
    for (int col = 0; col < screen_.Cols(); ++col) {
        text += static_cast<char>(screen_.Cell(row - 1, col).ch);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void SysopConsole::Flush() {
    if (terminal_ == nullptr || !changed_) return;
    changed_ = false;
    terminal_->Render(screen_, cursorVisible_);
}

}  // namespace quandrix
