// Every drop-file reader on arbitrary bytes, followed by its write-back formatter: a bad
// file may end in DropFileProblem or Error, never in a crash, a hang or a wild allocation.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "doorkit/line_choice.h"
#include "dropfiles/callinfo_bbs.h"
#include "dropfiles/chain_txt.h"
#include "dropfiles/door32_sys.h"
#include "dropfiles/door_sys.h"
#include "dropfiles/dorinfo_def.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/gtuser_bbs.h"
#include "dropfiles/pcboard_sys.h"
#include "dropfiles/sfdoors_dat.h"
#include "dropfiles/userinfo_dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quandrix;
    if (size < 1) return 0;
    // The first byte picks the reader; the rest is the file.
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const LocalTime now{2025, 6, 14, 21, 7, 33};
    DoorState s;
    s.dropFilePath = "/BBS/NODE2/DORINFO2.DEF";
    try {
        // clang-format off
        switch (data[0] % 11) {
            case 0: ParseDoorSys(s, bytes, "DOOR.SYS"); FormatDoorSys(s); break;
            case 1: ParseCallInfo(s, bytes); FormatCallInfo(s); break;
            case 2: ParseChainTxt(s, bytes); break;
            case 3: ParseDorInfo(s, bytes, now); FormatDorInfo(s); break;
            case 4: ParseSfDoors(s, bytes, now); FormatSfDoors(s); break;
            case 5: ParseUserInfo(s, bytes); break;
            case 6: ParseGtUser(s, bytes, {"COM2", "3"}, now); break;
            case 7: ParsePcboardRecord(s, bytes, true, "PCBOARD.SYS"); FormatPcboardRecord(s, true); break;
            case 8: ParseUserRecord(s, bytes, true); ParseUsersSysHeader(s, bytes);
                    FormatUsersSysHeader(s, now); break;
            case 9: UserFileFromPcboardDat(bytes); break;
            case 10: ParseDoor32Sys(s, bytes);
                     ChooseLine({}, s, DescriptorKind::SerialDevice); break;
        }
        // clang-format on
    } catch (const DropFileProblem&) {
    } catch (const Error&) {
    }
    return 0;
}
