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

}  // namespace quandrix
