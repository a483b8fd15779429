/*
 * Checks the first line, then cuts the bytes at the last "\nsig=" into signed text, fields and
 * signature, leaving the signature unverified.
 */
#include "league/invitation.h"

namespace quandrix::league {

std::optional<Invitation> ParseInvitation(std::string_view bytes) {
    const std::string magic = std::string(kInvitationMagic) + "\n";
    const size_t sigAt = bytes.rfind("\nsig=");
    // The first line's own line end may also open the signature line, which gives empty fields.
    // The last test keeps the length given to Fields::Parse from wrapping below zero.
    if (bytes.substr(0, magic.size()) != magic || sigAt == std::string_view::npos ||
        sigAt + 1 < magic.size()) {
        return std::nullopt;
    }
    Invitation inv;
    inv.signedBytes = std::string(bytes.substr(0, sigAt + 1));
    auto fields = Fields::Parse(bytes.substr(magic.size(), sigAt + 1 - magic.size()));
    if (!fields) return std::nullopt;
    inv.fields = std::move(*fields);
    std::string_view signature = bytes.substr(sigAt + 5);
    while (!signature.empty() && (signature.back() == '\n' || signature.back() == '\r'))
        signature.remove_suffix(1);
    // The signature is the last line: anything after it is no invitation of this format.
    if (signature.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    inv.signature = std::string(signature);
    return inv;
}

}  // namespace quandrix::league
