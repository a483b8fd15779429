// Lines of a text file as Linux BBS hosts write them: each line may end in LF, CR LF or
// CR CR LF, mixed within one file, and all read as the same lines. The drop-file readers
// also remember the file's line end so that the write-back keeps it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dropfiles/door_state.h"

namespace quandrix {

struct TextLines {
    std::vector<std::string> lines;  // without their line ends; blanks kept
    std::string lineEnd;             // "\n" or "\r\n": the first line's end
};

// Splits on LF and drops the CRs just before each LF (and a lone CR ending the file).
// A final line without a line end still counts; a file ending in a line end has no empty
// line after it. The line end is that of the first line, CR LF when there is none.
TextLines SplitTextLines(std::string_view bytes);

// Stores a drop file's lines in s, each trimmed of surrounding blanks (dropFileLines),
// and the line end it used (dropFileLineEnd).
void LoadDropFileLines(DoorState& s, std::string_view bytes);

}  // namespace quandrix
