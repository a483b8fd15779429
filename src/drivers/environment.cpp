#include "drivers/environment.h"

#include <cstdlib>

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

}  // namespace quandrix
