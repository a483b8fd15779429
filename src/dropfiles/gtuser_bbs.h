// GTUSER.BBS: GT Power's one-line drop file of blank-separated words. It names neither
// the COM port nor the node; those come from lines 5 and 6 of the kit configuration file.
// The door only reads it; the BBS never reads it back, so nothing is written at exit.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of a GTUSER.BBS and sets the kind to GtUserBbs. The COM port
// and node are the number values of kitConfigExtraLines[0] and [1] (lines 5 and 6 of the
// kit configuration file), 1 when missing or not positive; now is the time the minutes
// left are counted to. Throws Error with InputPastEnd when there is no line, and with
// IllegalFunctionCall when the line is empty or has fewer than the nine blanks between
// its words that the format needs.
void ParseGtUser(DoorState& s, std::string_view bytes,
                 const std::vector<std::string>& kitConfigExtraLines, const LocalTime& now);

// Reads the GTUSER.BBS at path (the real file name). Throws Error as ParseGtUser does and
// when the file cannot be read (FileNotFound when missing).
void ReadGtUser(DoorState& s, const std::filesystem::path& path,
                const std::vector<std::string>& kitConfigExtraLines, const LocalTime& now);

}  // namespace quandrix
