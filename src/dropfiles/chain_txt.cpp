#include "dropfiles/chain_txt.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// A count of seconds as whole minutes, the fraction dropped, in a 16-bit field.
int16_t WholeMinutes(int32_t seconds) {
    return static_cast<int16_t>(std::clamp<int32_t>(seconds / 60, INT16_MIN, INT16_MAX));
}

}  // namespace

void ParseChainTxt(DoorState& s, std::string_view bytes) {
    s.dropFileKind = DropFileKind::ChainTxt;
    LoadDropFileLines(s, bytes);
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };
    auto number16 = [&](int n) { return NumberValue16(LineAt(s.dropFileLines, n)); };
    auto number32 = [&](int n) { return NumberValue32(LineAt(s.dropFileLines, n)); };

    s.userRecord = number16(1);
    s.alias = text(2);
    s.userName = text(3);
    s.lastDateOn = text(8);  // as the host wrote it, slashes and all
    s.pageLength = number16(10);
    s.securityLevel = number32(11);
    s.isSysop = number16(13) == 1;
    if (text(14).find('1') != std::string::npos) {
        s.colorMode = true;
    }
    s.minutesLeftAtEntry = WholeMinutes(number32(16));  // the host gives seconds
    // A local logon names the keyboard ("KB") as its speed.
    s.baudRate = text(20).find("KB") != std::string::npos ? "LOCAL" : text(20);
    s.comPort = number16(21);
    s.secondsOnline = number32(24);
    s.minutesUsed = WholeMinutes(number32(25));
    s.uploadK = number32(26);
    s.uploads = number32(27);
    s.downloadK = number32(28);
    s.downloads = number32(29);
    s.localDisplay = true;
    s.node = 1;
}

void ReadChainTxt(DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    s.dropFileKind = DropFileKind::ChainTxt;
    ParseChainTxt(s, ReadDropFileBytes(path, files));
}

}  // namespace quandrix
