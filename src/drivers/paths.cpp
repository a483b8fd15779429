#include "drivers/paths.h"

#include <dirent.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace quandrix {
namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

bool Exists(const std::filesystem::path& p) {
    std::error_code error;
    // symlink_status: a link counts as the entry it is, even when it leads nowhere.
    return std::filesystem::exists(std::filesystem::symlink_status(p, error));
}

// The name in dir that matches name ignoring case, the first in byte order; none when
// there is no such entry or the directory cannot be read.
std::optional<std::string> FindIgnoringCase(const std::filesystem::path& dir,
                                            const std::string& name) {
    DIR* listing = ::opendir(dir.empty() ? "." : dir.c_str());
    if (listing == nullptr) return std::nullopt;
    std::optional<std::string> best;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) best.reset();  // the listing broke off
            break;
        }
        const std::string_view candidate = entry->d_name;
        if (candidate == "." || candidate == "..") continue;
        if (EqualIgnoringCase(candidate, name) && (!best || candidate < *best)) {
            best = std::string(candidate);
        }
    }
    ::closedir(listing);
    return best;
}

// The path with each component that does not exist replaced by the entry of its
// directory that matches it ignoring case; p itself when one matches none.
std::filesystem::path ResolveEachComponent(const std::filesystem::path& p) {
    std::filesystem::path resolved = p.root_path();
    for (const auto& component : p.relative_path()) {
        const std::string name = component.string();
        if (name.empty() || name == "." || name == ".." || Exists(resolved / component)) {
            resolved /= component;  // an empty name is a trailing separator
            continue;
        }
        std::optional<std::string> match = FindIgnoringCase(resolved, name);
        if (!match) return p;
        resolved /= *match;
    }
    return resolved;
}

}  // namespace

std::filesystem::path ResolvePathCaseInsensitive(const std::filesystem::path& p) {
    if (p.empty() || Exists(p)) return p;
    return ResolveEachComponent(p);
}

std::filesystem::path ResolveAsWritten(const std::filesystem::path& asWritten) {
    if (asWritten.empty() || Exists(asWritten)) return asWritten;
    std::string upper = asWritten.string();
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (Exists(upper)) return upper;
    return ResolveEachComponent(asWritten);  // asWritten itself was looked for above
}

bool ContainsWord(std::string_view commandLine, std::string_view word) {
    if (word.empty()) return false;
    constexpr std::string_view kBlanks = " \t";
    size_t pos = 0;
    while ((pos = commandLine.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
        size_t end = commandLine.find_first_of(kBlanks, pos);
        if (end == std::string_view::npos) end = commandLine.size();
        if (EqualIgnoringCase(commandLine.substr(pos, end - pos), word)) return true;
        pos = end;
    }
    return false;
}

}  // namespace quandrix
