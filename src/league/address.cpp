/*
 * Parses an address by eating a string_view from the front, each helper removing what it matched,
 * so the order of calls is the grammar. The resulting numbers are turned back into text, compared,
 * or formatted in hex as an outbound file name.
 */
#include "league/address.h"

#include <cctype>
#include <cstdio>

namespace quandrix::league {
namespace {

// A decimal number of 1 to 5 digits up to 32767 at the start of text, and what follows.
std::optional<int> TakeNumber(std::string_view& text) {
    size_t n = 0;
    int value = 0;
    // Reading stops at a sixth digit: enough to refuse the number, too few to overflow value.
    // Leading zeros count, so 000001 is refused.
    while (n < text.size() && n < 6 && std::isdigit(static_cast<unsigned char>(text[n]))) {
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n == 0 || n > 5 || value > 32767) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool Take(std::string_view& text, char c) {
    if (text.empty() || text[0] != c) return false;
    text.remove_prefix(1);
    return true;
}

// digits is a minimum width: zone 21 gives 015, but zone 4096 gives 1000.
std::string Hex(int value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*x", digits, static_cast<unsigned>(value));
    return buf;
}

}  // namespace

std::string FtnAddress::Text() const {
    std::string text =
        std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    if (point != 0) text += "." + std::to_string(point);
    if (!domain.empty()) text += "@" + domain;
    return text;
}

bool FtnAddress::SameBoard(const FtnAddress& other) const {
    // A missing domain matches every domain, so two boards that differ can both match a third
    // address without one.
    return zone == other.zone && net == other.net && node == other.node && point == other.point &&
           (domain.empty() || other.domain.empty() || domain == other.domain);
}

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
    FtnAddress a;
    const auto zone = TakeNumber(text);
    if (!zone || *zone == 0 || !Take(text, ':')) return std::nullopt;
    const auto net = TakeNumber(text);
    if (!net || !Take(text, '/')) return std::nullopt;
    const auto node = TakeNumber(text);
    if (!node) return std::nullopt;
    a.zone = *zone;
    a.net = *net;
    a.node = *node;
    if (Take(text, '.')) {
        const auto point = TakeNumber(text);
        if (!point) return std::nullopt;
        a.point = *point;
    }
    if (Take(text, '@')) {
        if (text.empty() || text.size() > 32) return std::nullopt;
        for (char c : text) {
            const auto u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '-' && c != '_' && c != '.') return std::nullopt;
            // Lowered here because SameBoard compares domains exactly.
            a.domain += static_cast<char>(std::tolower(u));
        }
        text = {};
    }
    // Leftover text, as in 21:1/100x, refuses the whole address.
    if (!text.empty()) return std::nullopt;
    return a;
}

FlowPlace FlowPlaceFor(const FtnAddress& to, int ownZone) {
    FlowPlace place;
    if (to.zone != ownZone) place.zoneSuffix = "." + Hex(to.zone, 3);
    // 21:1/100.5 gives 00010064.pnt/00000005, with suffix .015 when ownZone is not 21.
    place.base = Hex(to.net, 4) + Hex(to.node, 4);
    if (to.point != 0) place.base += ".pnt/" + Hex(to.point, 8);
    return place;
}

}  // namespace quandrix::league
