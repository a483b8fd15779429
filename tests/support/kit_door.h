// The tests' kit door started on a pseudo-terminal, as the end-to-end tests run it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pty_terminal.h"

namespace quandrix::test {

// Runs prefix (a wrapper such as setpriv or "/bin/sh -c <line>", or nothing), then the kit
// door, then args, in cwd and a UTF-8 locale, with env added to the environment.
inline std::unique_ptr<PtyTerminal> StartKitDoor(
    std::vector<std::string> prefix, const std::vector<std::string>& args,
    const std::filesystem::path& cwd,
    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    PtyTerminal::Options options;
    options.argv = std::move(prefix);
    options.argv.push_back(QUANDRIX_KIT_DOOR);
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = cwd;
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return std::make_unique<PtyTerminal>(options);
}

}  // namespace quandrix::test
