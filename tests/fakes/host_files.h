// The drop files real BBS hosts wrote, kept as fixtures, and the verbs the tests of their
// readers share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quandrix::test {

// A host's file under the fixtures' dropfiles directory ("enigma/DOOR.SYS").
inline std::filesystem::path Fixture(const std::string& relative) {
    return std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles" / relative;
}

// The lines, each ended with end.
inline std::string Join(const std::vector<std::string>& lines, std::string_view end = "\n") {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + std::string(end);
    return bytes;
}

}  // namespace quandrix::test
