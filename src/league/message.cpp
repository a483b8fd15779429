/*
 * Turns a league message into signed key=value text and back. FormatMessage writes the first line,
 * six head fields and the body, and signs exactly those bytes. ParseMessage cuts the same bytes
 * out again, keeps them for a later signature check, and sorts the fields into head and body. Both
 * go through Fields, an ordered list in which the first of several equal keys wins a lookup.
 */
#include "league/message.h"

#include <array>
#include <cctype>
#include <charconv>

namespace quandrix::league {
namespace {

constexpr std::array<std::pair<Kind, std::string_view>, 7> kKinds = {{
    {Kind::Join, "join"},
    {Kind::Round, "round"},
    {Kind::Claim, "claim"},
    {Kind::Result, "result"},
    {Kind::Stats, "stats"},
    {Kind::Standing, "standing"},
    {Kind::Leave, "leave"},
}};

// The whole text must be one decimal number that fits: "12" and "-3" pass, while "", "+5", "12x"
// and an overflowing value give nothing.
std::optional<int64_t> Number(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void Fields::Put(std::string_view key, std::string_view value) {
    std::string clean;
    for (char c : value) {
        // A line end left in a value would start a new line in Format, which Parse would read as
        // another field.
        if (c != '\r' && c != '\n') clean += c;
    }
    items_.emplace_back(std::string(key), std::move(clean));
}

std::string Fields::Get(std::string_view key, std::string_view fallback) const {
    for (const auto& [k, v] : items_) {
        if (k == key) return v;
    }
    return std::string(fallback);
}

int64_t Fields::GetNumber(std::string_view key, int64_t fallback) const {
    for (const auto& [k, v] : items_) {
        // Only the first match counts: if its value is no number the fallback is returned, and
        // later repeats are not tried.
        if (k == key) return Number(v).value_or(fallback);
    }
    return fallback;
}

bool Fields::Has(std::string_view key) const {
    for (const auto& item : items_) {
        if (item.first == key) return true;
    }
    return false;
}

std::vector<std::string> Fields::All(std::string_view key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : items_) {
        if (k == key) values.push_back(v);
    }
    return values;
}

std::string Fields::Format() const {
    std::string out;
    for (const auto& [k, v] : items_) out += k + "=" + v + "\n";
    return out;
}

std::optional<Fields> Fields::Parse(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        // One line without a key refuses the whole text, though blank lines are skipped. The split
        // is at the first "=", so "a=b=c" gives key "a" and value "b=c".
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        fields.items_.emplace_back(std::string(line.substr(0, eq)),
                                   std::string(line.substr(eq + 1)));
    }
    return fields;
}

std::string_view KindName(Kind kind) {
    for (const auto& [k, name] : kKinds) {
        if (k == kind) return name;
    }
    return "?";
}

std::optional<Kind> KindFromName(std::string_view name) {
    for (const auto& [k, n] : kKinds) {
        if (n == name) return k;
    }
    return std::nullopt;
}

std::string FormatMessage(const Message& m, Signer& signer, std::string_view secretKey) {
    Fields head;
    head.Put("league", m.league);
    head.Put("kind", KindName(m.kind));
    head.Put("from", m.from);
    head.Put("to", m.to);
    head.Put("round", m.round);
    head.Put("seq", m.seq);
    // The head goes before the body because Get returns the first match, so a body field named
    // "round" cannot replace the real one on reading.
    const std::string bytes = std::string(kMessageMagic) + "\n" + head.Format() + m.body.Format();
    return bytes + "sig=" + signer.Sign(bytes, secretKey) + "\n";
}

std::optional<Received> ParseMessage(std::string_view bytes) {
    // The line end is part of the match, so a longer first line such as an invitation's is
    // refused.
    const std::string magic = std::string(kMessageMagic) + "\n";
    if (bytes.substr(0, magic.size()) != magic) return std::nullopt;
    const size_t sigAt = bytes.rfind("\nsig=");
    if (sigAt == std::string_view::npos) return std::nullopt;
    Received r;
    // Kept as received, since the signature covers these exact bytes and Format need not reproduce
    // them: Parse drops blank lines and trailing CRs.
    r.signedBytes = std::string(bytes.substr(0, sigAt + 1));
    // The signature is the last line, whole: 128 hex digits and its line end. A file cut
    // short anywhere (a mailer still writing it) is not read as one.
    std::string_view sig = bytes.substr(sigAt + 5);
    // 128 digits and one LF make 129 bytes, so a CR LF ending is refused too.
    if (sig.size() != kSignatureDigits + 1 || sig.back() != '\n') return std::nullopt;
    sig.remove_suffix(1);
    for (char c : sig) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    r.signature = std::string(sig);
    const auto fields = Fields::Parse(std::string_view(r.signedBytes).substr(magic.size()));
    if (!fields) return std::nullopt;
    const auto kind = KindFromName(fields->Get("kind"));
    // "x" is no number, so a missing round or seq is refused just like a malformed one.
    const auto round = Number(fields->Get("round", "x"));
    const auto seq = Number(fields->Get("seq", "x"));
    if (!kind || !round || !seq || *round < 0 || *seq < 1) return std::nullopt;
    r.message.league = fields->Get("league");
    r.message.kind = *kind;
    r.message.from = fields->Get("from");
    r.message.to = fields->Get("to");
    r.message.round = *round;
    r.message.seq = *seq;
    for (const auto& [k, v] : fields->items()) {
        if (k != "league" && k != "kind" && k != "from" && k != "to" && k != "round" &&
            k != "seq") {
            r.message.body.Put(k, v);
        }
    }
    return r;
}

}  // namespace quandrix::league
