// The league's files as they arrive, on arbitrary bytes: ParseMessage, then what Receive
// makes of a message that reads, on a host and on a member, with a signer that takes any
// signature (so that every field reaches the rules). No line of the state that results
// holds a control character, no name shown is longer than 40 characters, and the state
// reads back as written. The same bytes read as a state (ParseState) read back the same
// when written again.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "league/address.h"
#include "league/core.h"
#include "league/message.h"
#include "league/signer.h"

namespace {

using namespace quandrix::league;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// A signer whose every signature holds.
class TrustingSigner final : public Signer {
public:
    KeyPair NewKeyPair() override { return {"p", "s"}; }
    std::string Sign(std::string_view, std::string_view) override { return std::string(128, 'a'); }
    bool Verify(std::string_view, std::string_view, std::string_view) override { return true; }
    std::string Digest(std::string_view, size_t n) override { return std::string(n, '0'); }
};

void CheckShown(const LeagueState& s) {
    const std::string text = FormatState(s);
    for (char c : text) Check(c == '\n' || static_cast<unsigned char>(c) >= 32);
    if (s.winner) Check(s.winner->name.size() <= 40);
    for (const std::string& line : s.terms.prizeLines) Check(line.size() <= kLongestPrizeLine);
    Check(s.standing.figures.attempts >= 0 && s.standing.figures.attempts <= kMostFigure);
    Check(s.standing.figures.visits >= 0 && s.standing.figures.visits <= kMostFigure);
    const auto back = ParseState(text);
    Check(back && FormatState(*back) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto state = ParseState(bytes)) {
        const std::string once = FormatState(*state);
        const auto again = ParseState(once);
        Check(again && FormatState(*again) == once);
    }
    const auto file = ParseMessage(bytes);
    if (!file) return 0;
    Check(file->signature.size() == kSignatureDigits);
    Check(bytes.substr(0, file->signedBytes.size()) == file->signedBytes);
    // The board's own state comes from its sysop's words: only a file whose league and
    // addresses a sysop could have given is taken further (as the sender's and this
    // board's own).
    if (!ParseFtnAddress(file->message.from) || !ParseFtnAddress(file->message.to)) return 0;
    for (char c : file->message.league) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            return 0;
    }
    TrustingSigner signer;
    LeagueState host;
    host.name = file->message.league;
    host.host = true;
    host.self = host.hostAddress = file->message.to;
    host.round = 1;
    host.members.push_back({file->message.from, "k", 0, "", 0, {}});
    LeagueState member;
    member.name = file->message.league;
    member.self = file->message.to;
    member.hostAddress = file->message.from;
    member.hostKey = "k";
    for (LeagueState* s : {&host, &member}) {
        if (s->name.empty() || s->self.empty()) continue;
        const Effects e = Receive(*s, *file, signer, "12-21-2026");
        for (const std::string& note : e.notes) {
            for (char c : note) Check(static_cast<unsigned char>(c) >= 32);
        }
        if (e.winner) Check(e.winner->name.size() <= 40);
        // The files sent on carry only what was cleaned.
        for (const Outgoing& o : e.send) {
            for (const auto& [k, v] : o.body.items()) {
                for (char c : v) Check(static_cast<unsigned char>(c) >= 32);
            }
        }
        CheckShown(*s);
    }
    return 0;
}
