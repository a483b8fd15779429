// FTN addresses as boards write them: zone:net/node, a point after a dot, the network's
// domain after an at sign (21:1/100@fsxnet, 21:1/100.5@fsxnet, 2:5020/999). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrix::league {

struct FtnAddress {
    int zone = 0;        // 1-32767
    int net = 0;         // 0-32767
    int node = 0;        // 0-32767
    int point = 0;       // 0-32767; 0 for a node
    std::string domain;  // small letters; empty when not written

    // zone:net/node[.point][@domain], the point left out when it is 0.
    std::string Text() const;
    // The same board: zone, net, node and point equal, and the domains equal when both
    // are written.
    bool SameBoard(const FtnAddress& other) const;
    friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

// The address in text; nothing when it is not one (a missing part, a number out of
// range, a letter where a digit belongs, a domain with characters a domain cannot hold).
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

// Where the Binkley-style outbound keeps the mail for an address, relative to the
// outbound directory of the sender's zone: "" for that zone, else the sibling directory
// "<outbound name>.zzz" (the zone in three hex digits), and within it the flow file's
// base name, "nnnnNNNN" (net and node in four hex digits each), or for a point
// "nnnnNNNN.pnt/0000pppp".
struct FlowPlace {
    std::string zoneSuffix;  // "" or ".015" (appended to the outbound directory's name)
    std::string base;        // "00010065" or "00010065.pnt/00000005"
};
FlowPlace FlowPlaceFor(const FtnAddress& to, int ownZone);

}  // namespace quandrix::league
