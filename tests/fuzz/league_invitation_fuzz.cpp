// An invitation as LEAGUE JOIN reads it, on arbitrary bytes: ParseInvitation never throws,
// what it signs is the start of the bytes, the fields hold no line end, and fields
// written again read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "league/invitation.h"

namespace {

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quandrix::league;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto invitation = ParseInvitation(bytes);
    if (!invitation) return 0;
    Check(bytes.substr(0, invitation->signedBytes.size()) == invitation->signedBytes);
    Check(invitation->signedBytes.rfind(kInvitationMagic, 0) == 0);
    Check(invitation->signature.find('\n') == std::string::npos);
    for (const auto& [key, value] : invitation->fields.items()) {
        Check(!key.empty() && key.find('\n') == std::string::npos &&
              key.find('=') == std::string::npos);
        Check(value.find('\n') == std::string::npos);
    }
    const std::string again = std::string(kInvitationMagic) + "\n" + invitation->fields.Format() +
                              "sig=" + invitation->signature + "\n";
    const auto back = ParseInvitation(again);
    Check(back && back->fields.items() == invitation->fields.items());
    return 0;
}
