// The process environment as the door reads it (the BBS passes the node, the drop file's
// directory and the like in environment variables). Abstract so that tests can give a
// fixed set of variables instead of changing the real environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrix {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value (possibly empty), or nothing when it is not set.
    virtual std::optional<std::string> Get(std::string_view name) const = 0;
};

// The real environment of the process (getenv).
class ProcessEnvironment : public Environment {
public:
    std::optional<std::string> Get(std::string_view name) const override;
};

// A fixed set of variables.
class MapEnvironment : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> variables)
        : variables_(std::move(variables)) {}

    void Set(std::string name, std::string value) {
        variables_[std::move(name)] = std::move(value);
    }
    std::optional<std::string> Get(std::string_view name) const override {
        auto it = variables_.find(name);
        if (it == variables_.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string, std::less<>> variables_;
};

// Whether the locale the environment names uses UTF-8: the sysop's terminal decodes what
// the sysop's locale says. The locale is the first of LC_ALL, LC_CTYPE and LANG that is
// set and not empty. A name that says UTF-8 as its character set (en_US.UTF-8, C.utf8, or
// the bare UTF-8 a Mac's ssh sends) means UTF-8 whether or not this machine has that
// locale installed: a bare machine has few. A name that says another character set means
// that one; a name without one means what the installed locale of that name uses. Nothing
// when nothing is named or the locale named is not installed and says no character set:
// then only the terminal itself can tell.
std::optional<bool> LocaleUsesUtf8(const Environment& environment);

}  // namespace quandrix
