// The command-line words that choose the caller's line beyond LOCAL and STDIO.
#pragma once

#include <optional>
#include <string_view>

namespace quandrix {

// The descriptor of SOCKET=<n> (any letter case), or nothing without the word. Throws
// Error (Bad file number) when <n> is not a descriptor number.
std::optional<int> SocketWord(std::string_view commandLine);

}  // namespace quandrix
