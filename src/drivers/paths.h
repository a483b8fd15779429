// File names as BBS configurations write them. Linux file names are case-sensitive, but a
// BBS set up for DOS names its files in any case ("C:\BBS\NODE2\DOOR.SYS" becomes
// "bbs/node2/door.sys" or "BBS/Node2/DOOR.SYS"), and the door upper-cases the paths it
// builds. These helpers find the file that was meant.
#pragma once

#include <filesystem>
#include <string_view>

namespace quandrix {

// Returns p when it exists as given. Otherwise resolves it one component at a time: a
// component that does not exist exactly is replaced by the directory entry whose name
// matches it ignoring ASCII letter case (the first such name in byte order when there are
// several, so the choice never depends on the directory's order). "." and ".." are kept.
// When some component has no match, returns p unchanged, so that opening it fails with
// the usual "file not found". Works on relative and absolute paths; never throws.
std::filesystem::path ResolvePathCaseInsensitive(const std::filesystem::path& p);

// The file a path the sysop wrote names, tried in this order: the path exactly as
// written; the path upper-cased (the spelling of a BBS set up for DOS); then the path as
// written resolved case-insensitively (ResolvePathCaseInsensitive). So the name the
// sysop wrote wins over a stale file of another letter case beside it. When none exists,
// returns the path as written; never throws.
std::filesystem::path ResolveAsWritten(const std::filesystem::path& asWritten);

// Whether word is one of the blank-separated (space or tab) words of the command line,
// ignoring ASCII letter case: "LOCAL" is in "door.cfg local" but not in
// "/usr/local/door.cfg". An empty word is never found.
bool ContainsWord(std::string_view commandLine, std::string_view word);

}  // namespace quandrix
