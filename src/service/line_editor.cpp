/*
 * Builds a caller's line byte by byte, and puts a typed name into the one form that is kept and
 * compared. LineEditor::Add first offers each byte to keys_, then handles line ends, erasing and
 * plain bytes in that order. TidyName refuses or cleans a finished line, and NameKey folds its
 * case for comparing.
 */
#include "service/line_editor.h"

#include <cctype>

namespace quandrix::service {
namespace {

constexpr size_t kMaxName = 30;

bool Printable(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

}  // namespace

std::optional<std::string> LineEditor::Add(unsigned char byte, std::string* echo,
                                           std::chrono::milliseconds now) {
    if (keys_.Take(byte, now)) return std::nullopt;
    const bool afterCr = afterCr_;
    afterCr_ = false;
    // For CR LF the CR has already returned the line; letting the LF through would return a
    // second, empty one.
    if ((byte == '\n' || byte == 0) && afterCr) return std::nullopt;
    if (byte == '\r' || byte == '\n') {
        afterCr_ = byte == '\r';
        if (echo_ != Echo::kNone) echo->append("\r\n");
        std::string done;
        done.swap(line_);
        return done;
    }
    if (byte == 127 || byte == 8) {
        if (!line_.empty()) {
            // Decided before pop_back, since it looks at the byte about to go. An unprintable byte
            // was never shown, so erasing for it would eat into the prompt.
            const bool shown =
                echo_ == Echo::kStars ||
                (echo_ == Echo::kTyped && Printable(static_cast<unsigned char>(line_.back())));
            line_.pop_back();
            if (shown) echo->append("\b \b");
        }
        return std::nullopt;
    }
    // Past the limit a byte is dropped, and not shown either: the screen shows the line as
    // kept, so that Backspace erases all it showed.
    if (line_.size() > kMaxBytes) return std::nullopt;
    // The line can reach 129 bytes, one past kMaxBytes, so that a length check can still tell it
    // was too long.
    line_.push_back(static_cast<char>(byte));
    if (echo_ == Echo::kStars) {
        echo->push_back('*');
    } else if (echo_ == Echo::kTyped && Printable(byte)) {
        echo->push_back(static_cast<char>(byte));
    }
    return std::nullopt;
}

std::optional<std::string> TidyName(const std::string& typed, std::string* why) {
    std::string name;
    for (const char c : typed) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && byte != ' ' && byte != '.' && byte != ',' && byte != '_' &&
            byte != '-') {
            *why = "A name holds only letters, digits, blanks and . , _ -";
            return std::nullopt;
        }
        // Leading and repeated blanks are skipped here, so at most one is left at the end: "  Jane
        // Doe " becomes "Jane Doe".
        if (byte == ' ' && (name.empty() || name.back() == ' ')) continue;
        name.push_back(c);
    }
    if (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) {
        *why = "Please type a name.";
        return std::nullopt;
    }
    if (name.size() > kMaxName) {
        *why = "A name is at most 30 characters long.";
        return std::nullopt;
    }
    return name;
}

std::string NameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace quandrix::service
