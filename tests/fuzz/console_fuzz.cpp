// The local console's ANSI interpreter on arbitrary door output: the cursor stays on the
// screen, door output never reaches the status rows, and nothing crashes.
#include <cstdint>
#include <string_view>

#include "console/sysop_console.h"
#include "fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quandrix::test::FakeClock clock;
    quandrix::SysopConsole console(nullptr, clock);
    console.WriteAt(24, 1, "status", 0x70);
    // Two writes, so that sequences split across calls are exercised too.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    console.Write(bytes.substr(0, size / 2));
    console.Write(bytes.substr(size / 2));
    if (console.CursorRow() < 1 || console.CursorRow() > 23) __builtin_trap();
    if (console.CursorCol() < 1 || console.CursorCol() > 80) __builtin_trap();
    if (console.RowText(24) != "status") __builtin_trap();
    return 0;
}
