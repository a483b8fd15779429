// The league's files: one signed message each, as lines of "key=value" (LF ends). The
// first line names the format, the last holds the sender's signature of every byte
// before it:
//
//   QUANDRIX-LEAGUE 1
//   league=fsxvault
//   kind=claim
//   from=21:1/101@fsxnet
//   to=21:1/100@fsxnet
//   round=3
//   seq=12
//   winner=Jane Doe
//   date=12-21-2026
//   sig=<128 hex digits>
//
// Pure: formatting, reading and the signature go through a Signer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "league/signer.h"

namespace quandrix::league {

inline constexpr std::string_view kMessageMagic = "QUANDRIX-LEAGUE 1";
// An Ed25519 signature in hex.
inline constexpr size_t kSignatureDigits = 128;

// Lines of key=value in order; a key may repeat. Values hold no line ends (Put drops them).
class Fields {
public:
    void Put(std::string_view key, std::string_view value);
    void Put(std::string_view key, int64_t value) { Put(key, std::to_string(value)); }
    // The first value of key, or fallback.
    std::string Get(std::string_view key, std::string_view fallback = "") const;
    int64_t GetNumber(std::string_view key, int64_t fallback = 0) const;
    bool Has(std::string_view key) const;
    std::vector<std::string> All(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }

    std::string Format() const;  // "key=value\n" each
    // Nothing when a line has no "=".
    static std::optional<Fields> Parse(std::string_view text);

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

enum class Kind { Join, Round, Claim, Result, Stats, Standing, Leave };
std::string_view KindName(Kind kind);
std::optional<Kind> KindFromName(std::string_view name);

struct Message {
    std::string league;
    Kind kind = Kind::Join;
    std::string from;  // address text
    std::string to;
    int64_t round = 0;
    int64_t seq = 0;
    Fields body;  // the kind's own fields
};

// The signed file.
std::string FormatMessage(const Message& message, Signer& signer, std::string_view secretKey);

// A file read back: the message with its signature still to be checked.
struct Received {
    Message message;
    std::string signedBytes;  // every byte before the signature line
    std::string signature;
};
// Nothing when the bytes are not a league file of this format (one cut short anywhere
// included: its last line is the whole signature).
std::optional<Received> ParseMessage(std::string_view bytes);

}  // namespace quandrix::league
