// An invitation to a league, written by the host's LEAGUE ADD and read by the member's
// LEAGUE JOIN: lines of key=value (league, host, host-key, member, member-key,
// member-secret-key) after a first line naming the format, and the host's signature of
// every byte before it on the last line. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "league/message.h"

namespace quandrix::league {

inline constexpr std::string_view kInvitationMagic = "QUANDRIX-LEAGUE 1 invitation";

struct Invitation {
    Fields fields;
    std::string signedBytes;  // every byte before the signature line
    std::string signature;
};

// Nothing when the bytes are not an invitation of this format; the signature is still to
// be checked (against the host key it names).
std::optional<Invitation> ParseInvitation(std::string_view bytes);

}  // namespace quandrix::league
