// CHAIN.TXT: the text drop file of up to 29 lines that WWIV-style hosts write. The door
// only reads it; the BBS never reads it back, so nothing is written at exit.
#pragma once

#include <filesystem>
#include <string_view>

#include "drivers/file_system.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Fills s from the bytes of a CHAIN.TXT and sets the kind to ChainTxt. Any bytes are
// accepted: lines the file lacks read as empty, there is no size check.
void ParseChainTxt(DoorState& s, std::string_view bytes);

// Reads the CHAIN.TXT at path (the real file name). Throws Error when it cannot be read
// (FileNotFound when missing).
void ReadChainTxt(DoorState& s, const std::filesystem::path& path, FileSystem& files);

}  // namespace quandrix
