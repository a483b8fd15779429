#include "drivers/environment.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace quandrix {

std::optional<std::string> ProcessEnvironment::Get(std::string_view name) const {
    // getenv needs a terminated string; a name holding '=' or NUL names no variable.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
        return std::nullopt;
    }
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

// The character set a locale's name says (language_TERRITORY.charset@modifier), lower
// case without '-' and '_' ("utf8"), or "" when the name says none. A bare "UTF-8" names
// only a character set.
std::string CharacterSetNamed(std::string_view name) {
    const size_t at = name.find('@');
    if (at != std::string_view::npos) name = name.substr(0, at);
    const size_t dot = name.find('.');
    std::string_view set = dot != std::string_view::npos ? name.substr(dot + 1) : name;
    std::string folded;
    for (const char c : set) {
        if (c == '-' || c == '_') continue;
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (dot == std::string_view::npos && folded != "utf8") return "";
    return folded;
}

}  // namespace

std::optional<bool> LocaleUsesUtf8(const Environment& environment) {
    std::string name;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (auto value = environment.Get(variable); value && !value->empty()) {
            name = *value;
            break;
        }
    }
    if (name.empty()) return std::nullopt;
    const std::string named = CharacterSetNamed(name);
    if (!named.empty()) return named == "utf8";
    // The installed locale of that name, looked at without making it the process's.
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return std::nullopt;
    const bool utf8 = std::strcmp(::nl_langinfo_l(CODESET, locale), "UTF-8") == 0;
    ::freelocale(locale);
    return utf8;
}

}  // namespace quandrix
